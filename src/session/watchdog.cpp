// The memory watchdog: the start figure, the decision, the box and the
// restart; see watchdog.hpp.
#include "session/watchdog.hpp"

#include "limits.hpp"
#include "platform/console.hpp"
#include "platform/memory.hpp"
#include "platform/process.hpp"
#include "session/settings.hpp"

namespace {

// Bytes held when the loop began; the watchdog's reference.
int64_t start_memory_held = 0;
// Take the reference afresh at the next check (first cycle, or after a
// statement that kept memory on purpose).
bool memory_rebase_pending = true;

}  // namespace

WatchdogState* watchdog_state_binding = nullptr;

void reset_record(WatchdogState& state) { state = WatchdogState{}; }

void watch_memory(const char* program_path) {
    if (memory_rebase_pending) {
        start_memory_held = memory_held();
        memory_rebase_pending = false;
    } else if (!quiet_mode) {
        check_memory(start_memory_held, program_path);
    }
}

bool memory_problem(int64_t start_held, int64_t now_held) {
    return now_held > start_held + memory_slack;
}

void memory_rebase() { memory_rebase_pending = true; }

void print_memory_box(std::FILE* out) {
    std::fprintf(out,
                 "**********************************************\n"
                 "* Memory problem!!!                          *\n"
                 "* It was probably caused by the last command *\n"
                 "* Re-initializing memory.                    *\n"
                 "**********************************************\n");
    std::fflush(out);
}

void check_memory(int64_t start_held, const char* program_path) {
    if (!memory_problem(start_held, memory_held())) return;
    screen_bell();
    print_memory_box(screen());
    restart_self({program_path != nullptr ? program_path : "dorn", "~"});
    // The replacement failed: go on as before, with the figure of now, so
    // the box is not shown before every statement.
    memory_rebase();
}
