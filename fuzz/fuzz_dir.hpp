// What the fuzz targets share: a scratch directory the process works in,
// the files of a fixture held in memory and written back before each
// input, and a session whose output goes nowhere and whose console has
// nothing to type.
#pragma once

#include <map>
#include <string>

#include "app/session.hpp"

namespace fuzz {

// Makes a fresh scratch directory and changes into it; it is removed when
// the process ends.
void enter_scratch_dir();
// Removes every file of the scratch directory.
void clear_scratch_dir();
// The files of the scratch directory, by name.
std::map<std::string, std::string> read_scratch_files();
void write_file(const std::string& name, const std::string& bytes);

// Resets the session and points its streams at /dev/null (messages,
// console) and at files in the scratch directory (results, errors).
void fresh_session(Session& session);
// Runs text as the console's next command, then statements from what is
// left of it, up to a bound, until the input ends or a cycle ends the run.
void run_text(const std::string& text);

}  // namespace fuzz
