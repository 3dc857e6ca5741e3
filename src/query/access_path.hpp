// Access paths: the rows of a block's first FROM entry found through an index.
//
// A condition that is a conjunction (top-level ANDs) one of whose terms
// compares a column of the first FROM entry with a constant -- =, <, <=,
// >, >=, BETWEEN, an IN list of constants, IS NULL -- can only be true for
// rows whose value lies in the set that term allows.  When the column has
// an index that agrees with the table, the record numbers of the keys in
// that set are read from the index, sorted, and only those records are
// read, in table order; the whole condition still runs on each of them, so
// the index only narrows the candidates and never decides a result.  The
// progress dots count the rows so examined.
//
// The index is used only where its order is the condition's order:
//   numbers  the key is the field's value as a double, the value the
//            comparison reads, so every term above narrows (IS NULL to the
//            key 0, which every NULL and blank field has);
//   text     the key is the field's bytes, blank-filled; the comparison
//            ignores trailing blanks and compares bytes as signed values,
//            which is not the index's unsigned order, so only = and IN
//            (and IS NULL, the all-blank key) narrow;
//   dates    not used (an unreadable date has a key that is not in the
//            order of its text).
// It agrees with the table when the dictionary names it for the column,
// its file opens undamaged, its key type and length are the column's, its
// expression is the column's name, its entries are as many as the table's
// records and every record number it holds is one of the table's.
// Otherwise the table is scanned, which is always correct.
//
// This file owns the reading of a condition program as a tree (which the
// equality join of iterate.cpp uses too), the index plan of an entry, and
// the index lookups of an equality join's probe (iterate.cpp).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "query/query_block.hpp"

// One node of a condition program read as a tree.
struct PlanNode {
    int16_t op = 0;
    const Operand* operand = nullptr;  // a PUSH
    int left = -1, right = -1;
};

// The conjuncts of the program: the operands of its top-level ANDs, as
// indexes into nodes (which receives the whole tree).  Empty when the
// program cannot be read as a tree or holds a subquery cell.
std::vector<int> program_conjuncts(const QueryBlock& block, std::vector<PlanNode>& nodes);

// Looks for the index plan of the block's first FROM entry (once per
// block; the entry's index_* fields receive it).
void plan_index_access(QueryBlock& block);

// At the start of a pass over the entry: when it has an index plan, reads
// the candidates' record numbers from the index into entry.index_rows and
// sets entry.index_pass.  Without a plan, or when the index turns out not
// to agree with the table, the pass is a scan (index_pass false).
void begin_index_pass(TableRef& entry);

// The next candidate record of an index pass into the row buffer, as
// fetch_entry_row would load it (cursor and row_recno set).  1, or 0 when
// the candidates are exhausted.
int fetch_index_row(TableRef& entry);

// The index of an equality join's column of entry, as its condition
// operand opened it, when it agrees with the table as an index pass
// requires (a character column's key of its width, a numeric column's
// numeric key); 0 when there is none.
uint8_t join_probe_index(const TableRef& entry, const Operand& column);

// The record numbers of the index's entries for one value, ascending and
// without repeats: a number for numeric keys, else a text without its
// trailing blanks (only its part before a NUL can be looked up, so the
// entries of that part are given).  A superset of the records whose
// column holds the value.  False when the index cannot give them.
bool probe_index_rows(uint8_t handle, bool numeric, double number, std::string_view text,
                      int key_length, int32_t records, std::vector<int32_t>& rows);
