// Opening tables by name: the shared definition cache, what the table file
// and the dictionary put into a loaded definition, the refusals, and
// reading rows in order past deleted records.
#include "schema/open_table.hpp"

#include <cstring>

#include "dbase/db.hpp"
#include "dbase/dbf.hpp"
#include "platform/files.hpp"
#include "session/errors.hpp"
#include "table_dir_fixture.hpp"

namespace {

using OpenTableTest = TableDirTest;

// Creates a table of columns a CHAR(4) NOT NULL, n NUMERIC(5,1) UNIQUE,
// d DATE, l LOGICAL through the creation path.
void make_table(const char* name) {
    // The definition is freed when the helper returns, leaving just the two files, so a later
    // open_table has to load everything from disk. The helper returns void because the ASSERT
    // macros need it; a failure leaves the helper but not the calling test.
    std::unique_ptr<TableDef> def = new_table_def(name);
    ASSERT_NE(def, nullptr);
    ASSERT_EQ(add_column_def(*def, "a", type_character, 4, 0, 1, 0), 1);
    ASSERT_EQ(add_column_def(*def, "n", type_numeric, 5, 1, 0, 99), 1);
    ASSERT_EQ(add_column_def(*def, "d", type_date, 8, 0, 0, 0), 1);
    ASSERT_EQ(add_column_def(*def, "l", type_logical, 1, 0, 0, 0), 1);
    ASSERT_EQ(create_table_files(*def), 1);
}

// Appends rows whose column a holds the given texts.
void append_rows(OpenTable& t, const std::vector<std::string>& texts) {
    // Fields are numbered from 0 and filled one by one in the table's record buffer before the
    // record is appended. The values fit the columns of make_table, so this works only on tables
    // made there. The table must also have been made writable first.
    for (const std::string& s : texts) {
        ASSERT_EQ(dbf_put_field_raw(t.def->dbf, 0, s.c_str()), 0);
        ASSERT_EQ(dbf_put_field_raw(t.def->dbf, 1, "  1.5"), 0);
        ASSERT_EQ(dbf_put_field_raw(t.def->dbf, 2, "19930102"), 0);
        ASSERT_EQ(dbf_put_field_raw(t.def->dbf, 3, "T"), 0);
        int32_t n = 0;
        ASSERT_EQ(dbf_write_record(t.def->dbf, &n, dbf_append), 0);
    }
}

TEST_F(OpenTableTest, LoadsColumnsFromHeaderAndDictionary) {
    make_table("t");
    std::unique_ptr<OpenTable> t = open_table("t");
    ASSERT_NE(t, nullptr);
    const TableDef& def = *t->def;
    EXPECT_EQ(def.name, "t");
    ASSERT_EQ(def.columns.size(), 4u);
    EXPECT_EQ(def.record_width, 4 + 5 + 8 + 1);
    // Two bytes more than the columns: the unused byte 0 in front and the NUL at the end, so 18 +
    // 2 = 20 here.
    EXPECT_EQ(t->row.size(), static_cast<size_t>(def.record_width) + 2);
    const char* names[] = {"A", "N", "D", "L"};
    // A loaded definition holds type codes, whereas one built by add_column_def holds the dBASE
    // letters.
    const int types[] = {type_character, type_numeric, type_date, type_logical};
    const int widths[] = {4, 5, 8, 1}, decimals[] = {0, 1, 0, 0};
    const int not_null[] = {1, 0, 0, 0}, unique[] = {0, 99, 0, 0};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(def.columns[i].name, names[i]);
        EXPECT_EQ(def.columns[i].type, types[i]);
        EXPECT_EQ(def.columns[i].width, widths[i]);
        EXPECT_EQ(def.columns[i].decimals, decimals[i]);
        EXPECT_EQ(def.columns[i].not_null, not_null[i]);
        EXPECT_EQ(def.columns[i].unique_group, unique[i]);
        EXPECT_EQ(def.columns[i].index_name, "");
    }
    // Offsets count from the start of the row, so the unused first byte is included: column d
    // starts at 10.
    EXPECT_EQ(column_offset(def, 2), 1 + 4 + 5);
}

// The cache finds a definition by name without regard to case, and use_count says how many uses
// share it. The file stays open until the last use is released, which also takes the definition
// out of the cache.
TEST_F(OpenTableTest, SelfJoinSharesOneDefinitionAndOneFile) {
    make_table("customers");
    std::unique_ptr<OpenTable> a = open_table("CUSTOMERS");
    std::unique_ptr<OpenTable> b = open_table("Customers");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->def, b->def);
    EXPECT_EQ(a->def->use_count, 2);
    EXPECT_EQ(engine_state().open_count, 1);
    EXPECT_EQ(table_cache().defs.size(), 1u);
    // Release takes the use over by move, so a is null afterwards; the definition itself must
    // survive, because b still points to it.
    release_open_table(std::move(a));
    EXPECT_EQ(engine_state().open_count, 1);
    EXPECT_EQ(b->def->use_count, 1);
    release_open_table(std::move(b));
    EXPECT_EQ(engine_state().open_count, 0);
    EXPECT_TRUE(table_cache().defs.empty());
}

TEST_F(OpenTableTest, AUseDroppedWithoutReleaseIsCountedDown) {
    make_table("t");
    {
        std::unique_ptr<OpenTable> a = open_table("t");
        ASSERT_NE(a, nullptr);
    }
    // The block's end destroyed the use, and its destructor did the counting that
    // release_open_table does elsewhere.
    EXPECT_TRUE(table_cache().defs.empty());
    EXPECT_EQ(engine_state().open_count, 0);
    // A use that outlives the statement's cache is left alone.
    std::unique_ptr<OpenTable> b = open_table("t");
    ASSERT_NE(b, nullptr);
    // The cache goes first and the use second, so the destructor of b runs when its definition is
    // no longer listed. It must not count down or close anything through it.
    reset_table_cache();
    b.reset();
    EXPECT_TRUE(table_cache().defs.empty());
}

TEST_F(OpenTableTest, NoDictionaryMeansNotNullAndEmptyOneMeansNullable) {
    make_table("t");
    ASSERT_EQ(file_delete("t.sqd"), 0);
    {
        // The use is confined to this block so that its definition leaves the cache. Otherwise the
        // second open would get the shared definition with the old flags and never look at the new
        // dictionary.
        std::unique_ptr<OpenTable> t = open_table("t");
        ASSERT_NE(t, nullptr);
        for (const ColumnDef& c : t->def->columns) EXPECT_EQ(c.not_null, 1) << c.name;
    }
    write_file("t.sqd", "");
    std::unique_ptr<OpenTable> t = open_table("t");
    ASSERT_NE(t, nullptr);
    for (const ColumnDef& c : t->def->columns) {
        // Column a was created NOT NULL, so a 0 for it shows that the flag comes from the
        // dictionary alone; the table file does not carry it.
        EXPECT_EQ(c.not_null, 0) << c.name;
        EXPECT_EQ(c.unique_group, 0) << c.name;
    }
}

TEST_F(OpenTableTest, IndexNamesComeFromTheDictionary) {
    make_table("t");
    std::string sqd = read_file("t.sqd");
    // Record 1, column n, starts at byte 13 and its name one byte later. The four letters need no
    // terminator, because the bytes after them are already zero.
    std::memcpy(&sqd[13 + 1], "NIDX", 4);
    write_file("t.sqd", sqd);
    std::unique_ptr<OpenTable> t = open_table("t");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->def->columns[1].index_name, "NIDX");
    EXPECT_EQ(t->def->columns[0].index_name, "");
}

TEST_F(OpenTableTest, RefusalsCarryTheirNumbers) {
    make_table("good");
    // A table with a field of a type no dBASE III program writes.
    FieldSpec memo[2] = {};
    std::strcpy(memo[0].name, "A");
    memo[0].type = 'C';
    memo[0].length = 3;
    std::strcpy(memo[1].name, "M");
    memo[1].type = 'C';
    memo[1].length = 4;
    // The file is created with two valid character fields and the type is changed in the finished
    // bytes. The second descriptor starts at 64, with its type letter 11 bytes in, at 75.
    ASSERT_EQ(dbf_create("binary.dbf", 2, memo), 0);
    std::string binary = read_file("binary.dbf");
    binary[32 + 32 + 11] = 'I';
    write_file("binary.dbf", binary);
    write_file("empty.dbf", "");
    write_file("script.SQL", "select * from t;\n");
    std::string sqd(sqd_file_size, '\0');
    // The first record's index name starts at byte 1, right after the not-null flag.
    std::memcpy(&sqd[1], "../../x", 7);
    std::string bad = read_file("good.dbf");
    // A copy of a good table, so the refusal of evil can only come from its dictionary.
    write_file("evil.dbf", bad);
    write_file("evil.sqd", sqd);
    std::string noname = bad;
    std::memset(&noname[32], 0, 11);  // the first field has no name
    write_file("noname.dbf", noname);

    struct Case {
        const char* name;
        int error;
        const char* text;
    };
    // A zero-length table file gives the same number 2 as a missing one. A name that exists only
    // as a .SQL file gets its own number, 149. For evil the error text is the offending index
    // name, not the table name.
    const Case cases[] = {
        {"nosuch", 2, "nosuch"},  {"script", 149, "script"},
        {"empty", 2, "empty"},    {"binary", 179, "binary.dbf, field M of type I"},
        {"evil", 174, "../../x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both the session's error and the engine's are cleared, so a case cannot pass or fail on
        // what the one before it left.
        error_state().pending_error = 0;
        db_clear_error();
        EXPECT_EQ(open_table(c.name), nullptr);
        EXPECT_EQ(error_state().pending_error, c.error);
        if (c.text) {
            EXPECT_EQ(error_state().error_text, c.text);
        }
        EXPECT_TRUE(table_cache().defs.empty());
        EXPECT_EQ(engine_state().open_count, 0);  // nothing refused stays open
    }
}

TEST_F(OpenTableTest, WrongFileLengthOpensWithAWarning) {
    make_table("t");
    std::string dbf = read_file("t.dbf");
    // Three extra bytes make the length disagree with the header. That is reported as a message
    // only: the table opens and neither error state is set.
    write_file("t.dbf", dbf + "xyz");
    std::unique_ptr<OpenTable> t = open_table("t");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(messages(), "WARNING! FILE LENGTH IS INCORRECT!\n");
    EXPECT_EQ(engine_state().db_error, 0);
    EXPECT_EQ(error_state().pending_error, 0);
}

TEST_F(OpenTableTest, RowsAreReadInOrderPastDeletedRecords) {
    make_table("t");
    std::unique_ptr<OpenTable> t = open_table("t");
    ASSERT_NE(t, nullptr);
    // This has to come before the writes below; a return of 1 means that the table may now be
    // changed.
    ASSERT_EQ(refuse_read_only_table(*t->def), 1);  // tables open for reading
    append_rows(*t, {"r1", "r2", "r3", "r4", "r5"});
    // Record numbers start at 1, so these two calls delete r2 and r3.
    ASSERT_EQ(dbf_delete_record(t->def->dbf, 2), 0);
    ASSERT_EQ(dbf_delete_record(t->def->dbf, 3), 0);

    std::vector<std::string> got;
    std::vector<int> cursors;
    while (fetch_next_row(*t)) {
        got.push_back(t->row.substr(1, 4));
        cursors.push_back(t->cursor);
        EXPECT_EQ(t->row_recno, t->cursor);
    }
    EXPECT_EQ(got, (std::vector<std::string>{"r1  ", "r4  ", "r5  "}));
    // The cursor holds the record number in the file, not a count of rows returned, so it jumps
    // from 1 to 4 over the deleted pair.
    EXPECT_EQ(cursors, (std::vector<int>{1, 4, 5}));
    EXPECT_EQ(engine_state().db_error, 0);
    // The whole row: byte 0 unused, the columns back to back, a NUL.
    std::string want = std::string(1, '\0') + "r5    1.519930102T" + std::string(1, '\0');
    // The scan has already run off the end, so this also shows that the last, unsuccessful fetch
    // left the previous row in place.
    EXPECT_EQ(t->row, want);

    // A second use of the same table scans on its own.
    std::unique_ptr<OpenTable> u = open_table("T");
    // Both uses work on one definition and one open file, but cursor and row belong to the use.
    // The fetches below alternate to show that moving one does not disturb the other.
    ASSERT_NE(u, nullptr);
    ASSERT_EQ(fetch_next_row(*u), 1);
    EXPECT_EQ(u->row.substr(1, 4), "r1  ");
    // Setting the cursor to 0 rewinds the scan; the next fetch starts at record 1 again.
    t->cursor = 0;
    ASSERT_EQ(fetch_next_row(*t), 1);
    ASSERT_EQ(fetch_next_row(*t), 1);
    EXPECT_EQ(t->row.substr(1, 4), "r4  ");
    ASSERT_EQ(fetch_next_row(*u), 1);
    EXPECT_EQ(u->row.substr(1, 4), "r4  ");
    // The table has five records, so a number past the end gives 0.
    EXPECT_EQ(fetch_row(*u, 99), 0);
}

// A table of text fields is read a record at a time; field by field it
// must give the same rows, cursors and record numbers.
TEST_F(OpenTableTest, WholeRecordRowsAgreeWithFieldByFieldRows) {
    make_table("t");
    std::unique_ptr<OpenTable> t = open_table("t");
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(refuse_read_only_table(*t->def), 1);
    std::vector<std::string> texts;
    for (int i = 0; i < 700; ++i) texts.push_back("r" + std::to_string(i));
    append_rows(*t, texts);
    // The deleted records lie at both ends and in the middle, so each scan has to skip at its
    // start, on the way and just before the end of the file.
    for (int32_t n : {1, 2, 350, 699, 700}) ASSERT_EQ(dbf_delete_record(t->def->dbf, n), 0);
    EXPECT_TRUE(t->def->plain_rows);

    // Each row is stored together with its cursor and record number, so a difference in any of the
    // three makes the lists unequal. Resetting the cursor lets both runs start from the same
    // place.
    auto scan = [&] {
        std::vector<std::string> rows;
        t->cursor = 0;
        while (fetch_next_row(*t))
            rows.push_back(t->row + "@" + std::to_string(t->cursor) + "/" +
                           std::to_string(t->row_recno));
        // A fetch by number after a jump, and one of a deleted last record.
        rows.push_back(std::to_string(fetch_row(*t, 123)) + t->row);
        // Only the result is kept here, so the comparison does not depend on what the row holds
        // after this fetch.
        rows.push_back(std::to_string(fetch_row(*t, 700)));
        return rows;
    };
    const std::vector<std::string> whole = scan();
    // Clearing the flag on the open definition switches the same use to field-by-field reading, so
    // both scans see identical data.
    t->def->plain_rows = false;
    const std::vector<std::string> by_field = scan();
    // 700 rows less five deleted leave 695, and the two fetches by number add one entry each.
    EXPECT_EQ(whole.size(), 697u);
    EXPECT_EQ(whole, by_field);
    EXPECT_EQ(engine_state().db_error, 0);
}

}  // namespace
