// Output direction and the utility commands.
//
// Query results and listings (SELECT, EXPORT, STRUCT) find their stream
// through open_result_output: a REDIRECTTO clause of the statement, else
// the COPYALL log, else the COPYOUT file (re-created for every result),
// else the screen.  This file also owns the settings that the utility
// commands change for the rest of the run -- the date format and the
// screen pause -- and the handlers COPYOUT, COPYALL, STOPSCREEN,
// DATEFORMAT, DOS and EDIT (declared in statements/handlers.hpp).
// The COPYALL log stream itself belongs to the input reader, which copies
// typed input into it; COPYALL opens and closes it.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

// How dates are shown in results; "MM/DD/YY" until DATEFORMAT changes it.
extern std::string date_format;
// The result display pauses after each screenful while this is on.
extern bool stopscreen;

// Chooses the stream for a result or listing and stores it in *out.  When
// the statement continues with REDIRECTTO, reads that clause: an
// identifier names the file with default_ext appended, a string literal
// the file as written.  Errors 40 (neither), 41 (a name followed by '.'),
// 24 (the file cannot be created).  Returns 1, or 0 after set_error.
// When created is given it receives the name of the file that was created
// for the result (REDIRECTTO or COPYOUT; empty for the screen and the
// COPYALL log), so that a statement failing afterwards can remove it.
int open_result_output(std::FILE** out, std::string_view default_ext,
                       std::string* created = nullptr);

// Closes a stream from open_result_output unless it is the screen or the
// COPYALL log.
void close_result_output(std::FILE* out);

// Closes a stream from open_result_output once the result is written, and
// tells whether it reached its file whole.  When a write, the flush or the
// close of the file named by created failed (a full disk), the cut file is
// removed and error 7 is recorded with its name.  Returns 1, or 0 after
// set_error.
int finish_result_output(std::FILE* out, const std::string& created);

// True when text is a valid DATEFORMAT text: DD, MM and YY or YYYY each
// appear, letters in any case; anything else is a separator.
bool valid_date_format(std::string_view text);

// Settings back to their start-up values and the COPYALL log closed (for
// tests; the program keeps its settings for the whole run).
void reset_output_settings();
