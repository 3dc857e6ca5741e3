// Error recording and reporting.
//
// A failing handler records its error number with set_error and returns 0
// up the call chain; only the first number of a statement counts.  Before
// recording an error about a name, the handler puts the name into
// error_text, which the message text may show through its "%s".  The
// statement loop reports the pending error once per failed statement.
#pragma once

#include <string>
#include <string_view>

// The error of the current statement, 0 for none; cleared per statement.
extern int pending_error;
// The offending name or token shown by a message's "%s" (at most 80
// characters); not cleared between statements.
extern std::string error_text;

// Records code as the statement's error unless one is recorded already.
// Always returns 0, so "return set_error(n);" fails a handler in one step.
int set_error(int code);
// Copies text, cut to 80 characters, into error_text.
void set_error_text(std::string_view text);
// Reports error n (numbers outside 1-176 become 177) to the screen or, in
// error-file mode, to the error file, with its message records.
void report_error(int n);
