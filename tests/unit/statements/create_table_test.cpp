// CREATE TABLE through the lexer: every data type and size clause with
// the field it becomes, the uniqueness rules, and every error number with
// nothing left on disk.
#include <cstdio>

#include "lexer/lexer.hpp"
#include "platform/files.hpp"
#include "session/errors.hpp"
#include "session/input.hpp"
#include "statements/handlers.hpp"
#include "table_dir_fixture.hpp"

namespace {

// Runs CREATE TABLE statements and judges them by what they leave behind: the table file, its
// dictionary, the error number and the message text. run feeds the whole statement to the lexer,
// lets start consume CREATE and TABLE, and leaves the rest to create_table_statement, so the
// handler must be entered with the table name as the next token. It returns 1 for a created table
// and 0 for a refusal. Files are read back as raw bytes, so these tests also pin the layout on
// disk.
class CreateTableTest : public StatementTest {
  protected:
    int run(const std::string& statement) {
        start(statement, {tok_create, tok_table});
        return create_table_statement();
    }
};

TEST_F(CreateTableTest, EveryTypeBecomesItsField) {
    struct Case {
        const char* type;
        char letter;
        int width, decimals;
    };
    // A size replaces the default width for CHAR and NUMERIC, while DATE stays 8 wide and LOGICAL
    // 1 whatever size is given. FLOAT(12) gets 9 decimals where plain FLOAT gets 3.
    const Case cases[] = {
        {"CHAR", 'C', 1, 0},         {"character(254)", 'C', 254, 0},
        {"CHAR(10)", 'C', 10, 0},    {"NUMERIC", 'N', 5, 0},
        {"NUMERIC(8,2)", 'N', 8, 2}, {"numeric(19, 2)", 'N', 19, 2},
        {"NUMERIC(7)", 'N', 7, 0},   {"DECIMAL", 'N', 5, 0},
        {"DEC(7,3)", 'N', 7, 3},     {"INTEGER", 'N', 10, 0},
        {"INT", 'N', 10, 0},         {"SMALLINT", 'N', 5, 0},
        {"REAL", 'N', 10, 2},        {"FLOAT", 'N', 10, 3},
        {"FLOAT(12)", 'N', 12, 9},   {"DOUBLE PRECISION", 'N', 10, 3},
        {"DATE", 'D', 8, 0},         {"date(20)", 'D', 8, 0},
        {"LOGICAL", 'L', 1, 0},      {"LOGICAL(5)", 'L', 1, 0},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        std::string name = "t" + std::to_string(i++);
        // The column is called date on purpose: a type word must still work as a column name.
        // Numbered tables t0, t1 and so on keep one case from meeting the files of another.
        ASSERT_EQ(run("CREATE TABLE " + name + " (date " + c.type + ");"), 1);
        EXPECT_EQ(error_state().pending_error, 0);
        FILE* f = std::fopen((name + ".dbf").c_str(), "rb");
        ASSERT_NE(f, nullptr);
        unsigned char desc[32];
        // A dBASE file starts with 32 bytes of header, and the first field descriptor is the next
        // 32: the name from byte 0, the type letter at 11, the width at 16 and the decimals at 17.
        std::fseek(f, 32, SEEK_SET);
        ASSERT_EQ(std::fread(desc, 1, 32, f), 32u);
        std::fclose(f);
        EXPECT_STREQ(reinterpret_cast<char*>(desc), "DATE");
        EXPECT_EQ(desc[11], c.letter);
        EXPECT_EQ(desc[16], c.width);
        EXPECT_EQ(desc[17], c.decimals);
        EXPECT_EQ(read_file(name + ".sqd"), std::string(sqd_file_size, '\0'));
    }
    // i has counted the cases by now, so 20 cases need 20 x 14 = 280 bytes of messages.
    EXPECT_EQ(messages().size(), std::string("Table created\n").size() * i);
}

TEST_F(CreateTableTest, NotNullAndUniqueReachTheDictionary) {
    ASSERT_EQ(run("create table t (a CHAR(10), b NUMERIC(8,2) NOT NULL UNIQUE, d DATE);"), 1);
    EXPECT_EQ(messages(), "Table created\n");
    std::string want(sqd_file_size, '\0');
    // Each column has 13 bytes in the dictionary: the NOT NULL flag, 11 bytes of index name, then
    // the uniqueness byte. Column b is record 1, so its flag is at 13 and its uniqueness byte at
    // 13 + 12 = 25, where 99 marks UNIQUE written on the column itself.
    want[13] = 1;
    want[25] = 99;
    EXPECT_EQ(read_file("t.sqd"), want);

    ASSERT_EQ(run("CREATE TABLE u (k1 CHAR NOT NULL, x CHAR, k2 SMALLINT NOT NULL,"
                  " UNIQUE (k2, k1));"),
              1);
    want.assign(sqd_file_size, '\0');
    want[0] = 1;
    want[12] = 2;  // k1: second in the UNIQUE list
    want[26] = 1;  // k2: not null
    want[38] = 1;  // k2: first in the list
    EXPECT_EQ(read_file("u.sqd"), want);
}

TEST_F(CreateTableTest, EveryErrorLeavesNothingBehind) {
    struct Case {
        const char* text;
        int error;
    };
    // 65546 is 65536 + 10, so a size cut to 16 bits would pass as CHAR(10). UNIQUE (A) does not
    // find column a, yet a second column A is refused as a duplicate of a. DOUBLE without
    // PRECISION fails with no error number.
    const Case cases[] = {
        {"CREATE TABLE (a CHAR);", 28},
        {"CREATE TABLE t a CHAR);", 29},
        {"CREATE TABLE t (1 CHAR);", 30},
        {"CREATE TABLE t (a BLOB);", 31},
        {"CREATE TABLE t (a CHAR(x));", 32},
        {"CREATE TABLE t (a NUMERIC(8, x));", 32},
        {"CREATE TABLE t (a CHAR 5);", 34},
        {"CREATE TABLE t (a CHAR(255));", 35},
        {"CREATE TABLE t (a CHAR(65546));", 35},
        {"CREATE TABLE t (a CHAR(-5));", 13},
        {"CREATE TABLE t (a NUMERIC(5,-1));", 13},
        {"CREATE TABLE t (a NUMERIC(5,4));", 36},
        {"CREATE TABLE t (a NUMERIC(20,16));", 36},
        {"CREATE TABLE t (a CHAR(5;", 38},
        {"CREATE TABLE t (a INTEGER(5));", 108},
        {"CREATE TABLE t (a SMALLINT; b CHAR);", 108},
        {"CREATE TABLE t (a CHAR; b CHAR);", 34},
        {"CREATE TABLE t (a CHAR NOT NULL, UNIQUE a);", 110},
        {"CREATE TABLE t (a CHAR NOT NULL, UNIQUE (A));", 111},
        {"CREATE TABLE t (a CHAR NOT NULL, UNIQUE (5));", 111},
        {"CREATE TABLE t (a CHAR NOT NULL, UNIQUE (a);", 112},
        {"CREATE TABLE t (a CHAR NOT NULL, b CHAR, UNIQUE (a, b));", 113},
        {"CREATE TABLE t (a CHAR NOT NULL, UNIQUE (a; ));", 108},
        {"CREATE TABLE t (a CHAR NOT (5));", 114},
        {"CREATE TABLE t (a NUMERIC(20));", 84},
        {"CREATE TABLE t (a CHAR, A CHAR);", 10},
        {"CREATE TABLE t (a DOUBLE);", 0},
        {"CREATE TABLE t (a FLOAT(10));", 36},
        {"CREATE TABLE t (a CHAR(0));", 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(run(c.text), 0);
        EXPECT_EQ(error_state().pending_error, c.error);
        EXPECT_FALSE(file_exists("t.dbf"));
        EXPECT_FALSE(file_exists("t.sqd"));
    }
    EXPECT_EQ(messages(), "");
}

TEST_F(CreateTableTest, ExistingTableAndOverlongRecordAreRefused) {
    ASSERT_EQ(run("CREATE TABLE t (a CHAR);"), 1);
    std::string dbf = read_file("t.dbf");
    // The name differs in case and the columns differ too, so unchanged bytes in t.dbf show that
    // the old table was not written over.
    EXPECT_EQ(run("CREATE TABLE T (b NUMERIC);"), 0);
    EXPECT_EQ(error_state().pending_error, 137);
    EXPECT_EQ(read_file("t.dbf"), dbf);

    std::string wide = "CREATE TABLE w (";
    // Each column is within the limit of 254, so it is the sum of the widths that gets refused.
    for (int i = 0; i < 16; ++i) wide += "c" + std::to_string(i) + " CHAR(250), ";
    wide += "z CHAR(1));";  // 16 x 250 + 1 = 4001 characters a record
    EXPECT_EQ(run(wide), 0);
    EXPECT_EQ(error_state().pending_error, 13);
    EXPECT_FALSE(file_exists("w.dbf"));
    EXPECT_FALSE(file_exists("w.sqd"));
}

}  // namespace
