// DROP TABLE and DROP INDEX: what each removes and keeps, the refusals
// with their numbers, and dictionaries that name index files unsafely.
#include <sys/stat.h>

#include <cstring>

#include "dbase/db.hpp"
#include "dbase/dbf.hpp"
#include "dbase/ndx.hpp"
#include "platform/files.hpp"
#include "schema/open_table.hpp"
#include "session/errors.hpp"
#include "statements/handlers.hpp"
#include "table_dir_fixture.hpp"

namespace {

// Builds small tables with dictionaries and index files on disk, runs DROP TABLE or DROP INDEX on
// them, and checks which files are left. A dictionary and an index file are made separately:
// make_table and set_index_name write only the name, make_index only the file, so a test can pair
// them freely or leave one out. The drop helpers pass the first two words to the lexer and the
// rest to the statement handler, which returns 1 or 0. Refusals are checked by error number and by
// the files that must survive.
class DropTest : public StatementTest {
  protected:
    // Table t (a CHAR(4), n NUMERIC(5)) with a dictionary whose column a
    // names the index given.
    void make_table(const char* name, const char* index_of_a) {
        // A failed ASSERT in a helper ends only the helper, not the test that called it, so later
        // failures may stem from the first one reported.
        std::unique_ptr<TableDef> def = new_table_def(name);
        ASSERT_NE(def, nullptr);
        ASSERT_EQ(add_column_def(*def, "a", type_character, 4, 0, 1, 0), 1);
        ASSERT_EQ(add_column_def(*def, "n", type_numeric, 5, 0, 0, 0), 1);
        ASSERT_EQ(create_table_files(*def), 1);
        if (index_of_a) set_index_name(name, 0, index_of_a);
    }
    void set_index_name(const char* table, int record, const char* index) {
        std::string path = std::string(table) + ".sqd";
        std::string sqd = read_file(path);
        ASSERT_EQ(sqd.size(), static_cast<size_t>(sqd_file_size));
        // record counts columns from 0, and the name takes the 11 bytes after the first of that
        // column's 13: bytes 14 to 24 for record 1. The field is zeroed first so that a shorter
        // name leaves no tail of the old one. A name over 11 bytes would run into the uniqueness
        // byte.
        std::memset(&sqd[record * 13 + 1], 0, 11);
        std::memcpy(&sqd[record * 13 + 1], index, std::strlen(index));
        write_file(path, sqd);
    }
    void make_index(const char* path) {
        char expr[] = "A";
        ASSERT_EQ(ndx_create(path, 'C', expr, 4), 0) << path;
        db_clear_error();
    }
    void append_row(const char* table, bool deleted) {
        std::unique_ptr<OpenTable> t = open_table(table);
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(refuse_read_only_table(*t->def), 1);  // tables open for reading
        ASSERT_EQ(dbf_put_field_raw(t->def->dbf, 0, "x"), 0);
        int32_t n = 0;
        ASSERT_EQ(dbf_write_record(t->def->dbf, &n, dbf_append), 0);
        if (deleted) {
            // n was filled in by the append above with the number of the new record, so this marks
            // exactly that row.
            ASSERT_EQ(dbf_delete_record(t->def->dbf, n), 0);
        }
        release_open_table(std::move(t));
    }
    int drop_table(const std::string& text) {
        start(text, {tok_drop, tok_table});
        return drop_table_statement();
    }
    int drop_index(const std::string& text) {
        start(text, {tok_drop, tok_index});
        return drop_index_statement();
    }
};

TEST_F(DropTest, DropTableRemovesTableDictionaryAndItsIndexesOnly) {
    // The statement, the dictionary and the files spell the names in different cases, and they
    // must still match. other.ndx lies in the same directory but is named in no dictionary, so it
    // has to stay.
    make_table("t", "AIDX");
    set_index_name("t", 1, "nidx");
    make_index("aidx.ndx");
    make_index("NIDX.NDX");
    make_index("other.ndx");
    ASSERT_EQ(drop_table("DROP TABLE T;"), 1);
    EXPECT_EQ(error_state().pending_error, 0);
    EXPECT_EQ(messages(), "Table dropped\n");
    EXPECT_FALSE(file_exists("t.dbf"));
    EXPECT_FALSE(file_exists("t.sqd"));
    EXPECT_FALSE(file_exists("aidx.ndx"));
    EXPECT_FALSE(file_exists("nidx.ndx"));
    EXPECT_TRUE(file_exists("other.ndx"));
    EXPECT_TRUE(table_cache().defs.empty());
    EXPECT_EQ(engine_state().open_count, 0);
}

TEST_F(DropTest, DropTableWithoutDictionarySaysSoAndGoesOn) {
    make_table("t", nullptr);
    ASSERT_EQ(file_delete("t.sqd"), 0);
    ASSERT_EQ(drop_table("DROP TABLE t;"), 1);
    // The missing dictionary is reported first, but the statement goes on and still returns 1.
    EXPECT_EQ(messages(), "Path or file name not found\nTable dropped\n");
    EXPECT_FALSE(file_exists("t.dbf"));
}

TEST_F(DropTest, DropTableRefusals) {
    make_table("full", nullptr);
    append_row("full", false);
    make_table("gone", nullptr);
    append_row("gone", true);  // deleted but not packed: still a record
    make_table("odd", nullptr);
    // With these 1000 zero bytes as its dictionary, the table is refused with result 0 and no
    // error number, and its file is kept.
    write_file("odd.sqd", std::string(1000, '\0'));
    make_table("evil", nullptr);
    ASSERT_EQ(mkdir("sub", 0755), 0);
    make_index("sub/victim.ndx");
    // The index name leads into a subdirectory where such a file really exists. The refusal has to
    // come before anything is deleted, so evil.dbf and evil.sqd are checked after the loop as
    // well.
    set_index_name("evil", 0, "sub/victim");

    struct Case {
        const char* text;
        int result, error;
        const char* shown;
        const char* kept;
    };
    const Case cases[] = {
        {"DROP TABLE ;", 0, 66, nullptr, nullptr},
        {"DROP TABLE nosuch;", 0, 131, "nosuch", nullptr},
        {"DROP TABLE full;", 0, 132, "full", "full.dbf"},
        {"DROP TABLE gone;", 0, 132, "gone", "gone.dbf"},
        {"DROP TABLE odd;", 0, 0, nullptr, "odd.dbf"},
        {"DROP TABLE evil;", 0, 174, "sub/victim", "sub/victim.ndx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(drop_table(c.text), c.result);
        EXPECT_EQ(error_state().pending_error, c.error);
        // A null shown or kept means that the case makes no claim about the error text or a
        // surviving file.
        if (c.shown) {
            EXPECT_EQ(error_state().error_text, c.shown);
        }
        if (c.kept) {
            EXPECT_TRUE(file_exists(c.kept));
        }
        // A refusal must also let go of the table it opened; a definition left in the cache or an
        // open handle would show here.
        EXPECT_TRUE(table_cache().defs.empty());
        EXPECT_EQ(engine_state().open_count, 0);
    }
    EXPECT_TRUE(file_exists("evil.dbf"));
    EXPECT_TRUE(file_exists("evil.sqd"));
    EXPECT_EQ(messages(), "");
}

TEST_F(DropTest, DropIndexClearsTheNameInAnyCaseAndDeletesTheFile) {
    make_table("t", "aidx");
    set_index_name("t", 1, "NIDX");
    make_index("AIDX.ndx");
    std::string before = read_file("t.sqd");
    ASSERT_EQ(drop_index("DROP INDEX AIDX ON t;"), 1);
    EXPECT_EQ(messages(), "Index dropped\n");
    EXPECT_FALSE(file_exists("aidx.ndx"));
    std::string want = before;
    // Only the 11 name bytes of the first column may change. Its flags on either side, and NIDX in
    // the second column, must stay as they were.
    std::memset(&want[1], 0, 11);
    EXPECT_EQ(read_file("t.sqd"), want);
}

TEST_F(DropTest, DropIndexRefusals) {
    make_table("t", "tidx");
    make_table("u", "uidx");
    make_index("tidx.ndx");
    make_index("uidx.ndx");
    make_table("odd", nullptr);
    write_file("odd.sqd", std::string(1000, '\0'));
    std::string t_sqd = read_file("t.sqd");

    struct Case {
        const char* text;
        int error;
        const char* shown;
    };
    // uidx does exist, but in the dictionary of u, so naming t gives 165 rather than the 162 of an
    // index that is nowhere. Leaving out ON gives 163 and leaving out the table name 164.
    const Case cases[] = {
        {"DROP INDEX ;", 162, nullptr},
        {"DROP INDEX nosuch ON t;", 162, "nosuch"},
        {"DROP INDEX uidx t;", 163, nullptr},
        {"DROP INDEX uidx ON ;", 164, nullptr},
        {"DROP INDEX uidx ON t;", 165, nullptr},  // the index of another table
        {"DROP INDEX uidx ON odd;", 0, nullptr},
        {"DROP INDEX uidx ON none;", 165, nullptr},  // no dictionary names it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(drop_index(c.text), 0);
        EXPECT_EQ(error_state().pending_error, c.error);
        if (c.shown) {
            EXPECT_EQ(error_state().error_text, c.shown);
        }
        EXPECT_TRUE(file_exists("uidx.ndx"));
    }
    // One comparison after the loop is enough, since a change made to the dictionary by any case
    // would still be there.
    EXPECT_EQ(read_file("t.sqd"), t_sqd);
    EXPECT_EQ(messages(), "");
}

}  // namespace
