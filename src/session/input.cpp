// The input reader: sources, prompts, the console line buffer, the run
// file, script echo, comments and '@' includes.
//
// One request for a character tries, in order: the lookahead pending_char,
// the current in-memory text, the include file on top of the source stack,
// the console.  The stack is a vector, top last; nothing depends on the
// address of a record.  Nested includes to any depth are handled by a loop
// in get_char, never by recursion; a script that includes itself ends
// with error 25 when the nesting reaches max_include_depth (or the host
// refuses to open another file first).
#include "session/input.hpp"

#include <algorithm>
#include <array>
#include <new>

#include "limits.hpp"
#include "platform/code_page.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"
#include "platform/interrupt.hpp"
#include "platform/line_editor.hpp"
#include "session/error_codes.hpp"
#include "session/errors.hpp"
#include "session/hooks.hpp"
#include "session/settings.hpp"
#include "session/watchdog.hpp"

ReaderState* reader_state_binding = nullptr;

namespace {

// Character values with a meaning of their own.
constexpr int script_newline = 8;  // a newline read from an include file
constexpr int console_newline = 10;
constexpr int escape_key = 27;
constexpr int backspace_key = 8;

std::FILE* console_stream() {
    return reader_state().console_input != nullptr ? reader_state().console_input : stdin;
}

// True when console lines are typed through the line editor.
bool editing_console() { return reader_state().console_input == nullptr && line_editor_active(); }

// The memory watchdog counts what stays allocated between statements, so
// an emptied stack gives its storage back.
void release_empty_stack() {
    if (reader_state().sources.empty()) std::vector<InputSource>().swap(reader_state().sources);
}

// Takes the top record off the stack and continues where it interrupted:
// the text it suspended becomes current again.  Returns the record's saved
// pending character (0 for none).
int pop_source() {
    InputSource record = std::move(reader_state().sources.back());
    reader_state().sources.pop_back();
    reader_state().pending_char = 0;
    if (record.file != nullptr) std::fclose(record.file);
    reader_state().text = std::move(record.resume);
    release_empty_stack();
    return record.saved_pending_char;
}

void close_all_sources() {
    while (!reader_state().sources.empty()) {
        InputSource& top = reader_state().sources.back();
        if (top.file != nullptr) std::fclose(top.file);
        reader_state().sources.pop_back();
    }
    release_empty_stack();
}

// Writes the line just read to the COPYALL log and the run file, which
// always holds the console lines of the statement typed last.  Lines that
// include a script or edit or leave are not part of a statement.
void store_console_line() {
    const unsigned char* line = reader_state().line.data();
    const size_t n = static_cast<size_t>(reader_state().line_length);
    if (n == 0) return;
    if (line[0] == '@') return;
    if (n >= 4) {
        char first4[5] = {0, 0, 0, 0, 0};
        for (int i = 0; i < 4; ++i) {
            unsigned char c = line[i];
            first4[i] = static_cast<char>((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
        }
        if (std::string_view(first4) == "edit" || std::string_view(first4) == "exit") return;
    }
    std::FILE* out = screen();
    if (reader_state().truncate_run_file) {
        reader_state().truncate_run_file = false;
        std::FILE* f = file_fopen("run", "w");
        if (f == nullptr) {
            std::fputs("can't create run file\n", out);
        } else if (std::fclose(f) != 0) {
            std::fputs("no close after create\n", out);
        }
    }
    if (reader_state().copyall_file != nullptr)
        std::fwrite(line, 1, n, reader_state().copyall_file);
    std::FILE* run = file_fopen("run", "a+");
    if (run == nullptr) {
        std::fputs("error in open\n", out);
        return;
    }
    if (std::fwrite(line, 1, n, run) != n) std::fputs("problems in fputs\n", out);
    if (std::fclose(run) != 0) std::fputs("error in closing run_fp after writing buffer\n", out);
}

// Asks the line editor for the next line into reader.typed; false when
// none comes.  Ctrl-C before the statement's first character drops the
// line and asks again with the first prompt; once the statement has begun
// it abandons the statement, and Ctrl-D on an empty line there ends the
// input before the statement: either way the statement must not run, so
// the interrupt is noted for its row loops.  Ctrl-D before a statement is
// the end of console input, as at the end of a file.
bool read_edited_line() {
    for (;;) {
        std::string prompt = std::move(reader_state().editor_prompt);
        reader_state().editor_prompt.clear();
        const LineEditorResult result = line_editor_read(prompt, reader_state().typed);
        reader_state().typed_position = 0;
        if (result == line_typed) return true;
        const bool statement_begun = reader_state().first_prompt.empty();
        if (result == line_interrupted && !statement_begun) {
            interrupt_clear();
            reader_state().editor_prompt = reader_state().first_prompt;
            continue;
        }
        if (statement_begun) {
            reader_state().cut = result == line_interrupted ? cut_interrupted : cut_ended;
            std::string().swap(reader_state().statement_lines);
            interrupt_request();
        }
        return false;
    }
}

// The next byte typed at the terminal; EOF when no line comes.  A text
// used up gives its storage back: the memory watchdog counts what stays
// allocated between statements.
int next_edited_byte() {
    if (reader_state().typed_position >= reader_state().typed.size() && !read_edited_line())
        return EOF;
    const int c = static_cast<unsigned char>(reader_state().typed[reader_state().typed_position++]);
    if (reader_state().typed_position >= reader_state().typed.size()) {
        std::string().swap(reader_state().typed);
        reader_state().typed_position = 0;
    }
    return c;
}

// Adds the console line just read to the statement's history entry.
void note_statement_line() {
    size_t n = static_cast<size_t>(reader_state().line_length);
    const unsigned char* line = reader_state().line.data();
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) --n;
    bool blank = true;
    for (size_t i = 0; i < n; ++i)
        if (line[i] > ' ') blank = false;
    if (blank) return;
    if (!reader_state().statement_lines.empty()) reader_state().statement_lines += '\n';
    reader_state().statement_lines.append(reinterpret_cast<const char*>(line), n);
}

// Tells that a line is too long and makes ready for it to be typed again.
void report_long_line(bool edited) {
    if (edited) {
        // The line editor shows the prompt itself.
        std::fputs("*** line too long ***\n", screen());
        reader_state().editor_prompt = "Retype> ";
    } else {
        std::fputs("*** line too long ***\nRetype> ", screen());
    }
    std::fflush(screen());
}

// A typed .quit or .help becomes the statement it stands for.
void replace_prompt_word() {
    const std::string_view line(reinterpret_cast<const char*>(reader_state().line.data()),
                                static_cast<size_t>(reader_state().line_length));
    const std::string_view statement = prompt_word_statement(line);
    if (statement.empty()) return;
    std::copy(statement.begin(), statement.end(), reader_state().line.begin());
    reader_state().line_length = static_cast<int>(statement.size());
}

// Reads one console line into the line buffer, with the editing keys of
// the console: backspace removes the last character, ESC cancels the line,
// a 133rd character asks for the line to be typed again.  At a terminal
// the line comes from the line editor, and goes through the same steps.
void read_console_line() {
    if (reader_state().line_start && !reader_state().first_prompt.empty())
        reader_state().truncate_run_file = true;
    // No character of the statement has been delivered yet (blank lines
    // may have been passed over, and the end of the line before it).
    const bool statement_start = !reader_state().first_prompt.empty();
    reader_state().line_length = 0;
    reader_state().line_position = 0;
    std::FILE* in = console_stream();
    const bool edited = editing_console();
    auto next_byte = [in, edited] { return edited ? next_edited_byte() : std::getc(in); };
    for (;;) {
        int c = next_byte();
        if (c == EOF) {
            // An abandoned statement leaves the console open.
            if (reader_state().line_length == 0 && reader_state().cut != cut_interrupted)
                reader_state().console_ended = true;
            break;
        }
        if (reader_state().line_length == console_line_size) {
            report_long_line(edited);
            std::string refused(reinterpret_cast<const char*>(reader_state().line.data()),
                                static_cast<size_t>(console_line_size));
            reader_state().line_length = 0;
            // At a terminal the rest of the line was typed before the
            // message could be seen, so it is no retyping: drop it.  Bytes
            // from a pipe or file count as typed after the message.
            if (reader_state().console_input == nullptr && screen_is_terminal()) {
                while (c != '\n' && c != EOF) {
                    refused += static_cast<char>(c);
                    c = next_byte();
                }
                // In the history the arrow keys bring it back to be shortened.
                if (edited) line_editor_add_history(refused);
                if (c == EOF) {
                    reader_state().console_ended = true;
                    break;
                }
            }
            continue;
        }
        if (c == escape_key) {
            reader_state().line[0] = escape_key;
            reader_state().line_length = 1;
            std::fflush(screen());
            break;
        }
        if (c == backspace_key) {
            if (reader_state().line_length > 0) --reader_state().line_length;
            continue;
        }
        if (c == 0) c = ' ';  // 0 means "no more text" to the lexer
        reader_state().line[static_cast<size_t>(reader_state().line_length++)] =
            static_cast<unsigned char>(c);
        if (c == '\n') break;
    }
    // The history keeps the line as it was typed.
    if (edited) note_statement_line();
    if (statement_start && reader_state().console_input == nullptr && input_is_terminal()) {
        replace_prompt_word();
    }
    store_console_line();
}

// The next console character; 0 once standard input has ended.
int read_console_char() {
    for (;;) {
        int& pos = reader_state().line_position;
        const int len = reader_state().line_length;
        if (pos < len) {
            // A comment at the console runs to the end of the line; its
            // newline is still delivered.
            if (pos + 1 < len && reader_state().line[static_cast<size_t>(pos)] == '-' &&
                reader_state().line[static_cast<size_t>(pos) + 1] == '-') {
                while (pos < len && reader_state().line[static_cast<size_t>(pos)] != '\n') ++pos;
                if (pos >= len) continue;
            }
            return reader_state().line[static_cast<size_t>(pos++)];
        }
        // An abandoned statement reads nothing more: it is at its end.
        if (reader_state().cut == cut_interrupted) return 0;
        if (!reader_state().console_ended) read_console_line();
        if (reader_state().console_ended &&
            reader_state().line_position >= reader_state().line_length) {
            // Nothing is left anywhere: the console is read only when no
            // text is current and no source is stacked.
            reader_state().line_length = 0;
            reader_state().line_position = 0;
            reader_state().input_at_end = true;
            return 0;
        }
    }
}

// Reads a script comment after its "--": the rest of the line is dropped
// with its newline, shown on the screen and copied to the COPYALL log.
void read_script_comment(std::FILE* f) {
    std::string text;
    int c;
    while ((c = std::getc(f)) != EOF && c != '\n') {
        if (c == '\r') continue;
        if (c == 0) c = ' ';
        if (text.size() < static_cast<size_t>(script_comment_size))
            text.push_back(static_cast<char>(c));
    }
    if (!settings().quiet_mode) {
        std::FILE* out = screen();
        std::fputs("--", out);
        std::fwrite(text.data(), 1, text.size(), out);
        std::fputc('\n', out);
    }
    if (reader_state().copyall_file != nullptr) {
        std::fputs("--", reader_state().copyall_file);
        std::fwrite(text.data(), 1, text.size(), reader_state().copyall_file);
        std::fputc('\n', reader_state().copyall_file);
    }
}

// The next character of an include file, -1 at its end.
int read_file_char(std::FILE* f) {
    int c = std::getc(f);
    while (c == '\r') c = std::getc(f);
    if (c == EOF) return -1;
    if (c == '\n') {
        if (!reader_state().line_start && !settings().quiet_mode) {
            if (reader_state().copyall_file != nullptr)
                std::fputc('\n', reader_state().copyall_file);
            std::fputc('\n', screen());
        }
        return script_newline;
    }
    if (c == '-') {
        int d = std::getc(f);
        if (d == '-') {
            read_script_comment(f);
            // The comment stands for its line end, so the words on either
            // side of it never run together.
            return script_newline;
        }
        if (d != EOF) std::ungetc(d, f);
    }
    if (c == 0) c = ' ';
    if (reader_state().copyall_file != nullptr) std::fputc(c, reader_state().copyall_file);
    return c;
}

// Nothing but blanks and the line end is left of the console line (a
// statement that stopped early, at a screen pause, leaves its line end
// unread): the next line to read is the line editor's.
bool console_line_used_up() {
    for (int i = reader_state().line_position; i < reader_state().line_length; ++i)
        if (reader_state().line[static_cast<size_t>(i)] > ' ') return false;
    return true;
}

// The prompt at the start of a line: the first prompt before a statement,
// the continuation prompt inside one (at the console only).  When the
// line editor is to read that line, it shows the prompt itself; a line
// of a history entry recalled whole is on the screen already, with no
// prompt of its own.
void show_prompt() {
    const std::string* prompt = nullptr;
    if (!reader_state().first_prompt.empty()) {
        prompt = &reader_state().first_prompt;
    } else if (!reader_state().continuation_prompt.empty() && reader_state().sources.empty()) {
        prompt = &reader_state().continuation_prompt;
    }
    const bool editor_reads_next =
        editing_console() && reader_state().sources.empty() && console_line_used_up();
    if (editor_reads_next) {
        const bool recalled_line_left = reader_state().typed_position < reader_state().typed.size();
        reader_state().editor_prompt = prompt != nullptr && !recalled_line_left ? *prompt : "";
    } else if (prompt != nullptr) {
        std::fputs(prompt->c_str(), screen());
    }
    std::fflush(screen());
}

// Keeps semicolon_read up to date with a character read from the console
// or an include file.  Pushed and injected texts do not count: a view's
// stored query ends with its own ';' in the middle of a statement.
void note_statement_char(int c) {
    if (c > ' ') reader_state().semicolon_read = c == ';';
}

// Echoes one command-file byte to the screen.  A command file written in
// UTF-8 is shown as such on a UTF-8 screen: a whole multi-byte sequence
// goes to it unchanged instead of as code-page-437 letters.
void echo_file_char(int c) {
    std::string& held = reader_state().echo_pending;
    const unsigned char b = static_cast<unsigned char>(c);
    if (!screen_is_utf8() || (held.empty() && (b < 0xC2 || b > 0xF4))) {
        std::fputc(c, screen());
        return;
    }
    held.push_back(static_cast<char>(c));
    const unsigned char lead = static_cast<unsigned char>(held[0]);
    const size_t whole = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    const bool trail = held.size() == 1 || (b & 0xC0) == 0x80;
    if (trail && held.size() < whole) return;
    if (trail && text_is_utf8(held)) {
        screen_write_utf8(held);
    } else {
        std::string broken;
        broken.swap(held);
        for (char ch : broken) std::fputc(ch, screen());
    }
    held.clear();
}

// One character from the sources, without the statement-start and '@'
// handling of get_char.
int read_source_char() {
    for (;;) {
        if (reader_state().text.text) {
            TextPosition& t = reader_state().text;
            if (t.offset < t.text->size()) {
                unsigned char c = static_cast<unsigned char>((*t.text)[t.offset++]);
                return c != 0 ? c : ' ';
            }
            const bool own_record = !reader_state().sources.empty() &&
                                    reader_state().sources.back().file == nullptr &&
                                    reader_state().sources.back().text == t.text;
            if (own_record) {
                int saved = pop_source();
                if (saved != 0) return saved;
                if (reader_state().text.text) continue;
            } else {
                reader_state().text = {};
                reader_state().command.reset();
            }
            // The text ran out and nothing is stacked under it.
            if (reader_state().sources.empty()) return 0;
        }
        if (reader_state().sources.empty() &&
            reader_state().line_position >= reader_state().line_length &&
            !reader_state().console_ended && hooks().console_reached != nullptr &&
            !hooks().console_reached()) {
            reader_state().console_ended = true;
        }
        // No prompt for a console that has ended.
        if (reader_state().line_start &&
            !(reader_state().console_ended && reader_state().sources.empty()))
            show_prompt();
        if (reader_state().sources.empty()) {
            int c = read_console_char();
            reader_state().line_start = (c == console_newline);
            note_statement_char(c);
            return c;
        }
        InputSource& top = reader_state().sources.back();
        if (top.file == nullptr) {
            // A pushed text that is no longer current (the statement that
            // pushed it has ended): it is finished.
            int saved = pop_source();
            if (saved != 0) return saved;
            continue;
        }
        int c = read_file_char(top.file);
        if (c < 0) {
            int saved = pop_source();
            if (saved != 0) return saved;
            continue;
        }
        if (!settings().quiet_mode && c != script_newline) echo_file_char(c);
        reader_state().line_start = false;
        note_statement_char(c);
        return c;
    }
}

// True when a request could only be answered by reading a new console
// line (used so that end_statement_input never waits for typing).
bool only_console_left() {
    return !reader_state().text.text && reader_state().sources.empty() &&
           reader_state().line_position >= reader_state().line_length;
}

bool is_quote(int c) { return c == '\'' || c == '"'; }

// Reads the name after an '@' into name and returns the character that
// ended it.  A plain name ends at the first character of code 32 or less
// and drops every ';' in it (an '@' line may end with the ';' of a
// statement).  A name that begins with a quote runs to the matching quote,
// so that a path may hold blanks; the ';' characters right after it are
// dropped and the next character ends the name.  A line end or the end of
// the input closes a quoted name left open.
int read_include_name(std::string& name) {
    auto keep = [&name](int c) {
        if (name.size() < static_cast<size_t>(include_name_size))
            name.push_back(static_cast<char>(c));
    };
    int c = read_source_char();
    if (is_quote(c)) {
        const int quote = c;
        for (;;) {
            c = read_source_char();
            if (c == quote) break;
            if (c == 0 || c == console_newline || c == script_newline) return c;
            keep(c);
        }
        do {
            c = read_source_char();
        } while (c == ';');
        return c;
    }
    for (;; c = read_source_char()) {
        if (c <= 32) return c;
        if (c != ';') keep(c);
    }
}

}  // namespace

int get_char() {
    if (reader_state().pending_char != 0) {
        int c = reader_state().pending_char;
        reader_state().pending_char = 0;
        return c;
    }
    int c = read_source_char();
    // At the start of a statement typed at the console, blank lines are
    // swallowed without a new prompt.
    if (reader_state().line_start && !reader_state().first_prompt.empty()) {
        while (c <= 32) {
            if (c == 0 && input_exhausted()) break;
            reader_state().line_start = false;
            c = read_source_char();
        }
    }
    reader_state().first_prompt.clear();
    while (c == '@') {
        std::string name;
        const int ended_by = read_include_name(name);
        if (!push_file(name)) return '@';
        // The character that ended the name comes back when the file ends.
        reader_state().sources.back().saved_pending_char = ended_by;
        c = read_source_char();
    }
    return c;
}

int get_literal_char() {
    if (reader_state().pending_char != 0) {
        int c = reader_state().pending_char;
        reader_state().pending_char = 0;
        return c;
    }
    return read_source_char();
}

int peek_char() {
    if (reader_state().pending_char == 0) reader_state().pending_char = get_char();
    return reader_state().pending_char;
}

bool next_char_is(int wanted) {
    const ReaderState& r = reader_state();
    if (r.pending_char != 0) return r.pending_char == wanted;
    if (r.text.text) {
        // At the end of the text the character would come from elsewhere.
        return r.text.offset < r.text.text->size() &&
               static_cast<unsigned char>((*r.text.text)[r.text.offset]) == wanted;
    }
    if (!r.sources.empty()) {
        std::FILE* f = r.sources.back().file;
        if (f == nullptr) return false;
        const int c = std::getc(f);
        if (c != EOF) std::ungetc(c, f);
        return c == wanted;
    }
    return r.line_position < r.line_length &&
           static_cast<unsigned char>(r.line[static_cast<size_t>(r.line_position)]) == wanted;
}

int peek_nonblank() {
    for (;;) {
        int c = peek_char();
        if (c >= 1 && c <= 32) {
            get_char();
            continue;
        }
        return c;
    }
}

int push_file(std::string_view name) {
    std::FILE* f = nullptr;
    if (reader_state().sources.size() < static_cast<size_t>(max_include_depth))
        f = file_fopen(name, "r");
    if (f == nullptr) {
        set_error_text(name);
        return set_error(err::command_file_not_opened);
    }
    try {
        reader_state().sources.emplace_back();
    } catch (const std::bad_alloc&) {
        std::fclose(f);
        return set_error(err::no_memory);
    }
    InputSource& record = reader_state().sources.back();
    record.file = f;
    record.saved_pending_char = reader_state().pending_char;
    reader_state().pending_char = 0;
    // An in-memory text being read (even one used up) goes on after the file.
    record.resume = std::move(reader_state().text);
    reader_state().text = {};
    reader_state().input_at_end = false;
    // A script stays open over many statements by design: the watchdog
    // takes what it holds as the new normal.
    memory_rebase();
    return 1;
}

int push_input_text(std::string_view text, std::string_view macro) {
    try {
        reader_state().sources.emplace_back();
    } catch (const std::bad_alloc&) {
        std::fprintf(screen(), "*** error expanding macro: %.*s ***\n",
                     static_cast<int>(macro.size()), macro.data());
        return 0;
    }
    InputSource& record = reader_state().sources.back();
    try {
        record.text = std::make_shared<const std::string>(text);
    } catch (const std::bad_alloc&) {
        reader_state().sources.pop_back();
        std::fputs("*** error loading string\n", screen());
        return 0;
    }
    // The interrupted text and character continue when this one is used up.
    record.resume = reader_state().text;
    record.saved_pending_char = reader_state().pending_char;
    reader_state().pending_char = 0;
    reader_state().text = {record.text, 0};
    reader_state().input_at_end = false;
    return 1;
}

void inject_command(std::string_view command) {
    close_all_sources();
    reader_state().command = std::make_shared<const std::string>(command);
    reader_state().text = {reader_state().command, 0};
    reader_state().input_at_end = false;
    reader_state().first_prompt.clear();
    reader_state().pending_char = 0;
    if (hooks().lookahead_reset != nullptr) hooks().lookahead_reset();
}

void drop_input_sources() {
    while (!reader_state().sources.empty()) {
        InputSource record = std::move(reader_state().sources.back());
        reader_state().sources.pop_back();
        if (record.file != nullptr) std::fclose(record.file);
        reader_state().pending_char = record.saved_pending_char;
    }
    release_empty_stack();
    reader_state().text = {};
}

void skip_failed_statement() {
    int c = reader_state().pending_char;
    reader_state().pending_char = 0;
    if (c == 0) {
        if (reader_state().semicolon_read || only_console_left()) return;
        c = read_source_char();
    }
    int quote = 0;
    for (;;) {
        if (c == 0 || c == console_newline) return;
        if (c == ';' && quote == 0) return;
        if (is_quote(c)) {
            if (quote == 0)
                quote = c;
            else if (quote == c)
                quote = 0;
        }
        if (only_console_left()) return;
        c = read_source_char();
    }
}

void end_statement_input() {
    if (reader_state().pending_char != 0 && reader_state().pending_char != script_newline &&
        reader_state().pending_char != console_newline) {
        while (!only_console_left()) {
            int c = read_source_char();
            if (c == script_newline || c == console_newline || c == 0) break;
        }
    }
    reader_state().pending_char = 0;
    if (hooks().lookahead_reset != nullptr) hooks().lookahead_reset();
    reader_state().line_start = true;
    // The statement is over: its lines become one history entry.
    if (!reader_state().statement_lines.empty()) {
        line_editor_add_history(reader_state().statement_lines);
        std::string().swap(reader_state().statement_lines);
    }
}

void reset_input_state() {
    reader_state().pending_char = 0;
    reader_state().semicolon_read = false;
    reader_state().cut = cut_none;
    reader_state().text = {};
    // Pushed texts the last statement left unread are abandoned with it.
    while (!reader_state().sources.empty() && reader_state().sources.back().file == nullptr)
        reader_state().sources.pop_back();
    release_empty_stack();
    reader_state().line_start = true;
    reader_state().truncate_run_file = true;
}

void set_prompts(std::string_view first, std::string_view continuation) {
    reader_state().first_prompt.assign(first);
    reader_state().continuation_prompt.assign(continuation);
}

std::string_view prompt_word_statement(std::string_view line) {
    // The words people bring from other SQL shells, and what they mean here.
    struct PromptWord {
        std::string_view word;
        std::string_view statement;
    };
    static constexpr PromptWord prompt_words[] = {
        {".help", "help;\n"},
        {".quit", "exit;\n"},
        {".exit", "exit;\n"},
    };
    auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    while (!line.empty() && blank(line.front())) line.remove_prefix(1);
    while (!line.empty() && blank(line.back())) line.remove_suffix(1);
    for (const PromptWord& p : prompt_words) {
        if (line.size() != p.word.size()) continue;
        bool same = true;
        for (size_t i = 0; i < line.size() && same; ++i) {
            const char c = line[i];
            same = (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) == p.word[i];
        }
        if (same) return p.statement;
    }
    return {};
}

SavedInput save_input_sources() {
    SavedInput saved;
    saved.sources = std::move(reader_state().sources);
    reader_state().sources.clear();
    saved.text = std::move(reader_state().text);
    reader_state().text = {};
    return saved;
}

void restore_input_sources(SavedInput&& saved) {
    close_all_sources();
    reader_state().sources = std::move(saved.sources);
    reader_state().text = std::move(saved.text);
    if (!input_exhausted()) reader_state().input_at_end = false;
}

bool input_exhausted() {
    return (reader_state().console_ended || reader_state().cut != cut_none) &&
           !reader_state().text.text && reader_state().sources.empty();
}

StatementCut statement_cut() { return reader_state().cut; }

void close_input_sources() {
    close_all_sources();
    reader_state().text = {};
    reader_state().command.reset();
    reader_state().line_length = 0;
    reader_state().line_position = 0;
    reader_state().semicolon_read = false;
    reader_state().typed.clear();
    reader_state().typed_position = 0;
    reader_state().editor_prompt.clear();
    reader_state().statement_lines.clear();
    reader_state().cut = cut_none;
    reader_state().pending_char = 0;
    reader_state().console_ended = false;
    reader_state().input_at_end = false;
    reader_state().line_start = true;
    reader_state().truncate_run_file = true;
}

void reset_record(ReaderState& state) {
    for (InputSource& source : state.sources)
        if (source.file != nullptr) std::fclose(source.file);
    if (state.copyall_file != nullptr) std::fclose(state.copyall_file);
    state = ReaderState{};
}
