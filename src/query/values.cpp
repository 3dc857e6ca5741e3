// Values, NULL markers and comparison: the rules every condition, every
// aggregate and every stored value follows.  See values.hpp.
#include "query/values.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "limits.hpp"
#include "platform/code_page.hpp"
#include "query/query_block.hpp"
#include "schema/dictionary.hpp"
#include "session/error_codes.hpp"
#include "session/errors.hpp"

namespace {

bool is_pad(char c) { return c == ' ' || c == '\0'; }

bool same_text(std::string_view a, std::string_view b) { return trim_pad(a) == b; }

// NULL as compare_text sees a character-typed operand.
bool text_is_null(std::string_view text, int type) {
    if (is_blank_text(text)) return true;
    return type == 3 && is_null_date(text);
}

// A formatted number whose digits are all zero but which carries a minus
// sign (a tiny negative rounded away) would read back as the numeric NULL;
// the sign is dropped.
void drop_negative_zero(std::string& text) {
    if (is_numeric_null(text) && !text.empty() && text[0] == '-') text.erase(0, 1);
}

}  // namespace

std::string_view trim_pad(std::string_view t) {
    size_t b = 0, e = t.size();
    while (b < e && is_pad(t[b])) ++b;
    while (e > b && is_pad(t[e - 1])) --e;
    return t.substr(b, e - b);
}

std::string_view trim_trailing_pad(std::string_view t) {
    size_t e = t.size();
    while (e > 0 && is_pad(t[e - 1])) --e;
    return t.substr(0, e);
}

namespace {

// printf's "%*.*f" (fixed) or "%*.*e" (scientific) of value into buf:
// to_chars gives the same digits, the rounding of the exact binary value
// included, and the same nan and inf; the blanks that right-align it to
// width are added here.  The length, or 0 when buf is too small (a huge
// fixed-point number), for snprintf to do it.
size_t padded_chars(char* buf, size_t size, int width, double value, std::chars_format form,
                    int precision) {
    const std::to_chars_result r = std::to_chars(buf, buf + size, value, form, precision);
    if (r.ec != std::errc()) return 0;
    size_t n = static_cast<size_t>(r.ptr - buf);
    if (width > 0 && n < static_cast<size_t>(width)) {
        const size_t pad = static_cast<size_t>(width) - n;
        if (static_cast<size_t>(width) > size) return 0;
        std::memmove(buf + pad, buf, n);
        std::memset(buf, ' ', pad);
        n += pad;
    }
    return n;
}

std::string snprintf_double(const char* format, int width, int decimals, double value, int args) {
    char small[64];
    int n = args == 0   ? std::snprintf(small, sizeof small, format, value)
            : args == 1 ? std::snprintf(small, sizeof small, format, width, value)
                        : std::snprintf(small, sizeof small, format, width, decimals, value);
    if (n < 0) return std::string();
    if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
    std::string big(static_cast<size_t>(n) + 1, '\0');
    if (args == 0)
        std::snprintf(big.data(), big.size(), format, value);
    else if (args == 1)
        std::snprintf(big.data(), big.size(), format, width, value);
    else
        std::snprintf(big.data(), big.size(), format, width, decimals, value);
    big.resize(static_cast<size_t>(n));
    return big;
}

}  // namespace

void format_fixed(int width, int decimals, double value, std::string& out) {
    char buf[80];
    // A negative width or precision means something else to printf.
    const size_t n = width >= 0 && decimals >= 0 ? padded_chars(buf, sizeof buf, width, value,
                                                                std::chars_format::fixed, decimals)
                                                 : 0;
    if (n > 0)
        out.assign(buf, n);
    else
        out = snprintf_double("%*.*f", width, decimals, value, 2);
}

void format_exponent(int width, double value, std::string& out) {
    char buf[80];
    const size_t n =
        width >= 0 ? padded_chars(buf, sizeof buf, width, value, std::chars_format::scientific, 6)
                   : 0;
    if (n > 0)
        out.assign(buf, n);
    else
        out = snprintf_double("%*e", width, 0, value, 1);
}

std::string format_double(const char* format, int width, int decimals, double value, int args) {
    std::string out;
    if (args == 0 && std::strcmp(format, "%f") == 0)
        format_fixed(0, 6, value, out);
    else if (args == 1 && std::strcmp(format, "%*e") == 0)
        format_exponent(width, value, out);
    else if (args == 2 && std::strcmp(format, "%*.*f") == 0)
        format_fixed(width, decimals, value, out);
    else
        out = snprintf_double(format, width, decimals, value, args);
    return out;
}

bool is_blank_text(std::string_view text) {
    for (char c : text)
        if (!is_pad(c)) return false;
    return true;
}

bool is_numeric_null(std::string_view text) {
    std::string_view t = trim_pad(text);
    if (t.empty() || t[0] != '-') return false;
    for (size_t i = 1; i < t.size(); ++i)
        if (t[i] != '0' && t[i] != '.') return false;
    return true;
}

bool is_overflow_text(std::string_view text) {
    std::string_view t = trim_pad(text);
    return !t.empty() && t.find_first_not_of('*') == std::string_view::npos;
}

bool is_null_date(std::string_view text) {
    if (is_blank_text(text)) return true;
    return trim_pad(text) == null_date;
}

bool is_null_value(int type, std::string_view text) {
    if (is_blank_text(text)) return true;
    if (type >= 5) return is_numeric_null(text);
    if (type == 3) return is_null_date(text);
    return false;
}

int compare_text(std::string_view left, int left_type, std::string_view right, int right_type,
                 int code, bool markers) {
    if (markers && same_text(right, empty_subquery_marker)) return compare_one_null;
    if (markers && same_text(right, null_marker)) return text_is_null(left, left_type) ? 0 : 1;
    if (text_is_null(left, left_type) || text_is_null(right, right_type)) return truth_unknown;
    std::string_view l = trim_trailing_pad(left);
    std::string_view r = trim_trailing_pad(right);
    if (code == tok_like || code == tok_not_like) return like_match(l, r) ? 0 : 1;
    const size_t n = l.size() > r.size() ? l.size() : r.size();
    for (size_t i = 0; i < n; ++i) {
        // Bytes compare as signed 8-bit values, the shorter text padded with blanks.
        const signed char a = static_cast<signed char>(i < l.size() ? l[i] : ' ');
        const signed char b = static_cast<signed char>(i < r.size() ? r[i] : ' ');
        if (a != b) return a < b ? -1 : 1;
    }
    return 0;
}

int compare_text_between(std::string_view left, int left_type, int left_code_page,
                         std::string_view right, int right_type, int right_code_page, int code) {
    if (left_code_page == right_code_page)
        return compare_text(left, left_type, right, right_type, code, false);
    if (text_is_null(left, left_type) || text_is_null(right, right_type)) return truth_unknown;
    // UTF-8 is the common form: every code page converts into it.
    std::string l, r;
    code_page_to_utf8(trim_trailing_pad(left), left_code_page, l);
    code_page_to_utf8(trim_trailing_pad(right), right_code_page, r);
    return compare_text(l, type_character, r, type_character, code, false);
}

int compare_numbers(std::string_view left, std::string_view right, bool markers) {
    const std::string_view r = trim_pad(right);
    if (markers && r == empty_subquery_marker) return compare_one_null;
    const std::string_view l = trim_pad(left);
    const bool left_null = l.empty() || is_numeric_null(l);
    if (markers && r == null_marker) return left_null ? 0 : 1;
    if (left_null || r.empty() || is_numeric_null(r)) return truth_unknown;
    const double a = value_number(l);
    const double b = value_number(r);
    return a < b ? -1 : (a > b ? 1 : 0);
}

int comparison_truth(int result, int code) {
    if (result == compare_one_null) return code == tok_ne ? truth_true : truth_false;
    if (result == truth_unknown) return truth_unknown;
    bool t = false;
    switch (code) {
        case tok_lt:
            t = result < 0;
            break;
        case tok_le:
            t = result <= 0;
            break;
        case tok_eq:
            t = result == 0;
            break;
        case tok_ge:
            t = result >= 0;
            break;
        case tok_gt:
            t = result > 0;
            break;
        case tok_ne:
            t = result != 0;
            break;
        case tok_like:
            t = result == 0;
            break;
        case tok_not_like:
            t = result != 0;
            break;
        default:
            return truth_unknown;
    }
    return t ? truth_true : truth_false;
}

int compare_truth(std::string_view left, int left_type, std::string_view right, int right_type,
                  int code, bool markers) {
    const int r = left_type > 4 ? compare_numbers(left, right, markers)
                                : compare_text(left, left_type, right, right_type, code, markers);
    return comparison_truth(r, code);
}

int equality_key(std::string_view text, int type, std::string* key) {
    if (type > 4) {
        // As the machine compares two numeric columns: NULL by
        // is_null_value, the value by value_number, then by ==.
        if (is_null_value(5, text)) return 0;
        double v = value_number(text);
        if (std::isnan(v)) return -1;
        if (v == 0) v = 0;  // -0.0 equals 0.0
        key->assign(1, 'n');
        key->append(reinterpret_cast<const char*>(&v), sizeof v);
        return 1;
    }
    // As compare_text: NULL for a blank (or the NULL date), then equal when
    // the texts without their trailing blanks and NULs are.
    if (text_is_null(text, type)) return 0;
    key->assign(1, 't');
    key->append(trim_trailing_pad(text));
    return 1;
}

int truth_and(int a, int b) {
    if (a == truth_false || b == truth_false) return truth_false;
    return a == truth_true && b == truth_true ? truth_true : truth_unknown;
}

int truth_or(int a, int b) {
    if (a == truth_true || b == truth_true) return truth_true;
    return a == truth_false && b == truth_false ? truth_false : truth_unknown;
}

namespace {

// like_match for a pattern without '_': its first piece must begin the
// text, its last end it, and the pieces between '%'s lie in between in
// order, each found at its leftmost place after the one before (a later
// place could only leave less room for the rest).
bool like_pieces(std::string_view text, std::string_view pattern) {
    const size_t first = pattern.find('%');
    if (first == std::string_view::npos) return text == pattern;
    const size_t last = pattern.rfind('%');
    const std::string_view head = pattern.substr(0, first);
    const std::string_view tail = pattern.substr(last + 1);
    if (text.size() < head.size() + tail.size() || text.substr(0, head.size()) != head ||
        text.substr(text.size() - tail.size()) != tail)
        return false;
    std::string_view rest = text.substr(head.size(), text.size() - head.size() - tail.size());
    for (size_t at = first + 1; at < last;) {
        const size_t end = pattern.find('%', at);
        const std::string_view piece = pattern.substr(at, end - at);
        at = end + 1;
        if (piece.empty()) continue;
        const size_t found = rest.find(piece);
        if (found == std::string_view::npos) return false;
        rest.remove_prefix(found + piece.size());
    }
    return true;
}

}  // namespace

bool like_match(std::string_view text, std::string_view pattern) {
    if (pattern.find('_') == std::string_view::npos) return like_pieces(text, pattern);
    // Greedy matching with a return to the last '%': when a later part
    // fails, the last '%' takes one more character.  This tries every run
    // length a backtracking matcher would, in linear passes.
    size_t t = 0, p = 0;
    size_t star = std::string_view::npos, star_text = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '%') {
            star = p++;
            star_text = t;
        } else if (p < pattern.size() && (pattern[p] == '_' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++star_text;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '%') ++p;
    return p == pattern.size();
}

double value_number(std::string_view text) {
    // The common case -- blanks, a sign, at most 15 digits with a point --
    // is read here: an integer of at most 15 digits and a power of ten up
    // to 10^15 are exact doubles, so one division gives the correctly
    // rounded value, exactly what strtod gives.  Anything else (exponents,
    // long digit strings, trailing text) goes to strtod.
    static const double powers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                    1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    size_t i = 0;
    const size_t n = text.size();
    while (i < n && text[i] == ' ') ++i;
    bool negative = false;
    if (i < n && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    uint64_t digits = 0;
    int count = 0, decimals = 0;
    bool point = false, any = false;
    for (; i < n; ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            if (count == 0 && c == '0' && !point) {
                any = true;
                continue;  // leading zeros cost no precision
            }
            if (++count > 15) break;
            digits = digits * 10 + static_cast<uint64_t>(c - '0');
            if (point) ++decimals;
            any = true;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    const bool rest_blank = i >= n || text[i] == '\0' || text[i] == ' ';
    if (count <= 15 && rest_blank && (any || i >= n)) {
        if (is_blank_text(text.substr(i))) {
            const double v = static_cast<double>(digits) / powers[decimals];
            return negative ? -v : v;
        }
    }
    char buf[64];
    std::string big;
    const char* s;
    if (text.size() < sizeof buf) {
        std::memcpy(buf, text.data(), text.size());
        buf[text.size()] = '\0';
        s = buf;
    } else {
        big.assign(text);
        s = big.c_str();
    }
    return std::strtod(s, nullptr);
}

std::string format_arithmetic(double value) {
    if (value == 0) value = 0.0;  // no negative zero
    std::string text;
    format_fixed(0, 6, value, text);
    drop_negative_zero(text);
    return text;
}

int arithmetic_value(std::string_view left, std::string_view right, int code, std::string* result) {
    if (is_null_value(5, left) || is_null_value(5, right)) {
        *result = numeric_null;
        return truth_unknown;
    }
    const double l = value_number(left);
    const double r = value_number(right);
    double v = 0;
    switch (code) {
        case '+':
            v = l + r;
            break;
        case '-':
            v = l - r;
            break;
        case '*':
            v = l * r;
            break;
        case '/':
            if (r == 0) {
                *result = numeric_null;
                return truth_unknown;
            }
            v = l / r;
            break;
        default:
            *result = numeric_null;
            return truth_unknown;
    }
    *result = format_arithmetic(v);
    return truth_true;
}

// ---- computed items -------------------------------------------------------------

int evaluate_computed_item(SelectItem& item, std::string* text) {
    // The evaluation stack of doubles; a program of n nodes never holds
    // more than n entries.
    std::vector<double> stack;
    stack.reserve(item.program.size());
    bool divided_by_zero = false, null_operand = false, malformed = false;
    for (const OpNode& node : item.program) {
        if (divided_by_zero || null_operand || malformed) break;
        switch (node.operation) {
            case item_push_column: {
                const SelectItem* ref = node.operand ? node.operand->column_ref : nullptr;
                if (ref == nullptr || ref->value == nullptr || ref->column == nullptr) {
                    malformed = true;
                    break;
                }
                std::string_view value(ref->value, ref->column->width);
                // A blank operand and a numeric NULL ("-0") make the item NULL.
                if (is_null_value(ref->column->type, value)) {
                    null_operand = true;
                    break;
                }
                stack.push_back(value_number(value));
                break;
            }
            case item_push_constant:
                if (!node.operand) {
                    malformed = true;
                    break;
                }
                stack.push_back(value_number(node.operand->literal));
                break;
            case item_add:
            case item_subtract:
            case item_multiply:
            case item_divide: {
                if (stack.size() < 2) {
                    malformed = true;
                    break;
                }
                double b = stack.back();
                stack.pop_back();
                double a = stack.back();
                stack.pop_back();
                if (node.operation == item_divide && b == 0) {
                    divided_by_zero = true;
                    break;
                }
                stack.push_back(node.operation == item_add        ? a + b
                                : node.operation == item_subtract ? a - b
                                : node.operation == item_multiply ? a * b
                                                                  : a / b);
                break;
            }
            default:
                malformed = true;
                break;
        }
    }
    if (malformed) return set_error(err::bad_computed_item);
    if (divided_by_zero) {
        *text = overflow_marker;
        return 1;
    }
    if (null_operand) {
        *text = " ";
        return truth_unknown;
    }
    if (stack.size() != 1) return set_error(err::bad_computed_item);
    *text = format_arithmetic(stack.back());
    // The result area holds computed_text_size characters; a wider value
    // is an overflow, shown as stars, never cut into another number.
    if (static_cast<int>(text->size()) > computed_text_size) text->assign(computed_text_size, '*');
    return 1;
}

// ---- storing values -------------------------------------------------------------

int store_column_text(QueryBlock& block, std::string_view qualifier, std::string_view name,
                      std::string text, TokenCode token) {
    ColumnBinding where;
    if (!resolve_column(block, qualifier, name, true, &where)) return 0;
    if (!check_insert_value(*where.column, token, text)) return 0;
    return put_field_text(*where.column, where.value, std::move(text));
}

int check_insert_value(const ColumnDef& column, TokenCode token, std::string& text) {
    if (token == tok_null) {
        if (column.not_null) {
            set_error_text(column.name);
            return set_error(err::null_into_not_null);
        }
        if (column.type == 3)
            text = "00/00/00";
        else if (column.type >= 5)
            text = numeric_null;
        else
            text.assign(column.width, ' ');
        return 1;
    }
    if (token == tok_string && column.type >= 5) return set_error(err::value_kind_mismatch);
    if (token == tok_number && column.type <= 4) return set_error(err::value_kind_mismatch);
    return 1;
}

int typed_text_for_column(const ColumnDef& column, std::string& text) {
    if (column.type != type_character || typed_text_to_code_page(text, column.code_page)) return 1;
    set_error_text(column.name);
    return set_error(err::text_not_in_code_page);
}

int data_text_for_column(const ColumnDef& column, int source_code_page, std::string& text) {
    if (column.type != type_character || source_code_page == column.code_page) return 1;
    std::string converted;
    if (!code_page_convert(text, source_code_page, column.code_page, converted)) {
        set_error_text(column.name);
        return set_error(err::text_not_in_code_page);
    }
    text = std::move(converted);
    return 1;
}

int put_field_text(const ColumnDef& column, char* location, std::string text) {
    if (column.type >= 5) {
        if (!format_number_field(column.width, column.decimals, text)) return 0;
        // A number wider than its field would be cut to its leading digits,
        // a different value; it is refused instead.
        if (!is_blank_text(text) && text.size() > column.width) {
            set_error_text(column.name);
            return set_error(err::value_not_stored);
        }
    }
    const size_t n = text.size() < column.width ? text.size() : column.width;
    std::memcpy(location, text.data(), n);
    std::memset(location + n, 0, column.width - n);
    return 1;
}

namespace {

// True when "%*.*f" of the number digits reads as (no blanks) gives digits
// back: a sign only when negative, no leading zero, exactly `decimals`
// digits after a point (none and no point for 0), and at most 15 digits,
// which a double holds exactly enough to round back to them.  A stored
// field is usually in this form already.
bool is_fixed_form(std::string_view digits, int decimals) {
    size_t i = digits.size() > 0 && digits[0] == '-' ? 1 : 0;
    const size_t start = i;
    while (i < digits.size() && digits[i] >= '0' && digits[i] <= '9') ++i;
    const size_t whole = i - start;
    if (whole == 0 || (whole > 1 && digits[start] == '0')) return false;
    size_t fraction = 0;
    if (decimals > 0) {
        if (i >= digits.size() || digits[i] != '.') return false;
        const size_t point = ++i;
        while (i < digits.size() && digits[i] >= '0' && digits[i] <= '9') ++i;
        fraction = i - point;
        if (fraction != static_cast<size_t>(decimals)) return false;
    }
    return i == digits.size() && whole + fraction <= 15;
}

}  // namespace

int format_number_field(int width, int decimals, std::string& text) {
    std::string digits;
    digits.reserve(text.size());
    for (char c : text)
        if (c != ' ') digits.push_back(c);
    if (digits.empty()) return truth_unknown;
    const bool was_null = is_numeric_null(digits);
    if (!was_null && decimals >= 0 && decimals < 9 && is_fixed_form(digits, decimals)) {
        // Formatting the value would give the same digits: only the blanks
        // that right-align them change.
        const size_t pad = width > 0 && static_cast<size_t>(width) > digits.size()
                               ? static_cast<size_t>(width) - digits.size()
                               : 0;
        text.assign(pad, ' ');
        text += digits;
        return 1;
    }
    const double v = value_number(digits);
    if (was_null && decimals == 9) {
        // A FLOAT column keeps NULL as a right-aligned "-0", which its
        // exponent form could not tell from zero.
        text = std::string(width > 2 ? static_cast<size_t>(width) - 2 : 0, ' ') + "-0";
        return 1;
    }
    if (decimals == 9) {
        // Zero is a value like any other: "0.000000e+00".
        std::string out;
        format_exponent(width, v == 0 ? 0.0 : v, out);
        if (static_cast<int>(out.size()) > width) return set_error(err::float_too_wide);
        text = std::move(out);
        return 1;
    }
    if (decimals > 9) return 1;
    std::string out;
    format_fixed(width, decimals, v, out);
    // Only a NULL may come out as a negative zero; a small negative value
    // that rounds to zero is stored as zero.
    if (!was_null && is_numeric_null(out)) format_fixed(width, decimals, 0.0, out);
    text = std::move(out);
    return 1;
}
