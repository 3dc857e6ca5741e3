// Error recording (reporting is being written).
#include "console/errors.hpp"

#include "limits.hpp"

int pending_error = 0;
std::string error_text;

int set_error(int code) {
    // After set_error(40), a later set_error(7) leaves 40 until pending_error is zeroed.
    if (pending_error == 0) pending_error = code;
    return 0;
}

void set_error_text(std::string_view text) {
    // Starting at 0, substr cannot throw, even for empty text.
    error_text.assign(text.substr(0, static_cast<size_t>(max_error_text)));
}

void report_error(int) {}
