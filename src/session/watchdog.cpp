// The memory watchdog: the start figure, the decision, the box and the
// restart; see watchdog.hpp.
#include "session/watchdog.hpp"

#include "limits.hpp"
#include "platform/console.hpp"
#include "platform/memory.hpp"
#include "platform/process.hpp"
#include "session/settings.hpp"

WatchdogState* watchdog_state_binding = nullptr;

void reset_record(WatchdogState& state) { state = WatchdogState{}; }

void watch_memory(const char* program_path) {
    if (watchdog_state().memory_rebase_pending) {
        watchdog_state().start_memory_held = memory_held();
        watchdog_state().memory_rebase_pending = false;
    } else if (!settings().quiet_mode) {
        check_memory(watchdog_state().start_memory_held, program_path);
    }
}

bool memory_problem(int64_t start_held, int64_t now_held) {
    return now_held > start_held + memory_slack;
}

void memory_rebase() { watchdog_state().memory_rebase_pending = true; }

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
