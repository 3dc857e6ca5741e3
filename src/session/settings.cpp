// Process-wide settings of the statement loop and the statement's list of
// temporary files.
#include "session/settings.hpp"

#include <vector>

#include "platform/console.hpp"
#include "platform/files.hpp"

std::FILE* query_output = screen();
std::string error_file_name;
std::string copyout_name;
bool quiet_mode = false;
bool batch_mode = false;

namespace {

std::vector<TempFiles> temp_files;

}  // namespace

Settings* settings_binding = nullptr;

void reset_record(Settings& state) {
    for (const TempFiles& t : state.temp_files) {
        if (!t.table_file.empty()) file_delete(t.table_file);
        if (!t.dictionary_file.empty()) file_delete(t.dictionary_file);
    }
    std::FILE* out = state.query_output;
    if (out != nullptr && out != screen() && out != stdout) std::fclose(out);
    state = Settings{};
}

void add_temp_files(const std::string& table_file, const std::string& dictionary_file) {
    temp_files.push_back({table_file, dictionary_file});
}

void delete_temp_files() {
    for (const TempFiles& t : temp_files) {
        if (!t.table_file.empty()) file_delete(t.table_file);
        if (!t.dictionary_file.empty()) file_delete(t.dictionary_file);
    }
    // Release the storage too: the list is empty between statements, so
    // the memory watchdog sees nothing of it.
    std::vector<TempFiles>().swap(temp_files);
}
