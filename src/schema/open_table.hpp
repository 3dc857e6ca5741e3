// Opening tables by name.
//
// Every statement that reads or writes an existing table comes here with
// the name.  The name becomes a TableDef -- its columns with types, widths
// and dictionary attributes, and the engine handle of its open table file
// -- kept in a cache of loaded definitions, so that a statement naming a
// table twice (a self-join) opens its file once.  Each use gets its own
// OpenTable with a row buffer of its own.  A view file of the name is
// materialised into a table first, through the view_materialiser hook
// (session/hooks.hpp).
//
// The cache is per statement: every OpenTable is released before its
// statement ends, and reset_table_cache, called by the statement loop at
// the end of every statement, forgets whatever is left.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "schema/dictionary.hpp"

// The cache of loaded definitions; the Session (app/session.hpp) owns it.
struct TableCache {
    // The loaded definitions, newest first; searched by the whole name
    // (a quoted file name may be longer than 10 characters), in any
    // letter case.
    std::vector<std::unique_ptr<TableDef>> defs;
};

// The record of the active session.  The binding only points at a record
// that a Session (or a test program's main) owns and binds; it holds no
// state of its own.
extern TableCache* table_cache_binding;
inline TableCache& table_cache() { return *table_cache_binding; }

// Back to the cache of a new session: every definition forgotten (the
// engine's shutdown closes their files).
void reset_record(TableCache& state);

// The definition of the named table (loaded on first use), or nullptr
// with an error recorded: 2 (no table file, or its field list cannot be
// read), 149 (no table file but a script name.SQL exists), 178 (a version
// DORN does not read), 179 (a field type it does not read), 147 (a field
// type the columns cannot take), 174 (the dictionary names an index that is
// not a plain name), 1, or the view's error.
TableDef* open_table_def(std::string_view name);

// A new use of the named table: its definition's use_count is raised and
// the row buffer is zero-filled.  nullptr with an error recorded on
// failure.  Give it back with release_open_table.
std::unique_ptr<OpenTable> open_table(std::string_view name);

// 1 when the table's file may be changed.  Otherwise error 8 with the file
// name in error_text: the header's record count is negative or claims
// records the file does not hold, so no change could know where the
// records end (reading goes by the records the file holds); or error 195
// with the table name in error_text: the table is marked as having a
// damaged index (schema/repair_mark.hpp), which a change would trust or
// make worse.  INSERT, UPDATE, DELETE, IMPORT and DROP TABLE check it
// before they change anything.
int refuse_damaged_table(const TableDef& def);
// Only the first of the two: REINDEX, which mends a marked table, needs a
// record count it can trust.
int refuse_damaged_count(const TableDef& def);

// 1 when DORN can change the table's file safely: a table of at most 128
// fields of a layout and field types the engine writes, with its memo
// file in order (dbf_change_refusal).  Otherwise error 180 with the file
// name and what stands in the way in error_text.
// INSERT, UPDATE, DELETE, IMPORT and CREATE INDEX check it before they
// change anything.
int refuse_unwritable_table(const TableDef& def);
// The same for a table file open under handle, of the table name.  Both
// end with refuse_read_only_file, so a table that passes may be written.
int refuse_unwritable_file(int handle, std::string_view name);

// 1 when the table's file is open for writing: a table is opened for
// reading only, and every statement that changes one asks for it here
// before it changes anything.  Otherwise error 186 (the file is read-only)
// or 7 (it cannot be opened for writing for another reason), with the file
// name in error_text; the table stays open for reading.
int refuse_read_only_table(const TableDef& def);
int refuse_read_only_file(int handle, std::string_view name);

// 1 when the index file (a name with its extension) is missing or may be
// written.  Otherwise error 186 naming the file: the table may be written
// but a change to it could not reach its index.
int refuse_read_only_index(const std::string& file);
// The same for the index files of every column of the table, which
// INSERT, DELETE and IMPORT change with every row; checked before anything
// is changed.
int refuse_read_only_indexes(const TableDef& def);

// Prints, once per statement and table, that the table's memo file is
// missing or damaged (its memos read as NULL).
void warn_memo_fault(TableDef& def);

// Forgets every cached definition without closing files (the engine's
// shutdown closes them).  The statement loop calls it when a statement
// ends, so that nothing outlives the statement.
void reset_table_cache();
