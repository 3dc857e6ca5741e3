// Result rows beyond memory: work files, sorted runs and their merge, and
// the grouping, DISTINCT and HAVING passes over rows on disk, each checked
// against the same pass over the same rows held in memory.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "lexer/lexer.hpp"
#include "platform/files.hpp"
#include "query/aggregate.hpp"
#include "query/sort.hpp"
#include "result_rows.hpp"
#include "schema/dictionary.hpp"
#include "session/error_codes.hpp"
#include "session/errors.hpp"
#include "work_dir.hpp"

namespace {

// Each test runs in a directory of its own: work files go to the working
// directory.
class SpillTest : public ::testing::Test {
  protected:
    void SetUp() override {
        work_.enter("dorn-spill-test");
        error_state().pending_error = 0;
    }
    void TearDown() override {
        file_fill_disk_at(0);
        error_state().pending_error = 0;
        work_.leave();
    }
    // Files in the directory now.
    static int files_here() {
        int n = 0;
        DIR* d = opendir(".");
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
        return n;
    }
    WorkDir work_;
};

// Rows of a number (NULLs, ties), a name (letter case, ties) and a date
// (both forms of NULL).
std::vector<ResultColumn> columns() {
    return {col("n", type_numeric, 7, 1), col("s", type_character, 3), col("d", type_date, 8)};
}

std::vector<std::vector<std::string>> random_rows(int n, unsigned seed, int spread) {
    std::mt19937 rng(seed);
    const char* names[] = {"ab", "AB", "Ab", "b", "B", "", "c"};
    const char* dates[] = {"19930102", "19000000", "        ", "19921231", "20000101"};
    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < n; ++i) {
        char num[16];
        int v = static_cast<int>(rng() % spread) - spread / 2;
        if (rng() % 9 == 0)
            std::snprintf(num, sizeof num, "   -0.0");
        else if (rng() % 11 == 0)
            std::snprintf(num, sizeof num, "       ");
        else
            std::snprintf(num, sizeof num, "%7.1f", v / 2.0);
        rows.push_back({num, names[rng() % 7], dates[rng() % 5]});
    }
    return rows;
}

// Every row as the passes leave it, in order, hidden ones left out.
std::vector<std::string> shown(const ResultBuffer& b) {
    std::vector<std::string> out;
    EXPECT_EQ(for_each_visible_row(b,
                                   [&](const char* row) {
                                       out.emplace_back(row, static_cast<size_t>(b.row_width));
                                       return true;
                                   }),
              1);
    return out;
}

ResultBuffer spilling(std::vector<ResultColumn> cols,
                      const std::vector<std::vector<std::string>>& rows, int64_t limit) {
    ResultBuffer b;
    reset_result_buffer(b, 1 << 24);
    b.spill_limit = limit;
    ResultBuffer model = make(cols, rows);
    b.columns = model.columns;
    for (int32_t i = 0; i < model.row_count(); ++i)
        EXPECT_EQ(append_result_row(b, model.row(i), model.row_width), 1);
    EXPECT_EQ(finish_result_fill(b), 1);
    return b;
}

}  // namespace

TEST_F(SpillTest, SortOnDiskGivesTheOrderOfTheSortInMemory) {
    const auto rows = random_rows(3000, 11, 40);
    struct Case {
        std::vector<SortKey> keys;
        bool exact;
    };
    const std::vector<Case> cases = {
        {{{0, false}}, false},             // numbers, NULLs first, ties in row order
        {{{0, true}}, false},              // descending
        {{{1, false}, {0, true}}, false},  // letter case ignored, then a number
        {{{2, true}, {1, false}}, false},  // dates, the two NULLs one
        {{{1, false}}, true},              // exact ties: each spelling apart
    };
    // Dozens of runs merged as the rows are read; and (the smaller limit)
    // more runs than are merged at once, merged into longer runs first.
    for (size_t k = 0; k < 2 * cases.size(); ++k) {
        SCOPED_TRACE(k);
        const Case& c = cases[k % cases.size()];
        const bool many = k >= cases.size();
        ResultBuffer memory = make(columns(), rows);
        ResultBuffer disk = spilling(columns(), rows, many ? 1000 : 4000);
        ASSERT_TRUE(disk.spill != nullptr);
        ASSERT_EQ(disk.row_count(), 0);  // every row went to the work file
        ASSERT_EQ(sort_result_rows(memory, c.keys, c.exact), 1);
        ASSERT_EQ(sort_result_rows(disk, c.keys, c.exact), 1);
        ASSERT_TRUE(disk.spill != nullptr);
        if (many)
            EXPECT_LT(disk.spill->runs.size(), 10u);
        else
            EXPECT_GT(disk.spill->runs.size(), 10u);
        EXPECT_EQ(disk.visible_count(), 3000);
        EXPECT_EQ(shown(disk), shown(memory));
        // A second sort reads the merged runs.
        ASSERT_EQ(sort_result_rows(memory, {{2, false}}), 1);
        ASSERT_EQ(sort_result_rows(disk, {{2, false}}), 1);
        EXPECT_EQ(shown(disk), shown(memory));
    }
    EXPECT_EQ(files_here(), 0);
}

TEST_F(SpillTest, RowsThatFitOneChunkAreSortedBackInMemory) {
    const auto rows = random_rows(50, 3, 10);
    ResultBuffer memory = make(columns(), rows);
    ResultBuffer b = spilling(columns(), rows, 2000);
    ASSERT_TRUE(b.spill != nullptr);
    b.spill_limit = 1 << 20;
    ASSERT_EQ(sort_result_rows(b, {{1, false}}), 1);
    EXPECT_TRUE(b.spill == nullptr);
    EXPECT_EQ(b.row_count(), 50);
    ASSERT_EQ(sort_result_rows(memory, {{1, false}}), 1);
    EXPECT_EQ(shown(b), shown(memory));
    EXPECT_EQ(files_here(), 0);
}

// The groups made by hashing, in memory and on disk (where many groups
// are made by sorting instead), against the rows sorted by group and
// aggregated group by group.
TEST_F(SpillTest, GroupsAgreeWithAggregatingSortedRows) {
    const std::vector<ResultColumn> cols = {
        col("s", type_character, 3),
        col("n", type_numeric, 7, 1),
        col("n", type_numeric, 7, 1, kind_sum),
        col("n", type_numeric, 7, 1, kind_count),
        col("n", type_numeric, 7, 1, kind_avg),
        col("d", type_date, 8, 0, kind_max),
        col("s", type_character, 3, 0, kind_min),
        col("n", type_numeric, 7, 1, kind_count + kind_distinct_offset),
        col("n", type_numeric, 7, 1, kind_count_star)};
    struct Case {
        std::vector<int> group;
        int spread;
        int64_t limit;  // 0: in memory; a small limit outgrown by the groups
    };
    const std::vector<Case> cases = {
        {{0, 1}, 10, 0},
        {{1, 0}, 40, 0},
        {{0, 1}, 10, 3000},
        {{0, 1}, 400, 3000},
        {{1, 0}, 4000, 3000},
        {{0, 1}, 10, 120000},
        // Rows all in memory, their groups beyond the limit: made by sorting.
        {{1, 0}, 4000, 400000},
    };
    for (size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(k);
        std::vector<std::vector<std::string>> rows;
        for (const auto& r : random_rows(2500, 5 + k, cases[k].spread))
            rows.push_back({r[1], r[0], r[0], r[0], r[0], r[2], r[1], r[0], r[0]});
        // The model: all rows sorted by group, each group's aggregates
        // written over it, each group shown by its last row.
        ResultBuffer model = make(cols, rows);
        std::vector<SortKey> keys;
        for (int c : cases[k].group) keys.push_back({c, false});
        ASSERT_EQ(sort_result_rows(model, keys, true), 1);
        model.group_columns = cases[k].group;
        const std::vector<uint8_t> ends = mark_group_ends(model);
        for (int c = 2; c < 9; ++c) aggregate_column(model, c, ends);
        std::vector<std::string> expected;
        for (int32_t i = 0; i < model.row_count(); ++i)
            if (ends[i]) expected.emplace_back(model.row(i), static_cast<size_t>(model.row_width));

        ResultBuffer b = cases[k].limit ? spilling(cols, rows, cases[k].limit) : make(cols, rows);
        b.group_columns = cases[k].group;
        ASSERT_EQ(compute_aggregates(b), 1);
        EXPECT_EQ(shown(b), expected);
    }
    EXPECT_EQ(files_here(), 0);
}

TEST_F(SpillTest, DistinctOnDiskKeepsTheFirstOfEqualRowsInOrder) {
    std::vector<ResultColumn> cols = columns();
    cols[0].kind = kind_select_distinct;
    // Few distinct rows (kept in memory) and many (found by sorting).
    const std::pair<int, int64_t> cases[] = {{4, 60000}, {4000, 6000}};
    for (const auto& [spread, limit] : cases) {
        SCOPED_TRACE(spread);
        const auto rows = random_rows(3000, 21, spread);
        ResultBuffer memory = make(cols, rows);
        ResultBuffer disk = spilling(cols, rows, limit);
        ASSERT_TRUE(disk.spill != nullptr);
        ASSERT_EQ(compute_aggregates(memory), 1);
        ASSERT_EQ(compute_aggregates(disk), 1);
        const std::vector<std::string> want = shown(memory);
        EXPECT_LT(want.size(), 3000u);
        EXPECT_EQ(shown(disk), want);
    }
    EXPECT_EQ(files_here(), 0);
}

TEST_F(SpillTest, HavingOnDiskKeepsTheRowsThatPass) {
    const auto rows = random_rows(2000, 8, 40);
    ResultBuffer memory = make(columns(), rows);
    ResultBuffer disk = spilling(columns(), rows, 3000);
    ASSERT_EQ(having_filter(memory, 0, tok_gt, "3", true), 1);
    ASSERT_EQ(having_filter(disk, 0, tok_gt, "3", true), 1);
    ASSERT_TRUE(disk.spill != nullptr);
    EXPECT_EQ(disk.visible_count(), memory.visible_count());
    EXPECT_EQ(shown(disk), shown(memory));
}

TEST_F(SpillTest, AFullDiskIsError59AndLeavesNoFile) {
    const auto rows = random_rows(400, 2, 40);
    ResultBuffer model = make(columns(), rows);
    {
        // The disk fills while the rows are collected.
        file_fill_disk_at(3);
        ResultBuffer b;
        reset_result_buffer(b, 1 << 24);
        b.spill_limit = 2000;
        b.columns = model.columns;
        int ok = 1;
        for (int32_t i = 0; ok && i < model.row_count(); ++i)
            ok = append_result_row(b, model.row(i), model.row_width);
        EXPECT_EQ(ok, 0);
        EXPECT_EQ(error_state().pending_error, err::result_too_large);
        EXPECT_EQ(files_here(), 1);
    }
    EXPECT_EQ(files_here(), 0);
    error_state().pending_error = 0;
    file_fill_disk_at(0);
    {
        // The rows are on disk; the disk fills while the runs are written.
        ResultBuffer b = spilling(columns(), rows, 2000);
        file_fill_disk_at(2);
        EXPECT_EQ(sort_result_rows(b, {{0, false}}), 0);
        EXPECT_EQ(error_state().pending_error, err::result_too_large);
    }
    EXPECT_EQ(files_here(), 0);
}
