// Sorting result rows for ORDER BY and for the groups of GROUP BY; see
// sort.hpp.
#include "query/sort.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <string>

#include "lexer/lexer.hpp"
#include "limits.hpp"
#include "schema/dictionary.hpp"
#include "session/error_codes.hpp"
#include "session/errors.hpp"
#include "session/input.hpp"

namespace {

// ASCII letters fold to upper case; every other byte stands for itself, so
// letters from 128 up keep their order and are never altered.
inline unsigned char fold(unsigned char c) {
    if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 'a' + 'A');
    if (c == 0) return ' ';  // the zero bytes after a slot's text read as blanks
    return c;
}

// Both slots must hold at least n bytes, since a zero byte does not end the loop. It folds to a
// blank, so "ab" padded with zeros ties with "AB" padded with blanks.
int compare_text_folded(const char* a, const char* b, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        unsigned char x = fold(static_cast<unsigned char>(a[i]));
        unsigned char y = fold(static_cast<unsigned char>(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

int compare_bytes(const char* a, const char* b, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        // Plain char may be signed; without the cast, bytes from 128 up would compare as negative
        // and sort before the ASCII letters.
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        // Padding must not tell two rows apart even in an exact comparison, so a zero byte counts
        // as a blank here as it does in fold().
        if (x == 0) x = ' ';
        if (y == 0) y = ' ';
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

// A key made ready for sorting: numbers are read once, not per comparison.
struct PreparedKey {
    const ResultColumn* column = nullptr;
    bool descending = false;
    bool numeric = false;
    std::vector<double> values;  // numeric keys: the value of each row
    std::vector<uint8_t> nulls;  // numeric keys: 1 for a NULL
};

}  // namespace

// Dates: the two forms of the NULL date (19000000 and blanks) are one
// NULL, which comes before every date.
static int compare_dates(const ResultColumn& c, const char* a, const char* b) {
    // NULL has to be settled before the bytes are compared: as plain text, 19000000 would sort
    // after a date of 1850 and blanks before it.
    bool na = slot_is_null(type_date, a, c.text_width),
         nb = slot_is_null(type_date, b, c.text_width);
    if (na || nb) return na == nb ? 0 : (na ? -1 : 1);
    return compare_text_folded(a, b, c.slot_width);
}

// One key of two rows compared; the numbers of numeric keys already read.
static int compare_key(const ResultColumn& c, bool numeric, bool exact_ties, const char* a,
                       const char* b, bool na, double va, bool nb, double vb) {
    int r = 0;
    if (numeric) {
        if (na || nb)
            r = na == nb ? 0 : (na ? -1 : 1);
        else
            r = va < vb ? -1 : (va > vb ? 1 : 0);
    } else {
        r = c.type == type_date ? compare_dates(c, a, b) : compare_text_folded(a, b, c.slot_width);
    }
    // The byte comparison decides within this key, before any later key is looked at. "abc" and
    // "ABC" tie when folded, then 'a' (97) against 'A' (65) gives 1, so "ABC" comes first. It also
    // separates equal numbers, or two NULL dates, whose slots are written differently.
    if (r == 0 && exact_ties) r = compare_bytes(a, b, c.slot_width);
    return r;
}

void read_key_values(const std::vector<ResultColumn>& columns, const std::vector<SortKey>& keys,
                     const char* row, RowKeyValues* out) {
    // Both vectors get one entry per key, numeric or not, so index k means the same key here and
    // in compare_rows_by_keys. Entries of other keys stay 0 and are ignored there.
    out->values.assign(keys.size(), 0);
    out->nulls.assign(keys.size(), 0);
    for (size_t k = 0; k < keys.size(); ++k) {
        const ResultColumn& c = columns[keys[k].column];
        if (!c.numeric()) continue;
        double v = 0;
        out->nulls[k] = slot_number(row + c.offset, c.slot_width, &v) ? 0 : 1;
        out->values[k] = v;
    }
}

// Both ka and kb must have been filled by read_key_values from these same rows with the same key
// list; the numbers are taken from them and not read again from the slots.
int compare_rows_by_keys(const std::vector<ResultColumn>& columns, const std::vector<SortKey>& keys,
                         bool exact_ties, const char* a, const RowKeyValues& ka, const char* b,
                         const RowKeyValues& kb) {
    for (size_t k = 0; k < keys.size(); ++k) {
        const ResultColumn& c = columns[keys[k].column];
        int r = compare_key(c, c.numeric(), exact_ties, a + c.offset, b + c.offset, ka.nulls[k],
                            ka.values[k], kb.nulls[k], kb.values[k]);
        // The first key that differs decides. Negating the result for a descending key also
        // reverses the place of NULL, which then comes after every number or date.
        if (r != 0) return keys[k].descending ? -r : r;
    }
    return 0;
}

int sort_result_rows(ResultBuffer& buffer, const std::vector<SortKey>& keys, bool exact_ties) {
    // Rows on disk take their own path before anything below touches buffer.rows, which the
    // in-memory sort addresses directly.
    if (buffer.spill) return sort_spilled_rows(buffer, keys, exact_ties);
    const int32_t n = buffer.row_count();
    if (n < 2 || keys.empty()) return 1;
    const int32_t w = buffer.row_width;

    std::vector<PreparedKey> prepared(keys.size());
    for (size_t k = 0; k < keys.size(); ++k) {
        PreparedKey& p = prepared[k];
        // This points into buffer.columns, so the column list must not change while the sort runs.
        p.column = &buffer.columns[keys[k].column];
        p.descending = keys[k].descending;
        p.numeric = p.column->numeric();
        if (p.numeric) {
            p.values.resize(n);
            p.nulls.resize(n);
            for (int32_t i = 0; i < n; ++i) {
                double v = 0;
                p.nulls[i] =
                    slot_number(buffer.row(i) + p.column->offset, p.column->slot_width, &v) ? 0 : 1;
                p.values[i] = v;
            }
        }
    }

    // The sort reorders indexes only, so the rows stay where they are and this pointer, like the
    // values prepared by row index, remains valid until the move below.
    const char* base = buffer.rows.data();
    auto less = [&](int32_t i, int32_t j) {
        for (const PreparedKey& p : prepared) {
            // The product is formed in size_t because it can pass the 32-bit range: 50,000 rows of
            // 50,000 bytes already reach 2,500,000,000.
            const char* a = base + static_cast<size_t>(i) * w + p.column->offset;
            const char* b = base + static_cast<size_t>(j) * w + p.column->offset;
            int r = 0;
            if (p.numeric) {
                // Numbers inline: the common key, compared most often.
                const bool ni = p.nulls[i], nj = p.nulls[j];
                if (ni || nj)
                    r = ni == nj ? 0 : (ni ? -1 : 1);
                else
                    r = p.values[i] < p.values[j] ? -1 : (p.values[i] > p.values[j] ? 1 : 0);
                if (r == 0 && exact_ties) r = compare_bytes(a, b, p.column->slot_width);
            } else {
                r = compare_key(*p.column, false, exact_ties, a, b, false, 0, false, 0);
            }
            // A tie never gets here, so a descending key swaps only unequal rows, and equal rows
            // keep their buffer order in both directions.
            if (r != 0) return p.descending ? r > 0 : r < 0;
        }
        // Rows equal in every key must give false both ways round; std::stable_sort requires a
        // strict ordering.
        return false;
    };

    // After the sort, order[p] is the old index of the row that belongs at place p.
    std::vector<int32_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), less);

    // Move the rows into their new places, one cycle of the permutation at
    // a time, through a single spare row.
    std::vector<char> spare(w);
    std::vector<uint8_t> placed(n, 0);
    // Rows C, A, B give order 1, 2, 0. From start 0, C goes to the spare row, A moves to place 0
    // and B to place 1; place 2 wants row 0, already overwritten, so it takes the spare. Each row
    // is thus copied once, plus one spare copy per cycle.
    for (int32_t start = 0; start < n; ++start) {
        if (placed[start] || order[start] == start) {
            placed[start] = 1;
            continue;
        }
        std::memcpy(spare.data(), buffer.row(start), w);
        // The hidden flag lies outside the row's bytes and must make the same moves, or another
        // row would end up hidden.
        uint8_t spare_hidden = buffer.hidden[start];
        int32_t at = start;
        for (;;) {
            int32_t from = order[at];
            placed[at] = 1;
            if (from == start) {
                std::memcpy(buffer.row(at), spare.data(), w);
                buffer.hidden[at] = spare_hidden;
                break;
            }
            std::memcpy(buffer.row(at), buffer.row(from), w);
            buffer.hidden[at] = buffer.hidden[from];
            at = from;
        }
    }
    return 1;
}

int match_result_column(const std::vector<ResultColumn>& columns, std::string_view qualifier,
                        std::string_view name, int kind_sought) {
    auto same = [](std::string_view a, std::string_view b) {
        // Names are cut before their lengths are compared, so with 10 characters CUSTOMER_NAME and
        // CUSTOMER_NUMBER both become CUSTOMER_N and match.
        a = a.substr(0, std::min<size_t>(a.size(), max_name_length));
        b = b.substr(0, std::min<size_t>(b.size(), max_name_length));
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (fold(static_cast<unsigned char>(a[i])) != fold(static_cast<unsigned char>(b[i])))
                return false;
        return true;
    };
    const int sought = base_aggregate_kind(kind_sought);
    for (size_t i = 0; i < columns.size(); ++i) {
        const ResultColumn& c = columns[i];
        int kind = base_aggregate_kind(c.kind);
        // An item marked DISTINCT is still looked up as a plain column.
        if (kind == kind_select_distinct || kind == kind_later_distinct) kind = kind_plain;
        // An alias of "*" counts as none, so such an item is still found by its column name.
        const bool aliased = !c.alias.empty() && c.alias != "*";
        const bool by_alias = aliased && same(c.alias, name);
        bool match;
        if (sought == kind_count_star)
            match = kind == kind_count_star;
        else if (sought != kind_plain)
            // SUM(x) names the SUM over column x, whatever its alias.
            match = kind == sought && (same(c.column_name, name) || by_alias);
        else if (kind == kind_plain)
            // A plain item with an alias is found by its alias only.
            match = aliased ? by_alias : same(c.column_name, name);
        else
            // An aggregate is found by a plain name through its alias.
            match = by_alias;
        if (!match) continue;
        // A qualifier rules an item out only when both sides have one and they differ. The search
        // then goes on, and the first item to pass wins.
        if (!qualifier.empty() && !c.qualifier.empty() && !same(c.qualifier, qualifier)) continue;
        return static_cast<int>(i);
    }
    return -1;
}

int find_result_column(const ResultBuffer& buffer, int kind_sought) {
    // The name is copied now because reading on past a point replaces token_text with the second
    // name.
    std::string name = lexer_state().token_text.substr(0, max_name_length);
    // A quoted file name may only qualify (parse_sort_keys saw the '.').
    const std::string quoted = lexer_state().current_token == tok_string
                                   ? quoted_table_name(lexer_state().token_text)
                                   : std::string();
    std::string qual;
    if (peek_token() == tok_dot) {
        next_token();
        // What was read first turns out to be the qualifier; the column name is the identifier
        // after the point.
        qual = quoted.empty() ? name : quoted;
        if (next_token() != tok_identifier) {
            set_error_text(lexer_state().token_text);
            set_error(err::sort_qualifier_alone);
            return -1;
        }
        name = lexer_state().token_text.substr(0, max_name_length);
    }
    int found = match_result_column(buffer.columns, qual, name, kind_sought);
    if (found < 0) {
        set_error_text(name);
        set_error(err::sort_column_not_selected);
        return -1;
    }
    return found;
}

int parse_sort_keys(const ResultBuffer& buffer, std::vector<SortKey>& keys) {
    if (peek_token() != tok_by) {
        set_error_text(lexer_state().token_text);
        return set_error(err::by_missing);
    }
    next_token();
    for (;;) {
        // A column is named, or qualified by a table's quoted file name.
        const TokenCode t = next_token();
        // A quoted string is accepted only with a point right after it, since it can qualify a
        // column but not name one.
        if (t != tok_identifier && !(t == tok_string && next_char_is('.'))) {
            set_error_text(lexer_state().token_text);
            return set_error(err::sort_column_missing);
        }
        int column = find_result_column(buffer, kind_plain);
        // find_result_column has already set the error, so it is passed on unchanged.
        if (column < 0) return 0;
        SortKey key;
        key.column = column;
        if (peek_token() == tok_desc) {
            next_token();
            key.descending = true;
        }
        // Keys are appended in the order written, which is their order of precedence. A column
        // named twice is kept twice, but the repeat finds only ties.
        keys.push_back(key);
        if (peek_token() != tok_comma) break;
        next_token();
    }
    return 1;
}

int apply_group_by(ResultBuffer& buffer) {
    if (peek_token() != tok_group) return 1;
    next_token();
    std::vector<SortKey> keys;
    if (!parse_sort_keys(buffer, keys)) return 0;
    // The old group columns are dropped only once the whole clause has parsed, so a failed parse
    // leaves them as they were.
    buffer.group_columns.clear();
    for (const SortKey& k : keys) buffer.group_columns.push_back(k.column);
    // HAVING is only peeked at, so the token is still pending for the caller.
    return peek_token() == tok_having ? tok_having : 1;
}
