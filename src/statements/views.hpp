// Views: named queries stored as text in view files (name + ".vie").
//
// CREATE VIEW writes the file, DROP VIEW deletes it (their handlers are
// declared in statements/handlers.hpp).  A view is used like a table in a
// FROM list: when open_table_def finds a view file for a name it calls
// materialise_view (every session's view_materialiser hook, app/session.hpp),
// which runs the stored query as CREATE CLONE of a table of the
// view's name.  That table's files are temporary and are deleted when the
// statement ends.  The query engine only ever sees tables.
#pragma once

#include <string>
#include <string_view>
#include <vector>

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
    std::vector<std::string> views_built;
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

// Turns the view of that name into a table of the same name for this
// statement.  The statement being parsed (its tokens, its input, its query
// blocks) continues afterwards exactly where it was, so a view works in any
// FROM list, a subquery's included.  Returns 1, or 0 with the error of
// CREATE CLONE recorded, or with none when the name is not a plain name or
// the view file cannot be read or holds more than 999 characters (the
// caller then records 129).
int materialise_view(std::string_view name);

// 1 when name is no view; for a view, error 6 with the name in error_text.
// INSERT, UPDATE, DELETE and IMPORT change a table: a view's table is
// built for one statement and deleted with it, so a change to it would
// be reported done and then lost.
int refuse_view_change(std::string_view name);

// Forgets the views built in the statement that has ended (their tables
// are deleted with the statement's temporary files).  For the statement
// loop, after delete_temp_files.
void reset_view_state();
