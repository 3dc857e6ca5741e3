// Views: named queries stored as text in view files (name + ".vie").
//
// CREATE VIEW writes the file, DROP VIEW deletes it (their handlers are
// declared in statements/handlers.hpp).  A view is used like a table in a
// FROM list: when open_table_def finds a view file for a name it calls
// materialise_view (installed as its view_materialiser when the program
// starts), which runs the stored query as CREATE CLONE of a table of the
// view's name.  That table's files are temporary and are deleted when the
// statement ends.  The query engine only ever sees tables.
#pragma once

#include <string_view>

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
