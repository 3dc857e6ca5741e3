// Values, NULL markers and comparison.
//
// The query engine handles every value as text: a column value is the raw
// characters of its field in the table's row buffer, a constant the text of
// its literal.  Numbers become doubles only where arithmetic or a numeric
// comparison needs them.  This file owns the NULL tests of each column
// type, the two marker texts that stand for NULL in conditions, the
// three-valued truth values, text and number comparison, LIKE, arithmetic
// on value texts and the evaluation of computed select items, and the
// formatting of a value into a table field that INSERT and UPDATE use.
//
// NULL in stored data:
//   character, logical  every character blank (or NUL)
//   numeric             a '-' followed only by '0' and '.' ("-0", "-0.00"),
//                       right-aligned; an all-blank field counts as NULL too
//   date                19000000 (the date 00/00/00), or an all-blank field
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "lexer/lexer.hpp"

struct ColumnDef;
struct QueryBlock;
struct SelectItem;

// ---- truth values and special comparison results ------------------------
constexpr int truth_true = 1;
constexpr int truth_false = 0;
constexpr int truth_unknown = -93;
// A three-way comparison that found exactly one side to be the empty
// subquery result: only <> holds.
constexpr int compare_one_null = -4;

// The right operand that IS NULL (= marker) and IS NOT NULL (<> marker)
// compare with: the comparison tests its left operand for NULL instead.
inline constexpr std::string_view null_marker = "KORVALENT";
// The value that stands for the result of a subquery that found no row.
inline constexpr std::string_view empty_subquery_marker = "989898.1212";
// The stored date of a NULL date (00/00/00).
inline constexpr std::string_view null_date = "19000000";
// The text of a numeric NULL.
inline constexpr std::string_view numeric_null = "-0";
// What a computed value shows when it has no number to show: a division
// by zero, or a value whose integer part does not fit its column.
inline constexpr std::string_view overflow_marker = "*****";

// ---- flag words ------------------------------------------------------------
// Bit n of word (bit 0 has value 1).
inline int test_bit(uint16_t word, int n) { return (word >> n) & 1; }
inline uint16_t set_bit(uint16_t word, int n) { return static_cast<uint16_t>(word | (1u << n)); }
inline uint16_t clear_bit(uint16_t word, int n) { return static_cast<uint16_t>(word & ~(1u << n)); }
inline uint16_t toggle_bit(uint16_t word, int n) { return static_cast<uint16_t>(word ^ (1u << n)); }

// ---- blanks ------------------------------------------------------------------
// Stored texts end in blanks or NULs (a field is blank-padded, a result
// slot zero-padded); these views leave them out.

// The text without blanks and NULs at either end.
std::string_view trim_pad(std::string_view text);
// The text without trailing blanks and NULs.
std::string_view trim_trailing_pad(std::string_view text);

// ---- NULL tests --------------------------------------------------------------
// True when every one of the characters is a blank or a NUL (also for none).
bool is_blank_text(std::string_view text);
// True when the text, blanks and NULs around it aside, is a '-' followed
// only by '0' and '.' characters: the stored form of a numeric NULL.
// "-0.50" is a number, not a NULL.
bool is_numeric_null(std::string_view text);
// True when the text, blanks and NULs around it aside, is one or more '*'
// and nothing else: the overflow marker, or a field filled with stars
// because its number did not fit.  Such a text holds no value.
bool is_overflow_text(std::string_view text);
// True for the NULL date: 19000000, or blank.
bool is_null_date(std::string_view text);
// The NULL test of a value of the given type code (2 logical, 3 date, 4
// character, 5 and up numeric): blank for every type, the numeric NULL for
// numbers, the NULL date for dates.
bool is_null_value(int type, std::string_view text);

// ---- comparison ----------------------------------------------------------------
// Three-way comparison of two character-type values for the comparison or
// LIKE code (-1 to -6, tok_like, tok_not_like).  The types are those of the
// operands (a date operand holding the NULL date is NULL).  Result: <0, 0,
// >0; truth_unknown when either side is NULL; compare_one_null when right
// is the empty-subquery marker; with right = null_marker, 0 when left is
// NULL and 1 when not.  For LIKE and NOT LIKE, 0 means "matches".
// markers: the right side is a constant of the program, the only place a
// marker can stand; a column value that happens to read "KORVALENT" is data.
int compare_text(std::string_view left, int left_type, std::string_view right, int right_type,
                 int code, bool markers = true);
// The same for two values read from tables of different code pages, each
// in its own (code page numbers as ColumnDef's): both are compared as the
// text they stand for, so that "José" of a 1252 table equals "José" of a
// 437 one.  Values of one code page compare as compare_text compares them.
int compare_text_between(std::string_view left, int left_type, int left_code_page,
                         std::string_view right, int right_type, int right_code_page, int code);
// The same for a numeric left operand: by value; truth_unknown when either
// side is a numeric NULL (or blank); the marker rules as above.
int compare_numbers(std::string_view left, std::string_view right, bool markers = true);
// Turns a three-way result of compare_text/compare_numbers into a truth
// value for the comparison code.
int comparison_truth(int result, int code);

// The truth of "left code right" as a condition program's comparison
// gives it: by number when the left type is numeric (above 4), else as
// text; markers as for compare_text.
int compare_truth(std::string_view left, int left_type, std::string_view right, int right_type,
                  int code, bool markers = true);
// The key of a value for an equality join: two non-NULL values of the same
// kind (both numeric, types above 4, or both not) compare equal (EQ of two
// columns) exactly when their keys are equal.  1 with *key set; 0 for
// NULL, which equals nothing; -1 for a number that is not a number (NaN),
// which the comparison takes as equal to every value.
int equality_key(std::string_view text, int type, std::string* key);
// Three-valued AND and OR of truth values.
int truth_and(int a, int b);
int truth_or(int a, int b);

// True when the whole of text matches the whole of pattern: '%' any run of
// characters (also none), '_' exactly one, everything else itself (letter
// case counts, no escape character).
bool like_match(std::string_view text, std::string_view pattern);

// A value text read as a number (leading blanks skipped; 0 when it is no number).
double value_number(std::string_view text);

// One double through a printf format into a string of any length: args
// says how many of width and decimals the format takes before the value
// (0: "%f", 1: "%*e", 2: "%*.*f").
std::string format_double(const char* format, int width, int decimals, double value, int args);
// The same as printf's "%*.*f" and "%*e" (six decimals) give them, into
// out: digits, rounding, a negative zero's sign, nan and inf, blanks in
// front up to width.
void format_fixed(int width, int decimals, double value, std::string& out);
void format_exponent(int width, double value, std::string& out);

// Arithmetic on two numeric value texts: code '+', '-', '*' or '/'.  The
// result text is "%f" of the value (six decimals), or numeric_null when an
// operand is NULL or the divisor is 0.  Returns truth_true for a value,
// truth_unknown for NULL.  A zero result is never written as "-0.000000",
// which would read back as NULL.  result may be the storage an operand
// views: both operands are read before it is written.
int arithmetic_value(std::string_view left, std::string_view right, int code, std::string* result);
// The text of a number as arithmetic writes it ("%f", never a negative zero).
std::string format_arithmetic(double value);

// ---- computed items -----------------------------------------------------
// Computes a computed select item's value from the current row into its
// 30-byte text area: the item's program of column pushes, constants and the
// four operations, run over doubles.  A division by zero gives "*****", a
// value wider than the area stars.  Returns 1, -93 when an operand is NULL
// (the text is then a blank), or 0 after error 168 (a malformed program).
int evaluate_computed_item(SelectItem& item, std::string* text);

// ---- storing values into fields (INSERT and UPDATE) ------------------------------
// INSERT's store of one value: binds the column (qualifier may be empty) in
// the block's own tables, checks the value and puts it into the bound
// location.  token is the TokenCode the value arrived as (tok_number,
// tok_string, tok_null).  1, or 0 after set_error.
int store_column_text(QueryBlock& block, std::string_view qualifier, std::string_view name,
                      std::string text, TokenCode token);
// Checks a value for a column and rewrites NULL into the column's stored
// NULL form ("00/00/00" for a date, "-0" for a number, blanks otherwise).
// Errors 93 (NULL for a NOT NULL column; error_text = column name) and 92
// (a string for a numeric column, a number for any other).  1 or 0.
int check_insert_value(const ColumnDef& column, TokenCode token, std::string& text);
// Makes a string literal typed for a character column text of the
// column's code page (see typed_text_to_code_page).  1, or 0 after error
// 185 when the column's code page cannot hold one of its characters.
int typed_text_for_column(const ColumnDef& column, std::string& text);
// Makes text read from a table of code page source_code_page text of the
// character column's code page.  1, or 0 after error 185.
int data_text_for_column(const ColumnDef& column, int source_code_page, std::string& text);
// Writes text into a field of the column's width at location: a numeric
// column's text is first reformatted (format_number_field); then the text's
// characters, NUL bytes after its end, exactly width bytes.  1, or 0 after
// set_error (115, 145).
int put_field_text(const ColumnDef& column, char* location, std::string text);
// Reformats a number text for a field of width and decimals, in place:
// blanks dropped, the value written with "%*.*f" (decimals below 9), "%*e"
// (decimals 9, FLOAT: error 115 when longer than the width),
// or left as it is (decimals above 9).  Returns 1; truth_unknown when the
// text is blank (it stays as it was); 0 after set_error.
int format_number_field(int width, int decimals, std::string& text);
