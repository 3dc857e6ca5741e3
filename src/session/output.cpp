// Output direction: the stream a result goes to when its statement names
// none, and the display settings; see output.hpp.
#include "session/output.hpp"

#include "platform/console.hpp"
#include "platform/files.hpp"
#include "session/error_codes.hpp"
#include "session/errors.hpp"
#include "session/input.hpp"
#include "session/settings.hpp"

// Chooses the stream for a result and later releases it. open_default_output yields either a
// shared stream (log or screen) or a file newly opened by create_result_file, and
// close_result_output tells them apart by comparing pointers, so callers need not remember which
// they got. Both consult the reader's record, so it must be bound first.
OutputState* output_state_binding = nullptr;

void reset_record(OutputState& state) { state = OutputState{}; }

bool result_format_from_name(std::string_view word, ResultFormat* format) {
    struct Name {
        const char* word;  // lower case
        ResultFormat format;
    };
    static constexpr Name names[] = {{"table", ResultFormat::table},
                                     {"csv", ResultFormat::csv},
                                     {"json", ResultFormat::json},
                                     {"markdown", ResultFormat::markdown}};
    for (const Name& n : names) {
        std::string_view w(n.word);
        if (w.size() != word.size()) continue;
        bool same = true;
        for (size_t i = 0; i < w.size() && same; ++i) {
            char c = word[i];
            // Only the given word is folded, and only A to Z, so the names in the table must stay
            // lower case: "CSV" becomes "csv" and matches, while "CS" has already failed on
            // length.
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            same = c == w[i];
        }
        if (same) {
            *format = n.format;
            return true;
        }
    }
    return false;
}

int create_result_file(std::FILE** out, const std::string& name, std::string* created) {
    std::FILE* f = file_fopen(name, "w");
    if (!f) {
        set_error_text(name);
        return set_error(err::output_file_not_created);
    }
    *out = f;
    if (created) *created = name;
    return 1;
}

int open_default_output(std::FILE** out, std::string* created) {
    // Cleared first, so that a shared stream or a failed creation leaves the name empty.
    if (created) created->clear();
    if (reader_state().copyall_file) {
        *out = reader_state().copyall_file;
        return 1;
    }
    if (!settings().copyout_name.empty())
        return create_result_file(out, settings().copyout_name, created);
    *out = screen();
    return 1;
}

void close_result_output(std::FILE* out) {
    // Shared streams are flushed but stay open for later output; null is ignored.
    if (!out || out == screen() || out == stdout || out == reader_state().copyall_file) {
        if (out) std::fflush(out);
        return;
    }
    std::fclose(out);
}

void reset_output_settings() {
    output_state().date_format = "MM/DD/YY";
    output_state().stopscreen = true;
    output_state().result_format = ResultFormat::table;
    if (reader_state().copyall_file) std::fclose(reader_state().copyall_file);
    // Without this, open_default_output would go on handing out the closed stream.
    reader_state().copyall_file = nullptr;
}
