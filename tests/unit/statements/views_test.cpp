// Views materialised in the middle of a statement: the statement goes on
// exactly where it was (its pending token, its lookahead character, the
// rest of its input), whatever token follows the view's name -- a ')' of a
// parenthesised subquery included -- and the view's table lasts until the
// statement's temporary files are deleted.
#include "statements/views.hpp"

#include <string>
#include <vector>

#include "lexer/lexer.hpp"
#include "platform/files.hpp"
#include "query/query_block.hpp"
#include "schema/open_table.hpp"
#include "session/errors.hpp"
#include "session/hooks.hpp"
#include "session/settings.hpp"
#include "statements/create_clone.hpp"
#include "statements/handlers.hpp"
#include "table_dir_fixture.hpp"

namespace {

class ViewsTest : public StatementTest {
  protected:
    void SetUp() override {
        StatementTest::SetUp();
        // As the program installs it at start-up.
        hooks().view_materialiser = &materialise_view;
        run("CREATE TABLE t (x CHAR(5), n NUMERIC(3));", {tok_create, tok_table},
            create_table_statement);
        run("INSERT INTO t VALUES ('a', 1);", {tok_insert}, insert_statement);
        run("INSERT INTO t VALUES ('b', 2);", {tok_insert}, insert_statement);
        run("INSERT INTO t VALUES ('c', 3);", {tok_insert}, insert_statement);
        run("CREATE VIEW v (k) AS SELECT x FROM t WHERE n > 1;", {tok_create, tok_view},
            create_view_statement);
    }
    void TearDown() override {
        end_statement();
        hooks().view_materialiser = nullptr;
        StatementTest::TearDown();
    }
    // One statement that must succeed, and the statement loop's cleanup.
    void run(const std::string& text, std::vector<TokenCode> words, int (*handler)()) {
        start(text, words);
        ASSERT_EQ(handler(), 1) << text << " error " << error_state().pending_error;
        end_statement();
    }
    void end_statement() {
        reset_query_state();
        delete_temp_files();
        reset_view_state();
        end_statement_input();
        reset_table_cache();
        db_shutdown();
        db_init(engine_handle_slots);
        error_state().pending_error = 0;
    }
    // The table files of materialised views: private names, "~V...".
    static std::vector<std::string> view_tables() {
        std::vector<std::string> out;
        for (const std::string& n : file_names_with_extension(".", ".dbf"))
            if (n.rfind("~V", 0) == 0) out.push_back(n);
        return out;
    }
};

TEST_F(ViewsTest, StatementResumesAfterTheViewWhateverFollowsItsName) {
    // The view named last inside parentheses, and in the middle of a list.
    const std::vector<std::string> rests = {"v ) , w x WHERE", "v), w x WHERE", "v\n) ,w x WHERE"};
    for (const std::string& text : rests) {
        SCOPED_TRACE(text);
        start(text, {});
        ASSERT_EQ(next_token(), tok_identifier);
        ASSERT_EQ(peek_token(), tok_rparen);
        std::unique_ptr<OpenTable> view = open_table("v");
        ASSERT_NE(view, nullptr) << "error " << error_state().pending_error;
        EXPECT_FALSE(view_state().view_materialising);
        // The view's rows, under the view's name, in a table of a private one.
        EXPECT_EQ(view->def->name, "v");
        ASSERT_EQ(view->def->columns.size(), 1u);
        EXPECT_EQ(view->def->columns[0].name, "K");
        std::vector<std::string> rows;
        while (fetch_next_row(*view)) rows.push_back(view->row.substr(1, 5));
        EXPECT_EQ(rows, (std::vector<std::string>{"b    ", "c    "}));
        // The statement's tokens, exactly as they were.
        EXPECT_EQ(lexer_state().current_token, tok_rparen);
        EXPECT_EQ(next_token(), tok_rparen);
        EXPECT_EQ(next_token(), tok_comma);
        EXPECT_EQ(next_token(), tok_identifier);
        EXPECT_EQ(lexer_state().token_text, "w");
        EXPECT_EQ(next_token(), tok_identifier);
        EXPECT_EQ(lexer_state().token_text, "x");
        EXPECT_EQ(next_token(), tok_where);
        release_open_table(std::move(view));
        EXPECT_EQ(view_tables().size(), 1u);
        EXPECT_FALSE(exists("v.dbf"));
        end_statement();
        EXPECT_TRUE(view_tables().empty());
        EXPECT_FALSE(exists("v.dbf"));
        EXPECT_FALSE(exists("v.sqd"));
    }
}

TEST_F(ViewsTest, ViewIsBuiltOncePerStatement) {
    start("v , v WHERE", {});
    ASSERT_EQ(next_token(), tok_identifier);
    ASSERT_EQ(peek_token(), tok_comma);
    std::unique_ptr<OpenTable> a = open_table("v");
    ASSERT_NE(a, nullptr);
    std::unique_ptr<OpenTable> b = open_table("V");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->def, b->def);
    EXPECT_EQ(a->def->use_count, 2);
    EXPECT_EQ(next_token(), tok_comma);
    // Given back and named again in the same statement (a view in two
    // subqueries): its table is used as it is, not built a second time.
    release_open_table(std::move(a));
    release_open_table(std::move(b));
    EXPECT_TRUE(table_cache().defs.empty());
    std::unique_ptr<OpenTable> c = open_table("v");
    ASSERT_NE(c, nullptr) << "error " << error_state().pending_error;
    EXPECT_EQ(c->def->columns.size(), 1u);
    release_open_table(std::move(c));
    // The next statement builds it afresh.
    end_statement();
    EXPECT_FALSE(exists("v.dbf"));
    start("v ;", {});
    ASSERT_EQ(next_token(), tok_identifier);
    ASSERT_NE(open_table("v"), nullptr) << "error " << error_state().pending_error;
}

TEST_F(ViewsTest, AViewThatCannotBeBuiltFailsWithItsQuerysErrorAndLeavesNothing) {
    // Its table is gone.
    ASSERT_EQ(file_delete("t.dbf"), 0);
    start("v WHERE", {});
    ASSERT_EQ(next_token(), tok_identifier);
    ASSERT_EQ(peek_token(), tok_where);
    EXPECT_EQ(open_table("v"), nullptr);
    EXPECT_EQ(error_state().pending_error, 2);
    EXPECT_FALSE(view_state().view_materialising);
    EXPECT_FALSE(exists("v.dbf"));
    EXPECT_EQ(next_token(), tok_where);
}

TEST_F(ViewsTest, AViewNamingItselfReadsTheTableOfThatName) {
    // The view's query names the view: its building reads the table t.
    // The view's own table has a private name, so the two never meet.
    write_file("t.vie", "SELECT x FROM t WHERE n < 3;");
    start("t ;", {});
    ASSERT_EQ(next_token(), tok_identifier);
    {
        std::unique_ptr<OpenTable> view = open_table("t");
        ASSERT_NE(view, nullptr) << "error " << error_state().pending_error;
        std::vector<std::string> rows;
        while (fetch_next_row(*view)) rows.push_back(view->row.substr(1, 5));
        EXPECT_EQ(rows, (std::vector<std::string>{"a    ", "b    "}));
        release_open_table(std::move(view));
    }
    end_statement();
    EXPECT_TRUE(exists("t.dbf"));
    // Two views naming each other end at a table that does not exist.
    error_state().pending_error = 0;
    write_file("p.vie", "SELECT k FROM q;");
    write_file("q.vie", "SELECT k FROM p;");
    EXPECT_EQ(open_table("p"), nullptr);
    EXPECT_EQ(error_state().pending_error, 2);
    EXPECT_FALSE(exists("p.dbf"));
    EXPECT_FALSE(exists("q.dbf"));
}

TEST_F(ViewsTest, PrivateNamesAreTenCharactersOfProcessAndCount) {
    EXPECT_EQ(private_view_name(0, 0), "~V00000000");
    EXPECT_EQ(private_view_name(4194304, 46655), "~V2HWCGZZZ");
    EXPECT_NE(private_view_name(12, 1), private_view_name(12, 2));
    EXPECT_NE(private_view_name(12, 1), private_view_name(13, 1));
}

}  // namespace
