// A test fixture that runs each test in a fresh, empty directory with the
// storage engine started, statement messages captured in a file, and
// every per-statement state cleared before and after.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "catalog/open_table.hpp"
#include "console/errors.hpp"
#include "console/input.hpp"
#include "console/settings.hpp"
#include "dbase/db.hpp"
#include "lexer/lexer.hpp"
#include "limits.hpp"

class TableDirTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char buf[] = "/tmp/dorn-sql-test-XXXXXX";
        ASSERT_NE(mkdtemp(buf), nullptr);
        dir_ = buf;
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        old_cwd_ = cwd;
        ASSERT_EQ(chdir(dir_.c_str()), 0);
        saved_output_ = query_output;
        query_output = std::fopen("messages.txt", "w+");
        ASSERT_NE(query_output, nullptr);
        pending_error = 0;
        db_init(engine_handle_slots);
    }
    void TearDown() override {
        reset_table_cache();
        db_shutdown();
        std::fclose(query_output);
        query_output = saved_output_;
        pending_error = 0;
        ASSERT_EQ(chdir(old_cwd_.c_str()), 0);
        std::string cmd = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    // What the code under test wrote to query_output so far.
    std::string messages() {
        std::fflush(query_output);
        return read_file("messages.txt");
    }
    static std::string read_file(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    static void write_file(const std::string& path, const std::string& bytes) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    static bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

    std::string dir_;
    std::string old_cwd_;
    std::FILE* saved_output_ = nullptr;
};

// The same, with the input reader and the lexer ready to read a statement
// from a text, and the console reading an empty stream so that nothing
// ever waits for a key.
class StatementTest : public TableDirTest {
  protected:
    void SetUp() override {
        TableDirTest::SetUp();
        console_input = std::fopen("/dev/null", "r");
        reset_lexer_state();
        reset_input_state();
    }
    void TearDown() override {
        close_input_sources();
        std::fclose(console_input);
        console_input = nullptr;
        TableDirTest::TearDown();
    }
    // Makes statement the input and reads its first words (the dispatcher's
    // share of the statement) expecting the given tokens.
    void start(const std::string& statement, std::vector<TokenCode> words) {
        pending_error = 0;
        reset_lexer_state();
        inject_command(statement);
        for (TokenCode w : words) EXPECT_EQ(next_token(), w) << statement;
    }
};
