// Start-up and the statement cycle.
//
// program_main reads the command line, prints the banner, opens the
// message file and the statement-message stream, and then runs one
// statement per cycle until EXIT, the first failure of a batch run, the
// end of its command file, or the end of console input: start the storage
// engine, clear the per-statement state, let the memory watchdog look,
// dispatch the statement on its first keyword, report a failure, and tear
// down what the statement opened.
#pragma once

#include <cstdio>
#include <string>

// The program: never returns (ends through EXIT, the end of a batch run
// after a failure or at the end of its command file, the end of console
// input, the watchdog's restart, or at start-up: --help and --version, a
// wrong option, a file named on the command line that cannot be opened).
// The exit statuses are those of command_line.hpp.
[[noreturn]] void program_main(int argc, char** argv);

// Connects the lower layers to the higher ones they call without knowing
// them: the reader's lookahead_reset to the lexer, and the view step of
// open_table_def to the views.  program_main does it first; a program that
// runs statements without program_main does it before its first statement.
void install_layer_hooks();

// The dispatcher.  command, when not null, replaces the input before the
// first token is read (batch mode passes "@" and the command file once).
// Returns nonzero when the statement succeeded and 0 when it failed; the
// reason of a failure is pending_error.
int run_statement(const char* command = nullptr);

// Clears the per-statement state of the parser and the input reader
// before a statement; an include file being read stays open.
void reset_statement_state();

// EXIT: closes every open table and the statement-message stream and ends
// the program with status 0.  The end of input at the console ends the
// program the same way.
[[noreturn]] void exit_program();

// The banner: ten lines of 78 characters, two boxes in line-drawing
// characters of the PC character set.
void print_banner(std::FILE* out);

// Where the message file is looked for: DORN_MESSAGE_FILE when that
// environment variable is set (test runs use it to supply a fixture), else
// DORNENG.ERR in the directory of the executable.
std::string message_file_path(const char* argv0);
