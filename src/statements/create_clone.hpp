// CREATE CLONE: a new table whose columns are the select list of a query
// and whose rows are its result.  The handler itself is
// create_clone_statement (handlers.hpp); the view code runs the same
// handler to turn a view into a table for one statement, marking it with
// the views' view_materialising (views.hpp).
#pragma once
