// Subqueries: a nested SELECT on the right side of IN, NOT IN, a quantified
// comparison (= ANY, < ALL, or a comparison followed directly by a
// parenthesis, which the lexer reads as ANY) or after EXISTS and NOT EXISTS.
//
// A subquery is a QueryBlock linked beneath the block whose condition holds
// it.  Its rows are collected into its own result buffer (result_rows) in
// the result-buffer layout; the rows past its share of memory go to a work
// file, so only a full disk stops it (error 59).  The value it offers per
// row is the first select item of that row (for an aggregate first item
// only the first row's).
//
// Uncorrelated (the subquery and its own subqueries use no row of an
// enclosing block): run once while the enclosing condition is parsed,
// reading its first table straight from the file.  When its rows take at
// most subquery_splice_bytes, its values are spliced into the enclosing
// program as constants:
//     x IN (SELECT y ...) over y values 3, 7  ->  PUSH x PUSH 3 EQ PUSH x PUSH 7 EQ OR
//     x > ALL (...) over 1, 5                 ->  PUSH x PUSH 1 GT PUSH x PUSH 5 GT AND
// A subquery without rows splices a comparison with the empty-subquery
// marker (values.hpp), true only for <>: so x IN (empty) is false and
// x NOT IN (empty) is true.  A subquery whose first item is an aggregate
// always has one row, since it has no GROUP BY: over no rows its COUNT is
// 0 and its SUM, AVG, MIN and MAX are NULL.  Each further row adds six
// cells (error 22 only beyond program_cells).
//
// A larger uncorrelated result is kept where it lies, in memory or in its
// work file, and read by a cond_subquery cell as a correlated subquery's
// rows are (below), without running the subquery again.  IN and NOT IN
// look the value up among the keys of the kept values (equality_key): a
// set in memory, or sorted runs of keys in a work file when the set would
// take more than half the result memory.
//
// EXISTS and NOT EXISTS compile to PUSH "1" (or "0") PUSH placeholder EQ;
// the subquery's run writes '1' into the placeholder when it finds a row
// for which its condition is true and '0' when it finds none.
//
// Correlated (it uses a column of an enclosing block, at any distance): it
// is run again every time the enclosing program runs, in a cond_subquery
// cell that stands where the subquery stands in the condition:
//     x IN (SELECT ...)      ->  <code of x> SUBQUERY
//     EXISTS (SELECT ...)    ->  PUSH "1" PUSH placeholder SUBQUERY EQ
// The cell takes the left value from the stack, runs the subquery for the
// current rows of the enclosing blocks and pushes the truth the spliced
// comparisons would give (for EXISTS it sets the placeholder and leaves
// the stack alone).  So a correlated subquery means the same wherever it
// stands in a condition and however many there are, and a subquery that
// uses columns two levels out reads them from the rows the outer loops
// hold at that moment.
//
// This file owns parse_subquery, the splices, the row collection of a
// subquery and the evaluation that the cond_subquery cell performs.
#pragma once

#include <cstdint>
#include <string_view>

#include "query/query_block.hpp"

// Quantifiers of a subquery block.
constexpr uint8_t quantifier_any = '|';      // IN and the ANY forms
constexpr uint8_t quantifier_all = '&';      // the ALL forms (NOT IN is <> ALL)
constexpr uint8_t quantifier_exists = 0xBA;  // EXISTS and NOT EXISTS

// Called by the condition parser after '(' and SELECT have been consumed.
// Parses the subquery beneath outer and either runs it now (uncorrelated)
// or emits its cond_subquery cell.  The left operand of IN/ANY/ALL is the
// code in cells [left_start, left_end) of outer's program, the last code
// emitted; for EXISTS the placeholder comparison has been emitted.
// Result: the type of the subquery's first select item (5 for COUNT and
// any count, computed item or SUM/AVG), or 0 after set_error (every block
// the subquery added is freed again).  The ')' after the subquery is left
// for the caller.
int parse_subquery(QueryBlock& outer, uint8_t quantifier, int16_t op, int left_start, int left_end);

// The type of the value a subquery's first select item offers.
int subquery_value_type(const QueryBlock& subquery);

// Runs the subquery from its first combination and collects its rows into
// its result buffer, then runs the aggregate pass over them.  Returns the number
// of rows collected (0 for none), or -1 after an error (59, 121, ...).
int collect_subquery_rows(QueryBlock& subquery);

// Appends the comparisons of the left operand with the subquery's collected
// values to outer's program: for each value used, the value as a constant,
// op, and from the second on the connective of the quantifier, with a copy
// of the left operand's code before every further value.  1, or 0 after
// set_error (22 when the program would pass program_cells cells).
int splice_subquery_values(QueryBlock& outer, QueryBlock& subquery, uint8_t quantifier, int16_t op,
                           int left_start, int left_end);
// Appends the comparison with the empty-subquery marker (numeric when the
// first item is numeric, else character).  1, or 0 after set_error.
int splice_empty_subquery(QueryBlock& outer, QueryBlock& subquery, int16_t op);

// Restarts the subquery and writes ch ('1' or '0') into the EXISTS
// placeholder of its enclosing block's program.
void set_exists_placeholder(QueryBlock& subquery, char ch);

// What a cond_subquery cell computes for the current rows of the enclosing
// blocks.  EXISTS: sets the placeholder and returns truth_true when a row
// was found, else truth_false.  Otherwise: the truth of "left op value"
// over the collected values, joined by OR (ANY) or AND (ALL); with no
// value, the comparison with the empty-subquery marker.  left/left_type is
// the left operand's text and type.  An error (pending_error set) gives
// truth_unknown.
// left_code_page is the code page of a left value read from a table; its
// text is then compared with the subquery's values as text, whatever their
// table's code page.  subquery_no_code_page for a literal.
constexpr int subquery_no_code_page = -1;
int evaluate_subquery(QueryBlock& subquery, std::string_view left, int left_type,
                      int left_code_page = subquery_no_code_page);
