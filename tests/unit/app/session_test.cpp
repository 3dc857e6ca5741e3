// A session run as a library: statements go in as text, result rows,
// statement messages and error numbers come back through the session's
// settings, and a reset leaves nothing of the first run behind.
#include "app/session.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "app/statement_loop.hpp"
#include "lexer/lexer.hpp"
#include "platform/console.hpp"
#include "session/error_codes.hpp"
#include "session/errors.hpp"
#include "session/output.hpp"
#include "work_dir.hpp"

namespace {

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Each test runs in a fresh directory with a session of its own, and gives
// the program's session back afterwards.
class SessionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        previous_ = active_session();
        work_.enter("dorn-session-test");
    }
    void TearDown() override {
        session_reset(session_);
        close_console();
        if (previous_ != nullptr) session_activate(*previous_);
        work_.leave();
    }

    // What the console's arguments 3 to 5 set up: statement messages,
    // error reports and results each to a file; and a console that has
    // nothing to type, so that no statement ever waits for a key.
    void open_streams(const std::string& run) {
        session_.settings.query_output = std::fopen(("messages" + run).c_str(), "w");
        ASSERT_NE(session_.settings.query_output, nullptr);
        session_.settings.error_file_name = "errors" + run;
        session_.settings.copyout_name = "results" + run;
        close_console();
        console_ = std::fopen("/dev/null", "r");
        ASSERT_NE(console_, nullptr);
        session_.reader.console_input = console_;
    }
    void close_console() {
        if (console_ != nullptr) std::fclose(console_);
        console_ = nullptr;
    }
    std::string messages(const std::string& run) {
        std::fflush(session_.settings.query_output);
        return read_file("messages" + run);
    }

    Session session_;
    Session* previous_ = nullptr;
    std::FILE* console_ = nullptr;
    WorkDir work_;
};

TEST_F(SessionTest, RunsStatementsAndStartsAfreshAfterAReset) {
    session_activate(session_);
    open_streams("1");
    set_prompts("DORN> ", "    > ");
    EXPECT_EQ(run_statement_cycle("CREATE TABLE t (id NUMERIC(4) NOT NULL UNIQUE, name CHAR(8), "
                                  "born DATE);",
                                  nullptr),
              cycle_succeeded);
    EXPECT_EQ(run_statement_cycle("INSERT INTO t VALUES (1, 'one', '12/22/26');", nullptr),
              cycle_succeeded);
    EXPECT_EQ(run_statement_cycle("DATEFORMAT 'DD.MM.YYYY';", nullptr), cycle_succeeded);
    session_.settings.quiet_mode = true;  // as a sixth argument of 1 sets it
    EXPECT_EQ(run_statement_cycle("INSERT INTO t VALUES (2, 'two', '01/02/2003');", nullptr),
              cycle_succeeded);
    EXPECT_EQ(run_statement_cycle("SELECT id, name, born FROM t ORDER BY id;", nullptr),
              cycle_succeeded);
    // Quiet: no count after the rows.
    EXPECT_EQ(read_file("results1"),
              "\n\n"
              "  id name     born       \n"
              "---- -------- ---------- \n"
              "   1 one      22.12.1926 \n"
              "   2 two      02.01.2003 \n"
              "\n");
    EXPECT_EQ(run_statement_cycle("SELECT * FROM nosuch;", nullptr), cycle_failed);
    EXPECT_EQ(session_.errors.pending_error, err::table_not_found);
    EXPECT_EQ(read_file("errors1"), "2\n");
    EXPECT_EQ(messages("1"), "Table created\nRow inserted\nRow inserted\n");

    // State a run leaves between statements: a prompt, the failed
    // statement's error and text, a table definition opened outside a
    // statement (which holds an engine handle), the tokens read.
    EXPECT_EQ(session_.reader.continuation_prompt, "    > ");
    EXPECT_EQ(session_.errors.error_text, "nosuch");
    db_init(engine_handle_slots);
    ASSERT_NE(open_table_def("t"), nullptr);
    EXPECT_EQ(session_.tables.defs.size(), 1u);
    EXPECT_EQ(session_.engine.open_count, 1);
    EXPECT_NE(session_.lexer.current_token, 0);

    session_reset(session_);
    EXPECT_EQ(active_session(), &session_);
    EXPECT_EQ(session_.errors.pending_error, 0);
    EXPECT_EQ(session_.errors.error_text, "");
    EXPECT_EQ(session_.output.date_format, "MM/DD/YY");
    EXPECT_FALSE(session_.settings.quiet_mode);
    EXPECT_EQ(session_.settings.copyout_name, "");
    EXPECT_EQ(session_.settings.error_file_name, "");
    EXPECT_EQ(session_.settings.query_output, screen());
    EXPECT_EQ(session_.reader.first_prompt, "");
    EXPECT_EQ(session_.reader.continuation_prompt, "");
    EXPECT_EQ(session_.reader.console_input, nullptr);
    EXPECT_EQ(session_.lexer.current_token, 0);
    EXPECT_EQ(session_.lexer.pending_token, 0);
    EXPECT_EQ(session_.lexer.token_text, "");
    EXPECT_TRUE(session_.tables.defs.empty());
    EXPECT_EQ(session_.engine.slot_count, 0);
    EXPECT_EQ(session_.engine.open_count, 0);
    EXPECT_EQ(session_.hooks.lookahead_reset, layer_hooks().lookahead_reset);
    EXPECT_EQ(session_.hooks.view_materialiser, layer_hooks().view_materialiser);

    // The second run finds the table the first one wrote, and none of its
    // settings: dates in the first format, the count after the rows, and a
    // failure reported with its own number.
    open_streams("2");
    EXPECT_EQ(run_statement_cycle("INSERT INTO t VALUES (3, 'three', '03/04/05');", nullptr),
              cycle_succeeded);
    EXPECT_EQ(run_statement_cycle("SELECT name, born FROM t WHERE id >= 2;", nullptr),
              cycle_succeeded);
    EXPECT_EQ(read_file("results2"),
              "\n\n"
              "name     born     \n"
              "-------- -------- \n"
              "two      01/02/03 \n"
              "three    03/04/05 \n"
              "\n\n\n2 rows selected\n\n");
    EXPECT_EQ(run_statement_cycle("INSERT INTO t VALUES (3, 'again', '03/04/05');", nullptr),
              cycle_failed);
    EXPECT_EQ(session_.errors.pending_error, err::duplicate_unique_values);
    EXPECT_EQ(read_file("errors2"), std::to_string(err::duplicate_unique_values) + "\n");
    EXPECT_EQ(messages("2"), "Row inserted\n");
    EXPECT_EQ(read_file("errors1"), "2\n");

    // EXIT ends the run, not the program that runs the session.
    EXPECT_EQ(run_statement_cycle("EXIT;", nullptr), cycle_end_program);
}

// Two sessions in one program keep their own state: each statement sees
// the settings, errors and tokens of the session that is active.
TEST_F(SessionTest, SessionsKeepTheirOwnState) {
    Session other;
    session_activate(session_);
    open_streams("1");
    EXPECT_EQ(run_statement_cycle("DATEFORMAT 'YYYY-MM-DD';", nullptr), cycle_succeeded);
    EXPECT_EQ(run_statement_cycle("DROP TABLE nosuch;", nullptr), cycle_failed);
    const int first_error = session_.errors.pending_error;
    EXPECT_NE(first_error, 0);

    session_activate(other);
    EXPECT_EQ(output_state().date_format, "MM/DD/YY");
    EXPECT_EQ(error_state().pending_error, 0);
    EXPECT_EQ(lexer_state().current_token, 0);

    session_activate(session_);
    EXPECT_EQ(output_state().date_format, "YYYY-MM-DD");
    EXPECT_EQ(error_state().pending_error, first_error);
    session_reset(other);  // other is destroyed before session_ is reset
    session_activate(session_);
}

}  // namespace
