// Row iteration and joins: nested loops over the FROM entries, the first
// entry outermost and the last varying fastest, with the progress
// indicator and the in-memory copy of inner tables.  See iterate.hpp.
#include "query/iterate.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "console/errors.hpp"
#include "limits.hpp"
#include "platform/console.hpp"
#include "query/condition.hpp"
#include "query/values.hpp"

int32_t candidate_count = 0;
bool working_shown = false;

namespace {

// Candidates between two dots of the progress indicator.
constexpr int32_t candidates_per_dot = query_candidates_per_dot;

// Copies the live records of the entry's table into its row cache.
int load_row_cache(TableRef& entry) {
    OpenTable& table = *entry.table;
    const size_t width = static_cast<size_t>(table.def->record_width);
    entry.row_cache.clear();
    entry.row_cache_recno.clear();
    table.cursor = 0;
    while (fetch_next_row(table)) {
        entry.row_cache.insert(entry.row_cache.end(), table.row.data() + 1,
                               table.row.data() + 1 + width);
        entry.row_cache_recno.push_back(table.row_recno);
    }
    entry.row_cache_loaded = true;
    table.cursor = 0;
    entry.row_cache_next = 0;
    return 1;
}

}  // namespace

void reset_progress() {
    candidate_count = 0;
    working_shown = false;
}

int fetch_entry_row(TableRef& entry) {
    OpenTable& table = *entry.table;
    if (!entry.use_row_cache) return fetch_next_row(table);
    if (!entry.row_cache_loaded) {
        const int32_t cursor = table.cursor;
        if (!load_row_cache(entry)) return 0;
        table.cursor = cursor;
    }
    // The record after the cursor, as a read from the file would find it;
    // in a sequential pass that is simply the cached row after the last one.
    const auto& recnos = entry.row_cache_recno;
    size_t i = entry.row_cache_next;
    if (!(i > 0 && i <= recnos.size() && recnos[i - 1] == table.cursor) &&
        !(i == 0 && table.cursor == 0))
        i = static_cast<size_t>(std::upper_bound(recnos.begin(), recnos.end(), table.cursor) -
                                recnos.begin());
    if (i >= recnos.size()) {
        entry.row_cache_next = recnos.size();
        if (!recnos.empty()) table.cursor = std::max(table.cursor, recnos.back());
        return 0;
    }
    const size_t width = static_cast<size_t>(table.def->record_width);
    std::memcpy(table.row.data() + 1, entry.row_cache.data() + i * width, width);
    table.cursor = recnos[i];
    table.row_recno = recnos[i];
    entry.row_cache_next = i + 1;
    return 1;
}

int next_row_combination(TableRef* entry) {
    if (entry == nullptr) return 0;
    if (entry->next == nullptr) {
        if (!entry->positioned) {
            entry->table->cursor = 0;
            entry->row_cache_next = 0;
        }
        entry->positioned = static_cast<int16_t>(fetch_entry_row(*entry));
        return entry->positioned;
    }
    if (!entry->positioned) {
        entry->table->cursor = 0;
        entry->row_cache_next = 0;
        // An empty outer table gives no combination at all: the inner
        // tables are never combined with a row buffer that holds no row.
        if (!fetch_entry_row(*entry)) return 0;
        entry->positioned = 1;
    }
    for (;;) {
        if (next_row_combination(entry->next)) {
            entry->positioned = 1;
            return 1;
        }
        if (!fetch_entry_row(*entry)) {
            entry->positioned = 0;
            return 0;
        }
    }
}

int check_candidate(QueryBlock& block) {
    ++candidate_count;
    if (candidate_count % candidates_per_dot == 0) {
        std::FILE* out = screen();
        if (!working_shown) {
            std::fputs("\nWORKING ", out);
            working_shown = true;
        }
        std::fputc('.', out);
        std::fflush(out);
    }
    // A correlated subquery runs inside the program, in its own cell, so
    // the program is the same for every row: nothing to cut back.
    return run_condition(block);
}

void restart_block(QueryBlock& block) {
    for (auto& entry : block.from_list) {
        entry->positioned = 0;
        entry->table->cursor = 0;
        entry->row_cache_next = 0;
    }
}

int next_qualifying_row(QueryBlock& block) {
    if (block.from_list.empty()) return 0;
    const int error_before = pending_error;
    TableRef* first = block.from_list.front().get();
    while (next_row_combination(first)) {
        const int r = check_candidate(block);
        if (pending_error != error_before) {
            // The condition could not be run (a malformed program): the
            // search ends with the error pending.
            restart_block(block);
            return 0;
        }
        if (r == truth_true) return 1;
    }
    return 0;
}
