// Error recording and reporting.
//
// A failing handler records its error number (by its name in the
// catalogue, error_codes.hpp) with set_error and returns 0 up the call
// chain; only the first number of a statement counts.  Before recording an
// error about a name, the handler puts the name into error_text, which the
// message text may show through its "%s".  The statement loop reports the
// pending error once per failed statement.
//
// The texts live in the message file DORNENG.ERR: fixed records of 81
// bytes, 78 of text (NUL-padded) and 3 the program ignores.  Each error
// number names one record, and some numbers have one or two continuation
// records printed after it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

// The error state of a session; the Session (app/session.hpp) owns it.
struct ErrorState {
    // The error of the current statement, 0 for none; cleared per statement.
    int pending_error = 0;
    // The offending name or token shown by a message's "%s" (at most 80
    // characters); not cleared between statements.
    std::string error_text;
    // The message file, or nullptr when it could not be opened (reports
    // then show numbers only).
    std::FILE* message_file = nullptr;
};

// The record of the active session.  The binding only points at a record
// that a Session (or a test program's main) owns and binds; it holds no
// state of its own.
extern ErrorState* error_state_binding;
inline ErrorState& error_state() { return *error_state_binding; }

// Back to the state a new session starts with: no error, no text, the
// message file closed.
void reset_record(ErrorState& state);

// Records code as the statement's error unless one is recorded already.
// Always returns 0, so "return set_error(n);" fails a handler in one step.
int set_error(int code);
// Copies text, cut to 80 characters, into error_text.  Once a statement
// has recorded its error the text stays as it was: only the first error is
// reported, so a later failure on the way out (often at the next token)
// must not put its own text into the first error's message.
void set_error_text(std::string_view text);
// Records err::statement_interrupted (Ctrl-C stopped the statement between
// two rows) with rows_changed, the rows the statement had changed, as the
// message's text; always returns 0.  Unlike other errors, a later call
// replaces the count of an earlier one: the row loop that notices the key
// knows no count, and the statement that drives it then gives its own.
// Nothing is recorded when another error came first.
int set_interrupted(int64_t rows_changed);
// Reports error n (numbers the catalogue does not know become 177) to the screen or, in
// error-file mode, to the error file, with its message records.
void report_error(int n);

// Opens path as the message file (closing any open one); false when it
// cannot be opened.
bool open_message_file(const std::string& path);
// The message record of error n; numbers the catalogue does not know give
// the record of the catch-all 177.
int error_record(int n);
// The continuation records of error n, in order, into out; returns how
// many (0, 1 or 2).
int error_continuations(int n, int out[2]);
// The text of a message record used as a format with arg as its one text
// argument: the first "%s" becomes arg, "%%" becomes "%", and every other
// '%' stands for itself.  A damaged message file can thus never make the
// program read arguments that are not there.
std::string format_message(std::string_view text, std::string_view arg);
// Prints message record k with error_text to out: the record's text up to
// its first NUL, and a line end.  Nothing is printed without a message file.
void print_message_record(int record, std::FILE* out);
// Warns, on the statement-message stream, of every table whose unfinished
// statement (a run that died in it) an opening has just undone.
void report_recovered_tables();
