// Output direction.
//
// Query results and listings (SELECT, EXPORT, STRUCT) find their stream
// through open_result_output: a REDIRECTTO clause of the statement, else
// the COPYALL log, else the COPYOUT file (re-created for every result),
// else the screen.  Reading the clause is the statements' part
// (statements/utility.hpp); this file owns the choice without it, and the
// settings that the utility commands change for the rest of the run --
// the date format, the screen pause and the form of query results.
// The COPYALL log stream itself belongs to the input reader, which copies
// typed input into it; COPYALL opens and closes it.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

// The form in which SELECT writes its rows: the aligned text table, or
// one of the forms other programs read (CSV with a header line, one JSON
// array of objects, a Markdown pipe table).
enum class ResultFormat { table, csv, json, markdown };

// The output settings of a session; the Session (app/session.hpp) owns them.
struct OutputState {
    // How dates are shown in results; "MM/DD/YY" until DATEFORMAT changes it.
    std::string date_format = "MM/DD/YY";
    // The result display pauses after each screenful while this is on.
    bool stopscreen = true;
    // The form of query results; FORMAT and the --format option set it.
    ResultFormat result_format = ResultFormat::table;
};

// The record of the active session.  The binding only points at a record
// that a Session (or a test program's main) owns and binds; it holds no
// state of its own.
extern OutputState* output_state_binding;
inline OutputState& output_state() { return *output_state_binding; }

// Back to the output settings a new session starts with.
void reset_record(OutputState& state);

// The form named by word (TABLE, CSV, JSON, MARKDOWN, in any letter
// case) into *format.  False, *format unchanged, for any other word.
bool result_format_from_name(std::string_view word, ResultFormat* format);

// Creates the file name (mode "w") for a result and stores it in *out, its
// name in *created when that is given.  Error 24 (the file cannot be
// created, error_text = the name).  Returns 1, or 0 after set_error.
int create_result_file(std::FILE** out, const std::string& name, std::string* created);

// The stream for a result when the statement names none: the COPYALL log,
// else the COPYOUT file (created afresh), else the screen.  created, when
// given, receives the name of the file that was created (empty for the
// screen and the COPYALL log).  Returns 1, or 0 after error 24.
int open_default_output(std::FILE** out, std::string* created);

// Closes a stream from open_result_output unless it is the screen or the
// COPYALL log.
void close_result_output(std::FILE* out);

// Settings back to their start-up values (the result form too) and the
// COPYALL log closed (for tests; the program keeps its settings for the
// whole run).
void reset_output_settings();
