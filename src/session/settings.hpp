// Process-wide settings of the statement loop, alive for the whole run,
// and the statement's list of temporary files.
#pragma once

#include <cstdio>
#include <string>

// Stream for statement messages ("Table created", row counts, warnings):
// the file of argument 3, else the screen stream.
extern std::FILE* query_output;
// When not empty, error reports go to this file instead of the screen.
extern std::string error_file_name;
// File that receives query results (argument 5, COPYOUT, COPYALL).
extern std::string copyout_name;
// Suppresses output meant for a person watching (echo, counts, watchdog).
extern bool quiet_mode;
// On when a command file was named on the command line.
extern bool batch_mode;

// Registers a temporary table for deletion when the statement ends: the
// table file and its data dictionary file (the table made for a view).
void add_temp_files(const std::string& table_file, const std::string& dictionary_file);
// Deletes both files of every registered entry and forgets the entries.
void delete_temp_files();
