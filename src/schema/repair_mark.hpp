// Tables marked as needing repair.
//
// Damage to an index that CHECK TABLE finds, or that a query, INSERT or
// UPDATE comes upon in an index's pages, is remembered beyond the run in a
// small text file beside the table: the table's file name with the
// extension ".dmg", holding one line that tells what was found.  The
// table's own files are left exactly as they are, so other programs read
// them as before.  While the file is there, the statements that change
// the table refuse (error 195, naming the table; see refuse_damaged_table);
// REINDEX, which builds every index of the table anew, removes it once
// every index is rebuilt.  A user who has mended the table another way may
// delete the file.
#pragma once

#include <string>
#include <string_view>

// The marker file of the table.
std::string repair_mark_file(std::string_view table_name);

// True when the table carries a marker.
bool table_needs_repair(std::string_view table_name);

// Marks the table, reason being the line the marker holds.  A marker that
// is there already keeps its reason.  1, or 0 when the marker cannot be
// written (no error is recorded: the statement that found the damage goes
// on, and a failed write leaves no marker file behind).
int mark_table_for_repair(std::string_view table_name, std::string_view reason);

// Marks the table when status, which a change of the open index returned,
// says that the index's pages lead nowhere or in circles.  An index whose
// page count claims pages its file lacks is not marked: it refuses every
// change by itself (error 174), and DELETE's rebuild mends it.
void note_index_damage(std::string_view table_name, std::string_view index_name, int index_handle,
                       int status);

// Takes the marker away; 1, or 0 when it is there and cannot be removed.
int clear_repair_mark(std::string_view table_name);
