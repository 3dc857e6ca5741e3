// The result buffer: the rows a query block has collected.
//
// A query runs in two phases.  First every qualifying row combination is
// copied into a ResultBuffer as one fixed-length text row; then the rows
// are sorted, grouped, aggregated, filtered and shown where they lie.  This
// header owns the buffer record, the layout of its rows (one slot per
// select item, side by side in select-list order) and the fill that turns
// the rows delivered by the query engine into buffer rows.  Every user of
// query results -- SELECT, INSERT ... SELECT, CREATE CLONE, UPDATE and the
// subquery code -- reads rows through the layout kept here.
//
// Row layout, slot by slot:
//   plain column      the column's stored characters (a numeric column
//                     reformatted to its width and decimals); zero bytes
//                     after the end of the text
//   computed item     the result of its arithmetic, formatted to
//                     column width + 5
//   aggregate item    the column's text followed by 5 zero bytes; the
//                     aggregate pass writes its result over all
//                     width + 5 bytes
// An aggregate over an arithmetic expression has a slot of width + 5 like
// any other aggregate; an item written as "DISTINCT b" after the first one
// is laid out as a plain column.  A count's slot is at least 10 bytes, so
// that every count a buffer can hold fits it whole.
//
// Rows that DISTINCT, grouping or HAVING removed are marked in a separate
// per-row flag: the row text itself is never altered to mark a row, so
// every byte of user data (letters from 128 up included) stays as stored.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct QueryBlock;

// Item kinds as the select-list parser gives them.
constexpr int kind_plain = 0;
constexpr int kind_sum = -35;
constexpr int kind_avg = -36;
constexpr int kind_min = -37;
constexpr int kind_max = -38;
constexpr int kind_count = -41;
constexpr int kind_count_star = -86;
constexpr int kind_select_distinct = -85;   // first item of SELECT DISTINCT
constexpr int kind_later_distinct = -81;    // DISTINCT before a later item
constexpr int kind_update_value = -92;      // UPDATE's computed SET value
constexpr int kind_distinct_offset = -100;  // SUM(DISTINCT x) is kind_sum - 100

// The kind without its DISTINCT-inside-the-aggregate offset.
int base_aggregate_kind(int kind);
// True for SUM, AVG, MIN, MAX, COUNT and COUNT(*), with or without DISTINCT.
bool is_aggregate_kind(int kind);
// True for COUNT and COUNT(*), with or without DISTINCT.
bool is_count_kind(int kind);

// One slot of a row: where a select item lies and how it is read.
struct ResultColumn {
    int32_t offset = 0;       // first byte of the slot in the row
    int32_t text_width = 0;   // the column's width
    int32_t slot_width = 0;   // text_width plus 5 for computed and aggregate items
    int type = 0;             // the column's type code (5 and up numeric)
    int decimals = 0;         // the column's decimals
    int kind = 0;             // the item's kind (never carries group marks)
    bool computed = false;    // arithmetic over columns
    int code_page = 437;      // code page of the column's text (its table's)
    bool memo = false;        // the text of a memo column
    std::string column_name;  // the item's (first) column
    std::string qualifier;    // as written before the column, "" when none
    std::string alias;        // "" when none; "*" for COUNT(*)

    // The heading shown above the column: the alias, else the column name.
    const std::string& heading() const { return alias.empty() ? column_name : alias; }
    // True when the slot holds a number: a numeric column, a computed item
    // or a count.
    bool numeric() const;
};

// The rows of one query (both blocks of a UNION share the first block's
// buffer and its layout).
struct ResultBuffer {
    std::vector<char> rows;       // row_count() rows of row_width bytes each
    std::vector<uint8_t> hidden;  // per row: nonzero when DISTINCT, grouping or HAVING removed it
    int32_t row_width = 0;        // fixed by the first block that fills the buffer
    int64_t capacity = 0;         // most bytes the rows may take (error 59 beyond)
    std::vector<ResultColumn> columns;  // the slots, in select-list order
    // The GROUP BY columns, as indexes into columns, in clause order; empty
    // when the query has no GROUP BY.  Set by apply_group_by, read by
    // compute_aggregates.
    std::vector<int> group_columns;

    int32_t row_count() const {
        return row_width > 0 ? static_cast<int32_t>(rows.size() / row_width) : 0;
    }
    char* row(int32_t i) { return rows.data() + static_cast<size_t>(i) * row_width; }
    const char* row(int32_t i) const { return rows.data() + static_cast<size_t>(i) * row_width; }
    bool is_hidden(int32_t i) const { return hidden[i] != 0; }
    // Rows not hidden.
    int32_t visible_count() const;
};

// ---- reading slots -----------------------------------------------------------
// True when the n bytes are all blanks or zero bytes.
bool slot_is_blank(const char* p, int32_t n);
// True when the text holds a '-' followed, up to its end, only by '0' and
// '.' characters (blanks and zero bytes around it aside): the stored form
// of a numeric NULL.
bool slot_is_negative_zero(const char* p, int32_t n);
// Reads the n bytes as a number.  False for a NULL (blank, negative zero)
// and for a text that is not a number (the "*****" of a division by zero).
bool slot_number(const char* p, int32_t n, double* value);
// True when a slot of a column of the given type holds NULL: blanks for
// every type, a negative zero for numbers, the date 19000000 for dates.
bool slot_is_null(int type, const char* p, int32_t n);

// A fresh buffer that may hold up to capacity bytes of rows; the memory
// is taken as rows arrive, not at once.
void reset_result_buffer(ResultBuffer& buffer, int64_t capacity);

// The capacity SELECT gives its buffer: 80 percent of the memory free for
// large blocks.
int64_t select_buffer_capacity();

// Smallest slot of a COUNT or COUNT(*) item: room for any row count.
constexpr int32_t min_count_slot = 10;

// The slot length of an item of the given kind over a column of the given
// width.
int32_t slot_width_for(int kind, bool computed, int32_t width);

// The slot layout of a block's select list (offsets from 0, in list order).
std::vector<ResultColumn> result_layout(const QueryBlock& block);

// Appends one row of the given length (row_width bytes; the first row
// fixes row_width).  Records error 59 and returns 0 when the row would
// pass the capacity.
int append_result_row(ResultBuffer& buffer, const char* row, int32_t length);

// Fills the buffer with the rows of block: for every combination the query
// engine delivers, one row built from the select items.  While union_mode
// is set the rows are appended after those already there.  Returns the
// number of rows now in the buffer (both blocks of a UNION), 0 when there
// are none or on an error (59, a number-format error), which stays pending;
// the rows collected up to then stay in the buffer.  *width receives the
// row width.
int32_t fill_result_buffer(ResultBuffer& buffer, QueryBlock& block, int32_t* width);

// Builds into row the buffer row of the block's current combination, slot
// by slot after layout (result_layout of the block): plain columns as
// stored, numbers in their field format, computed items evaluated, every
// slot padded with zero bytes.  SELECT's fill and the subquery code both
// build their rows here.  Returns 1, or 0 with a number-format or
// computed-item error pending.
int build_result_row(QueryBlock& block, const std::vector<ResultColumn>& layout, std::string& row);

// Per-statement reset of the SELECT state.
void reset_select_state();
