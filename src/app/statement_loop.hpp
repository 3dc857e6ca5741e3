// Start-up and the statement cycle.
//
// program_main is the console's client of a session (app/session.hpp): it
// makes the run's Session, reads the command line into its settings,
// prints the banner, opens the message file and the statement-message
// stream, and then runs one statement cycle after another until EXIT, the
// first failure of a batch run, the end of its command file, or the end of
// console input.  A cycle
// starts the storage engine, clears the per-statement state, lets the
// memory watchdog look, dispatches the statement on its first keyword,
// reports a failure, and tears down what the statement opened.
#pragma once

#include <cstdio>
#include <string>

// The program: never returns (ends through EXIT, the end of a batch run
// after a failure or at the end of its command file, the end of console
// input, the watchdog's restart, or at start-up: --help and --version, a
// wrong option, a file named on the command line that cannot be opened).
// The exit statuses are those of command_line.hpp.
[[noreturn]] void program_main(int argc, char** argv);

// What run_statement returns for EXIT, and for the end of console input
// where a statement should begin: the program is to end.  Handlers return
// 1 or 0, so it is no handler's result.
constexpr int statement_ends_program = -1;

// The dispatcher.  command, when not null, replaces the input before the
// first token is read (batch mode passes "@" and the command file once).
// Returns 1 when the statement succeeded, 0 when it failed (the reason is
// pending_error), and statement_ends_program for EXIT.
int run_statement(const char* command = nullptr);

// How a statement cycle ended.
enum CycleEnd {
    cycle_failed = 0,       // the statement failed; its error is reported
    cycle_succeeded = 1,    // the statement succeeded
    cycle_end_program = 2,  // EXIT, or console input ended
    cycle_end_failed = 3,   // a batch run's statement failed: the run ends
};

// One cycle of the statement loop, in the active session: the storage
// engine started, the per-statement state cleared, the watchdog's look,
// the statement run (command, when not null, replaces the input first), a
// failure reported (and the rest of its statement skipped, or in batch
// mode the statement's temporary files deleted), and what the statement
// opened torn down.  After cycle_end_program the caller ends the run with
// exit_program, after cycle_end_failed with the failure's exit status.  program_path is the executable the watchdog restarts; a
// program that runs statements without being the console (a test) passes
// null, and the watchdog does not look.
CycleEnd run_statement_cycle(const char* command, const char* program_path);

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
