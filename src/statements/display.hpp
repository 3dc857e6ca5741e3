// Result display.
//
// After a SELECT has collected, sorted and aggregated its rows,
// display_result prints them as a text table: a blank line, the heading
// line, the underline, then one line per visible row, each column as wide
// as its heading, numbers right-aligned and everything else left-aligned,
// one blank between columns.  On the screen, with the screen pause on and a
// terminal attached, the display stops when the terminal's screen is full
// and asks for a key; ESC ends the display early.  At a terminal, lines
// wider than it are folded at its width and control characters in the data
// are shown as \x1b and the like.  Files never pause, get the raw bytes,
// one row a line, and LF line ends.
//
// Headings: a column's alias or name; an aggregate without alias shows as
// SUM(name), AVG(...), MIN(...), MAX(...) or CNT(...); computed items and
// aliased aggregates get five extra positions for their wider results.
// Dates are shown in the current date format, numeric and date NULLs as
// blanks, counts as whole numbers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "query/result_buffer.hpp"

// Rows shown between two screen pauses when the screen is no terminal
// whose size is known (the test seam's key reader).
constexpr int32_t rows_per_screen = 22;
// The question asked at a screen pause.
constexpr const char* pause_prompt = "**** PRESS ESC TO STOP, ANY OTHER KEY TO CONTINUE *** ";

// Prints the visible rows of the buffer to out.  Returns 1, or 0 with
// error 189 pending when Ctrl-C stopped the display before a row.
int display_result(const ResultBuffer& buffer, std::FILE* out);

// The heading line and the underline of the buffer's columns, without line
// ends (each column followed by one blank).
void build_header(const ResultBuffer& buffer, std::string* heading, std::string* underline);

// The heading of column c without the table's padding: the alias or the
// column name, an aggregate without alias as SUM(name), CNT(*) and so on.
// The forms other programs read name their columns with it.
std::string plain_heading(const ResultBuffer& buffer, int column);

// The text shown for column c of a row, fitted to the column's display
// width (numbers right-aligned, the rest left-aligned).
std::string format_cell(const ResultBuffer& buffer, int column, const char* row);

// A date slot (YYYYMMDD) in the current date format; blanks for the NULL
// date and for a blank slot.
std::string format_date(const char* slot);

// True when out is the screen (standard output).
bool output_is_screen(std::FILE* out);
