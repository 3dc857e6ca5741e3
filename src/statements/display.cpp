// Result display; see display.hpp.
#include "statements/display.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "limits.hpp"
#include "platform/code_page.hpp"
#include "platform/console.hpp"
#include "platform/interrupt.hpp"
#include "query/values.hpp"
#include "schema/dictionary.hpp"
#include "session/errors.hpp"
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

// How much of a slot the aligned table shows: all of it, but the first
// memo_display_width characters of a memo, which may run to thousands.
int32_t shown_width(const ResultColumn& c, int32_t width) {
    return c.memo ? std::min<int32_t>(width, memo_display_width) : width;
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

    int32_t w = count ? L : std::max(shown_width(c, c.text_width), L);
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

// How the display meets a terminal.  A person reads it there, so a line
// wider than the terminal is folded at its width (each piece a screen line
// the pause counts), the pause comes when the screen is full, and control
// characters in the data are shown as \xNN instead of moving the cursor or
// clearing the screen.  Files and pipes get none of this: they receive the
// raw bytes, one row a line, paused (when at all) every rows_per_screen rows.
struct TerminalView {
    bool on = false;
    ScreenSize size;
};

TerminalView terminal_view(std::FILE* out) {
    TerminalView view;
    view.on = output_is_screen(out) && output_is_terminal();
    if (view.on) view.size = screen_size();
    return view;
}

// The line with every byte below 32 and byte 127 as \xNN.  Bytes from 128
// up are letters of the code page and stay as they are.
std::string escape_controls(const std::string& line) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(line.size());
    for (char ch : line) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c < 32 || c == 127) {
            out += "\\x";
            out += digits[c >> 4];
            out += digits[c & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

// The screen lines that text takes on a terminal columns wide: pieces of
// that many characters; a last piece of blanks only (the column separator
// spilling over) is left out.
std::vector<std::string> fold_line(const std::string& text, int columns) {
    std::vector<std::string> pieces;
    const size_t width = static_cast<size_t>(std::max(columns, 1));
    for (size_t at = 0; at < text.size(); at += width) {
        std::string piece = text.substr(at, width);
        if (at > 0 && piece.find_first_not_of(' ') == std::string::npos) break;
        pieces.push_back(std::move(piece));
    }
    if (pieces.empty()) pieces.emplace_back();
    return pieces;
}

// The lines as they go out: one line for a file, the folded pieces of the
// escaped text for a terminal.
std::vector<std::string> screen_lines(const std::string& line, const TerminalView& view) {
    if (!view.on) return {line};
    return fold_line(escape_controls(line), view.size.columns);
}

void write_line(std::FILE* out, const std::string& line) {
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

// Writes the line; returns how many lines it took.
int emit_line(std::FILE* out, const std::string& line, const TerminalView& view = {}) {
    if (!view.on) {
        write_line(out, line);
        return 1;
    }
    const std::vector<std::string> lines = screen_lines(line, view);
    for (const std::string& l : lines) write_line(out, l);
    return static_cast<int>(lines.size());
}

void header_lines(const std::vector<ColumnHeading>& headings, std::string* head,
                  std::string* under) {
    for (const ColumnHeading& h : headings) {
        append_bounded(*head, h.head + " ");
        append_bounded(*under, h.under + " ");
    }
}

void print_header(std::FILE* out, const std::vector<ColumnHeading>& headings,
                  const TerminalView& view) {
    emit_line(out, "");
    std::string head, under;
    header_lines(headings, &head, &under);
    emit_line(out, head, view);
    emit_line(out, under, view);
}

// Rows (for a file) or screen lines of rows (for a terminal) shown between
// two pauses.  On a terminal, a page is the screen full: the heading and
// underline at the top, the rows, and the pause question at the bottom.
int32_t page_size(const std::vector<ColumnHeading>& headings, const TerminalView& view) {
    if (!view.on) return rows_per_screen;
    std::string head, under;
    header_lines(headings, &head, &under);
    const size_t used = screen_lines(head, view).size() + screen_lines(under, view).size() +
                        fold_line(pause_prompt, view.size.columns).size();
    return std::max<int32_t>(1, view.size.lines - static_cast<int32_t>(used));
}

// The text of the column's cell in row, padded to width, into text (whose
// storage is used again from row to row).
void cell_text(const ResultBuffer& buffer, int column, const char* row, int32_t width,
               std::string& text) {
    const ResultColumn& c = buffer.columns[column];
    const char* p = row + c.offset;
    if (c.type == type_date && !c.computed && !is_count_kind(c.kind) &&
        !(base_aggregate_kind(c.kind) == kind_sum || base_aggregate_kind(c.kind) == kind_avg)) {
        text = format_date(p);
    } else {
        text.assign(p, static_cast<size_t>(shown_width(c, c.slot_width)));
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
    header_lines(all_headings(buffer), heading, underline);
}

std::string plain_heading(const ResultBuffer& buffer, int column) {
    const ResultColumn& c = buffer.columns[column];
    const bool star = base_aggregate_kind(c.kind) == kind_count_star;
    const bool has_alias = !c.alias.empty() && !star;
    if (is_aggregate_kind(c.kind) && !has_alias)
        return aggregate_prefix(c.kind) + c.heading() + ")";
    return c.heading();
}

std::string format_cell(const ResultBuffer& buffer, int column, const char* row) {
    std::string text;
    cell_text(buffer, column, row, column_heading(buffer, column).width, text);
    return text;
}

int display_result(const ResultBuffer& buffer, std::FILE* out) {
    const std::vector<ColumnHeading> headings = all_headings(buffer);
    const bool can_pause = output_state().stopscreen && output_is_screen(out) &&
                           (hooks().display_read_key || screen_is_terminal());
    const TerminalView view = terminal_view(out);
    const int32_t page = page_size(headings, view);
    emit_line(out, "");
    print_header(out, headings, view);
    int32_t shown = 0;
    int32_t page_used = 0;  // rows, or a terminal's lines, since the heading
    std::string line;
    // On a UTF-8 terminal a table's text in another code page than 437 is
    // converted from its own; files and pipes get the table's bytes.
    const bool convert = output_is_screen(out) && screen_is_utf8();
    std::vector<CodePageSpan> spans;
    std::string cell;
    // What the loop ended the display with, when it ended it early.
    int ended = -1;
    auto stop = [&](int result) {
        ended = result;
        return false;
    };
    int read = for_each_visible_row(buffer, [&](const char* row) {
        if (interrupt_requested()) return stop(set_interrupted(0));
        line.clear();
        spans.clear();
        for (size_t c = 0; c < buffer.columns.size(); ++c) {
            const size_t start = line.size();
            cell_text(buffer, static_cast<int>(c), row, headings[c].width, cell);
            append_bounded(line, cell);
            if (convert && has_own_code_page(buffer.columns[c]) && line.size() > start)
                spans.push_back({start, line.size() - start, buffer.columns[c].code_page});
            if (line.size() < static_cast<size_t>(max_display_line)) line += ' ';
        }
        const int32_t need = view.on ? static_cast<int32_t>(screen_lines(line, view).size()) : 1;
        if (page_used > 0 && page_used + need > page && can_pause) {
            std::fputs(pause_prompt, screen());
            std::fflush(screen());
            int key = hooks().display_read_key ? hooks().display_read_key() : screen_read_key();
            if (interrupt_requested()) return stop(set_interrupted(0));
            if (key == 27) {
                std::fprintf(screen(), "\n%d rows displayed out of ", static_cast<int>(shown));
                return stop(1);
            }
            print_header(out, headings, view);
            page_used = 0;
        }
        ++shown;
        if (spans.empty()) {
            page_used += emit_line(out, line, view);
        } else {
            // Converted lines are not folded: their screen width is not
            // their byte count.
            emit_converted_line(line, spans);
            page_used += need;
        }
        // The reader has gone (a pipe into `head`): the rest goes nowhere.
        if (console_closed(output_is_screen(out) ? screen() : out)) return stop(1);
        return true;
    });
    if (ended >= 0) return ended;
    if (!read) return 0;
    emit_line(out, "");
    return 1;
}
