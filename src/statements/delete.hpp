// Packing a table and rebuilding its indexes (DELETE).
#pragma once

#include <string_view>

#include "schema/dictionary.hpp"

// The work file a pack writes before it replaces the table file.
constexpr const char* pack_work_file = "&&&&&&&&.dbf";

// Rewrites the table without its deleted records: the live records go to
// the work file, which is then renamed over the table file (table name, 10
// characters, with ".dbf").  On success the table's handle is closed; on a
// failure before the rename the table file is left as it was and the work
// file removed.  Returns 1, or 0 without an error number.
int pack_table(int table, std::string_view table_name);

// Rebuilds every index the dictionary image names from the open table.
// Returns 1, or 0 when any of them failed (its error recorded by build_index;
// the others are rebuilt all the same).
int rebuild_indexes(const SqdImage& image, int table);
