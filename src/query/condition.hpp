// Condition programs: parsing and running.
//
// A condition (the WHERE of a SELECT block, of UPDATE and of DELETE, and
// the conditions inside subqueries) is compiled into a postfix program in
// its QueryBlock and run once for every candidate row combination by a
// small stack machine.  The parser is a recursive descent over the lexer's
// tokens that emits cells while it reads:
//
//   condition: term { '|' term }            emits OR after each further term
//   term:      predicate { '&' predicate }  emits AND after each further predicate
//   predicate: operand [ comparison operand | IN/ANY/ALL list
//                      | [NOT] BETWEEN operand AND operand ]
//   operand:   '~' operand (emits NOT) | '(' condition ')' | arithmetic | simple
//   arithmetic: sum of products of numbers and numeric columns; a '('
//               only around its leading part
//   simple:    number | string | [qualifier '.'] column | EXISTS | NOT EXISTS
//
// So a = 1 | b = 2 & c = 3 becomes
//   PUSH a PUSH 1 EQ PUSH b PUSH 2 EQ PUSH c PUSH 3 EQ AND OR END.
// The lexer has already folded OR, AND and NOT into '|', '&' and '~' and
// rewritten IS [NOT] NULL into a plain comparison.  [NOT] BETWEEN comes
// through as a token (the parser switches the lexer's rewrite off) and
// becomes two comparisons of the whole left operand:
//   x BETWEEN lo AND hi      PUSH x PUSH lo GE PUSH x PUSH hi LE AND
//   x NOT BETWEEN lo AND hi  PUSH x PUSH lo LT PUSH x PUSH hi GT OR
//
// This file owns the program format (cell codes below), the condition
// parser, the column and constant operands and run_condition.
#pragma once

#include <cstdint>
#include <string>

#include "query/query_block.hpp"

// ---- cell codes ------------------------------------------------------------------
// Besides these, an operation cell holds a TokenCode: tok_lt .. tok_gt (-1
// to -6), tok_like (-52), tok_not_like (-53), '&' AND, '|' OR, '~' NOT, and
// '+', '-', '*', '/' for arithmetic.  cell_empty (0) marks an unused cell.
constexpr int16_t cond_end = 1;      // stops the machine
constexpr int16_t cond_push = 2;     // pushes the operand of the next cell
constexpr int16_t cond_operand = 3;  // this cell holds the operand of the PUSH before it
// Runs the correlated subquery of Cell::subquery for the current rows
// (subquery.hpp): for IN, ANY and ALL it replaces the left value on top of
// the stack by the truth of the comparison; for EXISTS it sets the
// placeholder on top of the stack and leaves the stack as it is.
constexpr int16_t cond_subquery = 4;
constexpr int16_t cond_and = '&';
constexpr int16_t cond_or = '|';
constexpr int16_t cond_not = '~';

// Entries of the machine's value stack.
constexpr int condition_stack_size = query_stack_entries;

// Differences from a plain reading of the grammar, each for a sound result:
// - every operand of AND, OR and NOT, and the condition as a whole, must be
//   a truth value (error 88 for WHERE a, a = b = c, NOT a);
// - NOT before an operand that is then compared negates the comparison;
// - a qualified column may start an arithmetic expression (t.a + 1 > 5);
// - the left side of IN, ANY and ALL may be any operand (its code is
//   repeated for each element), and date literals in the list are
//   converted like the right side of a comparison with a date column;
// - a correlated subquery runs in a cond_subquery cell where it stands in
//   the condition, rather than being spliced at the program's end per row
//   (subquery.hpp), so it means the same wherever it stands;
// - EXISTS and NOT EXISTS must be followed by ( SELECT (else error 88), and
//   a subquery must end with ')' (error 60: a subquery has no GROUP BY);
// - parse_condition leaves current_outer_block as it was, so the second
//   block of a UNION is not taken for a block nested in the first.
//
// Parses a condition at the current token into the block's program,
// starting from an empty program.  On success appends END, sets
// program_start and returns 1; on failure appends END, frees the operands
// already referenced and returns 0 (error pending).  The token that ends
// the condition is left pending for the caller.  A program whose running
// would need more than condition_stack_size stack entries is refused with
// error 22, like one of more than program_cells cells.
int parse_condition(QueryBlock& block);

// Appends an operation cell; a final END cell is overwritten, so a
// finished program can be extended.  Error 22 when program_cells cells
// are in use.
int emit_operation(QueryBlock& block, int16_t operation);
// Appends PUSH and the operand (the program takes it over); error 22 when
// there is no room for both cells.
int emit_operand(QueryBlock& block, std::unique_ptr<Operand> operand);
// Appends END (never refused: one cell beyond program_cells is kept for it).
void emit_end(QueryBlock& block);
// Appends a copy of the code in cells [start, end) (an operand's code:
// its operands copied, its operations repeated).  1, or 0 after set_error.
int emit_cell_copy(QueryBlock& block, int start, int end);
// Appends a cond_subquery cell that runs subquery.  Error 22 when
// program_cells cells are in use.
int emit_subquery_cell(QueryBlock& block, QueryBlock* subquery);

// A date literal compared with a date (MM/DD/YY or MM/DD/YYYY) rewritten
// in place as the stored YYYYMMDD.  1, or 0
// after error 173 when it is no valid date.
int date_literal_to_stored(std::string& literal);

// Runs the program for the current row combination: truth_true,
// truth_false or truth_unknown.  A block without a program gives
// truth_true.  A malformed program (a stack that would overflow or an
// operation without its operands) records error 22 and gives
// truth_unknown.
int run_condition(QueryBlock& block);

// Frees the operands referenced from cell `first` on until END, an empty
// cell or the end of the program; the cells become empty.
void free_program_operands(QueryBlock& block, int first);

// Most stack entries running cells [0, length) of the program needs;
// -1 when an operation would find too few operands.
int program_stack_depth(const QueryBlock& block, int length);

// A printable listing of the program (for tests and debugging):
// "PUSH a PUSH 1 EQ END" with column operands by their text location's
// column name where known, constants by their text.
std::string describe_program(const QueryBlock& block);
