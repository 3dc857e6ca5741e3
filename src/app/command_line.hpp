// The command line: the long options in front of the positional arguments,
// the usage text, and the exit statuses a calling program sees.
//
//     dorn [--option ...] [~] [COMMANDS MESSAGES ERRORS RESULTS QUIET]
//
// Every argument at the front that starts with "--" is a long option,
// "--name" or "--name=value", looked up in one table (command_line.cpp);
// an option that takes a value may have it in the next argument instead
// ("--name value").  The first argument that does not start with "--"
// (and is no such value) begins the positional arguments, which are read
// as they always were.  An option is added by adding its row to the table.
#pragma once

#include <cstdio>
#include <string_view>
#include <vector>

// What the program ends with, as the calling program sees it.
enum ExitStatus {
    exit_ok = 0,                // EXIT, the end of the input, --help, --version
    exit_statement_failed = 1,  // a batch run ended on a failing statement
    exit_not_started = 2,       // a wrong option, or a file named on the
                                // command line cannot be opened: nothing ran
};

// What an option's action tells the start-up.
enum OptionOutcome {
    option_go_on,     // carry on with the next argument
    option_finished,  // the option did all there is to do: end with exit_ok
    option_refused,   // the option's value is wrong (said on standard error)
};

// One long option.
struct LongOption {
    std::string_view name;        // as typed after "--"
    std::string_view value_name;  // "FORMAT" in --format=FORMAT; empty: takes no value
    std::string_view help;        // its line in --help
    OptionOutcome (*apply)(std::string_view value);
};

// Reads the long options at the front of argv and carries them out.
// Returns option_go_on with the remaining arguments in *positional (the
// program's own name first, then the positional arguments); option_finished
// after --help or --version; option_refused after a usage message on
// standard error (an unknown option, a value missing or not wanted).
OptionOutcome read_long_options(int argc, char** argv, std::vector<char*>* positional);

// The usage text of --help.
void print_usage(std::FILE* out);
