// Packing a table and rebuilding its indexes (DELETE).
#pragma once

#include <string_view>

#include "schema/dictionary.hpp"

// Rewrites the table without its deleted records: the live records go to
// a work file of this run's own ("&&", the table name, the process id and
// a number, see file_create_work), with the table's own header and field
// layout, which is then renamed over the table file (table name, 10
// characters, with ".dbf").  On a failure the table file is left as it was
// and the work file removed.  The table's handle is closed once the work
// file is complete (on success, and when the rename fails).  Returns 1, or
// 0 without an error number.
int pack_table(int table, std::string_view table_name);

// Rebuilds every index the dictionary image names from the open table.
// Returns 1, or 0 when any of them failed (its error recorded by build_index;
// the others are rebuilt all the same).
int rebuild_indexes(const SqdImage& image, int table);
