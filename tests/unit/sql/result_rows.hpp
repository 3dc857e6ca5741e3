// Hand-made result buffers for the tests of the passes over collected rows
// (sort, aggregates, HAVING, the display, the clauses after the rows): a
// column of a given type and kind, a buffer laid out from such columns and
// filled with rows given slot by slot, and the bytes of one slot.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "statements/result_buffer.hpp"

// A layout column over a stored column (not computed); a COUNT(*) item
// gets the "*" alias the layout gives it.
inline ResultColumn col(const char* name, int type, int width, int decimals = 0, int kind = 0) {
    ResultColumn c;
    c.column_name = name;
    c.type = type;
    c.text_width = width;
    c.slot_width = slot_width_for(kind, false, width);
    c.decimals = decimals;
    c.kind = kind;
    if (kind == kind_count_star) c.alias = "*";
    return c;
}

// A buffer with the columns laid side by side and one row per entry of
// rows, as the fill writes rows: each slot's text blank-padded to the
// column width (the whole slot for a computed item), then zero bytes to
// the end of the slot.
inline ResultBuffer make(std::vector<ResultColumn> cols,
                         const std::vector<std::vector<std::string>>& rows) {
    ResultBuffer b;
    reset_result_buffer(b, 1 << 24);
    int32_t off = 0;
    for (auto& c : cols) {
        c.offset = off;
        off += c.slot_width;
    }
    b.columns = cols;
    for (const auto& r : rows) {
        std::string row;
        for (size_t i = 0; i < cols.size(); ++i) {
            std::string s = r[i];
            s.resize(cols[i].computed ? cols[i].slot_width : cols[i].text_width, ' ');
            s.resize(cols[i].slot_width, '\0');
            row += s;
        }
        EXPECT_EQ(append_result_row(b, row.data(), static_cast<int32_t>(row.size())), 1);
    }
    return b;
}

// The bytes of one slot of one row.
inline std::string slot(const ResultBuffer& b, int32_t row, int column) {
    const ResultColumn& c = b.columns[column];
    return std::string(b.row(row) + c.offset, c.slot_width);
}
