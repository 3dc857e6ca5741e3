// Aggregates, DISTINCT and HAVING over collected rows.
//
// SUM, AVG, MIN, MAX and COUNT, SELECT DISTINCT, DISTINCT inside an
// aggregate, GROUP BY groups and HAVING are all computed after the fact, on
// the rows a block collected into its ResultBuffer, not during the row
// iteration.  The aggregate pass gathers the groups in a hash table,
// aggregating each group's rows in their buffer order, and puts one row per
// group in place of the rows: the group's last row (a query of aggregates
// alone without GROUP BY: its first) with the aggregates' results written
// over their slots; the groups are then sorted by the GROUP BY columns.  A
// row that DISTINCT or HAVING removes is marked hidden in the buffer's
// per-row flags (rows on disk are left out instead).
//
// NULLs never count: a blank slot, a numeric negative zero ("-0", "-0.00")
// and the date 19000000 are skipped by COUNT(column), SUM, AVG, MIN and MAX.
// Counts are whole numbers; a count of 0 is written as blanks.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "query/result_buffer.hpp"

// The aggregate pass over all rows of the buffer: groups (from
// buffer.group_columns), DISTINCT inside aggregates, the aggregates
// themselves and SELECT DISTINCT.  Rows on disk are grouped, and told
// apart for DISTINCT, in memory as long as the groups or distinct rows
// fit the spill limit, and by sorting on disk beyond it (a work file that
// cannot be written: error 59).  Error 121 when the select list mixes
// aggregates with plain items other than GROUP BY columns.  Returns 1, or
// 0 with a pending error.
int compute_aggregates(ResultBuffer& buffer);

// Per row: 1 when the row ends its group (the next row differs in some
// GROUP BY column, or it is the last row).
std::vector<uint8_t> mark_group_ends(const ResultBuffer& buffer);

// SELECT DISTINCT: hides every visible row equal over its whole width to an
// earlier visible row.
void eliminate_duplicates(ResultBuffer& buffer);

// Computes the aggregate of one column group by group over rows sorted by
// group (a group runs up to and including the next row whose end flag is
// set) and writes the result over the column's slot in every row of the
// group.  Returns 1.
int aggregate_column(ResultBuffer& buffer, int column, const std::vector<uint8_t>& ends);

// Hides every visible row whose value in column fails "value op literal"
// (op a comparison code -1 to -6); rows on disk that fail are left out.  A
// number literal compares as numbers, a string literal as text; a NULL
// value satisfies no comparison.  Returns 1, or 0 with error 59 pending
// (a work file could not be written).
int having_filter(ResultBuffer& buffer, int column, int op, std::string_view literal, bool number);

// HAVING, with HAVING as the pending token: one comparison of a select-list
// item (an aggregate or a plain column) with a literal.  Errors 54 (no '('
// after an aggregate), 56 (no ')'), 57 (no comparison), 58 (no literal),
// and those of find_result_column.  Returns 1, or 0 after set_error.
int apply_having(ResultBuffer& buffer);
