// Aggregates, DISTINCT and HAVING over buffer rows.
#include "query/aggregate.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lexer/lexer.hpp"
#include "query/sort.hpp"
#include "result_rows.hpp"
#include "schema/dictionary.hpp"
#include "session/errors.hpp"
#include "session/input.hpp"

namespace {

// Makes slot texts comparable whatever their padding: NUL bytes count as blanks, blanks are cut at
// both ends, and a slot of nothing else gives "". A NULL result therefore reads as an empty string
// in the expectations below.
std::string trimmed(std::string s) {
    for (char& ch : s)
        if (ch == '\0') ch = ' ';
    size_t b = s.find_first_not_of(' ');
    // Past this return at least one character is not blank, so the find_last_not_of below always
    // finds a position.
    if (b == std::string::npos) return "";
    s.erase(0, b);
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

// The visible rows' trimmed slot texts, column by column joined with '|'.
std::vector<std::string> visible(const ResultBuffer& b) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < b.row_count(); ++i) {
        // Aggregation and HAVING take rows out of the result by hiding them, so the expectations
        // must pass over hidden rows to see what is shown.
        if (b.is_hidden(i)) continue;
        std::string line;
        for (size_t c = 0; c < b.columns.size(); ++c) {
            // The separator is written even beside an empty cell: "c||" is group c with two blank
            // results, not a row of one column.
            if (c) line += "|";
            line += trimmed(slot(b, i, static_cast<int>(c)));
        }
        out.push_back(line);
    }
    return out;
}

class AggregateTest : public ::testing::Test {
  protected:
    // The error state is shared by the whole program, so an error left by an earlier test would
    // otherwise still be pending here.
    void SetUp() override { error_state().pending_error = 0; }
};

}  // namespace

TEST_F(AggregateTest, NullsAreSkippedByEveryAggregate) {
    // 1, NULL (-0), 3 and a value that only looks like a NULL (-0.50).
    ResultBuffer b = make(
        {col("a", type_numeric, 6, 2, kind_sum), col("a", type_numeric, 6, 2, kind_count),
         col("a", type_numeric, 6, 2, kind_avg), col("a", type_numeric, 6, 2, kind_min),
         col("a", type_numeric, 6, 2, kind_max), col("a", type_numeric, 6, 2, kind_count_star)},
        {{"  1.00", "  1.00", "  1.00", "  1.00", "  1.00", "  1.00"},
         {" -0.00", " -0.00", " -0.00", " -0.00", " -0.00", " -0.00"},
         {"  3.00", "  3.00", "  3.00", "  3.00", "  3.00", "  3.00"},
         {" -0.50", " -0.50", " -0.50", " -0.50", " -0.50", " -0.50"}});
    // Three values count: 1.00 + 3.00 - 0.50 = 3.50, and 3.50 / 3 rounds to 1.17. Only the count
    // of rows includes the NULL and gives 4. The minimum is -0.50, which shows that a minus sign
    // and a leading zero alone do not make a NULL.
    ASSERT_EQ(compute_aggregates(b), 1);
    EXPECT_EQ(visible(b), (std::vector<std::string>{"3.50|3|1.17|-0.50|3.00|4"}));
    // The results fill the whole width + 5 slot, right-aligned.
    EXPECT_EQ(slot(b, 0, 0), "       3.50");
    // The column has 2 decimals, but the count is written without any, in the same 11 characters
    // (6 + 5).
    EXPECT_EQ(slot(b, 0, 1), "          3");
}

TEST_F(AggregateTest, AllNullGivesBlanksAndNullDatesDoNotCount) {
    ResultBuffer b =
        make({col("d", type_date, 8, 0, kind_count), col("n", type_numeric, 4, 0, kind_min),
              col("d", type_date, 8, 0, kind_max), col("c", type_character, 3, 0, kind_count)},
             {{"19000000", "  -0", "19000000", ""},
              {"19930102", "    ", "19930102", ""},
              {"        ", "  -0", "19921231", ""}});
    // A date is NULL both as blanks and as 19000000, and a number both as blanks and as -0. A
    // count that finds no value is left blank rather than shown as 0, as the last column shows.
    ASSERT_EQ(compute_aggregates(b), 1);
    // One real date; no number; the latest date as a date; no character value.
    EXPECT_EQ(visible(b), (std::vector<std::string>{"1||19930102|"}));
}

TEST_F(AggregateTest, CountsAreWholeNumbers) {
    // A count over a NUMERIC(8,2) column, and a count beyond 5 digits.
    std::vector<std::vector<std::string>> rows(123456, {"    1.25"});
    ResultBuffer b = make({col("p", type_numeric, 8, 2, kind_count_star)}, rows);
    ASSERT_EQ(compute_aggregates(b), 1);
    // The column's two decimals do not carry over to the count, and its six digits are neither cut
    // nor replaced by stars.
    EXPECT_EQ(visible(b), (std::vector<std::string>{"123456"}));
    // Without group columns the whole buffer is one group, so 123456 rows leave one visible.
    EXPECT_EQ(b.visible_count(), 1);
}

TEST_F(AggregateTest, GroupsEndWhereAnyGroupColumnChanges) {
    ResultBuffer b =
        make({col("a", type_character, 1), col("b", type_character, 1),
              col("v", type_numeric, 3, 0, kind_sum), col("v", type_numeric, 3, 0, kind_count)},
             {{"x", "1", "  5", "  5"},
              {"x", "2", "  1", "  1"},
              {"y", "1", "  2", "  2"},
              {"x", "1", " 10", " 10"},
              {"y", "1", " -0", " -0"}});
    ASSERT_EQ(b.row_count(), 5);
    b.group_columns = {0, 1};
    // Sorting on both group columns brings equal keys together: x1, x1, x2, y1, y1.
    sort_result_rows(b, {{0, false}, {1, false}}, true);
    // A 1 marks the last row of a group. Row 1 ends x1 because the second column changes although
    // the first does not, and the last row always closes its group.
    EXPECT_EQ(mark_group_ends(b), (std::vector<uint8_t>{0, 1, 1, 0, 1}));
    ASSERT_EQ(compute_aggregates(b), 1);
    // x1 sums 5 and 10 over two values. In y1 the -0 is a NULL, so the sum stays 2 and the count
    // 1.
    EXPECT_EQ(visible(b), (std::vector<std::string>{"x|1|15|2", "x|2|1|1", "y|1|2|1"}));
}

TEST_F(AggregateTest, GroupOfOnlyNullsAndDistinctInsideAggregate) {
    ResultBuffer b = make({col("g", type_character, 1),
                           col("v", type_numeric, 2, 0, kind_count + kind_distinct_offset),
                           col("v", type_numeric, 2, 0, kind_sum + kind_distinct_offset),
                           col("v", type_numeric, 2, 0, kind_min)},
                          {{"a", " 1", " 1", " 1"},
                           {"a", " 1", " 1", " 1"},
                           {"a", " 2", " 2", " 2"},
                           {"b", "-0", "-0", "-0"}});
    b.group_columns = {0};
    // Group a holds 1, 1, 2: the repeated 1 is taken once, giving a count of 2 and a sum of 3
    // instead of 3 and 4. Group b has only NULLs, so even its count is blank.
    ASSERT_EQ(compute_aggregates(b), 1);
    EXPECT_EQ(visible(b), (std::vector<std::string>{"a|2|3|1", "b|||"}));
}

TEST_F(AggregateTest, ResultsRoundingToZeroFromBelowAreZeroNotNull) {
    // -0.1 + -0.2 + 0.3 is a tiny negative double: "-0.0" would be the
    // numeric NULL, shown blank and found by IS NULL.
    ResultBuffer b = make({col("g", type_character, 1), col("b", type_numeric, 6, 1, kind_sum),
                           col("b", type_numeric, 6, 1, kind_avg)},
                          {{"x", "  -0.1", "  -0.1"},
                           {"x", "  -0.2", "  -0.2"},
                           {"x", "   0.3", "   0.3"},
                           {"y", "  -0.4", "  -0.4"}});
    b.group_columns = {0};
    ASSERT_EQ(compute_aggregates(b), 1);
    // Group y keeps its -0.4: the sign is dropped only when the rounded result is zero.
    EXPECT_EQ(visible(b), (std::vector<std::string>{"x|0.0|0.0", "y|-0.4|-0.4"}));
    // Group x is shown by the first row, its whole slot written.
    EXPECT_EQ(slot(b, 0, 1), "        0.0");
}

TEST_F(AggregateTest, StarsAreNullToEveryAggregate) {
    // The slots of a computed item a / b: 2, a division by zero, 4, NULL.
    std::vector<ResultColumn> cols;
    // One column for each aggregate, all fed the same values, so that a star slot taken for a
    // number would show up in whichever aggregate read it.
    for (int kind : {kind_count, kind_sum, kind_avg, kind_min, kind_max}) {
        ResultColumn c = col("a", type_numeric, 4, 0, kind);
        c.computed = true;
        // The slot width depends on the aggregate as well as on the item being computed, so it is
        // worked out per column.
        c.slot_width = slot_width_for(kind, true, 4);
        cols.push_back(c);
    }
    const std::vector<std::string> values = {"        2", "*****", "        4", ""};
    std::vector<std::vector<std::string>> rows;
    for (const std::string& v : values) rows.push_back({v, v, v, v, v});
    ResultBuffer b = make(cols, rows);
    ASSERT_EQ(compute_aggregates(b), 1);
    // Only 2 and 4 remain: count 2, sum 6, average 3, minimum 2, maximum 4.
    EXPECT_EQ(visible(b), (std::vector<std::string>{"2|6|3|2|4"}));
}

TEST_F(AggregateTest, SelectDistinctKeepsFirstOfEqualRowsAndTheirBytes) {
    ResultBuffer b =
        make({col("x", type_character, 4, 0, kind_select_distinct), col("y", type_character, 2)},
             {{"\x82t\xe9", "1"},
              {"y", "1"},
              {"\x82t\xe9", "1"},
              {"\x82t\xe9", "2"},
              {"", ""},
              {"", ""}});
    // The kind stands on the first column only, yet whole rows are compared: the fourth row has
    // the same x as the first and is kept because its y is 2. Six rows leave four, in the order of
    // their first appearance.
    ASSERT_EQ(compute_aggregates(b), 1);
    // A row of NULLs is a row like any other: shown once.
    EXPECT_EQ(visible(b), (std::vector<std::string>{"\x82t\xe9|1", "y|1", "\x82t\xe9|2", "|"}));
    // The bytes above 127 come back unchanged, and the slot of a plain column is just its width:
    // three bytes and one blank.
    EXPECT_EQ(slot(b, 0, 0), "\x82t\xe9 ");
}

TEST_F(AggregateTest, MixingAggregatesAndPlainItemsIsError121) {
    ResultBuffer b =
        make({col("a", type_character, 1), col("v", type_numeric, 2, 0, kind_sum)}, {{"x", " 1"}});
    // Column a is neither aggregated nor grouped, so it has no single value for the one result
    // row.
    EXPECT_EQ(compute_aggregates(b), 0);
    EXPECT_EQ(error_state().pending_error, 121);
    // A GROUP BY column may stand beside aggregates.
    error_state().pending_error = 0;
    // The same buffer is used again after the failure; naming column 0 as a group column is all
    // that makes the mixture valid.
    b.group_columns = {0};
    EXPECT_EQ(compute_aggregates(b), 1);
}

TEST_F(AggregateTest, HavingHidesRowsThatFailTheComparison) {
    ResultBuffer b = make({col("g", type_character, 2), col("v", type_numeric, 3, 0, kind_count),
                           col("v", type_numeric, 3, 0, kind_sum)},
                          {{"a", "  1", "  1"},
                           {"b", "  1", "  1"},
                           {"b", "  2", "  2"},
                           {"c", " -0", " -0"},
                           {"d", "  4", "  4"}});
    b.group_columns = {0};
    // The groups are now a|1|1, b|2|3, c with two blanks, and d|1|4.
    ASSERT_EQ(compute_aggregates(b), 1);
    // having_filter hides rows in the buffer it is given, so each comparison works on its own copy
    // of the grouped result.
    ResultBuffer count_gt = b;
    having_filter(count_gt, 1, tok_gt, "1", true);
    EXPECT_EQ(visible(count_gt), (std::vector<std::string>{"b|2|3"}));
    // A count of 0 (blank) is 0; a NULL sum satisfies nothing.
    ResultBuffer count_lt = b;
    having_filter(count_lt, 1, tok_lt, "1", true);
    EXPECT_EQ(visible(count_lt), (std::vector<std::string>{"c||"}));
    ResultBuffer sum_le = b;
    // Were the blank sum of c read as 0, it would pass <= 3 here. The same blank in the count
    // column did pass as 0 above.
    having_filter(sum_le, 2, tok_le, "3", true);
    EXPECT_EQ(visible(sum_le), (std::vector<std::string>{"a|1|1", "b|2|3"}));
    ResultBuffer text_ne = b;
    // A text literal goes with false as the last argument, where the numeric ones above go with
    // true.
    having_filter(text_ne, 0, tok_ne, "b", false);
    EXPECT_EQ(visible(text_ne), (std::vector<std::string>{"a|1|1", "c||", "d|1|4"}));
}

TEST_F(AggregateTest, HavingConvertsADateLiteralForADateItem) {
    // Date items hold YYYYMMDD; the literal is typed as MM/DD/YY[YY].
    ResultBuffer b = make({col("g", type_character, 2), col("d", type_date, 8, 0, kind_max)},
                          {{"a", "19760704"}, {"a", "19600315"}, {"b", "19920101"}, {"c", ""}});
    b.group_columns = {0};
    // The maximum is 19760704 for a, 19920101 for b and NULL for c, which is why c appears in none
    // of the successful cases.
    ASSERT_EQ(compute_aggregates(b), 1);
    struct Case {
        const char* having;
        std::vector<std::string> rows;
        int error;
    } cases[] = {
        {"HAVING MAX(d) > '01/01/90';", {"b|19920101"}, 0},
        {"HAVING MAX(d) < '1/1/1980';", {"a|19760704"}, 0},
        {"HAVING MAX(d) = '07/04/76';", {"a|19760704"}, 0},
        {"HAVING MAX(d) > '02/30/90';", {"a|19760704", "b|19920101", "c|"}, 173},
    };
    for (const Case& c : cases) {
        ResultBuffer copy = b;
        error_state().pending_error = 0;
        // The lexer is reset before the next clause is injected, so that nothing of the previous
        // one is read along with it.
        reset_lexer_state();
        inject_command(c.having);
        // The last case has the form of a date but names no real day: the call returns 0 with
        // error 173 and hides nothing, so all three groups stay visible.
        EXPECT_EQ(apply_having(copy), c.error == 0 ? 1 : 0) << c.having;
        EXPECT_EQ(error_state().pending_error, c.error) << c.having;
        EXPECT_EQ(visible(copy), c.rows) << c.having;
    }
    error_state().pending_error = 0;
}

TEST_F(AggregateTest, GroupsOrderByTheirValuesBeforeTheAggregateIsWritten) {
    // GROUP BY names the SUM through its alias: the groups are the values
    // summed (5 and 10), ordered by them, not by their sums (15 and 10).
    ResultBuffer b =
        make({col("v", type_numeric, 3, 0, kind_sum)}, {{" 10"}, {"  5"}, {"  5"}, {"  5"}});
    // The rows arrive unsorted and the test does not sort them: compute_aggregates itself has to
    // bring equal values together.
    b.group_columns = {0};
    ASSERT_EQ(compute_aggregates(b), 1);
    // The group of 5 comes first with 5 + 5 + 5 = 15, then the single 10. Ordering by the finished
    // sums would give 10 before 15.
    EXPECT_EQ(visible(b), (std::vector<std::string>{"15", "10"}));
}
