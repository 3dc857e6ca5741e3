// The utility commands: where a statement sends its result
// (open_result_output and its REDIRECTTO clause), the settings COPYOUT,
// COPYALL, STOPSCREEN, DATEFORMAT and FORMAT change for the rest of the run, and
// the two commands that hand control to other programs, DOS (the command
// interpreter) and EDIT (the editor named in "edit.fil", else by VISUAL or
// EDITOR).
#include "statements/utility.hpp"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "lexer/lexer.hpp"
#include "limits.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "query/query_block.hpp"
#include "session/error_codes.hpp"
#include "session/errors.hpp"
#include "session/input.hpp"
#include "session/output.hpp"
#include "session/settings.hpp"
#include "session/watchdog.hpp"
#include "statements/handlers.hpp"

namespace {

// Longest DOS command text and EDIT argument text kept.
constexpr size_t max_command_text = 132;
// Longest editor path read from "edit.fil".
constexpr size_t max_editor_path = 131;

// A character that ends a line, from the console (10) or a script (8).
bool is_line_end(int c) { return c == '\n' || c == 8 || c == '\r'; }

// Consumes the ';' that ends a statement when it follows on the same line.
// The search stops at the end of the line: these statements may be typed
// without a ';', and looking for one on the next line would read the next
// statement's first word, which the end of the statement then throws away
// with the rest of its line.
void consume_semicolon() {
    if (lexer_state().pending_token != 0) {
        if (lexer_state().pending_token == tok_semicolon) next_token();
        return;
    }
    int c = peek_char();
    while (c > 0 && c <= ' ' && !is_line_end(c)) {
        get_char();
        c = peek_char();
    }
    if (c == ';') get_char();
}

}  // namespace

int open_result_output(std::FILE** out, std::string_view default_ext, std::string* created) {
    if (created) created->clear();
    if (peek_token() == tok_redirectto) {
        next_token();
        TokenCode t = next_token();
        std::string name;
        if (t == tok_identifier) {
            name = lexer_state().token_text.substr(0, max_name_length);
            name += default_ext;
        } else if (t == tok_string) {
            name = lexer_state().token_text;
        } else {
            return set_error(err::redirect_name_missing);
        }
        // A name with an extension must be written as a string.
        if (peek_nonblank() == '.') return set_error(err::redirect_name_unquoted);
        return create_result_file(out, name, created);
    }
    return open_default_output(out, created);
}

int finish_result_output(std::FILE* out, const std::string& created) {
    if (created.empty()) {
        close_result_output(out);
        return 1;
    }
    // Every write before the close went through the stream, whose error
    // mark stays set after the first failed one.
    bool failed = std::ferror(out) != 0;
    if (std::fclose(out) != 0) failed = true;
    if (!failed) return 1;
    // A result that stops short looks whole to whoever reads it next.  Only
    // an ordinary file is removed: a device named as the target stays.
    if (file_is_regular(created)) file_delete(created);
    set_error_text(created);
    return set_error(err::file_not_written);
}

bool valid_date_format(std::string_view text) {
    bool day = false, month = false, year = false;
    size_t i = 0;
    auto upper = [&](size_t k) {
        return k < text.size() ? std::toupper(static_cast<unsigned char>(text[k])) : 0;
    };
    while (i < text.size()) {
        int c = upper(i);
        if (c == 'D' || c == 'M') {
            if (upper(i + 1) != c) return false;
            (c == 'D' ? day : month) = true;
            i += 2;
        } else if (c == 'Y') {
            if (upper(i + 1) != 'Y') return false;
            if (upper(i + 2) == 'Y') {
                if (upper(i + 3) != 'Y') return false;
                i += 4;
            } else {
                i += 2;
            }
            year = true;
        } else {
            ++i;  // a separator
        }
    }
    return day && month && year;
}

int copyout_statement() {
    TokenCode t = next_token();
    if (t == tok_semicolon) {
        settings().copyout_name.clear();
    } else if (t == tok_identifier) {
        settings().copyout_name = lexer_state().token_text.substr(0, max_name_length);
        consume_semicolon();
    } else {
        consume_semicolon();
    }
    memory_rebase();
    return 1;
}

int copyall_statement() {
    TokenCode t = next_token();
    if (t == tok_semicolon) {
        settings().copyout_name.clear();
        if (reader_state().copyall_file) std::fclose(reader_state().copyall_file);
        reader_state().copyall_file = nullptr;
    } else if (t == tok_identifier) {
        std::string name = lexer_state().token_text.substr(0, max_name_length);
        // One log at a time: a new COPYALL ends the one before.
        if (reader_state().copyall_file) std::fclose(reader_state().copyall_file);
        reader_state().copyall_file = file_fopen(name, "a+");
        settings().copyout_name.clear();
        consume_semicolon();
    } else {
        consume_semicolon();
    }
    memory_rebase();
    return 1;
}

int stopscreen_statement(bool on) {
    output_state().stopscreen = on;
    consume_semicolon();
    return 1;
}

int dateformat_statement() {
    if (next_token() != tok_string) return 0;
    std::string text = lexer_state().token_text;
    if (!valid_date_format(text)) {
        // The ';' after the refused text ends this statement too; left in
        // the input it would start the next one and fail it with error 27.
        consume_semicolon();
        return 0;
    }
    output_state().date_format = text;
    consume_semicolon();
    memory_rebase();
    return 1;
}

int format_statement() {
    // TABLE arrives as its keyword, the other forms as names.
    TokenCode t = next_token();
    ResultFormat format = ResultFormat::table;
    if ((t != tok_identifier && t != tok_table) ||
        !result_format_from_name(lexer_state().token_text, &format)) {
        set_error_text(current_token_text());
        return set_error(err::format_name_unknown);
    }
    // Like the other settings, FORMAT may end with its line instead of a
    // ';'; a word after the form on the same line is refused rather than
    // run as a statement of its own.
    int c = peek_char();
    while (c > 0 && c <= ' ' && !is_line_end(c)) {
        get_char();
        c = peek_char();
    }
    if (c > 0 && c != ';' && !is_line_end(c)) {
        next_token();
        set_error_text(current_token_text());
        return set_error(err::words_after_end);
    }
    output_state().result_format = format;
    consume_semicolon();
    return 1;
}

int dos_statement() {
    std::string command;
    for (;;) {
        int c = get_char();
        if (c <= 0 || is_line_end(c)) break;
        if (command.size() < max_command_text) command += static_cast<char>(c);
    }
    std::fflush(screen());
    if (settings().query_output) std::fflush(settings().query_output);
    run_shell_command(command);
    return 1;
}

namespace {

// The argument text of EDIT: blanks skipped, then everything up to the ';'.
std::string read_edit_argument() {
    std::string arg;
    int c = peek_nonblank();
    while (c > 0 && c != ';') {
        c = get_char();
        if (c <= 0 || c == ';') break;
        if (arg.size() < max_command_text) arg += static_cast<char>(c);
    }
    while (!arg.empty() && static_cast<unsigned char>(arg.back()) <= ' ') arg.pop_back();
    return arg;
}

// The editor path on the first line of edit.fil; false when there is no
// such file.
bool editor_from_edit_fil(std::string* path) {
    std::FILE* f = file_fopen("edit.fil", "r");
    if (!f) return false;
    path->clear();
    for (int c; (c = std::fgetc(f)) != EOF && c != '\n';) {
        if (path->size() < max_editor_path) *path += static_cast<char>(c);
    }
    std::fclose(f);
    while (!path->empty() && (path->back() == '\r' || path->back() == ' ')) path->pop_back();
    return true;
}

// The editor the environment names, VISUAL before EDITOR, as other
// programs that start an editor choose it ("" when neither is set).  The
// value is one program name or path, blanks and all: it is started with
// its arguments, never through the command interpreter.
std::string editor_from_environment() {
    for (const char* name : {"VISUAL", "EDITOR"}) {
        const char* v = std::getenv(name);
        if (v != nullptr && *v != '\0') return v;
    }
    return "";
}

}  // namespace

int edit_statement() {
    std::string path;
    const bool from_file = editor_from_edit_fil(&path);
    if (!from_file) path = editor_from_environment();
    if (!from_file && path.empty()) {
        std::fputs("Sorry, I don't know what editor you want.  I can't open EDIT.FIL\n", screen());
        read_edit_argument();
        return 1;
    }
    std::string program = path;
    size_t cut = program.find_last_of("\\/");
    if (cut != std::string::npos) program = program.substr(cut + 1);

    std::string arg = read_edit_argument();
    std::fflush(screen());
    if (settings().query_output) std::fflush(settings().query_output);
    if (path.empty()) return set_error(err::editor_not_started);
    // The editor of edit.fil is given the argument even when it is empty,
    // as it always was; one from the environment gets a file name only
    // when there is one.
    int status = 0;
    if (from_file)
        status = run_program(path, {program, arg});
    else if (arg.empty())
        status = run_program_on_path(path, {program});
    else
        status = run_program_on_path(path, {program, arg});
    if (status < 0) return set_error(err::editor_not_started);
    return 1;
}
