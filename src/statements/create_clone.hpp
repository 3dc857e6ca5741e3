// CREATE CLONE: a new table whose columns are the select list of a query
// and whose rows are its result.  The handler itself is
// create_clone_statement (handlers.hpp); the view code runs the same
// handler to turn a view into a table for one statement.
#pragma once

// Set by the view materialisation before it runs the CREATE CLONE handler:
// the handler then prints no count and registers the new table's two
// files as temporary files of the statement.  The handler clears it.
extern bool view_materialising;
