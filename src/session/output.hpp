// Output direction: where results and listings go, and the display settings
// the utility commands change for the rest of the run.
//
// Query results and listings (SELECT, EXPORT, STRUCT) go to the file of a
// REDIRECTTO clause when the statement has one (open_result_output, which
// reads the clause, is with the statements), else to the COPYALL log, else
// to the COPYOUT file (re-created for every result), else to the screen.
// This file owns that choice without the clause, the closing of the stream
// again, and the settings the utility commands change -- the date format
// and the screen pause.  The COPYALL log stream itself belongs to the input
// reader, which copies typed input into it; COPYALL opens and closes it.
#pragma once

#include <cstdio>
#include <string>

// How dates are shown in results; "MM/DD/YY" until DATEFORMAT changes it.
extern std::string date_format;
// The result display pauses after each screenful while this is on.
extern bool stopscreen;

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

// Settings back to their start-up values and the COPYALL log closed (for
// tests; the program keeps its settings for the whole run).
void reset_output_settings();
