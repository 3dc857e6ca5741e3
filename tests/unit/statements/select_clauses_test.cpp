// The clauses after the collected rows, read through the lexer: groups stay
// whole under ORDER BY, an ORDER BY after HAVING is applied, and the
// clause errors carry their numbers.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "lexer/lexer.hpp"
#include "query/result_buffer.hpp"
#include "result_rows.hpp"
#include "schema/dictionary.hpp"
#include "session/errors.hpp"
#include "session/input.hpp"
#include "session/settings.hpp"
#include "statements/select.hpp"

namespace {

// Groups g with values v: SELECT g, SUM(v) total, COUNT(v) FROM ...
ResultBuffer sample() {
    std::vector<ResultColumn> cols = {col("g", type_character, 2),
                                      col("v", type_numeric, 4, 0, kind_sum),
                                      col("v", type_numeric, 4, 0, kind_count)};
    cols[1].alias = "total";
    // Group a sums to 2 over three rows, b to 30 over one, c to 9 over two:
    // ordering the raw rows by v would interleave the groups.
    return make(cols, {{"a", "   1", "   1"},
                       {"b", "  30", "  30"},
                       {"c", "   4", "   4"},
                       {"a", "   3", "   3"},
                       {"c", "   5", "   5"},
                       {"a", "  -2", "  -2"}});
}

std::vector<std::string> shown(const ResultBuffer& b) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < b.row_count(); ++i) {
        if (b.is_hidden(i)) continue;
        std::string line;
        for (const ResultColumn& c : b.columns) {
            std::string s(b.row(i) + c.offset, c.slot_width);
            size_t f = s.find_first_not_of(std::string(" \0", 2));
            size_t l = s.find_last_not_of(std::string(" \0", 2));
            line +=
                (line.empty() ? "" : "|") + (f == std::string::npos ? "" : s.substr(f, l - f + 1));
        }
        out.push_back(line);
    }
    return out;
}

class SelectClausesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        close_input_sources();
        reader_state().console_input = std::fopen("/dev/null", "r");
        settings().quiet_mode = true;
        set_prompts("", "");
        reset_input_state();
        reset_lexer_state();
        error_state().pending_error = 0;
    }
    void TearDown() override {
        close_input_sources();
        std::fclose(reader_state().console_input);
        reader_state().console_input = nullptr;
        settings().quiet_mode = false;
        error_state().pending_error = 0;
    }
    // Runs the clause pass over the sample with the given clause text.
    int run(ResultBuffer& b, const std::string& clauses) {
        inject_command(clauses);
        return process_result_clauses(b);
    }
};

}  // namespace

TEST_F(SelectClausesTest, OrderByAfterGroupByOrdersWholeGroups) {
    ResultBuffer b = sample();
    ASSERT_EQ(run(b, "GROUP BY g ORDER BY total DESC;"), 1);
    EXPECT_EQ(shown(b), (std::vector<std::string>{"b|30|1", "c|9|2", "a|2|3"}));
    EXPECT_EQ(peek_token(), ';');
}

TEST_F(SelectClausesTest, OrderByAfterHavingIsApplied) {
    ResultBuffer b = sample();
    ASSERT_EQ(run(b, "GROUP BY g HAVING COUNT(v) > 1 ORDER BY g DESC;"), 1);
    EXPECT_EQ(shown(b), (std::vector<std::string>{"c|9|2", "a|2|3"}));
    EXPECT_EQ(peek_token(), ';');
}

TEST_F(SelectClausesTest, HavingOnAnAggregateByItsColumn) {
    ResultBuffer b = sample();
    ASSERT_EQ(run(b, "GROUP BY g HAVING SUM(v) >= 9;"), 1);
    EXPECT_EQ(shown(b), (std::vector<std::string>{"b|30|1", "c|9|2"}));
}

TEST_F(SelectClausesTest, ClauseErrorsCarryTheirNumbers) {
    struct Case {
        const char* clauses;
        int error;
    } cases[] = {
        {"ORDER g;", 62},
        {"GROUP g;", 62},
        {"ORDER BY g, ;", 63},
        {"ORDER BY t. ;", 134},
        {"ORDER BY v;", 135},  // v is in the list only under aggregates
        {"GROUP BY g HAVING SUM v > 1;", 54},
        {"GROUP BY g HAVING SUM(v > 1;", 56},
        {"GROUP BY g HAVING SUM(v) 1;", 57},
        {"GROUP BY g HAVING SUM(v) > v;", 58},
        {"GROUP BY g HAVING MAX(v) > 1;", 135},
        {"ORDER BY g;", 121},  // an aggregate beside a plain item without GROUP BY
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        ResultBuffer b = sample();
        EXPECT_EQ(run(b, c.clauses), 0) << c.clauses;
        EXPECT_EQ(error_state().pending_error, c.error) << c.clauses;
        drop_input_sources();
    }
}
