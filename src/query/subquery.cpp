// Subqueries: parsing beneath the enclosing block, the row collection into
// the subquery's own result buffer, the splices of an uncorrelated
// subquery, the lookup keys of a kept one and the evaluation a
// cond_subquery cell performs.  See subquery.hpp.
#include "query/subquery.hpp"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "limits.hpp"
#include "platform/code_page.hpp"
#include "platform/files.hpp"
#include "query/aggregate.hpp"
#include "query/condition.hpp"
#include "query/iterate.hpp"
#include "query/query_state.hpp"
#include "query/result_buffer.hpp"
#include "query/values.hpp"
#include "schema/dictionary.hpp"
#include "session/error_codes.hpp"
#include "session/errors.hpp"

namespace {

// The value a row offers: its first slot, without the zero bytes after
// the text; a number also without its blanks.  A count of 0 is written as
// blanks, and it is still 0.
std::string row_value(const ResultBuffer& buffer, const char* row, int type) {
    const ResultColumn& c = buffer.columns.front();
    std::string v(row + c.offset, static_cast<size_t>(c.slot_width));
    while (!v.empty() && v.back() == '\0') v.pop_back();
    if (type > 4) {
        const size_t b = v.find_first_not_of(' ');
        if (b == std::string::npos) return is_count_kind(c.kind) ? std::string("0") : std::string();
        const size_t e = v.find_last_not_of(' ');
        v = v.substr(b, e - b + 1);
    }
    return v;
}

// Visits the values that count, in order: every visible row's, or for an
// aggregate first item only the first visible row's; visit returns false
// to stop.  Returns the number of values visited, or -1 with error 59
// pending when the rows on disk cannot be read.
int64_t for_each_used_value(const QueryBlock& subquery, int type,
                            const std::function<bool(const std::string&)>& visit) {
    const ResultBuffer& buffer = *subquery.result_rows;
    if (buffer.columns.empty() || subquery.select_list.empty()) return 0;
    const bool aggregate = is_aggregate_item(subquery.select_list.front()->kind);
    int64_t n = 0;
    const int read = for_each_visible_row(buffer, [&](const char* row) {
        ++n;
        return visit(row_value(buffer, row, type)) && !aggregate;
    });
    return read ? n : -1;
}

// Memory a key of the lookup set is counted for beside its bytes: the
// node, its hash and its bucket.
constexpr int64_t value_key_overhead = 64;

// Keys of a run on disk read in one piece by a lookup.
constexpr int64_t key_block = 128;

// Keys on disk: each padded with zero bytes to the width (a text's key
// never ends in a zero byte and a number's keys are all of one length, so
// padded keys are equal exactly when the keys are), in runs each sorted by
// their bytes and free of repeats.
int write_key_run(ValueKeys& k, std::vector<char>& chunk) {
    const size_t w = static_cast<size_t>(k.width);
    const int64_t n = static_cast<int64_t>(chunk.size() / w);
    std::vector<int64_t> order(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i) order[static_cast<size_t>(i)] = i;
    auto key = [&](int64_t i) { return std::string_view(chunk.data() + i * w, w); };
    std::sort(order.begin(), order.end(), [&](int64_t a, int64_t b) { return key(a) < key(b); });
    std::vector<char> sorted;
    sorted.reserve(chunk.size());
    for (size_t i = 0; i < order.size(); ++i) {
        if (i > 0 && key(order[i]) == key(order[i - 1])) continue;
        sorted.insert(sorted.end(), chunk.data() + order[i] * w, chunk.data() + (order[i] + 1) * w);
    }
    chunk.clear();
    if (!k.file) {
        k.file = std::make_unique<SpillFile>();
        k.file->fd = file_create_work("&&rows", ".tmp", &k.file->name);
        if (k.file->fd < 0) {
            k.file->name.clear();
            return set_error(err::result_too_large);
        }
    }
    const int64_t first = k.file->rows;
    const int64_t keys = static_cast<int64_t>(sorted.size() / w);
    for (size_t done = 0; done < sorted.size();) {
        const long wrote = file_pwrite(k.file->fd, sorted.data() + done, sorted.size() - done,
                                       first * k.width + static_cast<int64_t>(done));
        if (wrote <= 0) return set_error(err::result_too_large);
        done += static_cast<size_t>(wrote);
    }
    k.file->rows += keys;
    k.runs.emplace_back(first, keys);
    std::vector<char> heads;
    for (int64_t i = 0; i < keys; i += key_block)
        heads.insert(heads.end(), sorted.data() + i * w, sorted.data() + (i + 1) * w);
    k.block_heads.push_back(std::move(heads));
    return 1;
}

// Writes the keys of the values to disk in runs of at most budget bytes.
// 1, or 0 with error 59 pending.
int keys_to_disk(QueryBlock& subquery, int type, ValueKeys& k, int64_t budget) {
    const ResultColumn& c = subquery.result_rows->columns.front();
    k.width = 1 + std::max<int32_t>(c.slot_width, static_cast<int32_t>(sizeof(double)));
    const size_t per_run =
        static_cast<size_t>(std::max<int64_t>(1, budget / (k.width + 8))) * k.width;
    std::vector<char> chunk;
    std::string key;
    int ok = 1;
    const int64_t used = for_each_used_value(subquery, type, [&](const std::string& value) {
        if (equality_key(value, type, &key) <= 0) return true;
        key.resize(static_cast<size_t>(k.width), '\0');
        chunk.insert(chunk.end(), key.begin(), key.end());
        if (chunk.size() >= per_run) ok = write_key_run(k, chunk);
        return ok != 0;
    });
    if (used < 0 || !ok) return 0;
    return chunk.empty() ? 1 : write_key_run(k, chunk);
}

// True when the key is in one of the runs on disk: the block of each run
// that may hold it is found among the blocks' first keys and read.
// *failed when a run cannot be read (error 59 pending).
bool key_on_disk(const ValueKeys& k, std::string key, bool* failed) {
    // A key longer than those on disk (a wider left column) equals none.
    const size_t w = static_cast<size_t>(k.width);
    if (key.size() > w) return false;
    key.resize(w, '\0');
    std::vector<char> block;
    for (size_t r = 0; r < k.runs.size(); ++r) {
        const auto [first, count] = k.runs[r];
        const std::vector<char>& heads = k.block_heads[r];
        const int64_t blocks = static_cast<int64_t>(heads.size() / w);
        auto head = [&](int64_t b) { return std::string_view(heads.data() + b * w, w); };
        // The last block whose first key is not above the key.
        int64_t lo = 0, hi = blocks;
        while (lo < hi) {
            const int64_t mid = lo + (hi - lo) / 2;
            if (head(mid) <= key)
                lo = mid + 1;
            else
                hi = mid;
        }
        if (lo == 0) continue;
        const int64_t b = lo - 1;
        const int64_t n = std::min(key_block, count - b * key_block);
        block.resize(static_cast<size_t>(n) * w);
        if (file_pread(k.file->fd, block.data(), block.size(), (first + b * key_block) * k.width) !=
            static_cast<long>(block.size())) {
            *failed = true;
            set_error(err::result_too_large);
            return false;
        }
        for (int64_t i = 0; i < n; ++i)
            if (std::string_view(block.data() + i * w, w) == key) return true;
    }
    return false;
}

// The lookup set of a kept subquery's values, made at its first use.  It
// is unusable when a value has no key (the rows are then compared one by
// one).  Keys that would take more than half the result capacity go to a
// work file instead.  Null with error 59 pending when the rows or the
// keys on disk cannot be read or written.
const ValueKeys* kept_value_keys(QueryBlock& subquery, int type) {
    if (subquery.value_keys) return subquery.value_keys.get();
    auto k = std::make_unique<ValueKeys>();
    const int64_t budget = subquery.result_rows->capacity / 2;
    int64_t bytes = 0;
    std::string key;
    k->usable = true;
    bool outgrown = false;
    const int64_t used = for_each_used_value(subquery, type, [&](const std::string& value) {
        ++k->values;
        const int r = equality_key(value, type, &key);
        if (r == 0) k->has_null = true;
        if (r < 0) return k->usable = false;
        if (r > 0 && !outgrown && k->keys.insert(key).second)
            bytes += static_cast<int64_t>(key.size()) + value_key_overhead;
        if (bytes > budget && !outgrown) {
            outgrown = true;
            k->keys = std::unordered_set<std::string>();
        }
        return true;
    });
    if (used < 0) return nullptr;
    if (!k->usable) k->keys = std::unordered_set<std::string>();
    if (k->usable && outgrown && !keys_to_disk(subquery, type, *k, budget)) return nullptr;
    subquery.value_keys = std::move(k);
    return subquery.value_keys.get();
}

// looked_up_truth when the set cannot decide.
constexpr int not_looked_up = -1;

// What "left IN" or "left NOT IN" a kept subquery gives, looked up in its
// set: the truth the comparisons with every value joined by OR (AND) give.
// not_looked_up for another comparison, values of the other kind, a set
// not made or a left value without a key.
int looked_up_truth(QueryBlock& subquery, std::string_view left, int left_type, int type) {
    const bool in = subquery.quantifier == quantifier_any && subquery.subquery_op == tok_eq;
    const bool not_in = subquery.quantifier == quantifier_all && subquery.subquery_op == tok_ne;
    if (!(in || not_in) || (left_type > 4) != (type > 4)) return not_looked_up;
    const ValueKeys* k = kept_value_keys(subquery, type);
    if (k == nullptr) return truth_unknown;
    if (!k->usable || k->values == 0) return not_looked_up;
    std::string key;
    const int r = equality_key(left, left_type, &key);
    if (r < 0) return not_looked_up;
    // A NULL left value compares as unknown with every value.
    if (r == 0) return truth_unknown;
    bool failed = false;
    const bool found = k->file ? key_on_disk(*k, key, &failed) : k->keys.count(key) > 0;
    if (failed) return truth_unknown;
    if (found) return in ? truth_true : truth_false;
    if (k->has_null) return truth_unknown;
    return in ? truth_false : truth_true;
}

// The range of a kept subquery's values, made at its first use.  Null
// with error 59 pending when the rows on disk cannot be read.
const ValueRange* kept_value_range(QueryBlock& subquery, int type) {
    if (subquery.value_range) return subquery.value_range.get();
    auto range = std::make_unique<ValueRange>();
    bool seen = false, keyless = false;
    std::string key;
    const int64_t used = for_each_used_value(subquery, type, [&](const std::string& value) {
        const int r = equality_key(value, type, &key);
        if (r < 0) return !(keyless = true);
        if (r == 0) {
            range->has_null = true;
            return true;
        }
        if (!seen || compare_truth(value, type, range->least, type, tok_lt, false) == truth_true)
            range->least = value;
        if (!seen || compare_truth(value, type, range->greatest, type, tok_gt, false) == truth_true)
            range->greatest = value;
        seen = true;
        return true;
    });
    if (used < 0) return nullptr;
    range->usable = seen && !keyless;
    subquery.value_range = std::move(range);
    return subquery.value_range.get();
}

// What "left op ANY" or "left op ALL" a kept subquery gives for op <, <=,
// > or >=, from the range of its values: ALL holds for every value when it
// holds for the nearest (the least for < and <=, the greatest for > and
// >=), ANY for some value when it holds for the farthest; else a NULL
// among the values makes it unknown.  not_looked_up for other comparisons,
// values of the other kind, an unusable range or a left number that is no
// number.
int ranged_truth(QueryBlock& subquery, std::string_view left, int left_type, int type) {
    const int16_t op = subquery.subquery_op;
    if (op != tok_lt && op != tok_le && op != tok_gt && op != tok_ge) return not_looked_up;
    if ((left_type > 4) != (type > 4)) return not_looked_up;
    std::string key;
    const int r = equality_key(left, left_type, &key);
    if (r < 0) return not_looked_up;
    const ValueRange* range = kept_value_range(subquery, type);
    if (range == nullptr) return truth_unknown;
    if (!range->usable) return not_looked_up;
    // A NULL left value compares as unknown with every value.
    if (r == 0) return truth_unknown;
    const bool all = subquery.quantifier == quantifier_all;
    const bool below = op == tok_lt || op == tok_le;
    const std::string& extreme = below == all ? range->least : range->greatest;
    const int t = compare_truth(left, left_type, extreme, type, op, false);
    if (all && t == truth_false) return truth_false;
    if (!all && t == truth_true) return truth_true;
    if (range->has_null) return truth_unknown;
    return all ? truth_true : truth_false;
}

// True when an uncorrelated subquery's values are spliced into the
// enclosing program as constants: when its rows are few (six cells each).
// A larger result stays in its buffer, in memory or on disk, and a
// cond_subquery cell reads it where it lies each time the program runs.
bool splice_values(const QueryBlock& subquery) {
    const ResultBuffer& buffer = *subquery.result_rows;
    return !buffer.spill && static_cast<int64_t>(buffer.rows.size()) <= subquery_splice_bytes;
}

// A subquery whose first item is an aggregate is one row even when it
// collected none, since it has no GROUP BY: its value is then 0 for a
// count and NULL (blank) for the others.  True, with *value set, for such
// a subquery; any other without rows is empty.
bool aggregate_of_no_rows(const QueryBlock& subquery, std::string* value) {
    if (subquery.select_list.empty()) return false;
    const int kind = subquery.select_list.front()->kind;
    if (!is_aggregate_item(kind)) return false;
    value->clear();
    if (is_count_kind(kind)) value->push_back('0');
    return true;
}

// The code page of the subquery's values: its column's table's for text of
// a column, else 437 (numbers, and text it computed).
int subquery_value_code_page(const QueryBlock& subquery) {
    if (!subquery.result_rows || subquery.result_rows->columns.empty()) return code_page_437;
    const ResultColumn& c = subquery.result_rows->columns.front();
    return c.type <= type_character && !c.computed ? c.code_page : code_page_437;
}

// Appends one value of the subquery as a constant (in code_page, its
// table's) and the comparison op.
int splice_one_value(QueryBlock& outer, int type, std::string text, int16_t op,
                     int code_page = code_page_437) {
    auto value = std::make_unique<Operand>();
    value->kind = operand_constant;
    value->type = static_cast<int16_t>(type);
    value->literal = std::move(text);
    value->length = static_cast<int16_t>(value->literal.size());
    value->from_data = true;
    value->code_page = code_page;
    if (!emit_operand(outer, std::move(value))) return 0;
    return emit_operation(outer, op);
}

// A fresh, empty row buffer for the subquery.
void reset_subquery_rows(QueryBlock& subquery) {
    if (!subquery.result_rows) subquery.result_rows = std::make_unique<ResultBuffer>();
    ResultBuffer& buffer = *subquery.result_rows;
    reset_spilling_buffer(buffer);
    // A subquery's rows share memory with those of the blocks around it.
    buffer.spill_limit /= subquery_spill_share;
}

// An uncorrelated subquery runs once: its first table is read from the
// file in that one pass, not first copied whole into memory for passes
// that never come.  It is scanned, as a cached table always was (no index
// narrows it), so it tries the same rows.
void read_first_table_once(QueryBlock& subquery) {
    if (subquery.from_list.empty()) return;
    TableRef& first = *subquery.from_list.front();
    if (first.row_cache_loaded) return;
    first.use_row_cache = false;
    first.index_planned = true;
    first.index_column = nullptr;
}

// Holds a subquery's parse level for the duration of its parse.
class SubqueryLevel {
  public:
    SubqueryLevel() { ++query_state().subquery_parse_depth; }
    ~SubqueryLevel() { --query_state().subquery_parse_depth; }
    SubqueryLevel(const SubqueryLevel&) = delete;
    SubqueryLevel& operator=(const SubqueryLevel&) = delete;
};

}  // namespace

ValueKeys::ValueKeys() = default;
ValueKeys::~ValueKeys() = default;

int subquery_value_type(const QueryBlock& subquery) {
    if (subquery.select_list.empty()) return type_character;
    const SelectItem& item = *subquery.select_list.front();
    if (is_count_kind(item.kind) || item.computed) return type_numeric;
    const int base = base_aggregate_kind(item.kind);
    if (base == kind_sum || base == kind_avg) return type_numeric;
    if (item.column == nullptr) return type_character;
    return item.column->type;
}

int collect_subquery_rows(QueryBlock& subquery) {
    if (!subquery.result_rows) reset_subquery_rows(subquery);
    ResultBuffer& buffer = *subquery.result_rows;
    // The limits stay those the subquery was given when it was parsed: a
    // correlated subquery collects its rows again for every outer row.
    const int64_t capacity = buffer.capacity, spill_limit = buffer.spill_limit;
    reset_result_buffer(buffer, capacity);
    buffer.spill_limit = spill_limit;
    buffer.columns = result_layout(subquery);
    subquery.row_count = 0;
    restart_block(subquery);
    const int error_before = error_state().pending_error;
    std::string row;
    while (next_qualifying_row(subquery) == 1) {
        if (!build_result_row(subquery, buffer.columns, row) ||
            !append_result_row(buffer, row.data(), static_cast<int32_t>(row.size()))) {
            restart_block(subquery);
            return -1;
        }
        ++subquery.row_count;
    }
    if (error_state().pending_error != error_before) return -1;
    if (!finish_result_fill(buffer)) return -1;
    if (subquery.row_count > 0 && !compute_aggregates(buffer)) return -1;
    return subquery.row_count;
}

int splice_empty_subquery(QueryBlock& outer, QueryBlock& subquery, int16_t op) {
    auto marker = std::make_unique<Operand>();
    marker->kind = operand_constant;
    marker->type = subquery_value_type(subquery) > 4 ? type_numeric : type_character;
    marker->literal = std::string(empty_subquery_marker);
    marker->length = static_cast<int16_t>(marker->literal.size());
    if (!emit_operand(outer, std::move(marker))) return 0;
    return emit_operation(outer, op);
}

int splice_subquery_values(QueryBlock& outer, QueryBlock& subquery, uint8_t quantifier, int16_t op,
                           int left_start, int left_end) {
    const int type = subquery_value_type(subquery);
    const int code_page = subquery_value_code_page(subquery);
    const int16_t connective = quantifier == quantifier_any ? cond_or : cond_and;
    int ok = 1;
    const int64_t used =
        for_each_used_value(subquery, type, [&, first = true](const std::string& value) mutable {
            ok = (first || emit_cell_copy(outer, left_start, left_end)) &&
                 splice_one_value(outer, type, value, op, code_page) &&
                 (first || emit_operation(outer, connective));
            first = false;
            return ok != 0;
        });
    if (used < 0 || !ok) return 0;
    if (used > 0) return 1;
    std::string value;
    if (aggregate_of_no_rows(subquery, &value))
        return splice_one_value(outer, type, std::move(value), op);
    return splice_empty_subquery(outer, subquery, op);
}

void set_exists_placeholder(QueryBlock& subquery, char ch) {
    restart_block(subquery);
    QueryBlock* outer = subquery.outer_block;
    const int slot = subquery.exists_slot;
    if (outer == nullptr || slot <= 0 || slot >= static_cast<int>(outer->program.size())) return;
    Operand* placeholder = outer->program[slot].operand.get();
    if (placeholder == nullptr || placeholder->type != exists_placeholder_type ||
        placeholder->literal.empty())
        return;
    placeholder->literal[0] = ch;
}

int evaluate_subquery(QueryBlock& subquery, std::string_view left, int left_type,
                      int left_code_page) {
    if (subquery.quantifier == quantifier_exists) {
        const bool found = next_qualifying_row(subquery) == 1;
        set_exists_placeholder(subquery, found ? '1' : '0');
        return found ? truth_true : truth_false;
    }
    // A subquery that uses no outer row collected its rows once, when it
    // was parsed.
    if (!subquery.rows_kept && collect_subquery_rows(subquery) < 0) return truth_unknown;
    const int16_t op = subquery.subquery_op;
    const int type = subquery_value_type(subquery);
    const bool any = subquery.quantifier == quantifier_any;
    const int code_page = subquery_value_code_page(subquery);
    // Text of two code pages compares as the text it stands for.
    const bool across = left_type <= type_character && type <= type_character &&
                        left_code_page != subquery_no_code_page && left_code_page != code_page;
    if (subquery.rows_kept && !across) {
        int t = looked_up_truth(subquery, left, left_type, type);
        if (t == not_looked_up) t = ranged_truth(subquery, left, left_type, type);
        if (t != not_looked_up) return t;
    }
    int result = truth_unknown;
    const int64_t used =
        for_each_used_value(subquery, type, [&, first = true](const std::string& value) mutable {
            const int t =
                across ? comparison_truth(compare_text_between(left, left_type, left_code_page,
                                                               value, type, code_page, op),
                                          op)
                       : compare_truth(left, left_type, value, type, op, false);
            result = first ? t : (any ? truth_or(result, t) : truth_and(result, t));
            first = false;
            // Nothing later changes a true ANY or a false ALL.
            return !((any && result == truth_true) || (!any && result == truth_false));
        });
    if (used < 0) return truth_unknown;
    if (used > 0) return result;
    std::string value;
    if (aggregate_of_no_rows(subquery, &value))
        return compare_truth(left, left_type, value, type, op, false);
    // The empty-subquery marker: only <> holds.
    return compare_truth(left, left_type, empty_subquery_marker,
                         type > 4 ? type_numeric : type_character, op, true);
}

int parse_subquery(QueryBlock& outer, uint8_t quantifier, int16_t op, int left_start,
                   int left_end) {
    if (query_state().subquery_parse_depth >= subquery_nesting_depth)
        return set_error(err::condition_too_complex);
    const std::vector<QueryBlock*> before = statement_chain();
    QueryBlock* const saved_outer = query_state().current_outer_block;
    QueryBlock* sub = nullptr;
    {
        SubqueryLevel level;
        query_state().current_outer_block = &outer;
        sub = parse_query_block();
    }
    query_state().current_outer_block = saved_outer;
    auto fail = [&]() {
        // The failed subquery, its own subqueries and what a view built on
        // the way left go; the enclosing blocks stay.
        free_blocks_added_since(before);
        query_state().current_outer_block = saved_outer;
        return 0;
    };
    if (sub == nullptr) return fail();
    reset_subquery_rows(*sub);
    const int type = subquery_value_type(*sub);

    if (test_bit(sub->block_flags, bit_depends_on_outer)) {
        // Correlated: runs in its own cell, for the rows the outer loops
        // hold each time the outer program runs.
        sub->correlated = true;
        sub->quantifier = quantifier;
        sub->subquery_op = op;
        if (quantifier == quantifier_exists) {
            // PUSH c PUSH placeholder EQ: the cell goes before the EQ, so
            // that the placeholder is set when EQ reads it.
            const int last = outer.program_length - 1;
            if (last < 0 || outer.program[last].op != tok_eq) {
                set_error(err::condition_too_complex);
                return fail();
            }
            outer.program[last].op = cell_empty;
            outer.program_length = last;
            if (!emit_subquery_cell(outer, sub) || !emit_operation(outer, tok_eq)) return fail();
        } else if (!emit_subquery_cell(outer, sub)) {
            return fail();
        }
        return type;
    }

    // Uncorrelated: run once, now.
    read_first_table_once(*sub);
    if (quantifier == quantifier_exists) {
        const int error_before = error_state().pending_error;
        const bool found = next_qualifying_row(*sub) == 1;
        if (error_state().pending_error != error_before) return fail();
        set_exists_placeholder(*sub, found ? '1' : '0');
        return type;
    }
    if (collect_subquery_rows(*sub) < 0) return fail();
    if (!splice_values(*sub)) {
        sub->rows_kept = true;
        sub->quantifier = quantifier;
        sub->subquery_op = op;
        if (!emit_subquery_cell(outer, sub)) return fail();
        return type;
    }
    if (!splice_subquery_values(outer, *sub, quantifier, op, left_start, left_end)) return fail();
    return type;
}
