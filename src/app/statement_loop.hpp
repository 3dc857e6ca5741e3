// Start-up and the statement cycle.
//
// program_main reads the command line, prints the banner, opens the
// message file and the statement-message stream, and then runs one
// statement per cycle until EXIT, the first failure of a batch run, or the
// end of console input: start the storage engine, clear the per-statement
// state, let the memory watchdog look, dispatch the statement on its first
// keyword, report a failure, and tear down what the statement opened.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// The program: never returns (ends through EXIT, the end of a batch run
// after a failure, the end of console input, or the watchdog's restart).
[[noreturn]] void program_main(int argc, char** argv);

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

// The memory watchdog.  start_held is the figure taken when the statement
// loop began (bytes held through the program's allocator).  When the
// program now holds more than 2000 bytes beyond it, it sounds the bell,
// prints the "Memory problem!!!" box and replaces itself with a new run of
// program_path with the single argument "~" (interactive, no banner).  If
// that fails, the cycle simply continues.
void check_memory(int64_t start_held, const char* program_path);
// The watchdog's decision: true when now_held lies more than 2000 bytes
// above start_held.
bool memory_problem(int64_t start_held, int64_t now_held);
// Prints the watchdog's box (after the bell) to out.
void print_memory_box(std::FILE* out);
// Tells the watchdog that what is held now is meant to stay (a setting
// changed, a cache was filled): the start figure is taken afresh at the
// next statement's check.
void memory_rebase();

// The banner: ten lines of 78 characters, two boxes in line-drawing
// characters of the PC character set.
void print_banner(std::FILE* out);

// Where the message file is looked for: DORN_MESSAGE_FILE when that
// environment variable is set (test runs use it to supply a fixture), else
// DORNENG.ERR in the directory of the executable.
std::string message_file_path(const char* argv0);
