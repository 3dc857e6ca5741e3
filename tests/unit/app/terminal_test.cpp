// The console's settings and words: where the history is kept, and what
// Tab offers from the keywords and the tables of the working directory.
#include "app/terminal.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dbase/dbf.hpp"
#include "table_dir_fixture.hpp"

namespace {

TEST(HistoryFilePath, SettingHomeAndOff) {
    struct Case {
        const char* setting;
        const char* home;
        const char* path;
    } cases[] = {
        {nullptr, "/home/ann", "/home/ann/.dorn_history"},
        {nullptr, "/home/ann/", "/home/ann/.dorn_history"},
        {nullptr, "/", "/.dorn_history"},
        {nullptr, nullptr, ""},
        {nullptr, "", ""},
        {"/tmp/mine", "/home/ann", "/tmp/mine"},
        {"rel/hist", nullptr, "rel/hist"},
        {"", "/home/ann", ""},
        {"off", "/home/ann", ""},
        {"Off", "/home/ann", ""},
        {"offline", "/home/ann", "offline"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(history_file_path(c.setting, c.home), c.path)
            << (c.setting ? c.setting : "(unset)") << " " << (c.home ? c.home : "(none)");
}

class CompletionTest : public TableDirTest {
  protected:
    void SetUp() override {
        TableDirTest::SetUp();
        FieldSpec specs[2] = {};
        std::strcpy(specs[0].name, "CUSTNO");
        specs[0].type = 'N';
        specs[0].length = 4;
        std::strcpy(specs[1].name, "SELLER");
        specs[1].type = 'C';
        specs[1].length = 10;
        ASSERT_EQ(dbf_create("Customers.DBF", 2, specs), 0);
        write_file("custview.vie", "SELECT CUSTNO FROM customers;");
        write_file("cu.txt", "not a table");
    }
};

TEST_F(CompletionTest, KeywordsTablesViewsAndColumns) {
    using Words = std::vector<std::string>;
    // Keywords, tables (any case on disk), views and column names alike,
    // in small letters after small letters and in capitals otherwise.
    EXPECT_EQ(completion_words("sel"), (Words{"select", "seller"}));
    EXPECT_EQ(completion_words("SEL"), (Words{"SELECT", "SELLER"}));
    EXPECT_EQ(completion_words("Cu"), (Words{"CUSTNO", "CUSTOMERS", "CUSTVIEW"}));
    EXPECT_EQ(completion_words("cust"), (Words{"custno", "customers", "custview"}));
    EXPECT_EQ(completion_words("redirectt"), (Words{"redirectto"}));
    EXPECT_EQ(completion_words("zz"), Words{});
    // Nothing typed: everything, without repeats ("index" is a keyword
    // only once however many words begin with it).
    Words all = completion_words("");
    EXPECT_GT(all.size(), 72u);
    EXPECT_EQ(std::count(all.begin(), all.end(), "INDEX"), 1);
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
}

}  // namespace
