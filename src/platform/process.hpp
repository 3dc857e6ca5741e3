// Processes: the command interpreter, other programs, and a fresh run of
// this program.
//
// Commands given to DOS run through /bin/sh -c; the editor of EDIT is
// started with its arguments; both are waited for.  The memory watchdog's
// restart replaces this process with a new run of the same executable
// (/proc/self/exe), so it works however the program was started.
#pragma once

#include <string>
#include <vector>

// Runs command through /bin/sh -c and waits for it.  Returns its exit
// status (128 + signal number when it was killed), or -1 when it could
// not be started.
int run_shell_command(const std::string& command);

// Starts the program at path with args (args[0] is the name it is given
// as its own) and waits for it.  Returns its exit status as above, or -1
// when it could not be started.
int run_program(const std::string& path, const std::vector<std::string>& args);

// As run_program, but a name without '/' is looked for in the directories
// of PATH, as a shell would (an editor named by VISUAL or EDITOR).
int run_program_on_path(const std::string& name, const std::vector<std::string>& args);

// Replaces this process with a new run of the same executable with the
// arguments args (args[0] is the program's name).  Screen and file
// streams are flushed first, and no descriptor but the three standard
// ones is handed on.  Returns only when the replacement failed.
void restart_self(const std::vector<std::string>& args);

// Full path of the running executable ("" when the host cannot tell).
std::string program_path();
// Directory of the running executable, with a trailing '/' ("" when the
// host cannot tell).
std::string program_directory();

// A reader that goes away (`dorn ... | head`) must not end this process:
// the signal a write to its closed pipe raises is ignored, and the write
// fails with EPIPE instead (see console_closed).  A statement that changes
// a table then runs to its end.  Programs started by this one get the
// signal's default back.
void ignore_broken_pipe();

// This process's id, for names that must be its own.
unsigned process_id();

// True when a process of that id runs (also one this process may not
// signal).
bool process_alive(unsigned id);
