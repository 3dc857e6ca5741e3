// Query results in the forms other programs read: CSV, JSON and Markdown.
//
// FORMAT CSV, JSON or MARKDOWN (or the --format option) makes SELECT write
// its rows here instead of as the aligned text table:
//   CSV       a header line of the column headings, then one record per
//             row, fields separated by ',' and records ended by CR LF; a
//             field holding a comma, a double quote or a line break is
//             enclosed in double quotes with its quotes doubled
//   JSON      one array of objects, one object per line, keyed by the
//             headings: numbers as JSON numbers, logicals as true and
//             false, NULL as null, everything else as strings
//   MARKDOWN  a pipe table with a header row and an alignment row
//             (numbers right-aligned)
// Numbers are written without their padding blanks, text without its
// trailing blanks, and NULL as nothing (CSV, Markdown) or null (JSON).
// Dates are written as YYYY-MM-DD in CSV and JSON, which every spreadsheet
// and IMPORT read whatever the locale, and in the date format of DATEFORMAT
// in Markdown, which is for people.  A UNION, GROUP BY or ORDER BY shapes
// the rows as for the table; nothing but rows goes into these forms (no
// blank lines, no screen pause, no count of rows).
//
// Text is the table's bytes: CSV and Markdown carry them unchanged (code
// page 437 in the tables this system makes), while JSON, which must be
// UTF-8, gets the UTF-8 form of bytes from 128 up.  On a UTF-8 terminal the
// screen stream does that conversion itself, so the JSON written there is
// left in code page 437 for it.
//
// EXPORT's CSV files follow the same field rules (csv_field, iso_date).
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "query/result_buffer.hpp"
#include "session/output.hpp"

// The end of a CSV record.
inline constexpr std::string_view csv_record_end = "\r\n";

// One CSV field: the text as it is, or in double quotes with its quotes
// doubled when it holds a ',', a '"', a CR or an LF, or when quote is set
// (a record whose only field is empty must not read as an empty line).
std::string csv_field(std::string_view text, bool quote = false);

// A stored date (YYYYMMDD) as YYYY-MM-DD; empty for a blank field and for
// a date without month and day (the NULL date 19000000 among them), which
// the display shows as blanks too.
std::string iso_date(std::string_view stored);

// The text of a number in JSON's grammar: blanks around it dropped, a '+'
// sign and leading zeros dropped, a point without digits before or after
// it given a zero.  Empty when the text is no number.
std::string json_number(std::string_view text);

// A JSON string literal: text in double quotes, with '"', '\' and control
// characters escaped; bytes from 128 up converted from code page 437 to
// UTF-8 when to_utf8 is set, else left as they are.
std::string json_string(std::string_view text, bool to_utf8);

// Writes the visible rows of the buffer to out in format (CSV, JSON or
// MARKDOWN; the table is display_result's).  Returns 1.
int write_formatted_result(const ResultBuffer& buffer, std::FILE* out, ResultFormat format);
