// pack_table and the index rebuild: the packed table replaces the old one
// in one rename, records marked by anyone are dropped, and a pack that
// cannot finish leaves the table as it was.
#include "statements/delete.hpp"

#include <sys/stat.h>

#include <cstring>
#include <string>

#include "dbase/dbf.hpp"
#include "dbase/ndx.hpp"
#include "platform/files.hpp"
#include "statements/create_index.hpp"
#include "table_dir_fixture.hpp"

namespace {

class PackTest : public TableDirTest {
  protected:
    void SetUp() override {
        TableDirTest::SetUp();
        FieldSpec specs[2] = {};
        std::strcpy(specs[0].name, "NAME");
        specs[0].type = 'C';
        specs[0].length = 4;
        std::strcpy(specs[1].name, "D");
        specs[1].type = 'D';
        specs[1].length = 8;
        ASSERT_EQ(dbf_create("t.dbf", 2, specs), 0);
        ASSERT_EQ(dbf_open(&table_, "t.dbf"), 0);
        const char* rows[][2] = {{"a", "01/02/1993"},
                                 {"b", "00/00/00"},
                                 {"c", "12/31/2024"},
                                 {"d", "00/00/00"},
                                 {"e", "06/01/1950"}};
        for (auto& r : rows) {
            ASSERT_EQ(dbf_put_field(table_, 0, r[0]) >= 0, true);
            ASSERT_EQ(dbf_put_field(table_, 1, r[1]), 0);
            int32_t n = 0;
            ASSERT_EQ(dbf_write_record(table_, &n, dbf_append), 0);
        }
    }
    // Names of the live records of the table file, read afresh.
    std::string live_names() {
        uint8_t h = bad_handle;
        if (dbf_open(&h, "t.dbf") < 0) return "unreadable";
        std::string names;
        for (int32_t n = 1;; ++n) {
            int s = dbf_read_record(h, n);
            if (s == db_deleted_record) continue;
            if (s != 0) break;
            char text[8] = {};
            dbf_get_field_raw(h, 0, text);
            names += text[0];
        }
        db_clear_error();
        dbf_close(h);
        return names;
    }
    // Names of the files a pack or rebuild left behind ("&&" first).
    std::string work_files() {
        std::string names;
        for (const std::string& n : file_names_with_extension(".", ""))
            if (n.rfind("&&", 0) == 0) names += n + " ";
        return names;
    }
    uint8_t table_ = bad_handle;
};

TEST_F(PackTest, DropsEveryMarkedRecordInOneRename) {
    ASSERT_EQ(dbf_delete_record(table_, 2), 0);
    ASSERT_EQ(dbf_delete_record(table_, 4), 0);
    ASSERT_EQ(pack_table(table_, "t"), 1);
    EXPECT_EQ(work_files(), "");
    EXPECT_EQ(live_names(), "ace");
    uint8_t h = bad_handle;
    ASSERT_EQ(dbf_open(&h, "t.dbf"), 0);
    DbfTable* t = nullptr;
    db_check_handle(h, handle_table, &t);
    EXPECT_EQ(t->header.record_count, 3);
    dbf_close(h);
}

TEST_F(PackTest, AFailedPackLeavesTheTable) {
    // The work file's header cannot be written; a record cannot be; the
    // rename over the table fails.  Each time the work file goes too.
    const struct {
        FileOperation op;
        int n;
    } failures[] = {{file_op_write, 1}, {file_op_write, 3}, {file_op_rename, 1}};
    ASSERT_EQ(dbf_delete_record(table_, 1), 0);
    std::string before = read_file("t.dbf");
    for (const auto& f : failures) {
        SCOPED_TRACE(testing::Message() << f.op << ":" << f.n);
        if (table_ == bad_handle) {
            ASSERT_EQ(dbf_open(&table_, "t.dbf"), 0);
        }
        file_fail_nth(f.op, f.n);
        EXPECT_EQ(pack_table(table_, "t"), 0);
        file_fail_nth(f.op, 0);
        // A pack that got as far as the rename has closed the table.
        DbfTable* open = nullptr;
        if (db_check_handle(table_, handle_table, &open) < 0) table_ = bad_handle;
        db_clear_error();
        EXPECT_EQ(read_file("t.dbf"), before);
        EXPECT_EQ(live_names(), "bcde");
        EXPECT_EQ(work_files(), "");
    }
}

TEST_F(PackTest, RebuildGivesEveryRecordItsKeyNullDatesFirst) {
    SqdImage image{};
    std::strcpy(image[0].index_name, "byname");
    std::strcpy(image[1].index_name, "bydate");
    ASSERT_EQ(rebuild_indexes(image, table_), 1);
    uint8_t x = bad_handle;
    ASSERT_EQ(ndx_open(&x, "bydate.ndx"), 0);
    unsigned char key[ndx_max_key_length] = {};
    int32_t record = 0;
    std::string order;
    int s = ndx_seek(x, key, &record);  // key 0 with record 0: before everything
    (void)s;
    for (int i = 0; i < 5; ++i) {
        ndx_next(x, key, &record);
        order += static_cast<char>('0' + record);
    }
    EXPECT_EQ(order, "24513");  // the two NULL dates, then 1950, 1993, 2024
    ndx_close(x);
}

}  // namespace
