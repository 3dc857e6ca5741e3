// HELP: the statements' syntax at the prompt, for the handler and for tests.
#pragma once

#include <span>
#include <string>
#include <string_view>

// The help of one statement.
struct HelpEntry {
    std::string_view topic;    // the words that name it after HELP, upper case
    std::string_view summary;  // its one-line syntax, for the list HELP; shows
    std::string_view details;  // its full syntax and what to know, lines ending in '\n'
    std::string_view example;  // statements that run on the sample database
};

// Every entry, in the order of the list.
std::span<const HelpEntry> help_entries();

// What HELP prints for the words after it (any letter case, blanks
// between; empty for the list): the list of statements; the full help of
// the statement whose name the words start with (HELP CREATE INDEX ON t
// is CREATE INDEX); the one-line syntax of every statement whose first
// word they give (HELP CREATE); else a line saying there is no such help.
std::string help_text(std::string_view words);
