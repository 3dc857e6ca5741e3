// Sorting result rows: GROUP BY and ORDER BY.
//
// Both clauses name select-list columns, and the rows a query collected are
// reordered where they lie in its ResultBuffer.  GROUP BY records its
// columns for the aggregate pass, which gathers the groups by hashing and
// sorts the groups alone by these columns (letter case told apart, so that
// each exact value is a group of its own); ORDER BY sorts, and runs after
// the aggregates and HAVING.
//
// Keys compare by the type of their column: numbers (numeric columns,
// computed items, aggregates over numbers, counts) by value with NULL
// before every number; character, logical and date columns over their whole
// slot, letter case ignored.  The sort is a stable merge sort over row
// indexes followed by one pass that moves the rows, so its cost grows with
// n log n and the rows keep their buffer order among equal keys.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "query/result_buffer.hpp"

struct QueryBlock;

// Sorts the buffer's rows (their hidden flags travel with them) by the keys
// in order.  With exact_ties, keys equal but for letter case are still told
// apart (by their bytes), so that the rows of each exact value stay
// together for grouping.  Rows on disk are sorted in runs (and hidden rows
// left out); a work file that cannot be written is error 59.  Returns 1,
// or 0 after set_error.
int sort_result_rows(ResultBuffer& buffer, const std::vector<SortKey>& keys,
                     bool exact_ties = false);
// The sort of a buffer whose rows are on disk; see result_buffer.hpp.
int sort_spilled_rows(ResultBuffer& buffer, const std::vector<SortKey>& keys, bool exact_ties);

// The numbers of a row's numeric keys, read once for many comparisons.
struct RowKeyValues {
    std::vector<double> values;
    std::vector<uint8_t> nulls;
};
void read_key_values(const std::vector<ResultColumn>& columns, const std::vector<SortKey>& keys,
                     const char* row, RowKeyValues* out);
// Compares two rows as the sort orders them: below 0 when a comes first,
// 0 when the keys tie.
int compare_rows_by_keys(const std::vector<ResultColumn>& columns, const std::vector<SortKey>& keys,
                         bool exact_ties, const char* a, const RowKeyValues& ka, const char* b,
                         const RowKeyValues& kb);

// The layout column that a clause names: by alias when the item has one,
// otherwise by column name (10 characters, letter case ignored); with a
// qualifier the item's own qualifier must be empty or equal.  kind_sought
// 0 finds plain items, otherwise the item of that aggregate kind (DISTINCT
// aggregates count as their plain kind).  Returns the index, or -1.
int match_result_column(const std::vector<ResultColumn>& columns, std::string_view qualifier,
                        std::string_view name, int kind_sought);

// Reads a column name (the current token is its first identifier), with an
// optional qualifier, and finds it in the layout.  Errors 134 (no name after
// the point) and 135 (not in the select list).  Returns the column index,
// or -1 after set_error.
int find_result_column(const ResultBuffer& buffer, int kind_sought);

// Reads "BY column [DESC] {, column [DESC]}" after ORDER or GROUP has been
// consumed.  Errors 62 (no BY; the token's text in error_text), 63 (a name
// missing), 134, 135.  Returns 1, or 0 after set_error.
int parse_sort_keys(const ResultBuffer& buffer, std::vector<SortKey>& keys);

// GROUP BY: when the pending token is GROUP, reads the clause and records
// the group columns in buffer.group_columns (the aggregate pass gathers
// the groups and sorts them).
// Returns 0 on failure, -49 when HAVING follows, otherwise 1 (also when
// there is no GROUP BY).
int apply_group_by(ResultBuffer& buffer);
