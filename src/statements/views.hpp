// Views: named queries stored as text in view files (name + ".vie").
//
// CREATE VIEW writes the file, DROP VIEW deletes it (their handlers are
// declared in statements/handlers.hpp).  A view is used like a table in a
// FROM list: when open_table_def finds a view file for a name it calls
// materialise_view (every session's view_materialiser hook, app/session.hpp),
// which runs the stored query as CREATE CLONE of a table of a name private
// to the process and statement; the table is known by the view's name.
// That table's files are temporary and are deleted when the statement ends.  The query engine only ever sees tables.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A view built in this statement and the private table that holds it.
struct BuiltView {
    std::string name;
    std::string table;
};

// The views' record; the Session (app/session.hpp) owns it.
struct ViewState {
    // The views being built, outermost first (a view's query may name views).
    std::vector<std::string> views_in_progress;
    // The views built in this statement.  Their tables stay on disk until
    // the statement ends even when no query holds them open any more (a
    // view used inside another view's query, then by the statement itself;
    // a view in two subqueries of UPDATE), and are then used as they are
    // instead of being built a second time.  An entry whose table file is
    // gone belongs to a statement that has ended.
    std::vector<BuiltView> views_built;
    // Views materialised by this process so far: each gets a table name of
    // its own (private_view_name), never one a statement before it used.
    // Not cleared between statements.
    uint32_t views_materialised = 0;
    // The tables that runs stopped before their end (kill -9, power loss)
    // left behind have been looked for (sweep_stale_view_tables).
    bool stale_tables_swept = false;
    // Set by the view materialisation before it runs the CREATE CLONE
    // handler (create_clone.hpp): the handler then prints no count and
    // registers the new table's two files as temporary files of the
    // statement.  The handler clears it.
    bool view_materialising = false;
};

// The record of the active session.  The binding only points at a record
// that a Session (or a test program's main) owns and binds; it holds no
// state of its own.
extern ViewState* view_state_binding;
inline ViewState& view_state() { return *view_state_binding; }

// Back to the views of a new session: none built, none in progress.
void reset_record(ViewState& state);

// Turns the view of that name into a table for this statement, under a
// name private to this process and statement (left in *table), so that
// two processes using one view, or a table of the view's own name, never
// meet in one file; a view already built in the statement is not built
// again, and a view named inside its own query leaves its own name in
// *table (the table of that name is read).  The statement being parsed (its tokens, its input, its
// query blocks) continues afterwards exactly where it was, so a view works in any FROM list, a
// subquery's included.  Returns 1, or 0 with the error of CREATE CLONE recorded, or with none when
// the name is not a plain name or the view file cannot be read or holds more than 999 characters
// (the caller then records 129).
int materialise_view(std::string_view name, std::string* table);

// The private table name of the count-th view this process materialises:
// "~V", the process id and the count in base 36, ten characters at most.
std::string private_view_name(uint32_t process_id, uint32_t count);

// Deletes the view tables of the working directory whose process has
// ended and that nobody holds locked: what a run stopped in the middle of
// a statement could not delete itself.
void sweep_stale_view_tables();

// 1 when name is no view; for a view, error 6 with the name in error_text.
// INSERT, UPDATE, DELETE and IMPORT change a table: a view's table is
// built for one statement and deleted with it, so a change to it would
// be reported done and then lost.
int refuse_view_change(std::string_view name);

// Forgets the views built in the statement that has ended (their tables
// are deleted with the statement's temporary files).  For the statement
// loop, after delete_temp_files.
void reset_view_state();
