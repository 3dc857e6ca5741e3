// Aggregates, DISTINCT and HAVING over collected rows; see aggregate.hpp.
#include "query/aggregate.hpp"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>

#include "lexer/lexer.hpp"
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

}  // namespace

std::vector<uint8_t> mark_group_ends(const ResultBuffer& buffer) {
    const int32_t n = buffer.row_count();
    std::vector<uint8_t> ends(n, 0);
    for (int32_t i = 0; i + 1 < n; ++i) {
        const char* a = buffer.row(i);
        const char* b = buffer.row(i + 1);
        for (int column : buffer.group_columns) {
            const ResultColumn& c = buffer.columns[column];
            bool differ = false;
            for (int32_t k = 0; k < c.slot_width; ++k) {
                char x = a[c.offset + k] ? a[c.offset + k] : ' ';
                char y = b[c.offset + k] ? b[c.offset + k] : ' ';
                if (x != y) {
                    differ = true;
                    break;
                }
            }
            if (differ) {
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
    auto byte = [](char c) { return static_cast<unsigned char>(c == 0 ? ' ' : c); };
    auto hash = [&](int32_t i) {
        const char* p = buffer.row(i);
        size_t h = 1469598103934665603ULL;
        for (int32_t k = 0; k < w; ++k) h = (h ^ byte(p[k])) * 1099511628211ULL;
        return h;
    };
    auto equal = [&](int32_t i, int32_t j) {
        const char* a = buffer.row(i);
        const char* b = buffer.row(j);
        for (int32_t k = 0; k < w; ++k)
            if (byte(a[k]) != byte(b[k])) return false;
        return true;
    };
    std::unordered_set<int32_t, decltype(hash), decltype(equal)> seen(static_cast<size_t>(n) + 1,
                                                                      hash, equal);
    for (int32_t i = 0; i < n; ++i) {
        if (buffer.hidden[i]) continue;
        if (!seen.insert(i).second) buffer.hidden[i] = 1;
    }
}

int aggregate_column(ResultBuffer& buffer, int column, const std::vector<uint8_t>& ends) {
    const ResultColumn& c = buffer.columns[column];
    const int kind = base_aggregate_kind(c.kind);
    const bool distinct = c.kind <= kind_distinct_offset;
    const int32_t n = buffer.row_count();
    const int32_t w = c.slot_width;
    const bool numbers = c.numeric() || kind == kind_sum || kind == kind_avg;
    // The value read from each row: the column's text, or for an aggregate
    // over arithmetic the whole computed text.
    const int32_t vw = c.computed ? w : c.text_width;

    int32_t start = 0;
    while (start < n) {
        int32_t end = start;
        while (end < n - 1 && !ends[end]) ++end;

        std::unordered_set<std::string> seen;
        int64_t count = 0;
        double sum = 0, extreme = 0;
        int32_t extreme_row = -1;  // MIN and MAX of text: the row holding it
        for (int32_t i = start; i <= end; ++i) {
            const char* p = buffer.row(i) + c.offset;
            if (kind == kind_count_star) {
                ++count;
                continue;
            }
            if (slot_is_null(c.computed ? type_numeric : c.type, p, vw)) continue;
            // Stars (a division by zero, an overflow) hold no number: NULL
            // to every aggregate, COUNT included.
            if (numbers && is_overflow_text(std::string_view(p, static_cast<size_t>(vw)))) continue;
            if (distinct && !seen.insert(slot_key(p, vw)).second) continue;
            if (kind == kind_count) {
                ++count;
                continue;
            }
            if (numbers) {
                double v = 0;
                if (!slot_number(p, vw, &v)) continue;
                if (count == 0 || (kind == kind_min && v < extreme) ||
                    (kind == kind_max && v > extreme))
                    extreme = v;
                sum += v;
                ++count;
            } else if (kind == kind_min || kind == kind_max) {
                // Text, dates and logicals: the least or greatest text.
                if (extreme_row < 0) {
                    extreme_row = i;
                } else {
                    int r = std::memcmp(p, buffer.row(extreme_row) + c.offset, c.text_width);
                    if ((kind == kind_min && r < 0) || (kind == kind_max && r > 0)) extreme_row = i;
                }
                ++count;
            }
        }

        std::string result(w, ' ');
        if (count > 0) {
            if (kind == kind_count || kind == kind_count_star) {
                write_right_aligned(result.data(), w, std::to_string(count));
            } else if (!numbers) {
                if (kind == kind_min || kind == kind_max) {
                    std::memcpy(result.data(), buffer.row(extreme_row) + c.offset, c.text_width);
                    std::memset(result.data() + c.text_width, 0, w - c.text_width);
                }
            } else {
                double v = kind == kind_sum   ? sum
                           : kind == kind_avg ? sum / static_cast<double>(count)
                                              : extreme;
                write_right_aligned(result.data(), w, format_aggregate_number(v, w, c.decimals));
            }
        }
        seen.clear();
        for (int32_t i = start; i <= end; ++i)
            std::memcpy(buffer.row(i) + c.offset, result.data(), w);
        start = end + 1;
    }
    return 1;
}

int compute_aggregates(ResultBuffer& buffer) {
    const int32_t n = buffer.row_count();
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
    if (n > 0 && (grouped || any_aggregate)) {
        std::vector<uint8_t> ends;
        if (grouped) {
            ends = mark_group_ends(buffer);
        } else {
            ends.assign(n, 0);
            ends[n - 1] = 1;
        }
        for (int i = 0; i < items; ++i)
            if (is_aggregate_kind(buffer.columns[i].kind) && !aggregate_column(buffer, i, ends))
                return 0;
        // Each group is shown by its last row; without GROUP BY the whole
        // result is one group, shown by its first row.
        for (int32_t i = 0; i < n; ++i)
            buffer.hidden[i] = grouped ? (ends[i] ? 0 : 1) : (i == 0 ? 0 : 1);
    }
    if (items > 0 && buffer.columns[0].kind == kind_select_distinct) eliminate_duplicates(buffer);
    return 1;
}

void having_filter(ResultBuffer& buffer, int column, int op, std::string_view literal,
                   bool number) {
    const ResultColumn& c = buffer.columns[column];
    const int32_t n = buffer.row_count();
    double want = 0;
    if (number) {
        std::string text(literal);
        want = std::strtod(text.c_str(), nullptr);
    }
    for (int32_t i = 0; i < n; ++i) {
        if (buffer.hidden[i]) continue;
        const char* p = buffer.row(i) + c.offset;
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
        const bool keep = known && comparison_truth(r, op) == truth_true;
        if (!keep) buffer.hidden[i] = 1;
    }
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
    having_filter(buffer, column, op, text, literal == tok_number);
    return 1;
}
