// Subqueries: what an uncorrelated subquery splices into the enclosing
// program, the rows correlated subqueries select wherever they stand in a
// condition (first of several predicates, several at once, under OR and
// NOT, two levels deep), the empty-subquery rule and NULLs, aggregates, and
// the errors, including a failure inside a subquery of a hand-made block.
#include "query/subquery.hpp"

#include <dirent.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/files.hpp"
#include "query/condition.hpp"
#include "query/iterate.hpp"
#include "query/query_state.hpp"
#include "query_fixture.hpp"
#include "session/errors.hpp"

namespace {

class SubqueryTest : public QueryTest {
  protected:
    void SetUp() override {
        QueryTest::SetUp();
        make_table("t", {{"a", type_character, 4, 0}, {"m", type_numeric, 4, 0}},
                   {{"x", "   3"}, {"y", "   3"}, {"z", "   3"}, {"w", "   9"}, {"x", "   1"}});
        make_table("s", {{"y", type_numeric, 4, 0}, {"k", type_character, 4, 0}},
                   {{"   3", "x"}, {"   7", "x"}, {"   3", "z"}, {"   1", "q"}});
        make_table("u", {{"k", type_character, 4, 0}, {"v", type_numeric, 4, 0}},
                   {{"x", "   3"}, {"z", "   1"}});
        // s2 holds a NULL (the numeric NULL "-0").
        make_table("s2", {{"y", type_numeric, 4, 0}}, {{"   3"}, {"  -0"}});
    }

    // A table of n rows numbered 1..n in a NUMERIC(4) column y, each with a
    // CHAR(200) filler and the key "x".
    void make_big(const std::string& name, int n) {
        std::vector<std::vector<std::string>> rows;
        for (int i = 1; i <= n; ++i) {
            std::string y = std::to_string(i);
            rows.push_back({std::string(4 - y.size(), ' ') + y, "x", "filler"});
        }
        make_table(name,
                   {{"y", type_numeric, 4, 0},
                    {"k", type_character, 4, 0},
                    {"pad", type_character, 200, 0}},
                   rows);
    }

    // The rows of "SELECT * FROM t WHERE condition" as "x3 z3 ...".
    std::string rows(const std::string& condition) {
        QueryBlock* b = parse("* FROM t WHERE " + condition + ";");
        if (b == nullptr) return "failed " + std::to_string(error_state().pending_error);
        std::string out;
        const OpenTable& table = *b->from_list.front()->table;
        while (next_qualifying_row(*b) == 1) {
            std::string a(table.row.data() + 1, 4), m(table.row.data() + 5, 4);
            a.erase(a.find_last_not_of(' ') + 1);
            m.erase(0, m.find_first_not_of(' '));
            if (!out.empty()) out += ' ';
            out += a + m;
        }
        if (error_state().pending_error)
            out += " error " + std::to_string(error_state().pending_error);
        free_all_query_blocks();
        return out;
    }
    std::string program(const std::string& condition) {
        QueryBlock* b = parse("* FROM t WHERE " + condition + ";");
        std::string out =
            b ? describe_program(*b) : "failed " + std::to_string(error_state().pending_error);
        free_all_query_blocks();
        return out;
    }
    int error(const std::string& condition) {
        return parse_error("* FROM t WHERE " + condition + ";");
    }
};

TEST_F(SubqueryTest, UncorrelatedSubqueriesAreSplicedAsConstants) {
    struct Case {
        const char* condition;
        const char* code;
    } cases[] = {
        // s.y values where k = 'x': 3, 7.
        {"m IN (SELECT y FROM s WHERE k = 'x')", "PUSH M PUSH 3 EQ PUSH M PUSH 7 EQ OR END"},
        {"m > ALL (SELECT y FROM s WHERE k = 'x')", "PUSH M PUSH 3 GT PUSH M PUSH 7 GT AND END"},
        {"m NOT IN (SELECT y FROM s WHERE k = 'x')", "PUSH M PUSH 3 NE PUSH M PUSH 7 NE AND END"},
        // = ( reads as = ANY; an aggregate offers one value only.
        {"m = (SELECT y FROM s WHERE k = 'x')", "PUSH M PUSH 3 EQ PUSH M PUSH 7 EQ OR END"},
        {"m = (SELECT MAX(y) FROM s)", "PUSH M PUSH 7 EQ END"},
        // The left operand's code is repeated before each further value.
        {"m * 2 IN (SELECT y FROM s WHERE k = 'x')",
         "PUSH M PUSH 2 MULTIPLY PUSH 3 EQ PUSH M PUSH 2 MULTIPLY PUSH 7 EQ OR END"},
        // No rows: the empty-subquery marker.
        {"m IN (SELECT y FROM s WHERE y > 100)", "PUSH M PUSH 989898.1212 EQ END"},
        {"a < ALL (SELECT k FROM s WHERE y > 100)", "PUSH A PUSH '989898.1212' LT END"},
        // EXISTS: the placeholder is set while parsing.
        {"EXISTS (SELECT * FROM s WHERE y > 5)", "PUSH 1 PUSH 1 EQ END"},
        {"EXISTS (SELECT * FROM s WHERE y > 50)", "PUSH 1 PUSH 0 EQ END"},
        {"NOT EXISTS (SELECT * FROM s WHERE y > 5) AND m > 1",
         "PUSH 0 PUSH 1 EQ PUSH M PUSH 1 GT AND END"},
        // A subquery that drives a correlated one of its own is still
        // uncorrelated: run while parsing.
        {"m IN (SELECT y FROM s WHERE EXISTS (SELECT * FROM u WHERE u.k = s.k))",
         "PUSH M PUSH 3 EQ PUSH M PUSH 7 EQ OR PUSH M PUSH 3 EQ OR END"},
        // Correlated: a cell where the subquery stands.
        {"EXISTS (SELECT * FROM s WHERE s.k = t.a) AND m > 1",
         "PUSH 1 PUSH 1 SUBQUERY EQ PUSH M PUSH 1 GT AND END"},
        {"m > 1 OR m IN (SELECT y FROM s WHERE s.k = t.a)",
         "PUSH M PUSH 1 GT PUSH M SUBQUERY OR END"},
    };
    for (const Case& c : cases) EXPECT_EQ(program(c.condition), c.code) << c.condition;
}

TEST_F(SubqueryTest, UncorrelatedResults) {
    struct Case {
        const char* condition;
        const char* rows;
    } cases[] = {
        {"m IN (SELECT y FROM s WHERE k = 'x')", "x3 y3 z3"},
        {"m NOT IN (SELECT y FROM s)", "w9"},
        {"m < ALL (SELECT y FROM s WHERE k = 'x')", "x1"},
        {"m >= ANY (SELECT y FROM s WHERE k = 'x')", "x3 y3 z3 w9"},
        // The empty-subquery rule: IN is false, NOT IN true for every row.
        {"m IN (SELECT y FROM s WHERE y > 100)", ""},
        {"m NOT IN (SELECT y FROM s WHERE y > 100)", "x3 y3 z3 w9 x1"},
        // A NULL among the values: NOT IN is never true, IN only on a match.
        {"m NOT IN (SELECT y FROM s2)", ""},
        {"m IN (SELECT y FROM s2)", "x3 y3 z3"},
        {"NOT EXISTS (SELECT * FROM s WHERE y > 50)", "x3 y3 z3 w9 x1"},
        {"EXISTS (SELECT * FROM s WHERE y > 50) OR a = 'w'", "w9"},
        {"m > (SELECT AVG(y) FROM s)", "w9"},
        // An aggregate makes one row even of none: COUNT 0, the others NULL.
        {"0 = (SELECT COUNT(*) FROM s WHERE y > 100)", "x3 y3 z3 w9 x1"},
        {"m NOT IN (SELECT MAX(y) FROM s WHERE y > 100)", ""},
        {"m <> ALL (SELECT SUM(y) FROM s WHERE y > 100)", ""},
        // A count of 0 over rows is 0 too.
        {"0 = (SELECT COUNT(y) FROM s2 WHERE y IS NULL)", "x3 y3 z3 w9 x1"},
    };
    for (const Case& c : cases) EXPECT_EQ(rows(c.condition), c.rows) << c.condition;
}

TEST_F(SubqueryTest, CorrelatedSubqueriesMeanWhatTheySayAnywhere) {
    struct Case {
        const char* condition;
        const char* rows;
    } cases[] = {
        // First of several predicates, and last.
        {"EXISTS (SELECT * FROM s WHERE s.k = t.a) AND m > 1", "x3 z3"},
        {"m > 1 AND EXISTS (SELECT * FROM s WHERE s.k = t.a)", "x3 z3"},
        {"EXISTS (SELECT * FROM s WHERE s.k = t.a) OR m = 9", "x3 z3 w9 x1"},
        {"NOT (EXISTS (SELECT * FROM s WHERE s.k = t.a) OR m = 9)", "y3"},
        {"NOT EXISTS (SELECT * FROM s WHERE s.k = t.a) AND a <> 'w'", "y3"},
        {"m IN (SELECT y FROM s WHERE s.k = t.a)", "x3 z3"},
        // The empty result per row: < ALL false, <> ALL true.
        {"m < ALL (SELECT y FROM s WHERE s.k = t.a)", "x1"},
        {"m <> ALL (SELECT y FROM s WHERE s.k = t.a)", "y3 w9 x1"},
        // Two correlated subqueries in one condition, in either order.
        {"m IN (SELECT y FROM s WHERE s.k = t.a) AND "
         "NOT EXISTS (SELECT * FROM u WHERE u.k = t.a AND u.v = t.m)",
         "z3"},
        {"NOT EXISTS (SELECT * FROM u WHERE u.k = t.a AND u.v = t.m) AND "
         "m IN (SELECT y FROM s WHERE s.k = t.a)",
         "z3"},
        // Two levels deep, the innermost using a column of the outermost.
        {"EXISTS (SELECT * FROM s WHERE s.k = t.a AND "
         "EXISTS (SELECT * FROM u WHERE u.k = s.k AND u.v = t.m))",
         "x3"},
        // The middle block uses its own subquery before it names t.
        {"EXISTS (SELECT * FROM s WHERE EXISTS (SELECT * FROM u WHERE u.k = s.k) AND s.y = t.m)",
         "x3 y3 z3"},
        // Aggregates, evaluated per row.
        {"m = (SELECT MAX(y) FROM s WHERE s.k = t.a)", "z3"},
        {"m < (SELECT COUNT(*) FROM s WHERE s.k = t.a)", "x1"},
        {"m + 4 = (SELECT MAX(y) FROM s WHERE s.k = t.a)", "x3"},
        // Over no rows an aggregate is one row still: COUNT 0, MIN NULL.
        {"0 = (SELECT COUNT(*) FROM s WHERE s.k = t.a)", "y3 w9"},
        {"m <> ALL (SELECT MIN(y) FROM s WHERE s.k = t.a)", "x1"},
    };
    for (const Case& c : cases) EXPECT_EQ(rows(c.condition), c.rows) << c.condition;
}

TEST_F(SubqueryTest, CorrelatedWithAJoinAndWithManyRows) {
    QueryBlock* b = parse(
        "* FROM t, u WHERE t.a = u.k AND EXISTS (SELECT * FROM s WHERE s.k = u.k AND s.y = t.m);");
    ASSERT_NE(b, nullptr);
    std::string pairs;
    while (next_qualifying_row(*b) == 1) {
        pairs += std::string(b->from_list[0]->table->row.data() + 1, 1) +
                 std::string(b->from_list[0]->table->row.data() + 8, 1) +
                 std::string(b->from_list[1]->table->row.data() + 1, 1) + " ";
    }
    // (x1, x) has no s row of y 1 and k x.
    EXPECT_EQ(pairs, "x3x z3z ");
    EXPECT_EQ(error_state().pending_error, 0);
    free_all_query_blocks();

    // A correlated subquery of sixty rows needs no program cells per row.
    make_big("big", 60);
    EXPECT_EQ(rows("m < ANY (SELECT y FROM big WHERE big.y >= t.m)"), "x3 y3 z3 w9 x1");
    EXPECT_EQ(rows("m IN (SELECT y FROM big WHERE big.k = t.a)"), "x3 x1");
    // An uncorrelated one of sixty rows is spliced whole.
    EXPECT_EQ(rows("m IN (SELECT y FROM big)"), "x3 y3 z3 w9 x1");
    EXPECT_EQ(rows("m NOT IN (SELECT y FROM big WHERE y > 2)"), "x1");
}

TEST_F(SubqueryTest, Errors) {
    make_big("big", 60);
    make_big("wide", 30);
    struct Case {
        const char* condition;
        int error;
    } cases[] = {
        {"m IN (SELECT k FROM s)", 107},
        {"a IN (SELECT y FROM s)", 107},
        {"m IN (SELECT nosuch FROM s)", 19},
        {"m IN (SELECT y FROM s WHERE s.q = t.a)", 18},
        {"m IN (SELECT y FROM s GROUP BY y)", 60},
        {"m IN (SELECT y FROM s WHERE y > 1", 60},
        {"EXISTS (1)", 88},
        {"EXISTS s", 88},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(error(c.condition), c.error) << c.condition;
        EXPECT_EQ(query_state().first_query_block, nullptr) << c.condition;
    }
    // Subqueries nested too deep.
    std::string deep = "m IN (SELECT y FROM s WHERE y IN (SELECT y FROM s WHERE y = 3))";
    EXPECT_EQ(error(deep), 0);
    for (int i = 0; i < 40; ++i) deep = "m IN (SELECT y FROM s WHERE " + deep + ")";
    EXPECT_EQ(error(deep), 22);
}

// Sets the result memory for the life of the record.
class ResultMemory {
  public:
    explicit ResultMemory(const char* setting) { setenv("DORN_MAX_RESULT_MEMORY", setting, 1); }
    ~ResultMemory() { unsetenv("DORN_MAX_RESULT_MEMORY"); }
    ResultMemory(const ResultMemory&) = delete;
    ResultMemory& operator=(const ResultMemory&) = delete;
};

// Work files left in the directory.
int work_files_here() {
    int n = 0;
    DIR* d = opendir(".");
    while (dirent* e = readdir(d))
        if (std::string(e->d_name).rfind("&&", 0) == 0) ++n;
    closedir(d);
    return n;
}

TEST_F(SubqueryTest, ResultsTooLargeToSpliceOrToHoldInMemory) {
    // 30 rows of 208 bytes: too many bytes to splice.  nulls holds 10 to 39
    // and a NULL, each row as wide.
    make_big("wide", 30);
    std::vector<std::vector<std::string>> rows_with_null{{"  -0", std::string(200, 'p')}};
    for (int i = 10; i < 40; ++i) rows_with_null.push_back({"  " + std::to_string(i), "p"});
    make_table("nulls", {{"y", type_numeric, 4, 0}, {"pad", type_character, 200, 0}},
               rows_with_null);
    struct Case {
        const char* narrow;  // the same values in rows narrow enough to splice
        const char* wide;
        bool wide_in_cell;  // the wide form is read through a cell
        const char* rows;
    } cases[] = {
        {"m IN (SELECT y FROM wide)", "m IN (SELECT * FROM wide)", true, "x3 y3 z3 w9 x1"},
        {"m NOT IN (SELECT y FROM wide WHERE y > 2)", "m NOT IN (SELECT * FROM wide WHERE y > 2)",
         true, "x1"},
        {"m < ALL (SELECT y FROM wide WHERE y > 4)", "m < ALL (SELECT * FROM wide WHERE y > 4)",
         true, "x3 y3 z3 x1"},
        {"m = (SELECT y FROM wide WHERE y > 5)", "m = (SELECT * FROM wide WHERE y > 5)", true,
         "w9"},
        {"a IN (SELECT k FROM wide)", "a IN (SELECT k, pad FROM wide)", true, "x3 x1"},
        // A NULL among the values: NOT IN is never true, < ANY still is.
        {"m NOT IN (SELECT y FROM nulls)", "m NOT IN (SELECT * FROM nulls)", true, ""},
        {"m < ANY (SELECT y FROM nulls)", "m < ANY (SELECT * FROM nulls)", true, "x3 y3 z3 w9 x1"},
        {"NOT (m IN (SELECT y FROM nulls))", "NOT (m IN (SELECT * FROM nulls))", true, ""},
        // The other comparisons: the least or the greatest value decides,
        // and a NULL leaves unknown what no value decides.
        {"m >= ANY (SELECT y FROM wide WHERE y > 2)", "m >= ANY (SELECT * FROM wide WHERE y > 2)",
         true, "x3 y3 z3 w9"},
        {"m > ANY (SELECT y FROM wide WHERE y > 2)", "m > ANY (SELECT * FROM wide WHERE y > 2)",
         true, "w9"},
        {"m <= ALL (SELECT y FROM wide WHERE y > 2)", "m <= ALL (SELECT * FROM wide WHERE y > 2)",
         true, "x3 y3 z3 x1"},
        {"NOT (m < ALL (SELECT y FROM nulls))", "NOT (m < ALL (SELECT * FROM nulls))", true, ""},
        {"NOT (m > ALL (SELECT y FROM nulls))", "NOT (m > ALL (SELECT * FROM nulls))", true,
         "x3 y3 z3 w9 x1"},
        {"NOT (m >= ANY (SELECT y FROM nulls))", "NOT (m >= ANY (SELECT * FROM nulls))", true, ""},
        {"a > ANY (SELECT k FROM wide)", "a > ANY (SELECT k, pad FROM wide)", true, "y3 z3"},
        {"a <= ALL (SELECT k FROM wide)", "a <= ALL (SELECT k, pad FROM wide)", true, "x3 w9 x1"},
        // An aggregate is one row, spliced; its rows are collected first.
        {"m = (SELECT MIN(y) FROM wide WHERE y > 2)", "m = (SELECT MIN(y) FROM wide WHERE y > 2)",
         false, "x3 y3 z3"},
        // Correlated: collected again for every row of t.
        {"m IN (SELECT y FROM wide WHERE wide.k = t.a)",
         "m IN (SELECT * FROM wide WHERE wide.k = t.a)", true, "x3 x1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(program(c.wide).find("SUBQUERY") != std::string::npos, c.wide_in_cell) << c.wide;
        EXPECT_EQ(rows(c.narrow), c.rows) << c.narrow;
        EXPECT_EQ(rows(c.wide), c.rows) << c.wide;
        {
            // A row or so in memory, the rest in a work file.
            ResultMemory small("2K");
            EXPECT_EQ(rows(c.wide), c.rows) << c.wide << " on disk";
            // The proof that the rows went to disk: a full disk stops the
            // parse (the subquery runs there) or, correlated, the search.
            file_fill_disk_at(1);
            const int parsed = error(c.wide);
            EXPECT_TRUE(parsed == 59 ||
                        (parsed == 0 && rows(c.wide).find("error 59") != std::string::npos))
                << c.wide;
            file_fill_disk_at(0);
            db_clear_error();
            error_state().pending_error = 0;
        }
        EXPECT_EQ(work_files_here(), 0) << c.wide;
    }
}

TEST_F(SubqueryTest, LookupOfAWiderLeftValueInKeptRows) {
    // A left value longer than the subquery's column, the column's whole
    // width its prefix: equal to no value, in memory as on disk.
    make_table("lefts", {{"a", type_character, 14, 0}}, {{"abcdefghij"}, {"abcdefghijXYZ"}});
    std::vector<std::vector<std::string>> values{{"abcdefghij", "p"}};
    for (int i = 1; i < 30; ++i) values.push_back({"v" + std::to_string(i), "p"});
    make_table("rights", {{"k", type_character, 10, 0}, {"pad", type_character, 200, 0}}, values);
    auto found = [&](const char* condition) {
        QueryBlock* b = parse(std::string("* FROM lefts WHERE ") + condition + ";");
        std::string out;
        while (b != nullptr && next_qualifying_row(*b) == 1) {
            std::string a(b->from_list.front()->table->row.data() + 1, 14);
            out += a.substr(0, a.find_last_not_of(' ') + 1) + ";";
        }
        free_all_query_blocks();
        return out;
    };
    for (const char* setting : {"", "2K"}) {
        if (*setting) setenv("DORN_MAX_RESULT_MEMORY", setting, 1);
        EXPECT_EQ(found("a IN (SELECT k, pad FROM rights)"), "abcdefghij;") << setting;
        EXPECT_EQ(found("a NOT IN (SELECT k, pad FROM rights)"), "abcdefghijXYZ;") << setting;
        unsetenv("DORN_MAX_RESULT_MEMORY");
    }
    EXPECT_EQ(work_files_here(), 0);
}

TEST_F(SubqueryTest, FailureInsideASubqueryOfAHandMadeBlock) {
    // UPDATE and DELETE build their block by hand and parse its condition:
    // a failing subquery must leave that block alone (and free its own).
    for (const char* condition :
         {"WHERE m IN (SELECT nosuch FROM s);", "WHERE EXISTS (SELECT * FROM nosuch);",
          "WHERE m IN (SELECT y FROM s WHERE y IN (SELECT v FROM u WHERE u.q = s.k));"}) {
        start(condition, {tok_where});
        QueryBlock* block = new_query_block();
        ASSERT_EQ(add_table_ref(*block, "t", ""), 1);
        EXPECT_EQ(parse_condition(*block), 0) << condition;
        EXPECT_NE(error_state().pending_error, 0) << condition;
        EXPECT_EQ(query_state().first_query_block, block) << condition;
        EXPECT_EQ(block->next_block, nullptr) << condition;
        EXPECT_TRUE(block->subquery_links.empty()) << condition;
        free_query_block(block);
        error_state().pending_error = 0;
    }
}

}  // namespace
