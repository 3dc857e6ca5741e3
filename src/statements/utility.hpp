// The utility commands' shared pieces: the REDIRECTTO clause that sends a
// result or listing to a file of the statement's choosing, and the check
// of a DATEFORMAT text.  The handlers themselves (COPYOUT, COPYALL,
// STOPSCREEN, DATEFORMAT, DOS, EDIT) are declared in statements/handlers.hpp.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

// Chooses the stream for a result or listing and stores it in *out.  When
// the statement continues with REDIRECTTO, reads that clause: an
// identifier names the file with default_ext appended, a string literal
// the file as written.  Errors 40 (neither), 41 (a name followed by '.'),
// 24 (the file cannot be created).  Without the clause the stream is the
// one open_default_output gives.  Returns 1, or 0 after set_error.
// When created is given it receives the name of the file that was created
// for the result (REDIRECTTO or COPYOUT; empty for the screen and the
// COPYALL log), so that a statement failing afterwards can remove it.
// Give the stream back with close_result_output.
int open_result_output(std::FILE** out, std::string_view default_ext,
                       std::string* created = nullptr);

// Closes a stream from open_result_output once the result is written, and
// tells whether it reached its file whole.  When a write, the flush or the
// close of the file named by created failed (a full disk), the cut file is
// removed and error 7 is recorded with its name.  Returns 1, or 0 after
// set_error.
int finish_result_output(std::FILE* out, const std::string& created);

// True when text is a valid DATEFORMAT text: DD, MM and YY or YYYY each
// appear, letters in any case; anything else is a separator.
bool valid_date_format(std::string_view text);
