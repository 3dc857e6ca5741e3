// The console when a person types at a terminal: the line editor with its
// history file and completion, and what Ctrl-C does in each kind of run.
//
// Ctrl-C stops the statement that runs between two of its rows.  At the
// terminal the program then goes back to the prompt; a run that no one
// types into at a terminal (a command file, statements from a pipe) ends
// after the stopped statement with exit status 130, as a shell reports a
// program that Ctrl-C ended.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Installs the Ctrl-C handler and, unless batch is set, starts the line
// editor when standard input and output are a terminal.
void start_console(bool batch);
// Ends the line editor (the terminal is left as it was found).
void stop_console();

// The history file named by the setting DORN_HISTORY (setting, null when
// it is not set) and the home directory home (null or "" when unknown):
// the setting's file, or ~/.dorn_history when it is not set; "" (no
// history file) when it is empty or "off" (any letter case), or when
// there is no home directory to put the default in.
std::string history_file_path(const char* setting, const char* home);

// What Tab offers for word (the letters before the cursor): the keywords,
// the names of the tables and views of the working directory and the
// column names of its tables, those that begin with word (letter case
// aside), in capitals unless word is written in small letters.  Sorted,
// without repeats.
std::vector<std::string> completion_words(std::string_view word);

// Before each statement: at the terminal, a Ctrl-C pressed while the last
// statement ended is forgotten, so that it stops no later statement.
void console_before_statement();
// True when a Ctrl-C has been pressed in a run that no one types into at
// a terminal: the run ends after the statement it stopped.
bool interrupt_ends_run();
// The exit status for a run that ends with status: 130 once Ctrl-C has
// ended a run that no one types into at a terminal.
int run_exit_status(int status);
