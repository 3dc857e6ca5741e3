// The SELECT statement.
//
// A query runs in two phases: first every combination of rows whose
// condition is true becomes one fixed-length row of the result buffer (both
// blocks of a UNION into the same buffer); then the rows are sorted for
// GROUP BY, aggregated, filtered by HAVING, ordered by ORDER BY and shown.
// ORDER BY is applied to the finished result, so that it orders groups
// rather than splitting them, wherever it is written (before or after
// HAVING).  The handler itself is select_statement (handlers.hpp).
//
// Grammar after the first block:
//   [REDIRECTTO name] [UNION SELECT block]
//   [GROUP BY columns [HAVING comparison]] [ORDER BY columns]
// with ORDER BY also accepted before HAVING's place is reached.
#pragma once

#include <cstdint>
#include <cstdio>

struct QueryBlock;
struct ResultBuffer;

// The clauses after the collected rows, in order: GROUP BY, ORDER BY,
// the aggregates, HAVING (and an ORDER BY written after it), then the
// ORDER BY sort.  CREATE CLONE runs the same pass over its rows.  Returns 1,
// or 0 after set_error.
int process_result_clauses(ResultBuffer& buffer);

// Writes the count message for the rows shown: "1 row selected", "N rows
// selected" or "no rows found".
void write_count_message(std::FILE* out, int32_t rows);
