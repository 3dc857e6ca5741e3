// Row iteration and joins: nested loops over the FROM entries, the first
// entry outermost and the last varying fastest, with the progress
// indicator and the in-memory copy of inner tables.  See iterate.hpp.
#include "query/iterate.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "dbase/db.hpp"
#include "dbase/dbf.hpp"
#include "limits.hpp"
#include "platform/console.hpp"
#include "platform/interrupt.hpp"
#include "query/access_path.hpp"
#include "query/condition.hpp"
#include "query/query_state.hpp"
#include "query/values.hpp"
#include "session/errors.hpp"
#include "session/settings.hpp"

namespace {

// Candidates between two dots of the progress indicator.
constexpr int32_t candidates_per_dot = query_candidates_per_dot;

// Copies the live records of a table whose rows are its records after the
// flag byte straight from the table file's block into the row cache, as
// fetch_next_row would read them one by one.
void load_plain_rows(TableRef& entry) {
    OpenTable& table = *entry.table;
    const size_t width = static_cast<size_t>(table.def->record_width);
    for (int32_t n = 1;; ++n) {
        db_clear_error();
        const unsigned char* record = nullptr;
        const int status = dbf_view_record(table.def->dbf, n, &record);
        db_clear_error();
        if (status == db_deleted_record) continue;
        if (status != 0) break;
        const char* bytes = reinterpret_cast<const char*>(record) + 1;
        const size_t at = entry.row_cache.size();
        entry.row_cache.insert(entry.row_cache.end(), bytes, bytes + width);
        dbf_blank_absent_values(table.def->dbf, entry.row_cache.data() + at);
        entry.row_cache_recno.push_back(n);
    }
}

// Copies the live records of the entry's table into its row cache.
int load_row_cache(TableRef& entry) {
    OpenTable& table = *entry.table;
    const size_t width = static_cast<size_t>(table.def->record_width);
    entry.row_cache.clear();
    entry.row_cache_recno.clear();
    table.cursor = 0;
    if (table.def->plain_rows) {
        load_plain_rows(entry);
    } else {
        while (fetch_next_row(table)) {
            entry.row_cache.insert(entry.row_cache.end(), table.row.data() + 1,
                                   table.row.data() + 1 + width);
            entry.row_cache_recno.push_back(table.row_recno);
        }
    }
    entry.row_cache_loaded = true;
    table.cursor = 0;
    entry.row_cache_next = 0;
    return 1;
}

}  // namespace

void reset_progress() {
    query_state().candidate_count = 0;
    query_state().working_shown = false;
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

namespace {

// Adds n tried combinations to the count, printing "\nWORKING " at the
// first thousand and a dot at every thousand, as one at a time would.
// The indicator is for a person watching: quiet mode counts but shows none.
void add_candidates(int64_t n) {
    if (n <= 0) return;
    const int32_t before = query_state().candidate_count / candidates_per_dot;
    query_state().candidate_count = static_cast<int32_t>(query_state().candidate_count + n);
    const int32_t after = query_state().candidate_count / candidates_per_dot;
    if (after <= before || settings().quiet_mode) return;
    std::FILE* out = screen();
    for (int32_t k = before; k < after; ++k) {
        if (!query_state().working_shown) {
            std::fputs("\nWORKING ", out);
            query_state().working_shown = true;
        }
        std::fputc('.', out);
    }
    std::fflush(out);
}

// ---- equality joins --------------------------------------------------------------
// A condition of the form  ... AND x = y AND ...  where x is a column of
// the last FROM entry and y a column of an earlier entry or of an enclosing
// block is true only for rows of the last entry whose x equals the current
// y: every other row makes that conjunct false or unknown, and so the
// whole condition not true.  Such a search reads, for each combination of
// the other entries, only the rows of the last entry in the bucket of y's
// value (their cache indexes ascending, so in table order), and counts the
// rows it passes over as tried.  The results, their order and the count
// behind the progress dots are those of the plain nested loop.  A program
// with a correlated subquery is left alone: its subquery runs for every
// combination the plain loop tries.

// ---- index probes ----------------------------------------------------------------
// An equality join whose column x of the last entry has an index can find
// the rows of each pass through it: the records of the index's entries
// for y's value, read in table order and kept when their x has y's
// equality key, are exactly the rows the hash's bucket holds.  That saves
// reading, copying and hashing the whole table when the earlier entries
// give few combinations; with many, or many rows per value, the hash is
// cheaper.  The probe is chosen at the first pass when the combinations
// the earlier entries can give, at probe_seek_cost each, cost no more
// than hashing the table, and a probe whose seeks and rows come to more
// than the hash would have cost -- so far, or at their rate so far over
// all the passes to come -- gives way to the hash at the start of a pass.
// Only the outermost block probes: a subquery's tables are served from
// their cache, which shows them as they were when first read, while a
// probe reads the file.

// What a probe costs beside hashing one row (reading, copying and hashing
// it): a seek in the index, and a row read by its number.
constexpr int64_t probe_seek_cost = 32;
constexpr int64_t probe_row_cost = 4;
// Passes probed before their rate is taken for the rest.
constexpr int64_t probe_sample_passes = 4;

// Records of the entry's table (0 when its file cannot tell).
int32_t table_records(const TableRef& entry) {
    if (!entry.table || !entry.table->def) return 0;
    const int16_t saved = engine_state().db_error;
    DbfTable* file = nullptr;
    const int32_t n = db_check_handle(entry.table->def->dbf, handle_table, &file) >= 0 && file
                          ? file->header.record_count
                          : 0;
    engine_state().db_error = saved;
    return n;
}

// Whether the last entry of the block may probe the index of its join column x.
void plan_index_probe(QueryBlock& block, const Operand& x) {
    TableRef& last = *block.from_list.back();
    last.probe_choice = -1;
    if (block.outer_block != nullptr || block.from_list.size() < 2) return;
    // y must be a column of an earlier entry of this block.
    bool earlier = false;
    for (size_t i = 0; i + 1 < block.from_list.size(); ++i)
        earlier = earlier || last.hash_probe->table_ref == block.from_list[i].get();
    if (!earlier) return;
    last.probe_index = join_probe_index(last, x);
    if (last.probe_index == 0) return;
    last.join_first = block.from_list.front().get();
    last.probe_choice = 0;
}

// At the first pass of a probing entry: probe or hash, after the
// combinations the entries before it give (the first entry's index
// candidates when it reads through an index).
void choose_index_probe(TableRef& entry) {
    entry.probe_choice = -1;
    double combinations = 1;
    for (const TableRef* e = entry.join_first; e != nullptr && e != &entry; e = e->next)
        combinations *= e == entry.join_first && e->index_pass
                            ? static_cast<double>(e->index_rows.size())
                            : static_cast<double>(table_records(*e));
    const int32_t records = table_records(entry);
    if (combinations * probe_seek_cost > static_cast<double>(records)) return;
    entry.probe_records = records;
    entry.probe_live = records;
    entry.probe_deleted.clear();
    // The progress dots count the rows of every pass as the hash does:
    // the live ones, which only a person watching needs counted exactly.
    if (!settings().quiet_mode) {
        const int16_t saved = engine_state().db_error;
        db_clear_error();
        const int status = dbf_deleted_records(entry.table->def->dbf, entry.probe_deleted);
        engine_state().db_error = saved;
        if (status < 0) return;
        entry.probe_live = records - static_cast<int32_t>(entry.probe_deleted.size());
    }
    entry.probe_work = 0;
    entry.probe_passes = 0;
    entry.probe_expected = combinations;
    entry.probe_budget = records;
    entry.probe_choice = 1;
}

// Starts a pass of a probing entry: the candidates of y's current value.
// False when the probe gives way to the hash (its cost so far, or an index
// that cannot give the candidates).
bool start_probe_pass(TableRef& entry) {
    if (entry.probe_work > entry.probe_budget) return false;
    if (entry.probe_passes >= probe_sample_passes &&
        static_cast<double>(entry.probe_work) / static_cast<double>(entry.probe_passes) *
                entry.probe_expected >
            static_cast<double>(entry.probe_budget))
        return false;
    ++entry.probe_passes;
    entry.table->cursor = 0;
    entry.probe_rows.clear();
    entry.probe_next = 0;
    entry.probe_counted = 0;
    const int k = equality_key(entry.hash_probe->text(), entry.hash_probe->type, &entry.probe_key);
    // A NaN equals every value: the pass reads every row.
    entry.probe_every_row = k < 0;
    entry.probe_work += probe_seek_cost;
    if (entry.probe_every_row) entry.probe_work += probe_row_cost * entry.probe_records;
    if (k <= 0) return true;
    const bool numeric = entry.hash_type > 4;
    double number = 0;
    std::string_view text;
    if (numeric)
        std::memcpy(&number, entry.probe_key.data() + 1, sizeof number);
    else
        text = std::string_view(entry.probe_key).substr(1);
    if (!probe_index_rows(entry.probe_index, numeric, number, text, entry.hash_length,
                          entry.probe_records, entry.probe_rows))
        return false;
    entry.probe_work += probe_row_cost * static_cast<int64_t>(entry.probe_rows.size());
    return true;
}

// Live records before record recno: its position among the rows a pass
// of the hash would visit.
int64_t live_rank(const TableRef& entry, int32_t recno) {
    const auto& d = entry.probe_deleted;
    return recno - 1 - (std::lower_bound(d.begin(), d.end(), recno) - d.begin());
}

// True when the row buffer's x has the pass's key (a candidate of the
// index that differs is passed over).
bool row_has_probe_key(TableRef& entry, std::string& key) {
    const std::string_view x(entry.table->row.data() + entry.hash_offset,
                             static_cast<size_t>(entry.hash_length));
    return equality_key(x, entry.hash_type, &key) > 0 && key == entry.probe_key;
}

// The next row of a probing entry's pass.  1 with the row loaded, 0 at the
// end of the pass, -1 when the pass was not begun because the hash takes
// over.
int next_probed_row(TableRef& entry) {
    if (!entry.positioned && !start_probe_pass(entry)) return -1;
    OpenTable& table = *entry.table;
    std::string key;
    bool found = false;
    if (entry.probe_every_row) {
        found = fetch_next_row(table) == 1;
    } else {
        while (!found && entry.probe_next < entry.probe_rows.size()) {
            const int32_t recno = entry.probe_rows[entry.probe_next++];
            // A record marked deleted is passed over, as the hash never held it.
            found = fetch_row(table, recno) && table.row_recno == recno &&
                    row_has_probe_key(entry, key);
            if (found) table.cursor = recno;
        }
    }
    if (!found) {
        add_candidates(entry.probe_live - entry.probe_counted);
        if (entry.probe_records > 0) table.cursor = std::max(table.cursor, entry.probe_records);
        entry.positioned = 0;
        return 0;
    }
    const int64_t rank =
        entry.probe_every_row
            ? entry.probe_counted
            : std::min<int64_t>(live_rank(entry, table.row_recno), entry.probe_live - 1);
    add_candidates(rank - entry.probe_counted);
    entry.probe_counted = std::max(entry.probe_counted, rank + 1);
    entry.positioned = 1;
    return 1;
}

// Looks for an equality join of the block's last FROM entry (once).
void plan_equality_join(QueryBlock& block) {
    block.join_planned = true;
    if (block.program_start == nullptr || block.from_list.empty()) return;
    TableRef& last = *block.from_list.back();
    // Only a cached entry: its rows are in memory to be hashed.
    if (!last.use_row_cache || !last.table || !last.table->def) return;
    std::vector<PlanNode> nodes;
    for (int n : program_conjuncts(block, nodes)) {
        const PlanNode& eq = nodes[static_cast<size_t>(n)];
        if (eq.op != tok_eq) continue;
        const Operand* a = nodes[static_cast<size_t>(eq.left)].operand;
        const Operand* b = nodes[static_cast<size_t>(eq.right)].operand;
        if (a == nullptr || b == nullptr) continue;
        if (a->kind != operand_column || b->kind != operand_column) continue;
        if (b->table_ref == &last) std::swap(a, b);
        if (a->table_ref != &last || b->table_ref == nullptr || b->table_ref == &last) continue;
        if ((a->type > 4) != (b->type > 4)) continue;
        // Text of two code pages is equal as text, not as bytes: no hash.
        if (a->type <= 4 && a->code_page != b->code_page) continue;
        const OpenTable& table = *last.table;
        const int64_t offset = a->location - table.row.data();
        if (offset < 1 || offset + a->length > 1 + table.def->record_width) continue;
        last.hash_probe = b;
        last.hash_offset = static_cast<int32_t>(offset);
        last.hash_length = a->length;
        last.hash_type = a->type;
        last.hash_built = false;
        plan_index_probe(block, *a);
        return;
    }
}

// Hashes the cached rows of the entry by its join column.  False when a
// value is a number that is not a number, which compares equal to every
// value: the entry is then searched in full.
bool build_hash(TableRef& entry) {
    entry.hash_rows.clear();
    entry.hash_built = true;
    const size_t width = static_cast<size_t>(entry.table->def->record_width);
    const size_t n = entry.row_cache_recno.size();
    std::string key;
    for (size_t i = 0; i < n; ++i) {
        const char* field =
            entry.row_cache.data() + i * width + static_cast<size_t>(entry.hash_offset - 1);
        const int k = equality_key(std::string_view(field, static_cast<size_t>(entry.hash_length)),
                                   entry.hash_type, &key);
        if (k < 0) {
            entry.hash_rows.clear();
            return false;
        }
        if (k > 0) entry.hash_rows[key].push_back(static_cast<uint32_t>(i));
    }
    return true;
}

// The next row of the last entry in the current pass of an equality join.
int next_hashed_row(TableRef& entry) {
    OpenTable& table = *entry.table;
    if (!entry.row_cache_loaded) {
        const int32_t cursor = table.cursor;
        load_row_cache(entry);
        table.cursor = cursor;
    }
    const size_t n = entry.row_cache_recno.size();
    if (!entry.positioned) {
        table.cursor = 0;
        entry.row_cache_next = 0;
        entry.hash_next = 0;
        entry.hash_bucket = nullptr;
        std::string key;
        const int k = equality_key(entry.hash_probe->text(), entry.hash_probe->type, &key);
        entry.hash_every_row = k < 0;
        if (k > 0) {
            auto it = entry.hash_rows.find(key);
            if (it != entry.hash_rows.end()) entry.hash_bucket = &it->second;
        }
    }
    size_t next = 0;
    bool found = false;
    if (entry.hash_every_row) {
        next = entry.row_cache_next;
        found = next < n;
    } else if (entry.hash_bucket != nullptr && entry.hash_next < entry.hash_bucket->size()) {
        next = (*entry.hash_bucket)[entry.hash_next++];
        found = true;
    }
    if (!found) {
        add_candidates(static_cast<int64_t>(n) - static_cast<int64_t>(entry.row_cache_next));
        entry.row_cache_next = n;
        if (n > 0) table.cursor = std::max(table.cursor, entry.row_cache_recno.back());
        entry.positioned = 0;
        return 0;
    }
    add_candidates(static_cast<int64_t>(next) - static_cast<int64_t>(entry.row_cache_next));
    const size_t width = static_cast<size_t>(table.def->record_width);
    std::memcpy(table.row.data() + 1, entry.row_cache.data() + next * width, width);
    table.cursor = entry.row_cache_recno[next];
    table.row_recno = entry.row_cache_recno[next];
    entry.row_cache_next = next + 1;
    entry.positioned = 1;
    return 1;
}

// The next row of a pass over the entry: through its index candidates in
// an index pass, else as the scan reads it.
int fetch_pass_row(TableRef& entry) {
    return entry.index_pass ? fetch_index_row(entry) : fetch_entry_row(entry);
}

// Starts a pass over the entry.  With `joined` (a search for qualifying
// rows) the first entry's index plan may choose its candidates.
void start_pass(TableRef& entry, bool joined) {
    entry.table->cursor = 0;
    entry.row_cache_next = 0;
    if (joined)
        begin_index_pass(entry);
    else
        entry.index_pass = false;
}

// next_row_combination; with `joined`, the last entry's equality join
// (when the block has one) and the first entry's index (when it has one)
// choose their rows.
int combination_step(TableRef* entry, bool joined) {
    if (entry == nullptr) return 0;
    if (entry->next == nullptr) {
        if (joined && entry->hash_probe != nullptr) {
            if (entry->probe_choice == 0 && !entry->positioned) choose_index_probe(*entry);
            if (entry->probe_choice > 0) {
                const int r = next_probed_row(*entry);
                if (r >= 0) return r;
                entry->probe_choice = -1;  // the hash from this pass on
            }
            if (!entry->hash_built && !entry->positioned) {
                if (!entry->row_cache_loaded) {
                    const int32_t cursor = entry->table->cursor;
                    load_row_cache(*entry);
                    entry->table->cursor = cursor;
                }
                if (!build_hash(*entry)) entry->hash_probe = nullptr;
            }
            if (entry->hash_probe != nullptr) return next_hashed_row(*entry);
        }
        if (!entry->positioned) start_pass(*entry, joined);
        entry->positioned = static_cast<int16_t>(fetch_pass_row(*entry));
        return entry->positioned;
    }
    if (!entry->positioned) {
        start_pass(*entry, joined);
        // An empty outer table gives no combination at all: the inner
        // tables are never combined with a row buffer that holds no row.
        if (!fetch_pass_row(*entry)) return 0;
        entry->positioned = 1;
    }
    for (;;) {
        if (combination_step(entry->next, joined)) {
            entry->positioned = 1;
            return 1;
        }
        if (!fetch_pass_row(*entry)) {
            entry->positioned = 0;
            return 0;
        }
    }
}

}  // namespace

int next_row_combination(TableRef* entry) { return combination_step(entry, false); }

int check_candidate(QueryBlock& block) {
    add_candidates(1);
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
    if (!block.join_planned) plan_equality_join(block);
    if (!block.from_list.front()->index_planned) plan_index_access(block);
    const int error_before = error_state().pending_error;
    TableRef* first = block.from_list.front().get();
    for (;;) {
        // Ctrl-C stops the search before the next combination; the row
        // loop that called knows how many rows its statement changed.
        if (interrupt_requested()) {
            restart_block(block);
            return set_interrupted(0);
        }
        if (!combination_step(first, true)) break;
        const int r = check_candidate(block);
        if (error_state().pending_error != error_before) {
            // The condition could not be run (a malformed program): the
            // search ends with the error pending.
            restart_block(block);
            return 0;
        }
        if (r == truth_true) return 1;
    }
    return 0;
}
