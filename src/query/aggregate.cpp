// Aggregates, DISTINCT and HAVING over collected rows; see aggregate.hpp.
#include "query/aggregate.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>

#include "lexer/lexer.hpp"
#include "platform/interrupt.hpp"
#include "query/condition.hpp"
#include "query/sort.hpp"
#include "query/values.hpp"
#include "schema/dictionary.hpp"
#include "session/error_codes.hpp"
#include "session/errors.hpp"

namespace {

// Writes text right-aligned into the w-byte slot at p; a text too long for
// the slot fills it with '*' rather than being cut to a wrong number.
void write_right_aligned(char* p, int32_t w, const std::string& text) {
    int32_t len = static_cast<int32_t>(text.size());
    if (len > w) {
        std::memset(p, '*', w);
        return;
    }
    std::memset(p, ' ', w - len);
    std::memcpy(p + (w - len), text.data(), len);
}

// A number formatted for a slot of width w with the column's decimals, as
// a numeric field of that width would hold it.  A value that rounds to
// zero from below is 0: its "-0.0" would read as the numeric NULL.
std::string format_aggregate_number(double v, int32_t w, int decimals) {
    if (decimals == 9) return format_double("%*e", static_cast<int>(w), 0, v == 0 ? 0.0 : v, 1);
    const int places = std::min(decimals, 15);
    std::string text = format_double("%*.*f", static_cast<int>(w), places, v, 2);
    if (is_numeric_null(text)) text = format_double("%*.*f", static_cast<int>(w), places, 0.0, 2);
    return text;
}

bool is_group_column(const ResultBuffer& buffer, int column) {
    return std::find(buffer.group_columns.begin(), buffer.group_columns.end(), column) !=
           buffer.group_columns.end();
}

// The bytes of a slot with zero bytes read as blanks, for equality tests.
std::string slot_key(const char* p, int32_t n) {
    std::string s(p, n);
    std::replace(s.begin(), s.end(), '\0', ' ');
    return s;
}

// Result rows compare with their zero bytes read as blanks (an unset
// slot equals one of blanks).
inline unsigned char blank_for_zero(char c) { return static_cast<unsigned char>(c ? c : ' '); }

size_t row_hash(const char* row, int32_t width) {
    size_t h = 1469598103934665603ULL;
    for (int32_t k = 0; k < width; ++k) h = (h ^ blank_for_zero(row[k])) * 1099511628211ULL;
    return h;
}

bool same_row(const char* a, const char* b, int32_t width) {
    for (int32_t k = 0; k < width; ++k)
        if (blank_for_zero(a[k]) != blank_for_zero(b[k])) return false;
    return true;
}

}  // namespace

std::vector<uint8_t> mark_group_ends(const ResultBuffer& buffer) {
    const int32_t n = buffer.row_count();
    std::vector<uint8_t> ends(n, 0);
    for (int32_t i = 0; i + 1 < n; ++i) {
        const char* a = buffer.row(i);
        const char* b = buffer.row(i + 1);
        for (int column : buffer.group_columns) {
            const ResultColumn& c = buffer.columns[column];
            if (!same_row(a + c.offset, b + c.offset, c.slot_width)) {
                ends[i] = 1;
                break;
            }
        }
    }
    if (n > 0) ends[n - 1] = 1;
    return ends;
}

void eliminate_duplicates(ResultBuffer& buffer) {
    // A set of row numbers, hashed and compared over the rows' bytes (zero
    // bytes read as blanks), so that no row is copied.
    const int32_t n = buffer.row_count();
    const int32_t w = buffer.row_width;
    auto hash = [&](int32_t i) { return row_hash(buffer.row(i), w); };
    auto equal = [&](int32_t i, int32_t j) { return same_row(buffer.row(i), buffer.row(j), w); };
    std::unordered_set<int32_t, decltype(hash), decltype(equal)> seen(static_cast<size_t>(n) + 1,
                                                                      hash, equal);
    for (int32_t i = 0; i < n; ++i) {
        if (buffer.hidden[i]) continue;
        if (!seen.insert(i).second) buffer.hidden[i] = 1;
    }
}

namespace {

// How one aggregate item is computed.
struct AggregateItem {
    int column = 0;
    int kind = 0;           // without the DISTINCT offset
    bool distinct = false;  // DISTINCT inside the aggregate
    bool numbers = false;   // summed or compared as numbers
    int32_t offset = 0, width = 0;
    int32_t value_width = 0;  // the column's text, or a computed item's whole slot
    int32_t text_width = 0;
    int value_type = 0;  // the type its NULL is told by
    int decimals = 0;
};

AggregateItem aggregate_item(const ResultBuffer& buffer, int column) {
    const ResultColumn& c = buffer.columns[column];
    AggregateItem a;
    a.column = column;
    a.kind = base_aggregate_kind(c.kind);
    a.distinct = c.kind <= kind_distinct_offset;
    a.numbers = c.numeric() || a.kind == kind_sum || a.kind == kind_avg;
    a.offset = c.offset;
    a.width = c.slot_width;
    a.value_width = c.computed ? c.slot_width : c.text_width;
    a.text_width = c.text_width;
    a.value_type = c.computed ? type_numeric : c.type;
    a.decimals = c.decimals;
    return a;
}

// The running state of one aggregate over one group.
struct Accumulator {
    int64_t count = 0;
    double sum = 0, extreme = 0;
    std::string extreme_text;  // MIN and MAX of text: the least or greatest text
    std::unique_ptr<std::unordered_set<std::string>> seen;  // DISTINCT: the values so far
};

// Adds the row's value to the group's aggregate.  Returns the bytes the
// aggregate's state grew by (a DISTINCT value kept).
int64_t accumulate(const AggregateItem& a, Accumulator& acc, const char* row) {
    const char* p = row + a.offset;
    const int32_t vw = a.value_width;
    if (a.kind == kind_count_star) {
        ++acc.count;
        return 0;
    }
    if (slot_is_null(a.value_type, p, vw)) return 0;
    // Stars (a division by zero, an overflow) hold no number: NULL to
    // every aggregate, COUNT included.
    if (a.numbers && is_overflow_text(std::string_view(p, static_cast<size_t>(vw)))) return 0;
    int64_t grew = 0;
    if (a.distinct) {
        if (!acc.seen) acc.seen = std::make_unique<std::unordered_set<std::string>>();
        if (!acc.seen->insert(slot_key(p, vw)).second) return 0;
        grew = vw + 48;
    }
    if (a.kind == kind_count) {
        ++acc.count;
    } else if (a.numbers) {
        double v = 0;
        if (!slot_number(p, vw, &v)) return grew;
        if (acc.count == 0 || (a.kind == kind_min && v < acc.extreme) ||
            (a.kind == kind_max && v > acc.extreme))
            acc.extreme = v;
        acc.sum += v;
        ++acc.count;
    } else if (a.kind == kind_min || a.kind == kind_max) {
        // Text, dates and logicals: the least or greatest text.
        if (acc.count == 0) {
            acc.extreme_text.assign(p, static_cast<size_t>(a.text_width));
        } else {
            int r = std::memcmp(p, acc.extreme_text.data(), a.text_width);
            if ((a.kind == kind_min && r < 0) || (a.kind == kind_max && r > 0))
                acc.extreme_text.assign(p, static_cast<size_t>(a.text_width));
        }
        ++acc.count;
    }
    return grew;
}

// Writes the aggregate's result over its slot in row.
void write_result(const AggregateItem& a, const Accumulator& acc, char* row) {
    char* out = row + a.offset;
    const int32_t w = a.width;
    std::memset(out, ' ', w);
    if (acc.count == 0) return;
    if (a.kind == kind_count || a.kind == kind_count_star) {
        write_right_aligned(out, w, std::to_string(acc.count));
    } else if (!a.numbers) {
        if (a.kind == kind_min || a.kind == kind_max) {
            std::memcpy(out, acc.extreme_text.data(), a.text_width);
            std::memset(out + a.text_width, 0, w - a.text_width);
        }
    } else {
        double v = a.kind == kind_sum   ? acc.sum
                   : a.kind == kind_avg ? acc.sum / static_cast<double>(acc.count)
                                        : acc.extreme;
        write_right_aligned(out, w, format_aggregate_number(v, w, a.decimals));
    }
}

}  // namespace

int aggregate_column(ResultBuffer& buffer, int column, const std::vector<uint8_t>& ends) {
    const AggregateItem a = aggregate_item(buffer, column);
    const int32_t n = buffer.row_count();
    int32_t start = 0;
    while (start < n) {
        int32_t end = start;
        while (end < n - 1 && !ends[end]) ++end;
        Accumulator acc;
        for (int32_t i = start; i <= end; ++i) accumulate(a, acc, buffer.row(i));
        for (int32_t i = start; i <= end; ++i) write_result(a, acc, buffer.row(i));
        start = end + 1;
    }
    return 1;
}

namespace {

// The slots a row's group is told by: the GROUP BY columns.
struct GroupSlot {
    int32_t offset = 0, width = 0;
};

size_t group_hash(const std::vector<GroupSlot>& slots, const char* row) {
    size_t h = 1469598103934665603ULL;
    for (const GroupSlot& s : slots)
        for (int32_t k = 0; k < s.width; ++k)
            h = (h ^ blank_for_zero(row[s.offset + k])) * 1099511628211ULL;
    return h;
}

// Rows of one group: equal in every group slot, zero bytes read as blanks.
bool same_group(const std::vector<GroupSlot>& slots, const char* a, const char* b) {
    for (const GroupSlot& s : slots)
        for (int32_t k = s.offset; k < s.offset + s.width; ++k)
            if (a[k] != b[k] && blank_for_zero(a[k]) != blank_for_zero(b[k])) return false;
    return true;
}

// The groups gathered so far, in the order they were met: each group's
// row (its last; without GROUP BY the first), and its aggregates' states,
// group by group.  An open-addressing table finds a row's group.
struct GroupTable {
    std::vector<GroupSlot> slots;
    size_t aggregates = 0;
    std::vector<std::string> rows;
    std::vector<size_t> hashes;
    std::vector<Accumulator> states;
    std::vector<int32_t> table;  // group number + 1; 0 an empty place
    int64_t bytes = 0;           // memory the groups take, roughly

    void grow() {
        std::vector<int32_t> bigger(table.empty() ? 64 : table.size() * 2, 0);
        const size_t mask = bigger.size() - 1;
        for (size_t g = 0; g < rows.size(); ++g) {
            size_t at = hashes[g] & mask;
            while (bigger[at] != 0) at = (at + 1) & mask;
            bigger[at] = static_cast<int32_t>(g + 1);
        }
        table.swap(bigger);
    }
    // The group of row, made when it is the first of its group.
    size_t find(const char* row, int32_t w, bool* made) {
        if ((rows.size() + 1) * 2 > table.size()) grow();
        const size_t h = group_hash(slots, row);
        const size_t mask = table.size() - 1;
        size_t at = h & mask;
        for (; table[at] != 0; at = (at + 1) & mask) {
            const size_t g = static_cast<size_t>(table[at] - 1);
            if (hashes[g] == h && same_group(slots, rows[g].data(), row)) {
                *made = false;
                return g;
            }
        }
        rows.emplace_back(row, static_cast<size_t>(w));
        hashes.push_back(h);
        states.resize(states.size() + aggregates);
        table[at] = static_cast<int32_t>(rows.size());
        bytes += w + 64 + static_cast<int64_t>(aggregates) * 80;
        *made = true;
        return rows.size() - 1;
    }
};

std::vector<SortKey> group_keys(const ResultBuffer& buffer) {
    std::vector<SortKey> keys;
    for (int column : buffer.group_columns) keys.push_back({column, false});
    return keys;
}

// The aggregate items of the select list.
std::vector<AggregateItem> aggregate_items(const ResultBuffer& buffer) {
    std::vector<AggregateItem> aggs;
    for (size_t i = 0; i < buffer.columns.size(); ++i)
        if (is_aggregate_kind(buffer.columns[i].kind))
            aggs.push_back(aggregate_item(buffer, static_cast<int>(i)));
    return aggs;
}

// Appends a group's row with its aggregates' results written over their
// slots.
int emit_group(ResultBuffer& out, const std::vector<AggregateItem>& aggs, std::string& row,
               const Accumulator* states) {
    for (size_t k = 0; k < aggs.size(); ++k) write_result(aggs[k], states[k], row.data());
    return append_result_row(out, row.data(), static_cast<int32_t>(row.size()));
}

// Groups too many for memory: the rows are sorted by the group columns
// (on disk) so that each group's rows come together, in their order, and
// each group is aggregated as it passes.
int aggregate_sorted_groups(ResultBuffer& buffer, const std::vector<GroupSlot>& slots,
                            const std::vector<AggregateItem>& aggs) {
    if (!sort_result_rows(buffer, group_keys(buffer), true)) return 0;
    const int32_t w = buffer.row_width;
    std::string current;
    std::vector<Accumulator> states(aggs.size());
    bool have = false, ok = true;
    int read = drain_result_rows(buffer, [&](const char* row, bool) {
        if (!have || !same_group(slots, current.data(), row)) {
            if (have && !emit_group(buffer, aggs, current, states.data())) return ok = false;
            if (interrupt_requested()) return (ok = set_interrupted(0)), false;
            states = std::vector<Accumulator>(aggs.size());
            have = true;
        }
        current.assign(row, static_cast<size_t>(w));
        for (size_t k = 0; k < aggs.size(); ++k) accumulate(aggs[k], states[k], row);
        return true;
    });
    if (!read || !ok) return 0;
    if (have && !emit_group(buffer, aggs, current, states.data())) return 0;
    return finish_result_fill(buffer);
}

// The groups of the buffer's rows (one group of all rows without GROUP
// BY) gathered in a hash table, aggregated row by row in buffer order, and
// put in place of the rows: one row per group, the groups sorted by the
// GROUP BY columns.  When a spilling buffer's groups outgrow its limit,
// the groups are made by sorting instead.
int aggregate_groups(ResultBuffer& buffer) {
    const bool grouped = !buffer.group_columns.empty();
    const int32_t w = buffer.row_width;
    GroupTable t;
    for (int column : buffer.group_columns)
        t.slots.push_back({buffer.columns[column].offset, buffer.columns[column].slot_width});
    const std::vector<AggregateItem> aggs = aggregate_items(buffer);
    t.aggregates = aggs.size();
    const int64_t budget = grouped && buffer.spill_limit > 0 ? buffer.spill_limit : INT64_MAX;
    bool outgrown = false;
    int read = for_each_result_row(buffer, [&](const char* row, bool) {
        bool made = false;
        const size_t g = t.find(row, w, &made);
        if (!made && grouped) t.rows[g].assign(row, static_cast<size_t>(w));
        Accumulator* states = t.states.data() + g * aggs.size();
        for (size_t k = 0; k < aggs.size(); ++k) t.bytes += accumulate(aggs[k], states[k], row);
        if (t.bytes > budget) return (outgrown = true), false;
        return true;
    });
    if (!read) return 0;
    if (outgrown) {
        const std::vector<GroupSlot> slots = t.slots;
        t = GroupTable();
        return aggregate_sorted_groups(buffer, slots, aggs);
    }
    // The groups are ordered by their rows as collected, before any
    // aggregate is written over them (a group column may be one).
    std::vector<size_t> order(t.rows.size());
    for (size_t g = 0; g < order.size(); ++g) order[g] = g;
    if (grouped) {
        const std::vector<SortKey> keys = group_keys(buffer);
        std::vector<RowKeyValues> values(t.rows.size());
        for (size_t g = 0; g < order.size(); ++g)
            read_key_values(buffer.columns, keys, t.rows[g].data(), &values[g]);
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            return compare_rows_by_keys(buffer.columns, keys, true, t.rows[a].data(), values[a],
                                        t.rows[b].data(), values[b]) < 0;
        });
    }
    ResultBuffer out;
    reset_like(out, buffer);
    for (size_t g : order)
        if (!emit_group(out, aggs, t.rows[g], t.states.data() + g * aggs.size())) return 0;
    buffer = std::move(out);
    return finish_result_fill(buffer);
}

// SELECT DISTINCT over rows too many to hold every distinct row in memory:
// each row gets its number, the rows are sorted by their whole width (on
// disk), the first of each run of equal rows is kept, and the rows kept
// are sorted back into their order by number.
int distinct_by_sorting(ResultBuffer& buffer) {
    const int32_t w = buffer.row_width;
    const int items = static_cast<int>(buffer.columns.size());
    ResultBuffer numbered;
    reset_like(numbered, buffer);
    ResultColumn number;
    number.offset = w;
    number.text_width = number.slot_width = 16;
    number.type = type_character;
    numbered.columns.push_back(number);
    numbered.row_width = w + 16;
    std::string record(static_cast<size_t>(w) + 16, ' ');
    int64_t seq = 0;
    bool ok = true;
    int read = drain_result_rows(buffer, [&](const char* row, bool hidden) {
        if (hidden) return true;
        std::memcpy(record.data(), row, w);
        char digits[17];
        std::snprintf(digits, sizeof digits, "%016llX", static_cast<unsigned long long>(seq++));
        std::memcpy(record.data() + w, digits, 16);
        return ok = append_result_row(numbered, record.data(), w + 16) != 0;
    });
    if (!read || !ok || !finish_result_fill(numbered)) return 0;
    std::vector<SortKey> whole;
    for (int c = 0; c < items; ++c) whole.push_back({c, false});
    if (!sort_result_rows(numbered, whole, true)) return 0;
    ResultBuffer kept;
    reset_like(kept, numbered);
    std::string previous;
    read = drain_result_rows(numbered, [&](const char* row, bool) {
        if (!previous.empty() && same_row(previous.data(), row, w)) return true;
        previous.assign(row, static_cast<size_t>(w));
        return ok = append_result_row(kept, row, w + 16) != 0;
    });
    if (!read || !ok || !finish_result_fill(kept)) return 0;
    if (!sort_result_rows(kept, {{items, false}}, false)) return 0;
    read = drain_result_rows(
        kept, [&](const char* row, bool) { return ok = append_result_row(buffer, row, w) != 0; });
    if (!read || !ok) return 0;
    return finish_result_fill(buffer);
}

// SELECT DISTINCT over rows on disk: the first of each set of equal rows
// is kept, in order, while the rows kept fit the spill limit; beyond it
// the duplicates are found by sorting.
int distinct_spilled_rows(ResultBuffer& buffer) {
    const int32_t w = buffer.row_width;
    ResultBuffer out;
    reset_like(out, buffer);
    out.spill_limit = 0;
    out.capacity = INT64_MAX;
    auto hash = [&](int32_t i) { return row_hash(out.row(i), w); };
    auto equal = [&](int32_t i, int32_t j) { return same_row(out.row(i), out.row(j), w); };
    std::unordered_set<int32_t, decltype(hash), decltype(equal)> seen(64, hash, equal);
    const int64_t fit = std::max<int64_t>(1, buffer.spill_limit / (spill_row_cost(w) + 32));
    bool outgrown = false, ok = true;
    int read = for_each_result_row(buffer, [&](const char* row, bool hidden) {
        if (hidden) return true;
        if (!append_result_row(out, row, w)) return ok = false;
        if (!seen.insert(out.row_count() - 1).second) {
            out.rows.resize(out.rows.size() - static_cast<size_t>(w));
            out.hidden.pop_back();
        }
        if (out.row_count() > fit) return (outgrown = true), false;
        return true;
    });
    if (!read || !ok) return 0;
    if (outgrown) {
        seen.clear();
        out = ResultBuffer();
        return distinct_by_sorting(buffer);
    }
    out.spill_limit = buffer.spill_limit;
    out.capacity = buffer.capacity;
    buffer = std::move(out);
    return 1;
}

}  // namespace

int compute_aggregates(ResultBuffer& buffer) {
    const int items = static_cast<int>(buffer.columns.size());
    bool any_aggregate = false, any_plain = false;
    for (int i = 0; i < items; ++i) {
        if (is_aggregate_kind(buffer.columns[i].kind) || is_group_column(buffer, i))
            any_aggregate = true;
        else
            any_plain = true;
    }
    if (any_aggregate && any_plain) return set_error(err::mixed_aggregates);

    const bool grouped = !buffer.group_columns.empty();
    if (buffer.total_rows() > 0 && (grouped || any_aggregate) && !aggregate_groups(buffer))
        return 0;
    if (items > 0 && buffer.columns[0].kind == kind_select_distinct) {
        if (buffer.spill) return distinct_spilled_rows(buffer);
        eliminate_duplicates(buffer);
    }
    return 1;
}

namespace {

// True when the row's value in column c satisfies "value op literal".
bool having_keeps(const ResultColumn& c, const char* row, int op, std::string_view literal,
                  bool number, double want) {
    const char* p = row + c.offset;
    int r = 0;
    bool known = true;
    if (number) {
        double v = 0;
        if (!slot_number(p, c.slot_width, &v)) {
            // A count of 0 is written as blanks, and it is still 0.
            if (is_count_kind(c.kind) && slot_is_blank(p, c.slot_width))
                v = 0;
            else
                known = false;
        }
        r = v < want ? -1 : (v > want ? 1 : 0);
    } else if (slot_is_null(c.type, p, c.slot_width)) {
        known = false;
    } else {
        // Texts compare as the conditions compare them: trailing blanks
        // do not count, the shorter text reads as padded with blanks.
        const int32_t len = static_cast<int32_t>(
            trim_trailing_pad(std::string_view(p, static_cast<size_t>(c.slot_width))).size());
        size_t lit = literal.size();
        while (lit > 0 && literal[lit - 1] == ' ') --lit;
        size_t longer = std::max<size_t>(len, lit);
        for (size_t k = 0; k < longer && r == 0; ++k) {
            signed char x = k < static_cast<size_t>(len) ? static_cast<signed char>(p[k]) : ' ';
            signed char y = k < lit ? static_cast<signed char>(literal[k]) : ' ';
            if (x != y) r = x < y ? -1 : 1;
        }
    }
    return known && comparison_truth(r, op) == truth_true;
}

}  // namespace

int having_filter(ResultBuffer& buffer, int column, int op, std::string_view literal, bool number) {
    const ResultColumn c = buffer.columns[column];
    double want = 0;
    if (number) {
        std::string text(literal);
        want = std::strtod(text.c_str(), nullptr);
    }
    if (buffer.spill) {
        // Rows on disk: the rows kept are written anew.
        const int32_t w = buffer.row_width;
        bool ok = true;
        int read = drain_result_rows(buffer, [&](const char* row, bool hidden) {
            if (hidden || !having_keeps(c, row, op, literal, number, want)) return true;
            return ok = append_result_row(buffer, row, w) != 0;
        });
        return read && ok ? finish_result_fill(buffer) : 0;
    }
    const int32_t n = buffer.row_count();
    for (int32_t i = 0; i < n; ++i)
        if (!buffer.hidden[i] && !having_keeps(c, buffer.row(i), op, literal, number, want))
            buffer.hidden[i] = 1;
    return 1;
}

int apply_having(ResultBuffer& buffer) {
    next_token();  // HAVING
    TokenCode t = next_token();
    int column = -1;
    if (t == tok_sum || t == tok_avg || t == tok_min || t == tok_max || t == tok_count ||
        t == tok_distinct) {
        int kind = t == tok_distinct ? kind_plain : t;
        if (next_token() != tok_lparen) return set_error(err::having_lparen_missing);
        TokenCode name = next_token();
        if (name == tok_distinct && kind != kind_plain) {
            kind += kind_distinct_offset;
            name = next_token();
        }
        if (kind == kind_count && name == tok_star) kind = kind_count_star;
        column = find_result_column(buffer, kind);
        if (column < 0) return 0;
        if (next_token() != tok_rparen) return set_error(err::having_rparen_missing);
    } else {
        column = find_result_column(buffer, kind_plain);
        if (column < 0) return 0;
    }
    TokenCode op = next_token();
    if (op < tok_gt || op > tok_lt) return set_error(err::having_comparison_missing);
    TokenCode literal = peek_token();
    if (literal != tok_number && literal != tok_string)
        return set_error(err::having_value_not_literal);
    next_token();
    std::string text = lexer_state().token_text;
    // A date item holds YYYYMMDD: the literal is converted as a condition
    // converts one compared with a date column.
    const ResultColumn& c = buffer.columns[column];
    if (literal == tok_string && c.type == 3 && !c.numeric() && !date_literal_to_stored(text))
        return 0;
    return having_filter(buffer, column, op, text, literal == tok_number);
}
