// The result buffer, its row layout and the fill; see result_buffer.hpp.
#include "query/result_buffer.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "limits.hpp"
#include "platform/memory.hpp"
#include "query/iterate.hpp"
#include "query/query_block.hpp"
#include "query/query_state.hpp"
#include "query/values.hpp"
#include "schema/dictionary.hpp"
#include "session/error_codes.hpp"
#include "session/errors.hpp"

void reset_select_state() { query_state().union_mode = false; }

int base_aggregate_kind(int kind) {
    return kind <= kind_distinct_offset ? kind - kind_distinct_offset : kind;
}

bool is_aggregate_kind(int kind) {
    switch (base_aggregate_kind(kind)) {
        case kind_sum:
        case kind_avg:
        case kind_min:
        case kind_max:
        case kind_count:
        case kind_count_star:
            return true;
        default:
            return false;
    }
}

bool is_count_kind(int kind) {
    int k = base_aggregate_kind(kind);
    return k == kind_count || k == kind_count_star;
}

bool ResultColumn::numeric() const {
    return is_numeric_type(type) || computed || is_count_kind(kind);
}

int32_t slot_width_for(int kind, bool computed, int32_t width) {
    if (is_count_kind(kind)) return std::max(width + aggregate_tail, min_count_slot);
    if (computed || is_aggregate_kind(kind) || kind == kind_update_value)
        return width + aggregate_tail;
    return width;
}

int32_t ResultBuffer::visible_count() const {
    int32_t n = row_count();
    int64_t shown = spill ? spill->rows() : 0;
    for (int32_t i = 0; i < n; ++i)
        if (!hidden[i]) ++shown;
    return static_cast<int32_t>(std::min<int64_t>(shown, INT32_MAX));
}

int64_t ResultBuffer::total_rows() const { return row_count() + (spill ? spill->rows() : 0); }

void reset_result_buffer(ResultBuffer& buffer, int64_t capacity) {
    buffer = ResultBuffer();
    buffer.capacity = capacity;
}

int64_t select_buffer_capacity() {
    return static_cast<int64_t>(static_cast<double>(memory_free_for_large_blocks()) * 0.8);
}

bool slot_is_blank(const char* p, int32_t n) {
    return is_blank_text(std::string_view(p, static_cast<size_t>(n)));
}

bool slot_is_negative_zero(const char* p, int32_t n) {
    return is_numeric_null(std::string_view(p, static_cast<size_t>(n)));
}

namespace {

// True when the text is a sign, then at most 15 digits with at most one
// point among them: the form value_number reads exactly as strtod would.
bool plain_decimal(const char* t, int32_t len) {
    int32_t i = 0, digits = 0;
    bool point = false;
    if (i < len && (t[i] == '-' || t[i] == '+')) ++i;
    for (; i < len; ++i) {
        if (t[i] >= '0' && t[i] <= '9')
            ++digits;
        else if (t[i] == '.' && !point)
            point = true;
        else
            return false;
    }
    return digits > 0 && digits <= 15;
}

// True when text is a number exactly as the field format of its width
// would write it: right-aligned, an optional minus, an integer part
// without leading zeros, exactly `decimals` places and at most 15 digits
// in all, so that reading it and writing it again gives the same text.
bool in_field_format(std::string_view text, int decimals) {
    if (decimals < 0 || decimals > 8) return false;  // 9: the exponent form
    const size_t n = text.size();
    size_t i = 0;
    while (i < n && text[i] == ' ') ++i;
    if (i < n && text[i] == '-') ++i;
    const size_t first = i;
    while (i < n && text[i] >= '0' && text[i] <= '9') ++i;
    const size_t whole = i - first;
    if (whole == 0 || (whole > 1 && text[first] == '0')) return false;
    size_t places = 0;
    if (decimals > 0) {
        if (i >= n || text[i] != '.') return false;
        for (++i; i < n && text[i] >= '0' && text[i] <= '9'; ++i) ++places;
        if (places != static_cast<size_t>(decimals)) return false;
    }
    return i == n && whole + places <= 15;
}

}  // namespace

bool slot_number(const char* p, int32_t n, double* value) {
    *value = 0;
    if (slot_is_blank(p, n) || slot_is_negative_zero(p, n)) return false;
    char text[64];
    int32_t i = 0, len = 0;
    while (i < n && (p[i] == ' ' || p[i] == 0)) ++i;
    for (; i < n && p[i] != 0 && p[i] != ' ' && len < static_cast<int32_t>(sizeof text) - 1; ++i)
        text[len++] = p[i];
    text[len] = 0;
    if (plain_decimal(text, len)) {
        *value = value_number(std::string_view(text, static_cast<size_t>(len)));
        return true;
    }
    char* end = nullptr;
    double v = std::strtod(text, &end);
    if (end == text || !std::isfinite(v)) return false;
    *value = v;
    return true;
}

bool slot_is_null(int type, const char* p, int32_t n) {
    return is_null_value(type, std::string_view(p, static_cast<size_t>(n)));
}

int append_result_row(ResultBuffer& buffer, const char* row, int32_t length) {
    if (buffer.row_width == 0) buffer.row_width = length;
    if (length != buffer.row_width || length <= 0) return set_error(err::result_too_large);
    // A spilling buffer moves its rows to disk when the next would pass its
    // limit; any other stops at its capacity.
    int64_t ceiling = buffer.capacity;
    if (buffer.spill_limit > 0) {
        const int64_t cost = spill_row_cost(length);
        const int64_t fit = std::max<int64_t>(1, buffer.spill_limit / cost);
        if (buffer.row_count() >= fit && !spill_memory_rows(buffer)) return 0;
        ceiling = fit * length;
    } else if (static_cast<int64_t>(buffer.rows.size()) + length > buffer.capacity) {
        return set_error(err::result_too_large);
    }
    // Grow by doubling, but never reserve beyond the ceiling.
    // The host may refuse the memory even below the capacity: error 1.
    try {
        size_t need = buffer.rows.size() + length;
        if (need > buffer.rows.capacity()) {
            size_t grown = std::max(need, buffer.rows.capacity() * 2);
            buffer.rows.reserve(std::min<size_t>(grown, static_cast<size_t>(ceiling)));
        }
        buffer.hidden.push_back(0);
    } catch (const std::bad_alloc&) {
        return set_error(err::no_memory);
    }
    buffer.rows.insert(buffer.rows.end(), row, row + length);
    return 1;
}

// ---- layout and fill ------------------------------------------------------

std::vector<ResultColumn> result_layout(const QueryBlock& block) {
    std::vector<ResultColumn> out;
    int32_t offset = 0;
    for (const auto& item : block.select_list) {
        ResultColumn c;
        if (item->column != nullptr) {
            c.text_width = item->column->width;
            c.type = item->column->type;
            c.decimals = item->column->decimals;
            c.code_page = item->column->code_page;
            c.memo = item->column->memo && !item->computed;
        }
        c.kind = item->kind;
        c.computed = item->computed != 0;
        c.slot_width = slot_width_for(c.kind, c.computed, c.text_width);
        c.offset = offset;
        c.column_name = item->column_name;
        c.qualifier = item->qualifier;
        c.alias = item->alias;
        if (base_aggregate_kind(c.kind) == kind_count_star && c.alias.empty()) c.alias = "*";
        offset += c.slot_width;
        out.push_back(std::move(c));
    }
    return out;
}

int build_result_row(QueryBlock& block, const std::vector<ResultColumn>& layout, std::string& row) {
    row.clear();
    std::string text;
    for (size_t i = 0; i < block.select_list.size() && i < layout.size(); ++i) {
        SelectItem& item = *block.select_list[i];
        const ResultColumn& c = layout[i];
        // The text part: the column's width, or the whole slot for a
        // computed item (an aggregate over arithmetic included).
        const int32_t length = c.computed ? c.slot_width : c.text_width;
        if (c.computed) {
            int r = evaluate_computed_item(item, &text);
            if (r == 0) return 0;
            if (r == truth_unknown) text.assign(length, ' ');
        } else if (item.value != nullptr) {
            text.assign(item.value, static_cast<size_t>(c.text_width));
        } else {
            text.assign(length, ' ');
        }
        // Stars (a division by zero, an overflow) and a NULL pass unchanged;
        // every computed value that has no number shows the one marker.
        if (is_overflow_text(text)) {
            if (c.computed) text = overflow_marker;
        } else if ((is_numeric_type(c.type) || c.computed) && !is_numeric_null(text)) {
            // A computed value is rounded to the column's decimals as a
            // whole: cut first, it would lose digits or its rounding.
            if (!c.computed && static_cast<int32_t>(text.size()) > length) text.resize(length);
            // A stored number mostly has its field's form already.
            const bool as_is = !c.computed && static_cast<int32_t>(text.size()) == length &&
                               in_field_format(text, c.decimals);
            if (!as_is && format_number_field(length, c.decimals, text) == 0) return 0;
            // A value too wide for its slot is shown as stars rather than
            // cut into a different number.
            if (static_cast<int32_t>(text.size()) > length) {
                if (c.computed)
                    text = overflow_marker;
                else
                    text.assign(length, '*');
            }
        }
        if (static_cast<int32_t>(text.size()) > length) text.resize(length);
        size_t start = row.size();
        row += text;
        row.resize(start + c.slot_width, '\0');
    }
    return 1;
}

int32_t fill_result_buffer(ResultBuffer& buffer, QueryBlock& block, int32_t* width) {
    reset_progress();
    std::vector<ResultColumn> layout = result_layout(block);
    if (!query_state().union_mode || buffer.columns.empty()) buffer.columns = layout;
    block.row_count = 0;
    std::string row;
    bool failed = false;
    while (next_qualifying_row(block) == 1) {
        if (!build_result_row(block, layout, row) ||
            !append_result_row(buffer, row.data(), static_cast<int32_t>(row.size()))) {
            failed = true;
            break;
        }
        ++block.row_count;
    }
    // A fill stopped early leaves the tables positioned; the next use of
    // the block starts from the first combination all the same.
    if (failed) restart_block(block);
    if (width != nullptr) *width = buffer.row_width;
    if (failed || error_state().pending_error) return 0;
    return buffer.row_count();
}
