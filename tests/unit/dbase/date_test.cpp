// Dates: typed text to YYYYMMDD and back, validation, and day numbers.
#include "dbase/date.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "dbase/db.hpp"

namespace {

// Checks date conversion, validation and day numbers through the engine's shared status. A
// negative status stays pending and is returned by the next call in place of its own result, so
// the fixture clears it around each test and the tests clear it between expected failures. Typed
// text goes through date_convert to eight stored digits, which date_validate, date_to_julian and
// date_day_count then read. The last sweeps cover years 0 to 9999 and the behaviour under a
// pending failure.
class DateTest : public ::testing::Test {
  protected:
    void SetUp() override { db_clear_error(); }
    void TearDown() override { db_clear_error(); }
};

// Conversion rearranges characters and does not consult the calendar: AB/CD/EF becomes 19EFABCD. A
// two-digit year gets 19 in front, so 01/02/05 is 1905, and the three-digit 993 becomes 1993.
TEST_F(DateTest, TypedTextToStored) {
    struct Case {
        const char* in;
        int status;
        const char* out;
    } cases[] = {
        {"1/2/93", 0, "19930102"},
        {"01/02/1993", 0, "19930102"},
        {"1\\2\\93", 0, "19930102"},
        {"1 / 2 /93", 0, "19930102"},
        {"1/2/993", 0, "19930102"},
        {"12/31/99", 0, "19991231"},
        {"01/02/2005", 0, "20050102"},
        {"01/02/05", 0, "19050102"},
        {"AB/CD/EF", 0, "19EFABCD"},
        {"123/1/93", -15, nullptr},
        {"1/2/3", -15, nullptr},
        {"01/02/19930", -15, nullptr},
        {"", -15, nullptr},
        {"1", -15, nullptr},
        {"1/", -15, nullptr},
        {"1/2", -15, nullptr},
        {"1/2/", -15, nullptr},
        {"January", -15, nullptr},
        {"01-02-1993", -15, nullptr},
        {"          1/2/93", -15, nullptr},
    };
    for (const Case& c : cases) {
        db_clear_error();
        char out[16];
        // The fill lets the check below see whether a refused text wrote to the output.
        std::memset(out, 'x', sizeof out);
        EXPECT_EQ(date_convert(out, c.in, date_to_stored), c.status) << c.in;
        EXPECT_EQ(engine_state().db_error, c.status) << c.in;
        if (c.out)
            EXPECT_STREQ(out, c.out) << c.in;
        else
            EXPECT_EQ(out[0], 'x') << "failed conversion wrote output for " << c.in;
    }
}

TEST_F(DateTest, StoredToDisplayAndBadMode) {
    char out[16];
    EXPECT_EQ(date_convert(out, "19930102", date_to_short), 0);
    EXPECT_STREQ(out, "01/02/93");
    EXPECT_EQ(date_convert(out, "19930102", date_to_long), 0);
    EXPECT_STREQ(out, "01/02/1993");
    EXPECT_EQ(date_convert(out, "        ", date_to_short), 0);
    EXPECT_STREQ(out, "  /  /  ");
    EXPECT_EQ(date_convert(out, "199301021", date_to_short), -15);
    // Without this the next call would return the pending -15 instead of reporting the bad mode.
    db_clear_error();
    EXPECT_EQ(date_convert(out, "19930102", 3), -12);
    EXPECT_EQ(engine_state().db_error, -12);
}

// The source must be taken in before the output is written, since each result overwrites its own
// input. The long form needs ten characters and a terminator, hence 11 bytes; the short form fits
// the eight digits it replaces.
TEST_F(DateTest, InputAndOutputMayShareABuffer) {
    char buf[11] = "1/2/93";
    EXPECT_EQ(date_convert(buf, buf, date_to_stored), 0);
    EXPECT_STREQ(buf, "19930102");
    EXPECT_EQ(date_convert(buf, buf, date_to_long), 0);
    EXPECT_STREQ(buf, "01/02/1993");
    char buf8[9] = "19930102";
    EXPECT_EQ(date_convert(buf8, buf8, date_to_short), 0);
    EXPECT_STREQ(buf8, "01/02/93");
}

// Eight digits and a real calendar day are required. Blanks and signs are refused even where a
// number parser would take them, year 0000 is accepted, and 1900 has no 29 February while 2000 has
// one.
TEST_F(DateTest, Validate) {
    struct Case {
        const char* text;
        int status;
    } cases[] = {
        {"19920229", 0},   {"19000229", -15}, {"20000229", 0},    {"19921301", -15},
        {"19920100", -15}, {"1992 101", -15}, {"00000101", 0},    {"19920431", -15},
        {"19921231", 0},   {"1992123", -15},  {"199212311", -15}, {"-0010101", -15},
        {"+9920101", -15}, {"99991231", 0},   {"19920132", -15},  {"", -15},
    };
    for (const Case& c : cases) {
        db_clear_error();
        EXPECT_EQ(date_validate(c.text), c.status) << c.text;
    }
}

TEST_F(DateTest, FebruaryFollowsTheYearOfEachDate) {
    EXPECT_EQ(date_validate("19920229"), 0);
    // The month table is shared engine state that validation adjusts for the year it was given.
    // The refused date of 0999 below leaves February at 28, and clearing the status does not touch
    // it.
    EXPECT_EQ(engine_state().date_month_lengths[1], 29);
    EXPECT_EQ(date_validate("09990229"), -15);
    db_clear_error();
    EXPECT_EQ(engine_state().date_month_lengths[1], 28);
    EXPECT_EQ(date_validate("04000229"), 0);  // 400 is a leap year
    EXPECT_EQ(date_validate("01000229"), -15);
    db_clear_error();
    EXPECT_TRUE(is_leap_year(2000));
    EXPECT_FALSE(is_leap_year(1900));
    EXPECT_TRUE(is_leap_year(1992));
    EXPECT_FALSE(is_leap_year(1993));
    EXPECT_EQ(date_set_february("2000"), 1);
    EXPECT_EQ(date_set_february("1900"), 0);
}

// The last day of 1904 and the first of 1905 share 2416847, which the sweep in the next test
// allows for.
TEST_F(DateTest, DayNumbers) {
    struct Case {
        const char* text;
        double day;
    } cases[] = {
        {"00010101", 1721426}, {"20000101", 2451545}, {"19920101", 2448623},
        {"19920301", 2448683}, {"19930102", 2448990}, {"19041231", 2416847},
        {"19050101", 2416847}, {"00000101", 1721061}, {"99991231", 5373484},
    };
    for (const Case& c : cases) {
        double d = -1;
        EXPECT_EQ(date_to_julian(&d, c.text), 0) << c.text;
        EXPECT_EQ(d, c.day) << c.text;
    }
    double d = -1;
    EXPECT_EQ(date_to_julian(&d, "19930230"), -15);
    EXPECT_EQ(d, -1) << "a failed conversion stores nothing";
}

// The yearly factor is an approximation: neighbouring dates may share a day
// number or skip one, but the order of dates is never reversed.
TEST_F(DateTest, DayNumbersNeverGoBackwards) {
    // Zero stands for no previous date yet; the first day number, that of 00000101, is 1721061.
    double prev = 0;
    int shared = 0;
    int skipped = 0;
    char text[16];
    for (int y = 0; y <= 9999; ++y)
        for (int m = 1; m <= 12; ++m)
            for (int d = 1; d <= 31; ++d) {
                std::snprintf(text, sizeof text, "%04d%02d%02d", y, m, d);
                // Days such as 31 April are generated too and dropped here. The status is cleared,
                // or the next validation would return the old failure.
                if (date_validate(text) != 0) {
                    db_clear_error();
                    continue;
                }
                double day = 0;
                ASSERT_EQ(date_to_julian(&day, text), 0);
                if (prev != 0) {
                    ASSERT_GE(day, prev) << text;
                    ASSERT_LE(day - prev, 2) << text;
                    // The comparison adds 1 when two neighbouring dates have one number; the next
                    // line counts the jumps of two.
                    shared += day == prev;
                    skipped += day - prev == 2;
                }
                prev = day;
            }
    // Both irregularities have to occur somewhere, so an exact day count would fail this test.
    EXPECT_GT(shared, 0);
    EXPECT_GT(skipped, 0);
}

// A pending status comes back unchanged from all three functions, and neither output is written.
// Once it is cleared, a null pointer gives -21.
TEST_F(DateTest, PendingFailureAndMissingPointers) {
    char out[16] = "unchanged";
    double d = 7;
    engine_state().db_error = -4;
    EXPECT_EQ(date_convert(out, "1/2/93", date_to_stored), -4);
    EXPECT_EQ(date_validate("19930102"), -4);
    EXPECT_EQ(date_to_julian(&d, "19930102"), -4);
    EXPECT_STREQ(out, "unchanged");
    EXPECT_EQ(d, 7);
    db_clear_error();
    EXPECT_EQ(date_convert(nullptr, "1/2/93", date_to_stored), -21);
    db_clear_error();
    EXPECT_EQ(date_convert(out, nullptr, date_to_short), -21);
    db_clear_error();
    EXPECT_EQ(date_validate(nullptr), -21);
    db_clear_error();
    EXPECT_EQ(date_to_julian(nullptr, "19930102"), -21);
    db_clear_error();
    int32_t count = 0;
    EXPECT_EQ(date_day_count(&count, "20000101"), 0);
    // This count is 1721425 lower than the day number 2451545 that date_to_julian gives for the
    // same date.
    EXPECT_EQ(count, 730120);
}

}  // namespace
