// Result display; see display.hpp.
#include "statements/display.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "limits.hpp"
#include "platform/code_page.hpp"
#include "platform/console.hpp"
#include "query/values.hpp"
#include "schema/dictionary.hpp"
#include "session/hooks.hpp"
#include "session/output.hpp"

namespace {

// The heading and underline of one column, and the width of its cells.
struct ColumnHeading {
    std::string head;
    std::string under;
    int32_t width = 0;  // characters of head (and of every cell), the separator not counted
};

const char* aggregate_prefix(int kind) {
    switch (base_aggregate_kind(kind)) {
        case kind_count:
        case kind_count_star:
            return "CNT(";
        case kind_max:
            return "MAX(";
        case kind_min:
            return "MIN(";
        case kind_avg:
            return "AVG(";
        default:
            return "SUM(";
    }
}

// The widest count the visible rows of column c hold.
int32_t widest_count(const ResultBuffer& buffer, int column) {
    const ResultColumn& c = buffer.columns[column];
    int32_t widest = 0;
    for (int32_t i = 0; i < buffer.row_count(); ++i) {
        if (buffer.hidden[i]) continue;
        const std::string_view slot(buffer.row(i) + c.offset, static_cast<size_t>(c.slot_width));
        widest = std::max(widest, static_cast<int32_t>(trim_pad(slot).size()));
    }
    return widest;
}

ColumnHeading column_heading(const ResultBuffer& buffer, int column) {
    const ResultColumn& c = buffer.columns[column];
    ColumnHeading out;
    const std::string& h = c.heading();
    const int32_t L = static_cast<int32_t>(h.size());
    const bool aggregate = is_aggregate_kind(c.kind);
    const bool count = is_count_kind(c.kind);
    const bool star = base_aggregate_kind(c.kind) == kind_count_star;
    const bool has_alias = !c.alias.empty() && !star;
    auto add = [&](const std::string& text, char mark) {
        out.head += text;
        out.under.append(text.size(), mark);
    };

    int32_t w = count ? L : std::max(c.text_width, L);
    if (c.numeric()) {
        add(std::string(w - L, ' '), '-');
        w = L;
    }
    bool open = false;
    // An aggregate over arithmetic gets its five extra positions before
    // the name of the aggregate, not inside the parenthesis.
    if (c.computed && aggregate && !has_alias) add("     ", '-');
    if (aggregate && !has_alias) {
        add(aggregate_prefix(c.kind), '-');
        open = true;
        if (count) w = L;
    }
    if ((c.computed && !(aggregate && !has_alias)) || (aggregate && has_alias)) add("     ", '-');
    add(h, '-');
    w -= L;
    for (; w > 0; --w) {
        if (open) {
            add(") ", '-');
            open = false;
        } else if (!c.computed) {
            add(" ", '-');
        }
    }
    if (c.type == type_date) {
        int32_t extra = static_cast<int32_t>(output_state().date_format.size()) - 8;
        if (extra > 0) add(std::string(extra, ' '), '-');
    }
    if (open) add(")", '-');

    // A count is shown whole: when the widest count is wider than its
    // heading, the heading moves right to stay above the digits.
    if (count) {
        int32_t digits = widest_count(buffer, column);
        int32_t have = static_cast<int32_t>(out.head.size());
        if (digits > have) {
            out.head.insert(0, digits - have, ' ');
            out.under.insert(0, digits - have, '-');
        }
    }
    out.width = static_cast<int32_t>(out.head.size());
    return out;
}

std::vector<ColumnHeading> all_headings(const ResultBuffer& buffer) {
    std::vector<ColumnHeading> out;
    for (size_t i = 0; i < buffer.columns.size(); ++i)
        out.push_back(column_heading(buffer, static_cast<int>(i)));
    return out;
}

// The display's line buffer: text beyond max_display_line characters is dropped.
void append_bounded(std::string& line, const std::string& text) {
    if (line.size() >= static_cast<size_t>(max_display_line)) return;
    line.append(text, 0,
                std::min(text.size(), static_cast<size_t>(max_display_line) - line.size()));
}

void emit_line(std::FILE* out, const std::string& line) {
    std::FILE* f = output_is_screen(out) ? screen() : out;
    std::fwrite(line.data(), 1, line.size(), f);
    std::fputc('\n', f);
}

// Part of a display line that holds a cell of a table in another code
// page than 437: first byte and length in the line, and its code page.
struct CodePageSpan {
    size_t start = 0;
    size_t length = 0;
    int code_page = code_page_437;
};

// Writes a line whose spans are in their own code pages to a UTF-8
// screen: each span converted from its code page, the rest (headings,
// blanks, numbers) from 437, as the screen stream would have.
void emit_converted_line(const std::string& line, const std::vector<CodePageSpan>& spans) {
    std::string utf8, part;
    size_t at = 0;
    for (const CodePageSpan& span : spans) {
        utf8 += cp437_to_utf8(std::string_view(line).substr(at, span.start - at));
        code_page_to_utf8(std::string_view(line).substr(span.start, span.length), span.code_page,
                          part);
        utf8 += part;
        // A UTF-8 table's field is as wide as its bytes; its letters take
        // fewer places on the screen, which blanks make up so that the
        // columns after it stay in line.
        if (span.code_page == code_page_utf8) {
            size_t places = 0;
            for (char ch : part) places += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
            if (places < span.length) utf8.append(span.length - places, ' ');
        }
        at = span.start + span.length;
    }
    utf8 += cp437_to_utf8(std::string_view(line).substr(at));
    utf8 += '\n';
    screen_write_utf8(utf8);
}

// The columns whose text is in a code page of its own: a plain or
// aggregated character column of a table that is not in 437.
bool has_own_code_page(const ResultColumn& c) {
    return c.code_page != code_page_437 && c.type == type_character && !c.computed &&
           !is_count_kind(c.kind);
}

void print_header(std::FILE* out, const std::vector<ColumnHeading>& headings) {
    emit_line(out, "");
    std::string head, under;
    for (const ColumnHeading& h : headings) {
        append_bounded(head, h.head + " ");
        append_bounded(under, h.under + " ");
    }
    emit_line(out, head);
    emit_line(out, under);
}

std::string cell_text(const ResultBuffer& buffer, int column, const char* row, int32_t width) {
    const ResultColumn& c = buffer.columns[column];
    const char* p = row + c.offset;
    std::string text;
    if (c.type == type_date && !c.computed && !is_count_kind(c.kind) &&
        !(base_aggregate_kind(c.kind) == kind_sum || base_aggregate_kind(c.kind) == kind_avg)) {
        text = format_date(p);
    } else {
        text.assign(p, c.slot_width);
        std::replace(text.begin(), text.end(), '\0', ' ');
        if (c.numeric() && slot_is_negative_zero(p, c.slot_width)) text.assign(text.size(), ' ');
        if (is_count_kind(c.kind)) {
            size_t b = text.find_first_not_of(' ');
            text = b == std::string::npos ? std::string() : text.substr(b);
            size_t e = text.find_last_not_of(' ');
            if (e != std::string::npos) text.resize(e + 1);
        }
    }
    int32_t len = static_cast<int32_t>(text.size());
    if (len < width) {
        if (c.numeric())
            text.insert(0, width - len, ' ');
        else
            text.append(width - len, ' ');
    }
    return text;
}

}  // namespace

bool output_is_screen(std::FILE* out) { return out == stdout || out == screen(); }

std::string format_date(const char* slot) {
    const bool blank = slot_is_blank(slot, 8);
    bool null_date = true;
    for (int i : {2, 3, 4, 5, 6, 7})
        if (slot[i] != '0') null_date = false;
    std::string text;
    const std::string& f = output_state().date_format;
    for (size_t i = 0; i < f.size();) {
        auto pair = [&](char letter) {
            return i + 1 < f.size() && std::toupper(static_cast<unsigned char>(f[i])) == letter &&
                   std::toupper(static_cast<unsigned char>(f[i + 1])) == letter;
        };
        if (pair('D')) {
            text.append(slot + 6, 2);
            i += 2;
        } else if (pair('M')) {
            text.append(slot + 4, 2);
            i += 2;
        } else if (pair('Y')) {
            if (i + 3 < f.size() && std::toupper(static_cast<unsigned char>(f[i + 2])) == 'Y' &&
                std::toupper(static_cast<unsigned char>(f[i + 3])) == 'Y') {
                text.append(slot, 4);
                i += 4;
            } else {
                text.append(slot + 2, 2);
                i += 2;
            }
        } else {
            text += f[i];
            ++i;
        }
    }
    if (blank || null_date) text.assign(text.size(), ' ');
    std::replace(text.begin(), text.end(), '\0', ' ');
    return text;
}

void build_header(const ResultBuffer& buffer, std::string* heading, std::string* underline) {
    heading->clear();
    underline->clear();
    for (const ColumnHeading& h : all_headings(buffer)) {
        append_bounded(*heading, h.head + " ");
        append_bounded(*underline, h.under + " ");
    }
}

std::string format_cell(const ResultBuffer& buffer, int column, const char* row) {
    return cell_text(buffer, column, row, column_heading(buffer, column).width);
}

int display_result(const ResultBuffer& buffer, std::FILE* out) {
    const std::vector<ColumnHeading> headings = all_headings(buffer);
    const bool can_pause = output_state().stopscreen && output_is_screen(out) &&
                           (hooks().display_read_key || screen_is_terminal());
    emit_line(out, "");
    print_header(out, headings);
    int32_t shown = 0;
    std::string line;
    // On a UTF-8 terminal a table's text in another code page than 437 is
    // converted from its own; files and pipes get the table's bytes.
    const bool convert = output_is_screen(out) && screen_is_utf8();
    std::vector<CodePageSpan> spans;
    for (int32_t i = 0; i < buffer.row_count(); ++i) {
        if (buffer.hidden[i]) continue;
        if (shown > 0 && shown % rows_per_screen == 0 && can_pause) {
            std::fputs(pause_prompt, screen());
            std::fflush(screen());
            int key = hooks().display_read_key ? hooks().display_read_key() : screen_read_key();
            if (key == 27) {
                std::fprintf(screen(), "\n%d rows displayed out of ", static_cast<int>(shown));
                return 1;
            }
            print_header(out, headings);
        }
        ++shown;
        line.clear();
        spans.clear();
        const char* row = buffer.row(i);
        for (size_t c = 0; c < buffer.columns.size(); ++c) {
            const size_t start = line.size();
            append_bounded(line, cell_text(buffer, static_cast<int>(c), row, headings[c].width));
            if (convert && has_own_code_page(buffer.columns[c]) && line.size() > start)
                spans.push_back({start, line.size() - start, buffer.columns[c].code_page});
            append_bounded(line, " ");
        }
        if (spans.empty())
            emit_line(out, line);
        else
            emit_converted_line(line, spans);
    }
    emit_line(out, "");
    return 1;
}
