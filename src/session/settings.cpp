// Process-wide settings of the statement loop and the statement's list of
// temporary files.
#include "session/settings.hpp"

#include <vector>

#include "platform/console.hpp"
#include "platform/files.hpp"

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
    settings().temp_files.push_back({table_file, dictionary_file});
}

void delete_temp_files() {
    for (const TempFiles& t : settings().temp_files) {
        if (!t.table_file.empty()) file_delete(t.table_file);
        if (!t.dictionary_file.empty()) file_delete(t.dictionary_file);
    }
    // Release the storage too: the list is empty between statements, so
    // the memory watchdog sees nothing of it.
    std::vector<TempFiles>().swap(settings().temp_files);
}
