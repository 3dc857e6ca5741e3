// Equality joins through the inner table's index: the rows, their order
// and the count of tried combinations are those of the plain nested loop
// (the same condition written so that no join is recognised), whether the
// index is probed, the hash is built, or a probe gives way to the hash.
#include <string>
#include <vector>

#include "query/iterate.hpp"
#include "query/query_state.hpp"
#include "query_fixture.hpp"
#include "session/settings.hpp"
#include "statements/handlers.hpp"

namespace {

class JoinProbeTest : public QueryTest {
  protected:
    void SetUp() override {
        QueryTest::SetUp();
        saved_quiet_ = settings().quiet_mode;
    }
    void TearDown() override {
        settings().quiet_mode = saved_quiet_;
        QueryTest::TearDown();
    }
    void create_index(const std::string& text) {
        start(text, {tok_create, tok_index});
        ASSERT_EQ(create_index_statement(), 1) << text << " error " << error_state().pending_error;
        end_statement();
    }
    // What the program does after each statement (the indexes a condition
    // opened are closed with the engine).
    void end_statement() {
        free_all_query_blocks();
        reset_table_cache();
        db_shutdown();
        db_init(engine_handle_slots);
        error_state().pending_error = 0;
    }
    // Marks records deleted behind the indexes' back: their keys stay, so
    // that the indexes still hold an entry per record.
    static void mark_deleted(const std::string& table, const std::vector<int32_t>& recnos) {
        std::unique_ptr<OpenTable> t = open_table(table);
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(refuse_read_only_table(*t->def), 1);
        for (int32_t n : recnos) ASSERT_EQ(dbf_delete_record(t->def->dbf, n), 0);
        release_open_table(std::move(t));
    }
    // Every qualifying combination, each as the record numbers of its
    // entries, and the tried combinations.
    struct Run {
        std::string rows;
        int32_t tried = 0;
    };
    Run run(QueryBlock& q) {
        Run r;
        reset_progress();
        while (next_qualifying_row(q) == 1) {
            for (auto& entry : q.from_list) r.rows += std::to_string(entry->table->row_recno) + ".";
            r.rows += ' ';
        }
        r.tried = query_state().candidate_count;
        return r;
    }
    // s: 6 rows of numbers and codes, NULLs among them; b: 1000 rows whose k
    // and c repeat every 100, some NULL; the record numbers
    // of b to delete in *deleted.
    static void make_tables(std::vector<int32_t>* deleted) {
        make_table("s", {{"id", type_numeric, 5, 1}, {"c", type_character, 3, 0}},
                   {{"    3", "k3"},
                    {"   -0", "k7"},
                    {"  7.0", ""},
                    {"    3", "k3 "},
                    {"   39", "zz"},
                    {"", "k1"}});
        std::vector<std::vector<std::string>> rows;
        for (int i = 0; i < 1000; ++i) {
            std::string k = i % 37 == 5 ? "  -0" : std::to_string(i % 100);
            std::string c = i % 29 == 3 ? "" : "k" + std::to_string(i % 100);
            rows.push_back({std::string(6 - k.size(), ' ') + k, c});
            if (i % 23 == 7) deleted->push_back(i + 1);
        }
        make_table("b", {{"k", type_numeric, 6, 0}, {"c", type_character, 5, 0}}, rows);
    }
    bool saved_quiet_ = false;
};

TEST_F(JoinProbeTest, ProbedRowsAreTheNestedLoopsRows) {
    std::vector<int32_t> deleted;
    make_tables(&deleted);
    create_index("CREATE INDEX bk ON b (k);");
    create_index("CREATE INDEX bc ON b (c);");
    mark_deleted("b", deleted);
    struct Case {
        const char* join;   // recognised as an equality join
        const char* plain;  // the same rows, read by the plain loop
        bool probed;
    } cases[] = {
        {"* FROM s, b WHERE s.id = b.k;", "* FROM s, b WHERE NOT s.id <> b.k;", true},
        {"* FROM s, b WHERE b.c = s.c AND b.k < 20;",
         "* FROM s, b WHERE NOT b.c <> s.c AND b.k < 20;", true},
        // y in the middle entry; the first entry narrowed by nothing: 36
        // combinations before b are too many for its 1000 rows.
        {"* FROM s x, s y, b WHERE b.k = y.id;", "* FROM s x, s y, b WHERE NOT b.k <> y.id;",
         false},
        {"* FROM s x, s y, b WHERE b.c = x.c AND y.c = 'zz';",
         "* FROM s x, s y, b WHERE NOT b.c <> x.c AND y.c = 'zz';", false},
    };
    for (bool quiet : {false, true}) {
        settings().quiet_mode = quiet;
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.join << (quiet ? " quiet" : ""));
            QueryBlock* plain = parse(c.plain);
            ASSERT_NE(plain, nullptr);
            const Run want = run(*plain);
            EXPECT_EQ(plain->from_list.back()->hash_probe, nullptr);
            end_statement();
            QueryBlock* q = parse(c.join);
            ASSERT_NE(q, nullptr);
            const Run got = run(*q);
            EXPECT_FALSE(want.rows.empty());
            EXPECT_EQ(got.rows, want.rows);
            // Only a person watching sees the count: quiet mode may count
            // the deleted records as tried.
            if (!quiet) {
                EXPECT_EQ(got.tried, want.tried);
            }
            const TableRef& b = *q->from_list.back();
            EXPECT_EQ(b.probe_choice == 1, c.probed);
            EXPECT_EQ(b.row_cache_loaded, !c.probed);
            // A second run starts over and gives the same.
            EXPECT_EQ(run(*q).rows, want.rows);
            end_statement();
        }
    }
}

TEST_F(JoinProbeTest, AProbeThatCostsTooMuchGivesWayToTheHash) {
    // Every row of b has the key 1: each probe reads the whole table.
    std::vector<std::vector<std::string>> a_rows(8, {"1"}), b_rows(300, {"1"});
    a_rows[3] = {"2"};
    make_table("a", {{"n", type_numeric, 3, 0}}, a_rows);
    make_table("b", {{"m", type_numeric, 3, 0}}, b_rows);
    create_index("CREATE INDEX bm ON b (m);");
    mark_deleted("b", {11, 300});
    settings().quiet_mode = false;
    QueryBlock* plain = parse("* FROM a, b WHERE NOT a.n <> b.m;");
    ASSERT_NE(plain, nullptr);
    const Run want = run(*plain);
    end_statement();
    QueryBlock* q = parse("* FROM a, b WHERE a.n = b.m;");
    ASSERT_NE(q, nullptr);
    const Run got = run(*q);
    EXPECT_EQ(got.rows, want.rows);
    EXPECT_EQ(got.tried, want.tried);
    EXPECT_EQ(q->from_list.back()->probe_choice, -1);
    EXPECT_TRUE(q->from_list.back()->hash_built);
}

TEST_F(JoinProbeTest, ManyOuterCombinationsHashAndAnIndexedOuterProbes) {
    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < 200; ++i) rows.push_back({std::to_string(i), std::to_string(i % 50)});
    make_table("a", {{"n", type_numeric, 4, 0}, {"g", type_numeric, 4, 0}}, rows);
    make_table("b", {{"n", type_numeric, 4, 0}, {"g", type_numeric, 4, 0}}, rows);
    create_index("CREATE INDEX an ON a (n);");
    create_index("CREATE INDEX bg ON b (g);");
    struct Case {
        const char* join;
        const char* plain;
        int8_t choice;
    } cases[] = {
        // 200 outer rows: hashing b's 200 is cheaper than 200 probes.
        {"* FROM a, b WHERE b.g = a.g;", "* FROM a, b WHERE NOT b.g <> a.g;", -1},
        // The first entry's index leaves 2 candidates: 2 probes.
        {"* FROM a, b WHERE b.g = a.g AND a.n IN (7, 120);",
         "* FROM a, b WHERE NOT b.g <> a.g AND a.n IN (7, 120);", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.join);
        QueryBlock* plain = parse(c.plain);
        ASSERT_NE(plain, nullptr);
        const Run want = run(*plain);
        end_statement();
        QueryBlock* q = parse(c.join);
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(run(*q).rows, want.rows);
        EXPECT_EQ(q->from_list.back()->probe_choice, c.choice);
        end_statement();
    }
}

}  // namespace
