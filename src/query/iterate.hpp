// Row iteration and joins.
//
// A block is run by stepping through every combination of rows of its
// FROM tables, the first table the outermost loop and the last varying
// fastest, and running its condition for each.  Each call of
// next_qualifying_row leaves the rows of the next combination whose
// condition is TRUE in the tables' row buffers, where the select items
// (SelectItem::value) and the condition's column operands read them.
// Combinations whose condition is false or unknown are passed over: they
// are no result rows for any caller.
//
// Driving a block (the SELECT fill, UPDATE, DELETE, the checks of INSERT):
//
//     reset_progress();                 // the SELECT fill does this once
//     while (next_qualifying_row(block) == 1) { ... read the row buffers ... }
//     if (pending_error) ...            // a failure ends the loop with 0 too
//
// After the loop has ended the block is unpositioned, so the next call
// starts again from the first combination.
//
// Ctrl-C (platform/interrupt.hpp) ends the search before the next
// combination with error 189 (statement_interrupted) pending, its count of
// changed rows 0: a caller that changes rows gives its own count through
// set_interrupted after its loop.
//
// Inner tables (every FROM entry after the first, and every entry of a
// subquery, which runs again for each row of its driver) are read from
// disk once per statement and then served from memory
// (TableRef::row_cache): the rows, their order and the cursors are those a
// read from the file gives at the first use.  A statement that changes a
// table while it runs (UPDATE and DELETE over their single table, whose
// condition may hold subqueries over the same table) so lets its
// subqueries see the table as it was when they first read it, before the
// statement changed anything; INSERT ... SELECT collects its rows before
// it writes.
//
// Equality joins: when the condition is a conjunction (top-level ANDs)
// one of whose terms is  x = y  with x a column of the last FROM entry and
// y a column of an earlier entry or of an enclosing block (a correlated
// subquery's o.cust = c.id), no row of the last entry whose x differs from
// the current y can qualify.  next_qualifying_row then reads only the
// matching rows of that entry, found through a hash of its cached rows, in
// table order; the rows passed over still count as tried combinations.
// Results, their order and the progress dots are those of the plain
// nested loop.  A condition holding a correlated subquery is always run
// for every combination.
//
// Index probes: in the outermost block, when x has an index that agrees
// with its table and the earlier entries give few combinations beside the
// last entry's rows, each pass reads the records of the index's entries for
// y's value instead (in table order, keeping those whose x has y's key),
// so the last entry is never read whole, copied or hashed.  The rows, their
// order and the progress count are again those of the nested loop.  A
// probe whose seeks and rows come to more than the hash would have cost
// gives way to the hash at the start of a pass.
//
// An empty table anywhere in the FROM list gives no combination at all.
// While a long search runs, "\nWORKING " and then a dot per 1000
// candidate combinations go to the screen.
//
// This file owns the iteration over TableRefs and the use of the progress
// state (in the query layer's record, query_state.hpp).
#pragma once

#include <cstdint>

#include "query/query_block.hpp"

// The progress state (candidate_count, working_shown) lives in the query
// layer's record (query_state.hpp).
// Clears the progress state (the SELECT fill calls it before it starts).
void reset_progress();

// Advances the combination over entry and the entries after it (through
// TableRef::next), visiting every combination (no equality join).  1: a new combination is in the
// row buffers; 0: all combinations have been delivered, or a table has no row at all, and the
// entries are unpositioned.  Cache loading may fail (error 1): 0 with the
// error pending.
int next_row_combination(TableRef* entry);
// Advances to the next combination whose condition is true.  1 when one
// is loaded; 0 when the combinations are exhausted or after an error
// (pending_error set).  Never returns the unknown result: a combination
// with an unknown condition is not a result row.
int next_qualifying_row(QueryBlock& block);
// The per-combination step: progress indicator and condition (a
// correlated subquery runs inside the condition, subquery.hpp).
// truth_true, truth_false or truth_unknown.
int check_candidate(QueryBlock& block);
// Unpositions every FROM entry of the block, so its next iteration starts
// at the first combination.
void restart_block(QueryBlock& block);
// Loads the record after the entry's OpenTable cursor into its row buffer
// (from the row cache when the entry uses one).  1, or 0 at the end.
int fetch_entry_row(TableRef& entry);
