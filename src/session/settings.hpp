// The settings of a session, alive for the whole run, and the statement's
// list of temporary files.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "platform/console.hpp"

// One registered temporary table: its two files.
struct TempFiles {
    std::string table_file;
    std::string dictionary_file;
};

// The settings of a session and its statement's temporary files; the
// Session (app/session.hpp) owns the record.
struct Settings {
    // Stream for statement messages ("Table created", row counts,
    // warnings): the file of argument 3, else the screen stream.
    std::FILE* query_output = screen();
    // When not empty, error reports go to this file instead of the screen.
    std::string error_file_name;
    // File that receives query results (argument 5, COPYOUT, COPYALL).
    std::string copyout_name;
    // Suppresses output meant for a person watching (echo, counts, watchdog).
    bool quiet_mode = false;
    // On when a command file was named on the command line.
    bool batch_mode = false;
    // The statement's temporary tables, deleted when it ends.
    std::vector<TempFiles> temp_files;
};

// The record of the active session.  The binding only points at a record
// that a Session (or a test program's main) owns and binds; it holds no
// state of its own.
extern Settings* settings_binding;
inline Settings& settings() { return *settings_binding; }

// Back to the settings a new session starts with: the registered temporary
// files deleted, a statement-message file (one that is not the screen)
// closed.
void reset_record(Settings& state);

// Registers a temporary table for deletion when the statement ends: the
// table file and its data dictionary file (the table made for a view).
void add_temp_files(const std::string& table_file, const std::string& dictionary_file);
// Deletes both files of every registered entry and forgets the entries.
void delete_temp_files();
