// The console: screen output and key input.
//
// Everything meant for the screen goes through screen(), never straight
// to stdout, so that it stays in order.  When standard output is a UTF-8
// terminal, code-page-437 bytes are shown as their Unicode characters (box
// drawing, accented letters); anywhere else (a pipe, a file) the raw bytes
// are written unchanged.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#include "limits.hpp"

// The screen stream (standard output, converted for a UTF-8 terminal).
std::FILE* screen();
// True when the screen stream converts to UTF-8 (a UTF-8 terminal).
bool screen_is_utf8();
// Writes text that is already UTF-8 to the screen as it is, in order with
// what went to the screen stream before (a UTF-8 terminal only).
void screen_write_utf8(std::string_view text);
// True when a terminal is attached to standard input and output.
bool screen_is_terminal();
// True when standard input is a terminal: a person types the statements
// (rather than a pipe or a file feeding them).
bool input_is_terminal();
// Reads one key without waiting for Enter (ESC is 27) and echoes it when
// it is printable.  Returns -1 at once when no terminal is attached, so a
// pause never blocks a batch run.  An arrow or function key counts as some
// key other than ESC.  Ctrl-C ends the wait with -1.
int screen_read_key();
// True when standard output is a terminal: what is written there is seen
// by a person, not kept in a file or read by another program.
bool output_is_terminal();

// The size of the terminal on standard output, in character cells.
struct ScreenSize {
    int columns = default_screen_columns;
    int lines = default_screen_lines;
};
// The terminal's size as the terminal reports it now (it may have been
// resized since the last call).  COLUMNS and LINES in the environment,
// when they hold a positive number, override either figure; a figure the
// terminal does not give (not a terminal, or a size of 0) is 80 x 24.
ScreenSize screen_size();

// Sounds the bell (character 7 to the screen).
void screen_bell();

// Writes the UTF-8 form of code-page-437 byte c into out (room for 3
// bytes); returns its length.  Bytes below 128 (control characters
// included) stand for themselves.
size_t cp437_to_utf8(unsigned char c, char* out);
// The UTF-8 form of a whole code-page-437 text.
std::string cp437_to_utf8(std::string_view text);
// A line-buffered stream that writes to descriptor fd in UTF-8 what it is
// given in code page 437 (what screen() uses on a UTF-8 terminal).
std::FILE* open_utf8_screen_stream(int fd);

// True when a write to out failed because nobody reads it any more (a pipe
// whose reader has gone): what would follow on it is not wanted either.
bool console_closed(std::FILE* out);
