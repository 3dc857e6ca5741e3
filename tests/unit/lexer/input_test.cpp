// The input reader: the console line buffer (prompts, blank lines, the
// 132-character limit, ESC, backspace, comments, the run file and the
// COPYALL copy), include files (nesting, echo, comments, quiet mode), and
// the reader's operations around statements (end_statement_input,
// drop_input_sources, inject_command, saving the stack).
#include "session/input.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lexer/lexer.hpp"
#include "platform/console.hpp"
#include "session/errors.hpp"
#include "session/hooks.hpp"
#include "session/settings.hpp"
#include "work_dir.hpp"

namespace {

class InputTest : public ::testing::Test {
  protected:
    void SetUp() override {
        work_.enter("dorn-input-test");
        close_input_sources();
        hooks().lookahead_reset = &clear_pending_token;
        settings().quiet_mode = true;
        reader_state().copyall_file = nullptr;
        set_prompts("", "");
        error_state().pending_error = 0;
        console("");
        start_statement();
    }
    void TearDown() override {
        stop_capture();
        close_input_sources();
        if (reader_state().console_input != nullptr) std::fclose(reader_state().console_input);
        reader_state().console_input = nullptr;
        hooks().lookahead_reset = nullptr;
        reader_state().copyall_file = nullptr;
        settings().quiet_mode = false;
        set_prompts("", "");
        error_state().pending_error = 0;
        work_.leave();
    }
    // What the console will read: these bytes, then end of input.
    void console(const std::string& bytes) {
        if (reader_state().console_input != nullptr) std::fclose(reader_state().console_input);
        write_file("console.in", bytes);
        reader_state().console_input = std::fopen("console.in", "rb");
        ASSERT_NE(reader_state().console_input, nullptr);
    }
    // The statement loop's steps around a statement.
    void start_statement(bool interactive = false) {
        reset_input_state();
        reset_lexer_state();
        if (interactive) set_prompts("DORN> ", "    > ");
    }
    void capture() {
        std::fflush(screen());
        ::testing::internal::CaptureStdout();
        capturing_ = true;
    }
    std::string captured() {
        std::fflush(screen());
        capturing_ = false;
        return ::testing::internal::GetCapturedStdout();
    }
    void stop_capture() {
        if (capturing_) captured();
    }
    // Tokens up to and including the next ';' (or the end of input), as
    // text: words, numbers and strings by their text, others by code.
    std::string statement() {
        std::string out;
        for (int guard = 0; guard < 500; ++guard) {
            TokenCode t = next_token();
            if (t == tok_end_of_input) return out + (out.empty() ? "" : " ") + "<end>";
            if (!out.empty()) out += ' ';
            if (t == tok_string)
                out += "'" + lexer_state().token_text + "'";
            else if (t == tok_identifier || t == tok_number || t < -6)
                out += lexer_state().token_text;
            else if (t > 0)
                out += static_cast<char>(t);
            else
                out += std::to_string(t);
            if (t == ';') return out;
        }
        return out + "<runaway>";
    }
    static std::string read_file(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    static void write_file(const std::string& path, const std::string& bytes) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    static bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

    WorkDir work_;
    bool capturing_ = false;
};

// ---- the console -------------------------------------------------------------

TEST_F(InputTest, BlankLinesBeforeAStatementGetNoPrompt) {
    console("\n\nselect\n1;\n");
    start_statement(true);
    capture();
    EXPECT_EQ(statement(), "select 1 ;");
    // One first prompt, then the continuation prompt for the second line
    // of the statement; the blank lines were swallowed without prompts.
    EXPECT_EQ(captured(), "DORN>     > ");
}

TEST_F(InputTest, RunFileHoldsTheLinesOfTheLastStatement) {
    console("select a,\nb\nfrom t;\ninsert x;\nexit\n@missing.sql\n");
    start_statement(true);
    capture();
    EXPECT_EQ(statement(), "select a , b from t ;");
    EXPECT_EQ(captured(), "DORN>     >     > ");
    EXPECT_EQ(read_file("run"), "select a,\nb\nfrom t;\n");
    capture();  // the prompts of the statements below
    end_statement_input();
    start_statement(true);
    EXPECT_EQ(statement(), "insert x ;");
    EXPECT_EQ(read_file("run"), "insert x;\n");
    end_statement_input();
    // EXIT and '@' lines are not statements to edit again.
    start_statement(true);
    EXPECT_EQ(statement(), "exit @ <end>");
    EXPECT_EQ(error_state().pending_error, 25);
    EXPECT_EQ(error_state().error_text, "missing.sql");
    EXPECT_EQ(read_file("run"), "insert x;\n");
}

TEST_F(InputTest, EditLinesAreNotStoredInAnyCase) {
    console("EdIt\n");
    EXPECT_EQ(statement(), "EdIt <end>");
    EXPECT_FALSE(exists("run"));
}

TEST_F(InputTest, LineOf132CharactersIsAcceptedOneMoreIsRetyped) {
    console(std::string(131, 'a') + "\n;");
    capture();
    EXPECT_EQ(statement(), "aaaaaaaaaa ;");
    EXPECT_EQ(captured(), "");

    close_input_sources();
    console(std::string(132, 'b') + "\nc;\n");
    start_statement();
    capture();
    EXPECT_EQ(statement(), "c ;");
    EXPECT_EQ(captured(), "*** line too long ***\nRetype> ");
    EXPECT_EQ(read_file("run"), "c;\n");

    // Bytes from a pipe count as typed after the message: the tail of the
    // over-long line is the retyped line.
    close_input_sources();
    console(std::string(140, 'd') + " e;\n");
    start_statement();
    capture();
    EXPECT_EQ(statement(), "ddddddd e ;");
    EXPECT_EQ(captured(), "*** line too long ***\nRetype> ");
}

TEST_F(InputTest, EscapeCancelsTheLineBackspaceRemovesACharacter) {
    console(
        "abc\x1b"
        "def;\n");
    start_statement(true);
    capture();
    EXPECT_EQ(statement(), "def ;");
    // No new prompt after the cancelled line.
    EXPECT_EQ(captured(), "DORN> ");
    set_prompts("", "");

    close_input_sources();
    console("\b\bab\bc;\n");
    start_statement();
    EXPECT_EQ(statement(), "ac ;");
}

TEST_F(InputTest, ConsoleCommentsAreDroppedAndNotEchoed) {
    settings().quiet_mode = false;
    console("select -- not me\n1 --; 2\n;\n");
    capture();
    EXPECT_EQ(statement(), "select 1 ;");
    EXPECT_EQ(captured(), "");
}

TEST_F(InputTest, ConsoleLinesGoToTheCopyallLog) {
    reader_state().copyall_file = std::fopen("log.txt", "w+");
    ASSERT_NE(reader_state().copyall_file, nullptr);
    console("a\nb;\n@nothing\n");
    EXPECT_EQ(statement(), "a b ;");
    std::fclose(reader_state().copyall_file);
    reader_state().copyall_file = nullptr;
    EXPECT_EQ(read_file("log.txt"), "a\nb;\n");
}

TEST_F(InputTest, ControlBytesAndNulAreBlanks) {
    console(
        std::string("a\0b\x01"
                    "c\x7f;\n",
                    8));
    EXPECT_EQ(statement(), "a b c\x7f ;");
}

TEST_F(InputTest, EndOfConsoleInput) {
    console("select");
    EXPECT_EQ(statement(), "select <end>");
    EXPECT_TRUE(reader_state().input_at_end);
    EXPECT_TRUE(input_exhausted());
    EXPECT_EQ(get_char(), 0);
    EXPECT_EQ(peek_nonblank(), 0);
    end_statement_input();  // returns at once, nothing to wait for
    start_statement(true);
    EXPECT_EQ(next_token(), tok_end_of_input);
    // An unterminated string ends with the input too.
    close_input_sources();
    set_prompts("", "");
    console("'abc\ndef");
    start_statement();
    EXPECT_EQ(statement(), "'abcdef' <end>");
}

// ---- include files -----------------------------------------------------------
TEST_F(InputTest, ScriptNamedOnTheLastLineRunsToItsEnd) {
    // The name ends at the end of input, but the script still delivers
    // statements: input_at_end (the statement loop's test after each
    // statement) stays off until everything is read.
    write_file("s.sql", "a;\nb;\n");
    console("@s.sql");
    start_statement(true);
    capture();
    EXPECT_EQ(statement(), "a ;");
    EXPECT_FALSE(reader_state().input_at_end);
    end_statement_input();
    start_statement(true);
    EXPECT_EQ(statement(), "b ;");
    EXPECT_FALSE(reader_state().input_at_end);
    end_statement_input();
    start_statement(true);
    EXPECT_EQ(statement(), "<end>");
    EXPECT_TRUE(reader_state().input_at_end);
    EXPECT_EQ(captured(), "DORN> DORN> DORN> ");
}

TEST_F(InputTest, IncludeRunsTheScriptAndEchoesIt) {
    settings().quiet_mode = false;
    write_file("Script.SQL", "select 1;\r\nselect 2;\r\n");
    // The name is matched in any letter case and loses its ';'.
    console("@script.sql;\nnext;\n");
    capture();
    EXPECT_EQ(statement(), "select 1 ;");
    EXPECT_EQ(statement(), "select 2 ;");
    EXPECT_EQ(statement(), "next ;");
    EXPECT_EQ(captured(), "select 1;\nselect 2;\n");
}

TEST_F(InputTest, ScriptPromptsBeforeEachStatementInInteractiveMode) {
    settings().quiet_mode = false;
    write_file("s.sql", "a;\nb;\n");
    console("@s.sql\n");
    start_statement(true);
    capture();
    EXPECT_EQ(statement(), "a ;");
    end_statement_input();
    start_statement(true);
    EXPECT_EQ(statement(), "b ;");
    end_statement_input();
    start_statement(true);
    EXPECT_EQ(statement(), "<end>");
    // The script's newline at a statement start is not echoed: the prompt
    // starts the line.
    EXPECT_EQ(captured(), "DORN> a;DORN> b;DORN> ");
}

TEST_F(InputTest, QuietModeEchoesNothing) {
    settings().quiet_mode = true;
    write_file("s.sql", "a; -- note\nb;\n");
    console("@s.sql\n");
    capture();
    EXPECT_EQ(statement(), "a ;");
    EXPECT_EQ(statement(), "b ;");
    EXPECT_EQ(captured(), "");
}

TEST_F(InputTest, ScriptCommentsAreEchoedAsTheirOwnLine) {
    settings().quiet_mode = false;
    reader_state().copyall_file = std::fopen("log.txt", "w+");
    ASSERT_NE(reader_state().copyall_file, nullptr);
    write_file("s.sql", "select 1; -- note\n-- two\n-- lines\nselect x--y\nfrom t;\n");
    console("@s.sql\n");
    capture();
    EXPECT_EQ(statement(), "select 1 ;");
    // A comment stands for its line end: x and from do not run together.
    EXPECT_EQ(statement(), "select x from t ;");
    EXPECT_EQ(captured(), "select 1; -- note\n-- two\n-- lines\nselect x--y\nfrom t;");
    std::fclose(reader_state().copyall_file);
    reader_state().copyall_file = nullptr;
    EXPECT_EQ(read_file("log.txt"), "select 1; -- note\n-- two\n-- lines\nselect x--y\nfrom t;");
}

TEST_F(InputTest, LongScriptCommentIsCutInTheEchoAndDroppedWhole) {
    settings().quiet_mode = false;
    const std::string tail = "select oops;";
    write_file("s.sql", "--" + std::string(129, 'c') + "!" + tail + "\nok;\n");
    console("@s.sql\n");
    capture();
    EXPECT_EQ(statement(), "ok ;");
    EXPECT_EQ(captured(), "--" + std::string(129, 'c') + "!s\nok;");
}

TEST_F(InputTest, IncludesNestToAnyDepthWithoutRecursion) {
    const int depth = 300;
    for (int i = 0; i < depth; ++i)
        write_file("f" + std::to_string(i),
                   "@f" + std::to_string(i + 1) + " x" + std::to_string(i) + "\n");
    write_file("f" + std::to_string(depth), "z\n");
    console("@f0\n;\n");
    std::string want = "z";
    for (int i = depth - 1; i >= 0; --i) want += " x" + std::to_string(i);
    EXPECT_EQ(statement(), want + " ;");
    EXPECT_EQ(error_state().pending_error, 0);
}

TEST_F(InputTest, ScriptIncludingItselfEndsWithError25) {
    write_file("self.sql", "@self.sql\n");
    console("@self.sql\n");
    EXPECT_EQ(next_token(), '@');
    EXPECT_EQ(error_state().pending_error, 25);
    drop_input_sources();
    EXPECT_EQ(next_token(), tok_end_of_input);
}

TEST_F(InputTest, MissingCommandFileIsError25) {
    inject_command("@nosuch.sql");
    EXPECT_EQ(next_token(), '@');
    EXPECT_EQ(error_state().pending_error, 25);
    EXPECT_EQ(error_state().error_text, "nosuch.sql");
}

TEST_F(InputTest, InjectedIncludeThenConsole) {
    write_file("cmds", "a;\n");
    console("b;\n");
    inject_command("@cmds");
    EXPECT_EQ(statement(), "a ;");
    EXPECT_EQ(statement(), "b ;");
}

// The rule the program installs for the console after the command file:
// asked only when nothing but the console is left, and a refusal ends the
// input there without reading a byte of it.
int console_asked = 0;
bool console_refused() {
    ++console_asked;
    return false;
}
bool console_allowed() {
    ++console_asked;
    return true;
}

TEST_F(InputTest, ClosedConsoleEndsTheInputAfterTheCommandFile) {
    write_file("cmds", "a;\nb;\n");
    console("c;\n");
    console_asked = 0;
    hooks().console_reached = &console_refused;
    inject_command("@cmds");
    EXPECT_EQ(statement(), "a ;");
    EXPECT_EQ(statement(), "b ;");
    EXPECT_EQ(console_asked, 0);
    EXPECT_EQ(statement(), "<end>");
    EXPECT_TRUE(reader_state().input_at_end);
    EXPECT_EQ(console_asked, 1);
    EXPECT_EQ(std::ftell(reader_state().console_input), 0);  // not a byte of it was read

    close_input_sources();
    console_asked = 0;
    hooks().console_reached = &console_allowed;
    inject_command("@cmds");
    EXPECT_EQ(statement(), "a ;");
    EXPECT_EQ(statement(), "b ;");
    EXPECT_EQ(statement(), "c ;");
    EXPECT_GE(console_asked, 1);
    hooks().console_reached = nullptr;
}

TEST(PromptWords, OnlyALineHoldingJustTheWordStandsForAStatement) {
    struct Case {
        const char* line;
        const char* statement;
    };
    const Case cases[] = {
        {".quit\n", "exit;\n"},
        {".exit\n", "exit;\n"},
        {".help\n", "help;\n"},
        {"  .QUIT \t\n", "exit;\n"},
        {".Help", "help;\n"},
        {".quit;\n", ""},
        {".quit now\n", ""},
        {"quit\n", ""},
        {"help\n", ""},
        {"x .exit\n", ""},
        {".\n", ""},
        {"\n", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(prompt_word_statement(c.line), c.statement) << c.line;
}

TEST_F(InputTest, AtInsideAQuotedStringIsACharacter) {
    // Inside quotes of either kind, even when a file of that name exists;
    // after the closing quote an '@' includes again.
    write_file("x.com", "inside");
    inject_command("'user@x.com ' \"a@x.com\" @x.com");
    EXPECT_EQ(statement(), "'user@x.com ' 'a@x.com' inside <end>");
}

TEST_F(InputTest, QuotedIncludeNameMayHoldBlanks) {
    // A quoted name runs to its closing quote, blanks and ';' included;
    // the ';' after it is dropped like the ';' of a plain name.
    write_file("a b.sql", "p;\n");
    write_file("c;d.sql", "r;\n");
    console("@'a b.sql';\n@\"c;d.sql\"\nq;\n");
    EXPECT_EQ(statement(), "p ;");
    EXPECT_EQ(statement(), "r ;");
    EXPECT_EQ(statement(), "q ;");
    inject_command("@\"no such.sql\"");
    EXPECT_EQ(next_token(), '@');
    EXPECT_EQ(error_state().pending_error, 25);
    EXPECT_EQ(error_state().error_text, "no such.sql");
}

// ---- around statements -------------------------------------------------------

TEST_F(InputTest, SkipFailedStatementEndsAtItsSemicolon) {
    struct Case {
        const char* typed;
        int tokens_read;  // by the statement before it failed
        const char* next;
    };
    const Case cases[] = {
        // The rest of the statement, with a ';' in quotes of either kind.
        {"a b 'x;y' \"z;\" c; d;\n", 1, "d ;"},
        // Its ';' read already, or only looked at by the lexer.
        {"a; d;\n", 2, "d ;"},
        {"a; d;\n", 1, "d ;"},
        // No ';' on the line: the skip ends with the line, never waiting
        // for the next one.
        {"a b\nd;\n", 1, "d ;"},
        {"a\nd;\n", 1, "d ;"},
    };
    for (const Case& c : cases) {
        close_input_sources();
        console(c.typed);
        start_statement();
        for (int i = 0; i < c.tokens_read; ++i) next_token();
        drop_input_sources();
        skip_failed_statement();
        end_statement_input();
        start_statement();
        EXPECT_EQ(statement(), c.next) << c.typed << " after " << c.tokens_read;
    }
}

TEST_F(InputTest, EndStatementInputDropsTheRestOfALineLookedInto) {
    console("a; junk here\nb; c;\n");
    EXPECT_EQ(statement(), "a ;");
    EXPECT_EQ(peek_char(), ' ');  // the lexer looked ahead
    end_statement_input();
    start_statement();
    EXPECT_EQ(statement(), "b ;");
    end_statement_input();  // nothing looked into: the line goes on
    start_statement();
    EXPECT_EQ(statement(), "c ;");
}

TEST_F(InputTest, FailedStatementAbandonsEveryScript) {
    write_file("outer.sql", "x;\n@inner.sql\ny;\n");
    write_file("inner.sql", "p;\nq;\n");
    console("@outer.sql\nconsole;\n");
    EXPECT_EQ(statement(), "x ;");
    EXPECT_EQ(statement(), "p ;");
    drop_input_sources();
    end_statement_input();
    start_statement();
    EXPECT_EQ(statement(), "console ;");
}

TEST_F(InputTest, PushedTextsNestAndResume) {
    inject_command("a d;");
    EXPECT_EQ(next_token(), tok_identifier);
    push_text("b ");
    EXPECT_EQ(get_char(), 'b');
    push_text("c");
    EXPECT_EQ(statement(), "c d ;");
}

TEST_F(InputTest, SavedStackComesBackUnchanged) {
    write_file("s.sql", "from_file;\n");
    inject_command("outer rest @s.sql");
    EXPECT_EQ(next_token(), tok_identifier);
    EXPECT_EQ(lexer_state().token_text, "outer");
    const int pending = peek_char();
    SavedInput saved = save_input_sources();
    push_text("view_query;");
    EXPECT_EQ(statement(), "view_query ;");
    drop_input_sources();
    EXPECT_EQ(reader_state().pending_char, pending);
    restore_input_sources(std::move(saved));
    EXPECT_EQ(statement(), "rest from_file ;");
}

TEST_F(InputTest, ResetAbandonsPushedTextButKeepsScripts) {
    write_file("s.sql", "one;\ntwo;\n");
    console("@s.sql\n");
    EXPECT_EQ(statement(), "one ;");
    push_text("leftover ");
    end_statement_input();
    start_statement();
    EXPECT_EQ(statement(), "two ;");
}

TEST_F(InputTest, InjectCommandClearsTheStack) {
    write_file("s.sql", "from_file;\n");
    console("@s.sql\n");
    EXPECT_EQ(peek_char(), 'f');
    inject_command("cmd;");
    EXPECT_EQ(statement(), "cmd ;");
    EXPECT_EQ(statement(), "<end>");
}

}  // namespace
