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
//
// A buffer that may spill (SELECT's, and that of every other statement
// that collects a query's rows: INSERT ... SELECT, CREATE CLONE, UPDATE's
// subquery value, the subqueries of a condition) keeps at most its spill
// limit of rows in memory: the rows beyond go to a work file in the
// working directory, and the passes after the fill (sorting, grouping,
// DISTINCT, HAVING) then read and write work files, holding a chunk of
// rows in memory at a time.
// A sorted result stays as sorted runs, merged as its rows are read.  The
// work files are removed with the buffer, however its statement ends.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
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

// One key of a sort: a column of the buffer's layout and its direction.
struct SortKey {
    int column = 0;
    bool descending = false;
};

// A work file of rows, made exclusively in the working directory and
// removed when the record ends.
struct SpillFile {
    int fd = -1;
    std::string name;
    int64_t rows = 0;
    SpillFile() = default;
    SpillFile(const SpillFile&) = delete;
    SpillFile& operator=(const SpillFile&) = delete;
    ~SpillFile();
};

// A stretch of rows of a work file.
struct SpillRun {
    int64_t first = 0;  // the file's row it starts at
    int64_t rows = 0;
};

// The rows of a buffer that are kept on disk, in one work file.  Without
// keys the rows are the file's rows in order (one run); with keys each run
// is sorted by them, and the rows are the runs merged (equal rows in run
// order, so that a sort made of runs stays stable).
struct ResultSpill {
    std::unique_ptr<SpillFile> file;
    std::vector<SpillRun> runs;
    std::vector<SortKey> keys;
    bool exact_ties = false;
    int64_t rows() const;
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
    // Bytes of rows (and their bookkeeping) held in memory before they go
    // to a work file; 0: the buffer never spills, capacity bounds it.
    int64_t spill_limit = 0;
    // The rows on disk, which come before those in memory; null while
    // every row is in memory.  A copy of the buffer shares the files, which
    // go with the last copy.
    std::shared_ptr<ResultSpill> spill;

    // Rows in memory (those row() reaches).
    int32_t row_count() const {
        return row_width > 0 ? static_cast<int32_t>(rows.size() / row_width) : 0;
    }
    char* row(int32_t i) { return rows.data() + static_cast<size_t>(i) * row_width; }
    const char* row(int32_t i) const { return rows.data() + static_cast<size_t>(i) * row_width; }
    bool is_hidden(int32_t i) const { return hidden[i] != 0; }
    // Rows not hidden, on disk included.
    int32_t visible_count() const;
    // Every row, on disk included.
    int64_t total_rows() const;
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
// The spill limit SELECT gives its buffer: half its capacity, so that a
// chunk of rows and what sorting it takes stay within the memory setting.
int64_t select_spill_limit();

// A fresh buffer as SELECT's: its capacity and spill limit, so that rows
// beyond the limit go to a work file.  INSERT ... SELECT, CREATE CLONE,
// UPDATE's subquery value and the subqueries of a condition collect their
// rows in one, so that a result larger than memory still completes.
void reset_spilling_buffer(ResultBuffer& buffer);

// Memory a row of width w is counted for in a spilling buffer: its bytes
// and what a sort of it adds (its index, its key values, its flags).
int64_t spill_row_cost(int32_t w);

// Moves the rows in memory to the end of the buffer's work file (made on
// first use).  Error 59 when the file cannot be made or written (a full
// disk).  Returns 1, or 0 after set_error.
int spill_memory_rows(ResultBuffer& buffer);
// Ends the fill of a spilling buffer: once any row went to disk, the rest
// follow, so that the memory they took is free for the passes after the
// fill.  When the disk takes no more they stay in memory (every pass reads
// rows on disk and in memory alike).  Returns 1.
int finish_result_fill(ResultBuffer& buffer);

// Visits the rows in order, those in memory with their hidden flag, those
// on disk (never hidden) merged when sorted; visit returns false to stop.
// Returns 1, or 0 with error 59 pending when a work file cannot be read.
using RowVisitor = std::function<bool(const char* row, bool hidden)>;
int for_each_result_row(const ResultBuffer& buffer, const RowVisitor& visit);
// The same for the visible rows only.
int for_each_visible_row(const ResultBuffer& buffer, const std::function<bool(const char*)>& visit);
// Visits every row of the buffer, then hands it over empty (the same
// layout, group columns and spill limit, no rows) for the caller to fill
// again, e.g. with the rows that a pass keeps; the work files it read are
// removed on the way.  Returns 1, or 0 with the error pending.
int drain_result_rows(ResultBuffer& buffer, const RowVisitor& visit);
// A fresh, empty buffer of the same layout and spill limit.
void reset_like(ResultBuffer& fresh, const ResultBuffer& model);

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
