// A fixture for the query engine's tests: a fresh directory with small
// tables made from a readable description, statements read from text, and
// every query block freed before the table cache is reset.
#pragma once

#include <string>
#include <vector>

#include "dbase/dbf.hpp"
#include "query/query_block.hpp"
#include "statements/dictionary.hpp"
#include "table_dir_fixture.hpp"

struct ColumnSpec {
    const char* name;
    int type;  // type_character, type_numeric, type_date, type_logical
    int width;
    int decimals;
};

class QueryTest : public StatementTest {
  protected:
    void TearDown() override {
        free_all_query_blocks();
        StatementTest::TearDown();
    }

    // Creates a table with the columns and rows (raw field texts, padded to
    // each column's width); rows whose index is in deleted are then marked
    // deleted.  Columns admit NULL.
    static void make_table(const std::string& name, const std::vector<ColumnSpec>& columns,
                           const std::vector<std::vector<std::string>>& rows,
                           const std::vector<int>& deleted = {}) {
        std::unique_ptr<TableDef> def = new_table_def(name);
        ASSERT_NE(def, nullptr);
        for (const ColumnSpec& c : columns)
            ASSERT_EQ(add_column_def(*def, c.name, c.type, c.width, c.decimals, 0, 0), 1);
        ASSERT_EQ(create_table_files(*def), 1);
        std::unique_ptr<OpenTable> t = open_table(name);
        ASSERT_NE(t, nullptr);
        for (const auto& row : rows) {
            for (size_t k = 0; k < columns.size(); ++k) {
                std::string text = k < row.size() ? row[k] : "";
                text.resize(static_cast<size_t>(columns[k].width), ' ');
                ASSERT_GE(dbf_put_field_raw(t->def->dbf, static_cast<int>(k), text.c_str()), 0);
            }
            int32_t n = 0;
            ASSERT_EQ(dbf_write_record(t->def->dbf, &n, dbf_append), 0);
        }
        for (int d : deleted) ASSERT_EQ(dbf_delete_record(t->def->dbf, d + 1), 0);
        release_open_table(std::move(t));
    }

    // Parses "SELECT ..." (the text after SELECT), expecting success.
    QueryBlock* parse(const std::string& text) {
        start("SELECT " + text, {tok_select});
        QueryBlock* b = parse_query_block();
        EXPECT_NE(b, nullptr) << text << " error " << pending_error << " " << error_text;
        return b;
    }
    // Parses and returns the error number (0 when the parse succeeded).
    int parse_error(const std::string& text) {
        start("SELECT " + text, {tok_select});
        QueryBlock* b = parse_query_block();
        const int e = pending_error;
        free_all_query_blocks();
        if (b != nullptr && e == 0) return 0;
        return e == 0 ? -1 : e;
    }
};
