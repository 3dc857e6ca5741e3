// Query results as CSV, JSON and Markdown; see result_formats.hpp.
#include "statements/result_formats.hpp"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/code_page.hpp"
#include "platform/console.hpp"
#include "query/values.hpp"
#include "schema/dictionary.hpp"
#include "statements/display.hpp"
#include "statements/insert.hpp"

namespace {

// Writes a buffered query result to a stream as CSV, JSON or Markdown. write_formatted_result
// picks the stream and one writer, which puts out the headings where its form has them and then
// walks the visible rows. Each slot of a row passes through cell_value, which settles type, null
// and trimmed text, so a value it calls null is null in all three forms. csv_text, json_value or
// markdown_text then renders it, and the escaping functions guard the syntax of the form.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// One value of a result row, as the machine-readable forms see it.
struct CellValue {
    int type = type_character;  // the value's type: character, date, logical or numeric
    bool null = false;
    std::string text;               // without padding; a stored YYYYMMDD for a date
    int code_page = code_page_437;  // of the text of a table's character column
};

// The type of the values of a result column: a number for a computed item
// and for every aggregate but MIN and MAX of a character, date or logical
// column; the column's own type otherwise.
int value_type(const ResultColumn& c) {
    if (c.computed && !is_aggregate_kind(c.kind)) return type_numeric;
    int type = result_value_type(c);
    // The numeric field types collapse into type_numeric, so the switches on a cell's type need
    // only one numeric case.
    return is_numeric_type(type) ? type_numeric : type;
}

CellValue cell_value(const ResultColumn& c, const char* row) {
    CellValue v;
    v.type = value_type(c);
    const char* p = row + c.offset;
    // The slot's text may fill its whole width without a terminator, so the search for the end
    // stops at slot_width.
    std::string raw(p, ::strnlen(p, static_cast<size_t>(c.slot_width)));
    switch (v.type) {
        case type_numeric:
            // A COUNT of 0 is the number 0; stars (a division by zero, an
            // overflow) hold no number.
            raw = result_value_text(c, std::move(raw));
            // Tested only after result_value_text has run: a COUNT of 0 arrives blank and would
            // otherwise be taken for a null.
            v.null = is_blank_text(raw) || is_numeric_null(raw) || is_overflow_text(raw);
            if (!v.null) v.text = std::string(trim_pad(raw));
            break;
        case type_date:
            // iso_date serves only as the test for a real value here. The stored digits are kept,
            // as each form lays the date out itself.
            v.text = iso_date(raw).empty() ? std::string() : raw.substr(0, 8);
            v.null = v.text.empty();
            break;
        case type_logical:
            v.text = std::string(trim_pad(raw));
            v.null = v.text.empty() || v.text == "?";
            break;
        default:
            // Only trailing padding goes; leading blanks belong to a character value.
            v.text = std::string(trim_trailing_pad(raw));
            v.null = is_blank_text(v.text);
            // A computed item keeps the default code page 437, since its text does not come
            // straight from a table column.
            if (!c.computed) v.code_page = c.code_page;
            break;
    }
    // A null can still carry text, such as the "?" of a logical.
    if (v.null) v.text.clear();
    return v;
}

// ---- CSV --------------------------------------------------------------------

std::string csv_text(const CellValue& v) {
    if (v.null) return std::string();
    if (v.type == type_date) return iso_date(v.text);
    return v.text;
}

void write_csv(const ResultBuffer& buffer, std::FILE* f) {
    const size_t n = buffer.columns.size();
    std::string line;
    for (size_t c = 0; c < n; ++c) {
        if (c > 0) line += ',';
        line += csv_field(plain_heading(buffer, static_cast<int>(c)));
    }
    line += csv_record_end;
    std::fwrite(line.data(), 1, line.size(), f);
    for_each_visible_row(buffer, [&](const char* row) {
        line.clear();
        for (size_t c = 0; c < n; ++c) {
            if (c > 0) line += ',';
            std::string text = csv_text(cell_value(buffer.columns[c], row));
            // With a single column an empty value would leave an empty line, which many readers
            // skip, so it is written as "". With two or more columns the commas already show the
            // record.
            line += csv_field(text, n == 1 && text.empty());
        }
        line += csv_record_end;
        std::fwrite(line.data(), 1, line.size(), f);
        return true;
    });
}

// ---- JSON ---------------------------------------------------------------------

std::string json_value(const CellValue& v, bool to_utf8) {
    if (v.null) return "null";
    switch (v.type) {
        case type_numeric: {
            // A text that json_number cannot turn into a JSON number becomes null, so the output
            // still parses.
            std::string number = json_number(v.text);
            return number.empty() ? "null" : number;
        }
        case type_date:
            return json_string(iso_date(v.text), to_utf8);
        case type_logical: {
            // There is a first character to read, because cell_value makes an empty logical null.
            const char c = v.text[0];
            if (c == 'T' || c == 't' || c == 'Y' || c == 'y') return "true";
            if (c == 'F' || c == 'f' || c == 'N' || c == 'n') return "false";
            return "null";
        }
        default:
            if (to_utf8 && v.code_page != code_page_437) {
                // Text of a table in another code page is UTF-8 from its own.
                std::string utf8;
                code_page_to_utf8(v.text, v.code_page, utf8);
                // The text is UTF-8 by now; passing true would convert each of its high bytes a
                // second time, as code page 437.
                return json_string(utf8, false);
            }
            return json_string(v.text, to_utf8);
    }
}

// The keys of the objects: the headings, a repeated one (the same column
// of two tables) followed by ":2", ":3" ..., since a JSON reader keeps
// only one member of each name.
std::vector<std::string> json_keys(const ResultBuffer& buffer, bool to_utf8) {
    std::vector<std::string> plain, keys;
    for (size_t c = 0; c < buffer.columns.size(); ++c) {
        std::string h = plain_heading(buffer, static_cast<int>(c));
        std::string key = h;
        // The search covers the keys already given, not just the headings: three columns A give A,
        // A:2 and A:3, and a real heading A:2 standing earlier pushes the second A to A:3.
        for (int k = 2; std::find(plain.begin(), plain.end(), key) != plain.end(); ++k)
            key = h + ":" + std::to_string(k);
        plain.push_back(key);
        keys.push_back(json_string(key, to_utf8));
    }
    return keys;
}

void write_json(const ResultBuffer& buffer, std::FILE* f) {
    // The screen of a UTF-8 terminal converts what it is given.
    const bool to_utf8 = !(f == screen() && screen() != stdout);
    const std::vector<std::string> keys = json_keys(buffer, to_utf8);
    std::fputc('[', f);
    bool first = true;
    std::string line;
    for_each_visible_row(buffer, [&](const char* row) {
        // The comma goes before each object but the first, because the walk does not tell which
        // row is the last.
        line.assign(first ? "\n{" : ",\n{");
        first = false;
        for (size_t c = 0; c < buffer.columns.size(); ++c) {
            if (c > 0) line += ',';
            line += keys[c];
            line += ':';
            line += json_value(cell_value(buffer.columns[c], row), to_utf8);
        }
        line += '}';
        std::fwrite(line.data(), 1, line.size(), f);
        return true;
    });
    // Without rows the result is "[]" on one line; otherwise the bracket closes on a line of its
    // own.
    std::fputs(first ? "]\n" : "\n]\n", f);
}

// ---- Markdown --------------------------------------------------------------------

// A cell of a pipe table: '|' and '\' escaped, a line break shown as a
// blank (it would end the row).
std::string markdown_cell(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '|' || c == '\\') out += '\\';
        out += (c == '\n' || c == '\r') ? ' ' : c;
    }
    return out;
}

std::string markdown_text(const CellValue& v) {
    if (v.null) return std::string();
    if (v.type != type_date) return v.text;
    std::string shown = format_date(v.text.c_str());
    return std::string(trim_pad(shown));
}

void write_markdown(const ResultBuffer& buffer, std::FILE* f) {
    const size_t n = buffer.columns.size();
    std::string head = "|", rule = "|";
    for (size_t c = 0; c < n; ++c) {
        head += " " + markdown_cell(plain_heading(buffer, static_cast<int>(c))) + " |";
        // "---:" aligns a numeric column to the right in a pipe table.
        rule += value_type(buffer.columns[c]) == type_numeric ? " ---: |" : " --- |";
    }
    head += '\n';
    rule += '\n';
    std::fwrite(head.data(), 1, head.size(), f);
    std::fwrite(rule.data(), 1, rule.size(), f);
    std::string line;
    for_each_visible_row(buffer, [&](const char* row) {
        line = "|";
        for (size_t c = 0; c < n; ++c)
            line += " " + markdown_cell(markdown_text(cell_value(buffer.columns[c], row))) + " |";
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), f);
        return true;
    });
}

}  // namespace

// Quotes the field when asked to, or when it holds a comma, a quote or a line break. Inner quotes
// are doubled: a"b becomes "a""b".
std::string csv_field(std::string_view text, bool quote) {
    if (!quote && text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

std::string iso_date(std::string_view stored) {
    if (stored.size() < 8 || is_blank_text(stored)) return std::string();
    bool no_month_day = true;
    // The check starts at the third character, so the century does not count: 19000000 is no date,
    // while 20000101 gives 2000-01-01.
    for (size_t i = 2; i < 8; ++i)
        if (stored[i] != '0') no_month_day = false;
    if (no_month_day) return std::string();
    std::string out(stored.substr(0, 4));
    out += '-';
    out.append(stored.substr(4, 2));
    out += '-';
    out.append(stored.substr(6, 2));
    return out;
}

// Rebuilds the text by JSON's number grammar, which allows no plus sign, no leading zeros and no
// bare point: +007.50 becomes 7.50, -.5 becomes -0.5 and 5. becomes 5. Returns the empty string
// when the text is not a number.
std::string json_number(std::string_view text) {
    std::string_view t = trim_pad(text);
    size_t i = 0;
    std::string out;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) {
        if (t[i] == '-') out += '-';
        ++i;
    }
    size_t start = i;
    while (i < t.size() && is_digit(t[i])) ++i;
    std::string_view whole = t.substr(start, i - start);
    while (whole.size() > 1 && whole[0] == '0') whole.remove_prefix(1);
    std::string_view fraction;
    if (i < t.size() && t[i] == '.') {
        size_t f = ++i;
        while (i < t.size() && is_digit(t[i])) ++i;
        fraction = t.substr(f, i - f);
    }
    // A lone sign or point has no digits on either side.
    if (whole.empty() && fraction.empty()) return std::string();
    out.append(whole.empty() ? std::string_view("0") : whole);
    if (!fraction.empty()) {
        out += '.';
        out.append(fraction);
    }
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        // e keeps the place of the letter, so that letter, sign and digits are copied together;
        // JSON accepts E+05 as it stands. An exponent without digits fails the whole number.
        size_t e = i++;
        if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
        size_t digits = i;
        while (i < t.size() && is_digit(t[i])) ++i;
        if (i == digits) return std::string();
        out.append(t.substr(e, i - e));
    }
    // Anything left over, as in 12x, refuses the text rather than cutting it short.
    return i == t.size() ? out : std::string();
}

std::string json_string(std::string_view text, bool to_utf8) {
    std::string out = "\"";
    char seq[4];
    for (char ch : text) {
        // Unsigned, because a high byte in a signed char would be negative and fall into the
        // control character branch.
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else if (c >= 0x80 && to_utf8) {
            // cp437_to_utf8 fills seq and returns the length to append. With to_utf8 false, high
            // bytes pass through unchanged below.
            out.append(seq, cp437_to_utf8(c, seq));
        } else {
            out += ch;
        }
    }
    out += '"';
    return out;
}

int write_formatted_result(const ResultBuffer& buffer, std::FILE* out, ResultFormat format) {
    // Screen output goes through screen(), the same stream write_json compares with to decide who
    // converts the text.
    std::FILE* f = output_is_screen(out) ? screen() : out;
    switch (format) {
        case ResultFormat::csv:
            write_csv(buffer, f);
            break;
        case ResultFormat::json:
            write_json(buffer, f);
            break;
        case ResultFormat::markdown:
            write_markdown(buffer, f);
            break;
        // The table form writes nothing here; only the flush follows.
        case ResultFormat::table:
            break;
    }
    std::fflush(f);
    return 1;
}
