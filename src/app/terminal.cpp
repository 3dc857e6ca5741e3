// The console at a terminal: start-up of the line editor, the history
// file setting, the completion words, and the run's answer to Ctrl-C.
#include "app/terminal.hpp"

#include <algorithm>
#include <cstdlib>

#include "dbase/dbf.hpp"
#include "lexer/keywords.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"
#include "platform/interrupt.hpp"
#include "platform/line_editor.hpp"

namespace {

// 128 + SIGINT: what a shell reports for a program ended by Ctrl-C.
constexpr int interrupted_exit_status = 130;

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool begins_with(std::string_view text, std::string_view prefix) {
    if (prefix.size() > text.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (upper(text[i]) != upper(prefix[i])) return false;
    return true;
}

// The stem of a file name: what comes before its last point.
std::string file_stem(const std::string& name) {
    const size_t point = name.rfind('.');
    return point == std::string::npos ? name : name.substr(0, point);
}

// The field names in the header of the table file name; none when the
// file cannot be read.  The header is read directly rather than through
// the storage engine, whose handles belong to the statement being typed.
void add_field_names(const std::string& name, std::vector<std::string>& out) {
    const int fd = file_open(name, open_read);
    if (fd < 0) return;
    unsigned char head[dbf_header_size];
    if (file_read(fd, head, sizeof head) == static_cast<long>(sizeof head)) {
        DbfHeader header;
        dbf_decode_header(head, header);
        const int fields = (header.header_length - dbf_header_size) / dbf_descriptor_size;
        unsigned char field[dbf_descriptor_size];
        for (int i = 0; i < fields; ++i) {
            if (file_read(fd, field, 1) != 1 || field[0] == dbf_header_end) break;
            if (file_read(fd, field + 1, sizeof field - 1) != static_cast<long>(sizeof field - 1))
                break;
            size_t n = 0;
            while (n < static_cast<size_t>(dbf_name_size) && field[n] != 0) ++n;
            if (n > 0) out.emplace_back(reinterpret_cast<const char*>(field), n);
        }
    }
    file_close(fd);
}

// Every word Tab knows of, as spelled in the keyword table or on disk.
std::vector<std::string> all_words() {
    std::vector<std::string> words;
    for (const Keyword& k : keyword_table) words.emplace_back(k.word);
    for (const std::string& name : file_names_with_extension(".", ".dbf")) {
        words.push_back(file_stem(name));
        add_field_names(name, words);
    }
    for (const std::string& name : file_names_with_extension(".", ".vie"))
        words.push_back(file_stem(name));
    return words;
}

}  // namespace

void start_console(bool batch) {
    interrupt_install();
    if (batch || !screen_is_terminal()) return;
    if (line_editor_open(history_file_path(std::getenv("DORN_HISTORY"), std::getenv("HOME"))))
        line_editor_set_completion(completion_words);
}

void stop_console() { line_editor_close(); }

std::string history_file_path(const char* setting, const char* home) {
    if (setting != nullptr) {
        std::string value(setting);
        std::string folded;
        for (char c : value) folded += lower(c);
        if (value.empty() || folded == "off") return std::string();
        return value;
    }
    if (home == nullptr || *home == '\0') return std::string();
    std::string path(home);
    if (path.back() != '/') path += '/';
    return path + ".dorn_history";
}

std::vector<std::string> completion_words(std::string_view word) {
    bool small = false;
    for (char c : word) {
        if (c >= 'A' && c <= 'Z') {
            small = false;
            break;
        }
        if (c >= 'a' && c <= 'z') small = true;
    }
    std::vector<std::string> found;
    for (std::string& w : all_words()) {
        if (!begins_with(w, word)) continue;
        for (char& c : w) c = small ? lower(c) : upper(c);
        found.push_back(std::move(w));
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

void console_before_statement() {
    if (line_editor_active()) interrupt_clear();
}

bool interrupt_ends_run() { return !line_editor_active() && interrupt_requested(); }

int run_exit_status(int status) { return interrupt_ends_run() ? interrupted_exit_status : status; }
