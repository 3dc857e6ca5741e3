// The result buffer: capacity, slot lengths and reading slot values.
#include "query/result_buffer.hpp"

#include <gtest/gtest.h>

#include <string>

#include "schema/dictionary.hpp"
#include "session/errors.hpp"

// Checks the result buffer's byte limit, the slot width given to each kind of select item, and how
// slot text is read as a number or as NULL. Only the first test fills a buffer; the others call
// the slot functions directly on literal text. The pending error is global, so that test clears it
// before and after.
TEST(ResultBuffer, RowsStopAtTheCapacityWithError59) {
    error_state().pending_error = 0;
    ResultBuffer b;
    reset_result_buffer(b, 25);
    const std::string row = "12345678";
    EXPECT_EQ(append_result_row(b, row.data(), 8), 1);
    EXPECT_EQ(append_result_row(b, row.data(), 8), 1);
    EXPECT_EQ(append_result_row(b, row.data(), 8), 1);
    EXPECT_EQ(error_state().pending_error, 0);
    // The fourth row would pass byte 25.
    EXPECT_EQ(append_result_row(b, row.data(), 8), 0);
    EXPECT_EQ(error_state().pending_error, 59);
    EXPECT_EQ(b.row_count(), 3);
    // The limit holds for reserved memory as well as for used bytes: three rows need 24, but plain
    // doubling from 16 would reserve 32.
    EXPECT_LE(static_cast<int64_t>(b.rows.capacity()), 25);
    EXPECT_EQ(b.hidden.size(), 3u);
    error_state().pending_error = 0;
}

// Plain columns keep their width, while aggregates, computed items and update values get 5 more,
// as in 8 + 5 = 13. Counts of width 1 and 3 would get only 6 and 8, so they take min_count_slot.
TEST(ResultBuffer, SlotLengthsByItemKind) {
    struct Case {
        int kind;
        bool computed;
        int32_t width;
        int32_t slot;
    } cases[] = {
        {kind_plain, false, 12, 12},
        {kind_select_distinct, false, 12, 12},
        {kind_later_distinct, false, 12, 12},
        {kind_plain, true, 8, 13},
        {kind_sum, false, 8, 13},
        {kind_max + kind_distinct_offset, false, 8, 13},
        {kind_sum, true, 8, 13},  // an aggregate over arithmetic: one tail only
        {kind_update_value, false, 4, 9},
        {kind_count, false, 12, 17},
        {kind_count, false, 1, min_count_slot},
        {kind_count_star, false, 3, min_count_slot},
    };
    for (const Case& c : cases)
        EXPECT_EQ(slot_width_for(c.kind, c.computed, c.width), c.slot) << c.kind << " " << c.width;
}

TEST(ResultBuffer, SlotValuesAndNulls) {
    struct Case {
        const char* text;
        bool number;
        double value;
    } cases[] = {
        {"   12.50", true, 12.5}, {"   -0.50", true, -0.5}, {"   -0.00", false, 0},
        {"      -0", false, 0},   {"        ", false, 0},   {"*****   ", false, 0},
        {"  1e3   ", true, 1000},
    };
    for (const Case& c : cases) {
        double v = -1;
        EXPECT_EQ(slot_number(c.text, 8, &v), c.number) << c.text;
        // For text that is no number only the return value counts; the 0 in the table is a filler.
        if (c.number) {
            EXPECT_DOUBLE_EQ(v, c.value) << c.text;
        }
    }
    // The explicit length keeps the two zero bytes, at which a plain C string would end.
    const std::string with_zeros("  5\0\0", 5);
    double v = 0;
    EXPECT_TRUE(slot_number(with_zeros.data(), 5, &v));
    EXPECT_DOUBLE_EQ(v, 5);

    EXPECT_TRUE(slot_is_null(type_date, "19000000", 8));
    EXPECT_FALSE(slot_is_null(type_date, "19930102", 8));
    // The sign alone does not make a NULL: negative zero is one, -0.5 is a value.
    EXPECT_TRUE(slot_is_null(type_numeric, "  -0.0", 6));
    EXPECT_FALSE(slot_is_null(type_numeric, " -0.5", 5));
    // A character value that merely starts like a numeric NULL is a value.
    EXPECT_FALSE(slot_is_null(type_character, "-0  ", 4));
    EXPECT_TRUE(slot_is_null(type_character, "    ", 4));
}
