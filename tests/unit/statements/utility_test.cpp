// Output direction and the utility commands: the stream a result goes to,
// the settings COPYOUT, COPYALL, STOPSCREEN and DATEFORMAT change, and the
// programs DOS and EDIT hand over to.
#include "statements/utility.hpp"

#include "platform/console.hpp"
#include "platform/files.hpp"
#include "session/errors.hpp"
#include "session/input.hpp"
#include "session/output.hpp"
#include "session/settings.hpp"
#include "statements/handlers.hpp"
#include "table_dir_fixture.hpp"

namespace {

// Exercises the commands that choose where a result goes and the two that start other programs. A
// test queues statement text with start(), calls the handler or open_result_output, then looks at
// the session state, the files made, or the next token. The COPYOUT name, the COPYALL stream and
// the output settings are shared session state, so the fixture clears the name and resets the
// output settings before and after each test.
class OutputTest : public StatementTest {
  protected:
    void SetUp() override {
        StatementTest::SetUp();
        settings().copyout_name.clear();
        reset_output_settings();
    }
    void TearDown() override {
        settings().copyout_name.clear();
        reset_output_settings();
        StatementTest::TearDown();
    }
};

TEST(DateFormat, ValidTexts) {
    struct Case {
        const char* text;
        bool valid;
    };
    // Letter case, separators and the order of the parts are free, and separators may be missing,
    // as in "DDMMYY". Day and month take two letters each and the year two or four: "YYY/MM/DD"
    // fails on its three Ys, "DD/MM" for want of a year.
    const Case cases[] = {
        {"MM/DD/YY", true}, {"DD.MM.YYYY", true}, {"yyyy-mm-dd", true}, {"dd mm yy", true},
        {"DD/MM", false},   {"D/M/Y", false},     {"YYY/MM/DD", false}, {"DD/MM/YYYYY", false},
        {"MM/DD/Y", false}, {"", false},          {"DDMMYY", true},     {"DD/MMM/YY", false},
    };
    for (const Case& c : cases) EXPECT_EQ(valid_date_format(c.text), c.valid) << c.text;
}

TEST_F(OutputTest, DateformatStatement) {
    start("DATEFORMAT 'DD.MM.YYYY';", {tok_dateformat});
    EXPECT_EQ(dateformat_statement(), 1);
    EXPECT_EQ(output_state().date_format, "DD.MM.YYYY");
    EXPECT_NE(peek_token(), tok_semicolon);  // the statement's ";" was consumed
    // A malformed text, an unquoted one and a missing one are each refused, and the format set
    // above must survive all three.
    for (const char* bad : {"DATEFORMAT 'D/M/Y';", "DATEFORMAT DD/MM/YY;", "DATEFORMAT ;"}) {
        start(bad, {tok_dateformat});
        EXPECT_EQ(dateformat_statement(), 0) << bad;
        EXPECT_EQ(error_state().pending_error, 0) << bad;  // reported as the catch-all
        EXPECT_EQ(output_state().date_format, "DD.MM.YYYY");
    }
}

TEST_F(OutputTest, StopscreenSetsTheFlag) {
    // The reset leaves the flag true, so OFF is tried first; starting with ON would pass even if
    // the handler set nothing.
    EXPECT_TRUE(output_state().stopscreen);
    start("STOPSCREEN OFF;", {tok_stopscreen, tok_off});
    EXPECT_EQ(stopscreen_statement(false), 1);
    EXPECT_FALSE(output_state().stopscreen);
    start("STOPSCREEN ON;", {tok_stopscreen, tok_on});
    EXPECT_EQ(stopscreen_statement(true), 1);
    EXPECT_TRUE(output_state().stopscreen);
}

// The steps build on one another: the COPYOUT name stays set when the COPYALL stream is opened,
// and both are still active at the last REDIRECTTO, so each stage proves one source outranks those
// before it.
TEST_F(OutputTest, ResultStreamByPrecedence) {
    std::FILE* out = nullptr;
    std::string created;

    // A bare name takes the extension passed in, so listing becomes "listing.def"; the quoted name
    // below is used as written.
    start("REDIRECTTO listing;", {});
    ASSERT_EQ(open_result_output(&out, ".def", &created), 1);
    EXPECT_EQ(created, "listing.def");
    std::fputs("hello\n", out);
    close_result_output(out);
    EXPECT_EQ(read_file("listing.def"), "hello\n");

    start("REDIRECTTO 'list.txt';", {});
    ASSERT_EQ(open_result_output(&out, ".def", &created), 1);
    EXPECT_EQ(created, "list.txt");
    close_result_output(out);
    EXPECT_TRUE(file_exists("list.txt"));

    // Nothing redirected: the screen.
    start(";", {});
    ASSERT_EQ(open_result_output(&out, ".def", &created), 1);
    EXPECT_EQ(out, screen());
    // The string still held "list.txt" from the step before, so this shows that it is emptied when
    // no file is made.
    EXPECT_EQ(created, "");

    // COPYOUT: the file is made anew for every result.
    settings().copyout_name = "out1";
    // Old content is planted and nothing new is written, so an empty file afterwards proves that
    // opening alone truncates it.
    write_file("out1", "old result\n");
    start(";", {});
    ASSERT_EQ(open_result_output(&out, ".def", &created), 1);
    EXPECT_EQ(created, "out1");
    close_result_output(out);
    EXPECT_EQ(read_file("out1"), "");

    // COPYALL comes before COPYOUT; REDIRECTTO before both.
    reader_state().copyall_file = std::fopen("log1", "a+");
    start(";", {});
    ASSERT_EQ(open_result_output(&out, ".def", &created), 1);
    EXPECT_EQ(out, reader_state().copyall_file);
    close_result_output(out);  // the log stays open
    EXPECT_EQ(std::fputs("still open\n", reader_state().copyall_file) >= 0, true);
    start("REDIRECTTO own;", {});
    ASSERT_EQ(open_result_output(&out, ".dat", &created), 1);
    EXPECT_NE(out, reader_state().copyall_file);
    close_result_output(out);
    EXPECT_TRUE(file_exists("own.dat"));
}

TEST_F(OutputTest, RedirecttoErrors) {
    struct Case {
        const char* text;
        int error;
    };
    // Error 40 means no usable name follows, 41 a bare name with an extension of its own, and 24 a
    // file that cannot be created, here because its directory does not exist.
    const Case cases[] = {
        {"REDIRECTTO 5;", 40},
        {"REDIRECTTO ;", 40},
        {"REDIRECTTO name.txt;", 41},
        {"REDIRECTTO 'nodir/x.txt';", 24},
    };
    for (const Case& c : cases) {
        start(c.text, {});
        std::FILE* out = nullptr;
        EXPECT_EQ(open_result_output(&out, ".def"), 0) << c.text;
        EXPECT_EQ(error_state().pending_error, c.error) << c.text;
    }
    // The refused bare name must leave no file behind, neither under the default extension nor
    // under the one typed.
    EXPECT_FALSE(file_exists("name.def"));
    EXPECT_FALSE(file_exists("name.txt"));
}

TEST_F(OutputTest, CopyoutAndCopyallSettings) {
    start("COPYOUT out1;", {tok_copyout});
    EXPECT_EQ(copyout_statement(), 1);
    EXPECT_EQ(settings().copyout_name, "out1");
    // A quoted name still returns 1 but leaves the setting alone, while COPYOUT with no name
    // clears it.
    start("COPYOUT 'x.txt';", {tok_copyout});
    EXPECT_EQ(copyout_statement(), 1);
    EXPECT_EQ(settings().copyout_name, "out1");  // anything else changes nothing
    start("COPYOUT;", {tok_copyout});
    EXPECT_EQ(copyout_statement(), 1);
    EXPECT_EQ(settings().copyout_name, "");

    // Set by hand so that the check after COPYALL can show the COPYOUT name being cleared.
    settings().copyout_name = "out1";
    start("COPYALL log1;", {tok_copyall});
    EXPECT_EQ(copyall_statement(), 1);
    ASSERT_NE(reader_state().copyall_file, nullptr);
    EXPECT_EQ(settings().copyout_name, "");
    std::fputs("first\n", reader_state().copyall_file);
    // Without a name, COPYALL closes the log and nulls the stream, which also flushes the text for
    // the read at the end.
    start("COPYALL;", {tok_copyall});
    EXPECT_EQ(copyall_statement(), 1);
    EXPECT_EQ(reader_state().copyall_file, nullptr);
    // A new log appends to what the file holds.
    start("COPYALL log1;", {tok_copyall});
    EXPECT_EQ(copyall_statement(), 1);
    std::fputs("second\n", reader_state().copyall_file);
    start("COPYALL;", {tok_copyall});
    EXPECT_EQ(copyall_statement(), 1);
    EXPECT_EQ(read_file("log1"), "first\nsecond\n");
}

TEST_F(OutputTest, DosRunsTheWholeLine) {
    // The command runs to the end of the line, so the ";" goes to the shell as its own separator
    // and does not end the statement; both echoes must run.
    start("DOS echo one > dos.txt; echo two >> dos.txt\nSTRUCT", {tok_dos});
    EXPECT_EQ(dos_statement(), 1);
    EXPECT_EQ(read_file("dos.txt"), "one\ntwo\n");
    EXPECT_EQ(next_token(), tok_struct);  // the next line is left to read
}

TEST_F(OutputTest, EditStartsTheEditorOfEditFil) {
    // The first line of edit.fil names the program to start. touch creates its argument and exits
    // at once, so the file's existence shows that the name was passed on.
    write_file("edit.fil", "/usr/bin/touch\n");
    start("EDIT  made.txt ;", {tok_edit});
    EXPECT_EQ(edit_statement(), 1);
    EXPECT_TRUE(file_exists("made.txt"));  // started with the argument and waited for

    // No program exists at this path, so the start fails and the statement reports 89.
    write_file("edit.fil", "/nonexistent/editor\r\n");
    start("EDIT run;", {tok_edit});
    EXPECT_EQ(edit_statement(), 0);
    EXPECT_EQ(error_state().pending_error, 89);
}

}  // namespace
