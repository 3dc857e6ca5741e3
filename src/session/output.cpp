// Output direction: the stream a result goes to when its statement names
// none, and the display settings; see output.hpp.
#include "session/output.hpp"

#include "platform/console.hpp"
#include "platform/files.hpp"
#include "session/error_codes.hpp"
#include "session/errors.hpp"
#include "session/input.hpp"
#include "session/settings.hpp"

OutputState* output_state_binding = nullptr;

void reset_record(OutputState& state) { state = OutputState{}; }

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
    if (!out || out == screen() || out == stdout || out == reader_state().copyall_file) {
        if (out) std::fflush(out);
        return;
    }
    std::fclose(out);
}

void reset_output_settings() {
    output_state().date_format = "MM/DD/YY";
    output_state().stopscreen = true;
    if (reader_state().copyall_file) std::fclose(reader_state().copyall_file);
    reader_state().copyall_file = nullptr;
}
