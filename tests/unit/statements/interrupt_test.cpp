// Ctrl-C noted before a statement reaches its first row: every statement
// that runs through rows stops there with error 189 and a count of 0, and
// leaves the table, its dictionary and its index exactly as they were and
// no file of its own behind.  (The prompt test interrupts statements in
// the middle, through a terminal.)
#include "platform/interrupt.hpp"

#include <string>
#include <vector>

#include "query/query_block.hpp"
#include "session/error_codes.hpp"
#include "session/errors.hpp"
#include "session/settings.hpp"
#include "statements/handlers.hpp"
#include "statements/views.hpp"
#include "table_dir_fixture.hpp"

namespace {

class InterruptTest : public StatementTest {
  protected:
    void SetUp() override {
        StatementTest::SetUp();
        saved_quiet_ = settings().quiet_mode;
        settings().quiet_mode = true;
        run("CREATE TABLE t (x CHAR(5), n NUMERIC(3));", {tok_create, tok_table},
            create_table_statement);
        run("CREATE INDEX tn ON t (n);", {tok_create, tok_index}, create_index_statement);
        for (const char* row : {"('a', 1)", "('b', 2)", "('c', 3)"})
            run(std::string("INSERT INTO t VALUES ") + row + ";", {tok_insert}, insert_statement);
        write_file("more.dat", "4,'d'\n5,'e'\n");
        write_file("more.csv", "x,n\nd,4\ne,5\n");
    }
    void TearDown() override {
        interrupt_clear();
        end_statement();
        settings().quiet_mode = saved_quiet_;
        StatementTest::TearDown();
    }
    void run(const std::string& text, std::vector<TokenCode> words, int (*handler)()) {
        start(text, words);
        ASSERT_EQ(handler(), 1) << text << " error " << error_state().pending_error;
        end_statement();
    }
    void end_statement() {
        free_all_query_blocks();
        delete_temp_files();
        reset_view_state();
        end_statement_input();
        reset_table_cache();
        db_shutdown();
        db_init(engine_handle_slots);
        error_state().pending_error = 0;
    }
    bool saved_quiet_ = false;
};

TEST_F(InterruptTest, EveryRowLoopStopsBeforeItsFirstRow) {
    struct Case {
        const char* statement;
        std::vector<TokenCode> words;
        int (*handler)();
        const char* no_file;  // a file the statement must not leave, or null
    } cases[] = {
        {"SELECT x FROM t;", {tok_select}, select_statement, nullptr},
        {"SELECT a.x FROM t a, t b WHERE a.n = b.n;", {tok_select}, select_statement, nullptr},
        {"SELECT x FROM t REDIRECTTO 'out.txt';", {tok_select}, select_statement, nullptr},
        {"UPDATE t SET n = n + 10;", {tok_update}, update_statement, nullptr},
        {"UPDATE t SET x = 'z' WHERE n IN (SELECT n FROM t);",
         {tok_update},
         update_statement,
         nullptr},
        {"DELETE FROM t WHERE n > 1;", {tok_delete, tok_from}, delete_statement, nullptr},
        {"INSERT INTO t SELECT x, n FROM t;", {tok_insert}, insert_statement, nullptr},
        {"IMPORT more REDIRECTTO t;", {tok_import}, import_statement, nullptr},
        {"IMPORT more.csv REDIRECTTO t;", {tok_import}, import_statement, nullptr},
        {"EXPORT t REDIRECTTO 'all.dat';", {tok_export}, export_statement, "all.dat"},
        {"EXPORT t REDIRECTTO 'all.csv';", {tok_export}, export_statement, "all.csv"},
        {"CREATE INDEX tx ON t (x);", {tok_create, tok_index}, create_index_statement, "tx.ndx"},
    };
    const std::string table = read_file("t.dbf");
    const std::string dictionary = read_file("t.sqd");
    const std::string index = read_file("tn.ndx");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        start(c.statement, c.words);
        interrupt_request();
        EXPECT_EQ(c.handler(), 0);
        EXPECT_EQ(error_state().pending_error, err::statement_interrupted);
        EXPECT_EQ(error_state().error_text, "0");
        interrupt_clear();
        end_statement();
        EXPECT_EQ(read_file("t.dbf"), table);
        EXPECT_EQ(read_file("t.sqd"), dictionary);
        EXPECT_EQ(read_file("tn.ndx"), index);
        if (c.no_file != nullptr) {
            EXPECT_FALSE(exists(c.no_file));
        }
    }
    // Without the key the same statements go through.
    run("UPDATE t SET n = n + 10;", {tok_update}, update_statement);
    run("EXPORT t REDIRECTTO 'all.dat';", {tok_export}, export_statement);
    EXPECT_NE(read_file("all.dat").find("13"), std::string::npos);
    run("IMPORT more.csv REDIRECTTO t;", {tok_import}, import_statement);
    EXPECT_NE(read_file("t.dbf").find("e    "), std::string::npos);
}

TEST_F(InterruptTest, CloneStopsBeforeItsFirstRowAndCountsNone) {
    start("CREATE CLONE c AS SELECT x, n FROM t;", {tok_create, tok_clone});
    interrupt_request();
    EXPECT_EQ(create_clone_statement(), 0);
    EXPECT_EQ(error_state().pending_error, err::statement_interrupted);
    EXPECT_EQ(error_state().error_text, "0");
    interrupt_clear();
    end_statement();
    // The new table was made before the query ran; it holds no row (the
    // record count at offset 4 of its header).
    const std::string clone = read_file("c.dbf");
    ASSERT_GE(clone.size(), 32u);
    EXPECT_EQ(clone.substr(4, 4), std::string(4, '\0'));
}

}  // namespace
