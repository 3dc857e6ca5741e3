// The memory watchdog.
//
// Before every statement the program should hold what it held when the
// statement loop began: whatever a statement allocates is given back when
// it ends.  The watchdog compares the bytes held through the program's
// allocator with that start figure; a statement that left memory behind
// sounds the bell, shows the "Memory problem!!!" box and has the program
// replaced with a fresh run of itself.  Settings and caches that persist by
// design ask for a new start figure through memory_rebase.
//
// This file owns the start figure (its record, WatchdogState).
#pragma once

#include <cstdint>
#include <cstdio>

// The watchdog's record; the Session (app/session.hpp) owns it.
struct WatchdogState {
    // Bytes held when the loop began; the watchdog's reference.
    int64_t start_memory_held = 0;
    // Take the reference afresh at the next check (first cycle, or after a
    // statement that kept memory on purpose).
    bool memory_rebase_pending = true;
};

// The record of the active session.  The binding only points at a record
// that a Session (or a test program's main) owns and binds; it holds no
// state of its own.
extern WatchdogState* watchdog_state_binding;
inline WatchdogState& watchdog_state() { return *watchdog_state_binding; }

// Back to the watchdog of a new session: the start figure is taken afresh.
void reset_record(WatchdogState& state);

// The look before each statement: takes the start figure afresh when a
// rebase is pending (the first cycle, or a statement kept memory on
// purpose), otherwise, unless quiet_mode is on, checks against it with
// check_memory.
void watch_memory(const char* program_path);

// start_held is the figure taken when the statement loop began (bytes held
// through the program's allocator).  When the program now holds more than
// 2000 bytes beyond it, it sounds the bell, prints the "Memory problem!!!"
// box and replaces itself with a new run of program_path with the single
// argument "~" (interactive, no banner).  If that fails, the cycle simply
// continues.
void check_memory(int64_t start_held, const char* program_path);
// The watchdog's decision: true when now_held lies more than 2000 bytes
// above start_held.
bool memory_problem(int64_t start_held, int64_t now_held);
// Prints the watchdog's box (after the bell) to out.
void print_memory_box(std::FILE* out);
// Tells the watchdog that what is held now is meant to stay (a setting
// changed, a cache was filled): the start figure is taken afresh at the
// next statement's check.
void memory_rebase();
