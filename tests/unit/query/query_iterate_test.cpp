// Row iteration: the order of join combinations, empty tables, deleted
// records, conditions that are not true, restarting, and the progress
// count.
#include "query/condition.hpp"
#include "query/iterate.hpp"
#include "query/query_state.hpp"
#include "query_fixture.hpp"

namespace {

class IterateTest : public QueryTest {
  protected:
    // Every qualifying combination as "a1b2 ..." from the first column of
    // each table (trailing blanks cut).
    std::string combinations(QueryBlock& b) {
        std::string out;
        while (next_qualifying_row(b) == 1) {
            if (!out.empty()) out += ' ';
            for (auto& entry : b.from_list) {
                const OpenTable& t = *entry->table;
                std::string v(t.row.data() + 1, t.def->columns[0].width);
                while (!v.empty() && v.back() == ' ') v.pop_back();
                out += v.empty() ? "_" : v;
            }
        }
        return out;
    }
};

TEST_F(IterateTest, JoinOrderLastTableFastest) {
    make_table("a", {{"x", type_character, 2, 0}}, {{"a1"}, {"a2"}});
    make_table("b", {{"y", type_character, 2, 0}}, {{"b1"}, {"b2"}, {"b3"}});
    QueryBlock* q = parse("* FROM a, b;");
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(combinations(*q), "a1b1 a1b2 a1b3 a2b1 a2b2 a2b3");
    // Exhausted: the next run starts again from the first combination.
    EXPECT_EQ(combinations(*q), "a1b1 a1b2 a1b3 a2b1 a2b2 a2b3");
}

TEST_F(IterateTest, ThreeTablesAndDeletedRecords) {
    make_table("a", {{"x", type_character, 2, 0}}, {{"a1"}, {"aX"}, {"a2"}}, {1});
    make_table("b", {{"y", type_character, 2, 0}}, {{"bX"}, {"b1"}, {"b2"}}, {0});
    make_table("c", {{"z", type_character, 2, 0}}, {{"c1"}, {"cX"}}, {1});
    QueryBlock* q = parse("* FROM a, b, c;");
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(combinations(*q), "a1b1c1 a1b2c1 a2b1c1 a2b2c1");
    // The row buffers carry the record numbers of the file.
    ASSERT_EQ(next_qualifying_row(*q), 1);
    EXPECT_EQ(q->from_list[1]->table->row_recno, 2);
    ASSERT_EQ(next_qualifying_row(*q), 1);
    EXPECT_EQ(q->from_list[1]->table->row_recno, 3);
    EXPECT_EQ(q->from_list[1]->table->cursor, 3);
}

TEST_F(IterateTest, EmptyTablesGiveNoCombination) {
    make_table("a", {{"x", type_character, 2, 0}}, {{"a1"}, {"a2"}});
    make_table("e", {{"y", type_character, 2, 0}}, {});
    make_table("g", {{"y", type_character, 2, 0}}, {{"g1"}}, {0});  // only a deleted record
    for (const char* from : {"a, e", "e, a", "g, a", "a, g", "a, a b, e"}) {
        QueryBlock* q = parse(std::string("* FROM ") + from + ";");
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(combinations(*q), "") << from;
        free_all_query_blocks();
    }
}

TEST_F(IterateTest, OnlyTrueCombinationsAreDelivered) {
    // Row 2 has a blank x (NULL): x = 'a' is unknown there, x IS NULL true.
    make_table("a", {{"x", type_character, 2, 0}, {"n", type_numeric, 4, 1}},
               {{"a", "   1"}, {"", "  -0"}, {"b", "   3"}, {"", "   4"}});
    QueryBlock* q = parse("* FROM a WHERE x = 'a' OR n > 2;");
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(combinations(*q), "a b _");
    free_all_query_blocks();
    q = parse("* FROM a WHERE x IS NULL;");
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(combinations(*q), "_ _");
    free_all_query_blocks();
    q = parse("* FROM a WHERE NOT x = 'a';");
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(combinations(*q), "b");
}

TEST_F(IterateTest, SelfJoinWithCondition) {
    make_table("p", {{"id", type_character, 1, 0}, {"boss", type_character, 1, 0}},
               {{"a", ""}, {"b", "a"}, {"c", "a"}, {"d", "b"}});
    QueryBlock* q = parse("e.id, m.id FROM p e, p m WHERE e.boss = m.id;");
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(combinations(*q), "ba ca db");
}

TEST_F(IterateTest, ProgressCountsEveryCandidate) {
    std::vector<std::vector<std::string>> rows(50, std::vector<std::string>{"r"});
    make_table("a", {{"x", type_character, 1, 0}}, rows);
    QueryBlock* q = parse("* FROM a, a b WHERE a.x = 'none';");
    ASSERT_NE(q, nullptr);
    reset_progress();
    EXPECT_EQ(next_qualifying_row(*q), 0);
    EXPECT_EQ(query_state().candidate_count, 2500);
    EXPECT_TRUE(query_state().working_shown);
    reset_progress();
    EXPECT_EQ(query_state().candidate_count, 0);
    EXPECT_FALSE(query_state().working_shown);
}

// An equality join reads only the rows of the last table that can match,
// yet gives the rows in nested-loop order and counts every combination.
TEST_F(IterateTest, EqualityJoinKeepsOrderAndCount) {
    // Numbers written differently are equal; NULLs (blank, -0) equal nothing;
    // trailing blanks do not count in text.
    make_table(
        "a", {{"x", type_character, 3, 0}, {"n", type_numeric, 5, 2}, {"c", type_character, 3, 0}},
        {{"a1", " 3.00", "k"}, {"a2", "   -0", "k"}, {"a3", " 7.50", ""}, {"a4", "    3", "k"}});
    make_table(
        "b", {{"y", type_character, 3, 0}, {"m", type_numeric, 4, 1}, {"c", type_character, 4, 0}},
        {{"b1", " 7.5", "k"},
         {"b2", " 3.0", "k  "},
         {"b3", "  -0", "k"},
         {"b4", "   3", "kk"},
         {"b5", "    ", ""},
         {"b6", " 3.0", "k"}},
        {2});  // b3 is deleted
    struct Case {
        const char* query;
        const char* rows;
        bool joined;  // the equality join chooses b's rows
    } cases[] = {
        {"* FROM a, b WHERE a.n = b.m;", "a1b2 a1b4 a1b6 a3b1 a4b2 a4b4 a4b6", true},
        {"* FROM a, b WHERE b.m = a.n AND b.y <> 'b4';", "a1b2 a1b6 a3b1 a4b2 a4b6", true},
        {"* FROM a, b WHERE a.c = b.c;", "a1b1 a1b2 a1b6 a2b1 a2b2 a2b6 a4b1 a4b2 a4b6", true},
        // Under OR the equality does not decide alone: every row is read.
        {"* FROM a, b WHERE a.n = b.m OR b.y = 'b5';",
         "a1b2 a1b4 a1b5 a1b6 a2b5 a3b1 a3b5 a4b2 a4b4 a4b5 a4b6", false},
        {"* FROM a, b WHERE NOT a.n <> b.m;", "a1b2 a1b4 a1b6 a3b1 a4b2 a4b4 a4b6", false},
    };
    for (const Case& c : cases) {
        QueryBlock* q = parse(c.query);
        ASSERT_NE(q, nullptr);
        reset_progress();
        EXPECT_EQ(combinations(*q), c.rows) << c.query;
        EXPECT_EQ(query_state().candidate_count, 4 * 5) << c.query;
        EXPECT_EQ(q->from_list.back()->hash_probe != nullptr, c.joined) << c.query;
        // A second run starts over and gives the same.
        EXPECT_EQ(combinations(*q), c.rows) << c.query;
        free_all_query_blocks();
    }
}

TEST_F(IterateTest, EqualityJoinWithANumberThatIsNoNumber) {
    // "nan" reads as a number that compares equal to every value: the rows
    // are those of the plain loop.
    make_table("a", {{"x", type_character, 2, 0}, {"n", type_numeric, 4, 0}},
               {{"a1", "   1"}, {"a2", " nan"}});
    make_table("b", {{"y", type_character, 2, 0}, {"m", type_numeric, 4, 0}},
               {{"b1", "   1"}, {"b2", " nan"}, {"b3", "   2"}});
    QueryBlock* q = parse("* FROM a, b WHERE a.n = b.m;");
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(combinations(*q), "a1b1 a1b2 a2b1 a2b2 a2b3");
}

}  // namespace
