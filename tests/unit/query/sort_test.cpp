// Sorting result rows: keys by type, multi-key order, rows moved whole.
#include "query/sort.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "result_rows.hpp"
#include "schema/dictionary.hpp"

namespace {

// An all-blank value comes out empty: the first erase then removes everything, and the second
// starts at npos + 1, which is 0.
std::string trimmed(std::string s) {
    s.erase(0, s.find_first_not_of(' '));
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

}  // namespace

TEST(SortResultRows, NumbersSortByValueWithNullsFirst) {
    ResultBuffer b = make({col("qty", type_numeric, 6, 2)},
                          {{"  3.00"}, {" -5.00"}, {" -0.00"}, {" 10.00"}, {""}, {" -0.50"}});
    // A key is a column index and a descending flag. Comparing as text would not do here: it would
    // put "-0.50" before "-5.00".
    sort_result_rows(b, {{0, false}});
    std::vector<std::string> got;
    for (int32_t i = 0; i < b.row_count(); ++i) got.push_back(trimmed(slot(b, i, 0)));
    // The two NULLs (negative zero, blanks) come first, in buffer order.
    EXPECT_EQ(got, (std::vector<std::string>{"-0.00", "", "-5.00", "-0.50", "3.00", "10.00"}));

    // This sorts the buffer the ascending pass left, where "-0.00" already stands before the
    // blank. Descending moves the NULLs to the end but keeps that order between them, so ties are
    // not reversed.
    sort_result_rows(b, {{0, true}});
    got.clear();
    for (int32_t i = 0; i < b.row_count(); ++i) got.push_back(trimmed(slot(b, i, 0)));
    EXPECT_EQ(got, (std::vector<std::string>{"10.00", "3.00", "-0.50", "-5.00", "-0.00", ""}));
}

TEST(SortResultRows, TextComparesWholeWidthIgnoringCase) {
    // The two long names agree in their first ten letters when case is ignored, so only the
    // eleventh decides. Compared as raw bytes, 'Z' (0x5A) would come before 'a' (0x61), and "ABD"
    // would come before "ab".
    ResultBuffer b = make({col("name", type_character, 15)},
                          {{"abcdefghijZ"}, {"ABCDEFGHIJa"}, {"abc"}, {"ABD"}, {"ab"}});
    sort_result_rows(b, {{0, false}});
    std::vector<std::string> got;
    for (int32_t i = 0; i < b.row_count(); ++i) got.push_back(trimmed(slot(b, i, 0)));
    EXPECT_EQ(got, (std::vector<std::string>{"ab", "abc", "ABCDEFGHIJa", "abcdefghijZ", "ABD"}));
}

TEST(SortResultRows, LaterKeysOrderWithinEqualEarlierKeys) {
    ResultBuffer b = make({col("a", type_numeric, 3), col("b", type_character, 2)},
                          {{"  1", "x"}, {"  2", "b"}, {"  1", "a"}, {"  2", "a"}, {"  1", "b"}});
    // Each key has its own direction: column a falls while b rises within equal values of a, so
    // both 2 rows come first, as a then b.
    sort_result_rows(b, {{0, true}, {1, false}});
    std::vector<std::string> got;
    for (int32_t i = 0; i < b.row_count(); ++i)
        got.push_back(trimmed(slot(b, i, 0)) + trimmed(slot(b, i, 1)));
    EXPECT_EQ(got, (std::vector<std::string>{"2a", "2b", "1a", "1b", "1x"}));
}

TEST(SortResultRows, RowsMoveWholeWithTheirFlagsAndBytes) {
    // Letters from 128 up stay as stored, and sort after the ASCII letters.
    ResultBuffer b = make({col("k", type_character, 3), col("v", type_numeric, 2)},
                          {{"\x82t\xe9", " 1"}, {"abc", " 2"}, {"\x9a", " 3"}});
    // One flag per row in buffer order. After the sort each flag must stand at its row's new
    // position, giving 1, 1, 0.
    b.hidden = {1, 0, 1};
    sort_result_rows(b, {{0, true}});
    // The slot is read untrimmed, so the one-letter key shows its two blanks of padding. 0x9A
    // leads 0x82 because bytes count as unsigned.
    EXPECT_EQ(slot(b, 0, 0), "\x9a  ");
    EXPECT_EQ(slot(b, 0, 1), " 3");
    EXPECT_EQ(b.hidden[0], 1);
    EXPECT_EQ(slot(b, 1, 0), "\x82t\xe9");
    EXPECT_EQ(slot(b, 1, 1), " 1");
    EXPECT_EQ(b.hidden[1], 1);
    EXPECT_EQ(slot(b, 2, 0), "abc");
    EXPECT_EQ(b.hidden[2], 0);
}

TEST(SortResultRows, ExactTiesKeepEachSpellingTogether) {
    ResultBuffer b = make({col("k", type_character, 3)}, {{"abc"}, {"ABC"}, {"abc"}, {"ABC"}});
    // With the third argument set, keys equal but for case are still grouped by exact spelling.
    // Left in buffer order, the rows would alternate abc, ABC. Which spelling leads is left open,
    // so the checks only compare neighbours.
    sort_result_rows(b, {{0, false}}, true);
    EXPECT_EQ(slot(b, 0, 0), slot(b, 1, 0));
    EXPECT_EQ(slot(b, 2, 0), slot(b, 3, 0));
    EXPECT_NE(slot(b, 1, 0), slot(b, 2, 0));
}

TEST(SortResultRows, RandomRowsAgreeWithAModel) {
    // A fixed seed gives the same rows on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (int round = 0; round < 20; ++round) {
        std::vector<std::vector<std::string>> rows;
        std::vector<std::pair<int, std::string>> model;
        int n = 1 + static_cast<int>(rng() % 300);
        for (int i = 0; i < n; ++i) {
            // Values run from -20 to 20 and, with five letters, make 205 possible pairs, so larger
            // rounds contain duplicates.
            int v = static_cast<int>(rng() % 41) - 20;
            std::string s(1, static_cast<char>('a' + rng() % 5));
            char num[8];
            std::snprintf(num, sizeof num, "%4d", v);
            rows.push_back({num, s});
            model.push_back({v, s});
        }
        ResultBuffer b = make({col("n", type_numeric, 4), col("s", type_character, 1)}, rows);
        sort_result_rows(b, {{1, true}, {0, false}});
        // std::sort is not stable, but rows that tie here are equal in both columns, so their
        // order cannot show.
        std::sort(model.begin(), model.end(), [](const auto& x, const auto& y) {
            if (x.second != y.second) return x.second > y.second;
            return x.first < y.first;
        });
        // Stops the test before the loop reads slots of rows that are not there.
        ASSERT_EQ(b.row_count(), n);
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(std::stoi(slot(b, i, 0)), model[i].first);
            EXPECT_EQ(slot(b, i, 1), model[i].second);
        }
    }
}

TEST(MatchResultColumn, FindsByAliasNameQualifierAndKind) {
    std::vector<ResultColumn> cols = {col("name", type_character, 5), col("qty", type_numeric, 4),
                                      col("qty", type_numeric, 4, 0, kind_sum),
                                      col("qty", type_numeric, 4, 0, kind_count_star)};
    cols[0].qualifier = "c";
    cols[1].alias = "amount";
    cols[3].alias = "*";
    // An empty qualifier matches a column of any qualifier, and names match regardless of case.
    EXPECT_EQ(match_result_column(cols, "", "NAME", kind_plain), 0);
    EXPECT_EQ(match_result_column(cols, "C", "name", kind_plain), 0);
    EXPECT_EQ(match_result_column(cols, "o", "name", kind_plain), -1);
    // An item with an alias is found by its alias only.
    EXPECT_EQ(match_result_column(cols, "", "qty", kind_plain), -1);
    EXPECT_EQ(match_result_column(cols, "", "amount", kind_plain), 1);
    EXPECT_EQ(match_result_column(cols, "", "qty", kind_sum), 2);
    // The DISTINCT form of an aggregate finds the column of its base kind.
    EXPECT_EQ(match_result_column(cols, "", "qty", kind_sum + kind_distinct_offset), 2);
    // For COUNT(*) the kind alone decides; the name passed is ignored.
    EXPECT_EQ(match_result_column(cols, "", "anything", kind_count_star), 3);
    EXPECT_EQ(match_result_column(cols, "", "qty", kind_max), -1);
    // An aggregate with an alias: by the alias as a plain name, and by its
    // column under its own kind.
    cols[2].alias = "total";
    EXPECT_EQ(match_result_column(cols, "", "total", kind_plain), 2);
    EXPECT_EQ(match_result_column(cols, "", "qty", kind_sum), 2);
    // Column 1 answers only to "amount" and column 2 is a sum, so no plain qty is left to find.
    EXPECT_EQ(match_result_column(cols, "", "qty", kind_plain), -1);
}
