// Table files: layout written by create, every check of open (including
// damaged and hostile headers), records, deletion, the read-ahead block
// and field conversion.
#include "dbase/dbf.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "dbase/db.hpp"
#include "dbase/dbf_layout.hpp"
#include "limits.hpp"
#include "platform/bytes.hpp"
#include "platform/files.hpp"

namespace {

using Bytes = std::vector<unsigned char>;

// The spec starts zeroed, so a name of up to ten characters is terminated without its zero being
// copied. Length and decimals are narrowed to one byte, which makes 255 the largest width a test
// can pass.
FieldSpec field_spec(const char* name, char type, int length = 0, int decimals = 0) {
    FieldSpec f{};
    // An 11-character name fills the area with no terminator (to be refused).
    std::memcpy(f.name, name, std::min(std::strlen(name), sizeof f.name));
    f.type = type;
    f.length = static_cast<uint8_t>(length);
    f.decimals = static_cast<uint8_t>(decimals);
    return f;
}

// Gives each test an empty directory and an initialised engine with a clear status. The helpers
// work on two levels: read_file and write_file handle the raw bytes of a closed table, while
// create_example, open, raw and written go through the engine or its buffers. Tests use the first
// to damage a file or check what reached the disk, and the second to drive the calls under test.
class DbfTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char buf[] = "/tmp/dorn-dbf-test-XXXXXX";
        ASSERT_NE(mkdtemp(buf), nullptr);
        dir_ = buf;
        db_clear_error();
        ASSERT_EQ(db_init(engine_handle_slots), 0);
    }
    void TearDown() override {
        // Shutdown comes first because a test may end with tables open or a status pending. The
        // files are closed before their directory is removed.
        db_shutdown();
        std::string cmd = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    std::string path(const char* name = "T.DBF") { return dir_ + "/" + name; }

    Bytes read_file(const std::string& p) {
        // A file that cannot be opened gives an empty vector, not a failure here; the size checks
        // in the tests catch it.
        std::ifstream in(p, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    void write_file(const std::string& p, const Bytes& b) {
        // Truncation makes the file exactly these bytes, even where a longer one stood before.
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    }

    // The table of the usual example: C 10, N 8,2, D, L.
    std::vector<FieldSpec> example_specs() {
        // The sizes used throughout follow from these four fields. A record is 1 flag byte + 10 +
        // 8 + 8 + 1 = 28 bytes, and the header is 32 + 4 * 32 + 1 = 161 bytes, so record n starts
        // at 161 + (n - 1) * 28.
        return {field_spec("NAME", 'C', 10), field_spec("AMOUNT", 'N', 8, 2),
                field_spec("BORN", 'D'), field_spec("OK", 'L')};
    }
    // Creates the example table with records appended from (name, amount,
    // date, logical) rows and returns the file's bytes.
    void create_example(const std::string& p, int rows) {
        std::vector<FieldSpec> s = example_specs();
        ASSERT_EQ(dbf_create(p.c_str(), 4, s.data()), 0);
        uint8_t h = 255;
        ASSERT_EQ(dbf_open(&h, p.c_str()), 0);
        for (int i = 1; i <= rows; ++i) {
            std::string name = "ROW" + std::to_string(i);
            // Multiples of 1.25 have at most two decimals, so they fit N 8,2 exactly and the put
            // returns 0. A value that had to be rounded would return 6 and stop the helper.
            double amount = i * 1.25;
            ASSERT_EQ(dbf_put_field(h, 0, name.c_str()), 0);
            ASSERT_EQ(dbf_put_field(h, 1, &amount), 0);
            ASSERT_EQ(dbf_put_field(h, 2, "1/2/93"), 0);
            ASSERT_EQ(dbf_put_field(h, 3, i % 2 ? "T" : "F"), 0);
            int32_t n = 0;
            ASSERT_EQ(dbf_write_record(h, &n, dbf_append), 0);
            // Records are numbered from 1, and the append reports the number it gave.
            ASSERT_EQ(n, i);
        }
        ASSERT_EQ(dbf_close(h), 0);
    }
    // Opens p; the handle, or 255 with the status in open_status_.
    uint8_t open(const std::string& p) {
        // Starts at 0 so that a 255 in the result is known to come from dbf_open.
        uint8_t h = 0;
        open_status_ = dbf_open(&h, p.c_str());
        return h;
    }
    std::string raw(uint8_t h, int field) {
        // Room for the widest field, 255 characters, and a terminator. The bytes come from the
        // read buffer, so a record has to have been read, and no negative status may be pending.
        char buf[300];
        EXPECT_EQ(dbf_get_field_raw(h, field, buf), 0);
        return buf;
    }
    // The field's bytes in the write buffer (read past the engine, so that
    // a pending status does not hide them).
    std::string written(uint8_t h, int field) {
        // Both at() calls throw on a bad handle or field number. The field's offset counts from
        // the start of the record, flag byte included, so it applies to the write buffer directly.
        const DbfTable* t = engine_state().slots.at(h).table.get();
        const FieldDesc& f = t->fields.at(static_cast<size_t>(field));
        return std::string(reinterpret_cast<const char*>(t->write_buffer.data()) + f.offset,
                           f.length);
    }

    std::string dir_;
    int open_status_ = 0;
};

// Checks the new file byte by byte, then opens it and checks what the engine derived from it. The
// byte offsets are those of the dBASE III header, in which each descriptor takes 32 bytes.
TEST_F(DbfTest, CreateWritesTheDbaseThreeLayout) {
    std::vector<FieldSpec> s = example_specs();
    ASSERT_EQ(dbf_create(path().c_str(), 4, s.data()), 0);
    Bytes b = read_file(path());
    // The 161 header bytes and the end byte; there are no records yet.
    ASSERT_EQ(b.size(), 162u);
    EXPECT_EQ(b[0], 0x03);
    HostDate today = host_today();
    // The year is stored in one byte as years since 1900, so 2025 would be 125.
    EXPECT_EQ(b[1], today.year - 1900);
    EXPECT_EQ(b[2], today.month);
    EXPECT_EQ(b[3], today.day);
    EXPECT_EQ(get_i32le(&b[4]), 0);
    EXPECT_EQ(get_u16le(&b[8]), 161);
    EXPECT_EQ(get_u16le(&b[10]), 28);
    // Reserved but for the language driver, which says code page 437.
    for (int i = 12; i < 32; ++i) EXPECT_EQ(b[i], i == 29 ? 0x01 : 0) << i;
    const char* names[] = {"NAME", "AMOUNT", "BORN", "OK"};
    const char types[] = {'C', 'N', 'D', 'L'};
    const int lengths[] = {10, 8, 8, 1};
    const int decimals[] = {0, 2, 0, 0};
    for (int i = 0; i < 4; ++i) {
        const unsigned char* d = &b[32 + 32 * i];
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(d)), names[i]);
        // The 11-byte name area is zero from the end of the name on, with nothing left over from
        // the caller's memory.
        for (size_t k = std::strlen(names[i]); k < 11; ++k) EXPECT_EQ(d[k], 0);
        EXPECT_EQ(d[11], types[i]);
        EXPECT_EQ(d[16], lengths[i]);
        EXPECT_EQ(d[17], decimals[i]);
        for (int k : {12, 13, 14, 15, 18, 25, 31}) EXPECT_EQ(d[k], 0);
    }
    // The terminator follows the fourth descriptor at 32 + 4 * 32 = 160. With no records, the end
    // byte comes straight after it.
    EXPECT_EQ(b[160], 0x0D);
    EXPECT_EQ(b[161], 0x1A);
    uint8_t h = open(path());
    EXPECT_EQ(open_status_, 0);
    DbfTable* t = nullptr;
    ASSERT_EQ(db_check_handle(h, handle_table, &t), 0);
    EXPECT_EQ(t->field_count, 4);
    EXPECT_EQ(t->widest_field, 10);
    // Offsets count the flag byte: AMOUNT starts at 1 + 10 = 11, and OK at 11 + 8 + 8 = 27.
    EXPECT_EQ(t->fields[1].offset, 11);
    EXPECT_EQ(t->fields[3].offset, 27);
    // Eight characters less the point and two decimals leave five digits before the point.
    EXPECT_EQ(t->fields[1].largest, 99999.99);
    EXPECT_EQ(std::string(t->write_buffer.begin(), t->write_buffer.end()), std::string(28, ' '));
}

// dbf_create edits the specs it is given, so the caller sees what was really stored. Types and
// names go to capitals, D, L and M get their fixed widths 8, 1 and 10 whatever was asked, and
// decimals are zeroed on the C and D fields.
TEST_F(DbfTest, CreateUpperCasesAndForcesTheCallersSpecs) {
    std::vector<FieldSpec> s = {field_spec("name", 'c', 5, 3), field_spec("when", 'd', 3, 2),
                                field_spec("flag", 'l', 9), field_spec("notes", 'm', 4),
                                field_spec("n", 'n', 5, 0)};
    ASSERT_EQ(dbf_create(path().c_str(), 5, s.data()), 0);
    EXPECT_STREQ(s[0].name, "NAME");
    EXPECT_EQ(s[0].type, 'C');
    EXPECT_EQ(s[0].decimals, 0);
    EXPECT_EQ(s[1].type, 'D');
    EXPECT_EQ(s[1].length, 8);
    EXPECT_EQ(s[1].decimals, 0);
    EXPECT_EQ(s[2].length, 1);
    EXPECT_EQ(s[3].type, 'M');
    EXPECT_EQ(s[3].length, 10);
    Bytes b = read_file(path());
    EXPECT_EQ(b[0], 0x83) << "a memo field sets the memo flag";
    // The record length is built from the forced widths: the 3 asked for the date counts as 8, the
    // 9 for the logical as 1 and the 4 for the memo as 10, which gives 30.
    EXPECT_EQ(get_u16le(&b[10]), 1 + 5 + 8 + 1 + 10 + 5);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[32 + 32 * 3])), "NOTES");

    uint8_t h = open(path());
    ASSERT_EQ(open_status_, 0);
    FieldSpec out[5];
    int16_t widest = 0;
    // Reading the structure back from the file must agree with the edited specs, not with what the
    // test first wrote into them.
    ASSERT_EQ(dbf_get_structure(h, &widest, out), 0);
    EXPECT_EQ(widest, 10);
    for (int i = 0; i < 5; ++i) {
        EXPECT_STREQ(out[i].name, s[i].name);
        EXPECT_EQ(out[i].type, s[i].type);
        EXPECT_EQ(out[i].length, s[i].length);
        EXPECT_EQ(out[i].decimals, s[i].decimals);
    }
    EXPECT_EQ(dbf_get_structure(h, nullptr, out), -21);
}

// A table with a memo field opens only with its .dbt: the create makes
// the empty memo file (next free block 1), which then takes texts of
// several blocks; a failed write of it leaves neither file.
TEST_F(DbfTest, CreateWithMemoFieldMakesItsMemoFile) {
    std::vector<FieldSpec> s = {field_spec("NAME", 'C', 5), field_spec("NOTE", 'M', 10)};
    ASSERT_EQ(dbf_create(path().c_str(), 2, s.data()), 0);
    const std::string memo = dir_ + "/T.dbt";
    Bytes m = read_file(memo);
    // The empty memo file is one block of 512 bytes, and its first four bytes hold the number of
    // the next free block.
    ASSERT_EQ(m.size(), 512u);
    EXPECT_EQ(get_u32le(m.data()), 1u);

    // The letter changes at byte 700, inside the second 512-byte block, and the third block ends
    // in other text. A block lost, repeated or out of order would therefore change the result.
    const std::string text = std::string(700, 'a') + std::string(600, 'b') + "end";
    uint8_t h = open(path());
    ASSERT_EQ(open_status_, 0);
    dbf_blank_write_buffer(*engine_state().slots.at(h).table);
    ASSERT_EQ(dbf_put_field_raw(h, 0, "Ann"), 0);
    ASSERT_EQ(dbf_put_field_text(h, 1, text), 0);
    int32_t n = 0;
    ASSERT_EQ(dbf_write_record(h, &n, dbf_append), 0);
    ASSERT_EQ(dbf_close(h), 0);
    // The table is opened afresh so that the text has to come from the files and not from buffers
    // of the handle that wrote it.
    h = open(path());
    ASSERT_EQ(open_status_, 0);
    ASSERT_EQ(dbf_read_record(h, 1), 0);
    std::string back;
    ASSERT_EQ(dbf_get_memo_text(h, 1, 65535, back), 0);
    EXPECT_EQ(back, text);
    EXPECT_EQ(get_u32le(read_file(memo).data()), 1u + 3u) << "1303 bytes and 0x1A 0x1A: 3 blocks";
    ASSERT_EQ(dbf_close(h), 0);

    // The table file's write succeeds, the memo file's fails.
    std::vector<FieldSpec> s2 = {field_spec("NOTE", 'M', 10)};
    // The count of writes starts here, so the first is the table file's and the second the memo
    // file's. Passing 0 afterwards turns the failure off again.
    file_fail_nth(file_op_write, 2);
    EXPECT_EQ(dbf_create(path("U.DBF").c_str(), 1, s2.data()), -1);
    file_fail_nth(file_op_write, 0);
    db_clear_error();
    // The table file was already written when the memo file failed, so the create has to remove it
    // as well.
    EXPECT_FALSE(file_exists(path("U.DBF")));
    EXPECT_FALSE(file_exists(path("U.dbt")));
}

// A declared field needs a name of 1 to 10 characters, a C width of 1 to 254 or an N width of 1 to
// 19. N 5,4 is refused because the point and four decimals use up all five characters. Sixteen
// fields of 250 make 4000 bytes, and the flag byte takes the record to 4001, one over the limit.
TEST_F(DbfTest, CreateRefusesBadDescriptions) {
    struct Case {
        const char* what;
        std::vector<FieldSpec> specs;
        int count;
        int status;
    } cases[] = {
        {"11-character name", {field_spec("ABCDEFGHIJK", 'C', 5)}, 1, -28},
        {"empty name", {field_spec("", 'C', 5)}, 1, -28},
        {"no fields", {field_spec("A", 'C', 5)}, 0, -27},
        {"129 fields", std::vector<FieldSpec>(129, field_spec("A", 'C', 1)), 129, -27},
        {"C 0", {field_spec("A", 'C', 0)}, 1, -29},
        {"C 255", {field_spec("A", 'C', 255)}, 1, -29},
        {"N 20", {field_spec("A", 'N', 20)}, 1, -29},
        {"N 0", {field_spec("A", 'N', 0)}, 1, -29},
        {"N 5,4", {field_spec("A", 'N', 5, 4)}, 1, -30},
        {"N 19,16", {field_spec("A", 'N', 19, 16)}, 1, -30},
        {"F", {field_spec("A", 'F', 5)}, 1, -31},
        {"X", {field_spec("A", 'X', 5)}, 1, -31},
        {"record of 4001", std::vector<FieldSpec>(16, field_spec("A", 'C', 250)), 16, -32},
    };
    // The cases are not const because dbf_create takes the specs for editing.
    for (Case& c : cases) {
        db_clear_error();
        EXPECT_EQ(dbf_create(path().c_str(), c.count, c.specs.data()), c.status) << c.what;
        // The description is checked before a file appears under the name, so a refusal leaves
        // nothing behind.
        EXPECT_FALSE(file_exists(path())) << c.what;
    }
    // 16 x 250 less one byte is exactly 4000: accepted.
    std::vector<FieldSpec> s(16, field_spec("A", 'C', 250));
    s[15].length = 249;
    db_clear_error();
    EXPECT_EQ(dbf_create(path().c_str(), 16, s.data()), 0);
    db_clear_error();
    std::vector<FieldSpec> one = {field_spec("A", 'C', 1)};
    EXPECT_EQ(dbf_create(nullptr, 1, one.data()), -21);
    db_clear_error();
    EXPECT_EQ(dbf_create(path().c_str(), 1, nullptr), -21);
    db_clear_error();
    // An empty name has a status of its own, apart from the -21 of a null pointer and the -8 of a
    // directory that does not exist.
    EXPECT_EQ(dbf_create("", 1, one.data()), -14);
    db_clear_error();
    EXPECT_EQ(dbf_create((dir_ + "/no/such/dir/T.DBF").c_str(), 1, one.data()), -8);
}

// Fields copied from another program's table keep widths a definition may
// not declare; what no table file can hold is still refused.
TEST_F(DbfTest, CreateCopiedTakesTheWidthsTableFilesHold) {
    struct Case {
        const char* what;
        std::vector<FieldSpec> specs;
        int status;
    } cases[] = {
        {"N 24,15", {field_spec("A", 'N', 24, 15)}, 0},
        {"N 255", {field_spec("A", 'N', 255)}, 0},
        {"N 30,20", {field_spec("A", 'N', 30, 20)}, 0},
        {"C 255", {field_spec("A", 'C', 255)}, 0},
        {"N 0", {field_spec("A", 'N', 0)}, -29},
        {"C 0", {field_spec("A", 'C', 0)}, -29},
        {"N 5,4", {field_spec("A", 'N', 5, 4)}, -30},
        {"empty name", {field_spec("", 'C', 5)}, -28},
        {"record of 4001", std::vector<FieldSpec>(16, field_spec("A", 'C', 250)), -32},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        db_clear_error();
        int count = static_cast<int>(c.specs.size());
        // Kept from before the call, since a create may edit its specs. Comparing the file with
        // the edited ones would not show a width that had been forced.
        std::vector<FieldSpec> given = c.specs;
        EXPECT_EQ(dbf_create_copied(path().c_str(), count, c.specs.data()), c.status);
        EXPECT_EQ(file_exists(path()), c.status == 0);
        if (c.status != 0) continue;
        db_clear_error();
        uint8_t h = open(path());
        ASSERT_EQ(open_status_, 0);
        std::vector<FieldSpec> got;
        int16_t widest = 0;
        ASSERT_EQ(dbf_get_structure(h, &widest, got), 0);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].length, given[0].length);
        EXPECT_EQ(got[0].decimals, given[0].decimals);
        dbf_close(h);
        // Removed so that the next case's file_exists check cannot be answered by this case's
        // file.
        file_delete(path());
    }
}

// The copy takes every header byte the engine does not interpret, and
// fields a definition could not give (an unnamed one, N 24,15).
TEST_F(DbfTest, CreateLikeCopiesTheHeaderWithNoRecords) {
    // Builds a table by hand that dbf_create would refuse, copies its structure, and compares the
    // copy with the source header byte for byte. The changes are made in an order that keeps the
    // simple offsets usable until the extra header byte shifts the records.
    create_example(path(), 2);
    Bytes b = read_file(path());
    // AMOUNT is the second field, so its descriptor starts at 64, with the width at byte 16 and
    // the decimals at byte 17.
    b[64 + 16] = 24;  // AMOUNT becomes N 24,15: 16 more bytes a record
    b[64 + 17] = 15;
    Bytes wide(b.begin(), b.begin() + 161);
    for (int r = 0; r < 2; ++r) {
        Bytes rec(b.begin() + 161 + r * 28, b.begin() + 161 + (r + 1) * 28);
        // AMOUNT begins at byte 11 of the record. Sixteen blanks there widen it from 8 to 24 and
        // leave the old digits at its right end, where numbers are stored.
        rec.insert(rec.begin() + 11, 16, ' ');
        wide.insert(wide.end(), rec.begin(), rec.end());
    }
    wide.push_back(0x1A);
    put_u16le(&wide[10], 28 + 16);
    wide[32 + 32 * 2] = 0;                  // the third field has no name
    wide[29] = 0x57;                        // a code page mark
    wide.insert(wide.begin() + 161, 0x00);  // and a byte after the terminator
    // The extra byte sits between the terminator at 160 and the first record. The header length
    // has to count it, or the records would be read one byte early.
    put_u16le(&wide[8], 162);
    write_file(path(), wide);
    const std::string copy = path("COPY.DBF");
    write_file(copy, Bytes(500, 'x'));  // longer than the copy: cut

    uint8_t h = open(path());
    ASSERT_EQ(open_status_, 0);
    ASSERT_EQ(dbf_create_like(h, copy.c_str()), 0);
    // The expected copy is the whole 162-byte header with the record count set to zero, followed
    // by an end byte. The name, the widths and the code page mark have to come through untouched.
    Bytes want(wide.begin(), wide.begin() + 162);
    put_i32le(&want[4], 0);
    want.push_back(0x1A);
    EXPECT_EQ(read_file(copy), want);

    uint8_t c = open(copy);
    ASSERT_EQ(open_status_, 0);
    std::vector<FieldSpec> got;
    int16_t widest = 0;
    ASSERT_EQ(dbf_get_structure(c, &widest, got), 0);
    ASSERT_EQ(got.size(), 4u);  // by the file, the unnamed field too
    EXPECT_EQ(got[1].length, 24);
    EXPECT_STREQ(got[2].name, "");
    dbf_close(c);
    db_clear_error();
    EXPECT_EQ(dbf_create_like(h, (dir_ + "/no/such/COPY.DBF").c_str()), -8);
    db_clear_error();
    EXPECT_EQ(dbf_create_like(h, nullptr), -21);
    db_clear_error();
    // A handle far outside the slot table is refused before the good file name matters.
    EXPECT_EQ(dbf_create_like(200, copy.c_str()), -13);
    db_clear_error();
    dbf_close(h);
}

// The largest field count, with C and N alternating so that neighbouring fields take different
// argument types. The numbers 0 to 127 fit in three characters, so no put is cut or rounded.
TEST_F(DbfTest, OneHundredTwentyEightFields) {
    std::vector<FieldSpec> s;
    for (int i = 0; i < dbf_max_fields; ++i) {
        std::string name = "F" + std::to_string(i);
        s.push_back(field_spec(name.c_str(), i % 2 ? 'N' : 'C', 3));
    }
    ASSERT_EQ(dbf_create(path().c_str(), dbf_max_fields, s.data()), 0);
    uint8_t h = open(path());
    ASSERT_EQ(open_status_, 0);
    for (int i = 0; i < dbf_max_fields; ++i) {
        if (i % 2) {
            double v = i;
            ASSERT_EQ(dbf_put_field(h, i, &v), 0);
        } else {
            ASSERT_EQ(dbf_put_field(h, i, std::to_string(i).c_str()), 0);
        }
    }
    int32_t n = 0;
    ASSERT_EQ(dbf_write_record(h, &n, dbf_append), 0);
    ASSERT_EQ(dbf_close(h), 0);
    h = open(path());
    ASSERT_EQ(open_status_, 0);
    std::vector<FieldSpec> out(dbf_max_fields);
    int16_t widest = 0;
    ASSERT_EQ(dbf_get_structure(h, &widest, out.data()), 0);
    EXPECT_STREQ(out[127].name, "F127");
    ASSERT_EQ(dbf_read_record(h, 1), 0);
    for (int i = 0; i < dbf_max_fields; ++i) {
        if (i % 2) {
            double v = -1;
            ASSERT_EQ(dbf_get_field(h, i, &v), 0);
            EXPECT_EQ(v, i);
        } else {
            char text[4];
            ASSERT_EQ(dbf_get_field(h, i, text), 0);
            // A C value comes back padded to the field's width: field 2 gives "2" and two blanks.
            // The N fields come back as plain doubles.
            EXPECT_EQ(std::string(text),
                      std::to_string(i) + std::string(3 - std::to_string(i).size(), ' '));
        }
    }
    // Indexes run from 0 to 127, so 128 is the first one refused.
    EXPECT_EQ(dbf_get_field_raw(h, 128, out[0].name), -27);
}

// A valid example file is damaged one way at a time; each damage gives its
// status, with handle 255 and no slot taken, or opens with status 7.
// Long for its table of damages only, which reads best as one list.
TEST_F(DbfTest, OpenChecksTheHeaderInOrder) {
    create_example(path(), 3);
    const Bytes good = read_file(path());
    ASSERT_EQ(good.size(), 161u + 3 * 28 + 1);
    struct Case {
        const char* what;
        // A lambda without captures converts to a plain function pointer, so the table can carry a
        // small piece of code for each damage.
        void (*damage)(Bytes&);
        int status;
    } cases[] = {
        {"untouched", [](Bytes&) {}, 0},
        // Visual FoxPro: a header without the backlink ends at its terminator.
        {"version 0x30", [](Bytes& b) { b[0] = 0x30; }, 0},
        {"version 0x04", [](Bytes& b) { b[0] = 0x04; }, -18},
        {"version 0x8B", [](Bytes& b) { b[0] = 0x8B; }, 0},
        {"version 0x83", [](Bytes& b) { b[0] = 0x83; }, 0},
        {"bad version before bad header length",
         [](Bytes& b) {
             // Two faults at once, to fix the order of the checks: the version's -18 is reported,
             // not the header length's -19. Zeroing the low byte is enough, since 161 fits in one
             // byte.
             b[0] = 0;
             b[8] = 0;
         },
         -18},
        {"header length 160", [](Bytes& b) { put_u16le(&b[8], 160); }, -19},
        {"header length 0", [](Bytes& b) { put_u16le(&b[8], 0); }, -19},
        {"header length 31", [](Bytes& b) { put_u16le(&b[8], 31); }, -19},
        {"header length before date",
         [](Bytes& b) {
             // The length and the month are both wrong here, and the length is the one reported.
             put_u16le(&b[8], 164);
             b[2] = 0;
         },
         -19},
        {"year 79 (2079)", [](Bytes& b) { b[1] = 79; }, 0},
        {"year 26 (2026)", [](Bytes& b) { b[1] = 26; }, 0},
        {"year 0 (2000)", [](Bytes& b) { b[1] = 0; }, 0},
        {"year 80", [](Bytes& b) { b[1] = 80; }, 0},
        {"year 125", [](Bytes& b) { b[1] = 125; }, 0},
        {"month 0", [](Bytes& b) { b[2] = 0; }, -20},
        {"month 13", [](Bytes& b) { b[2] = 13; }, -20},
        {"day 0", [](Bytes& b) { b[3] = 0; }, -20},
        {"day 32", [](Bytes& b) { b[3] = 32; }, -20},
        {"multiple-index flag 2",
         [](Bytes& b) {
             // Byte 28 counts for version 0x0B, where 1 opens and 2 is refused. A later case puts
             // 9 there in a version 0x03 file, which opens.
             b[0] = 0x0B;
             b[28] = 2;
         },
         -35},
        {"multiple-index flag 1",
         [](Bytes& b) {
             b[0] = 0x0B;
             b[28] = 1;
         },
         0},
        {"flag byte ignored in dBASE III", [](Bytes& b) { b[28] = 9; }, 0},
        {"date before flag",
         [](Bytes& b) {
             // Both the flag and the day are bad; -20 shows that the date is checked before the
             // flag.
             b[0] = 0x0B;
             b[28] = 2;
             b[3] = 0;
         },
         -20},
        // No fields, with a descriptor where the terminator should be.
        {"no fields", [](Bytes& b) { put_u16le(&b[8], 33); }, -27},
        // More fields than the file holds descriptors for.
        {"200 fields", [](Bytes& b) { put_u16le(&b[8], 32 * 201 + 1); }, -2},
        {"129 fields", [](Bytes& b) { put_u16le(&b[8], 32 * 130 + 1); }, -2},
        {"name without terminator", [](Bytes& b) { std::memset(&b[32 + 32], 'X', 11); }, -28},
        {"10-character name", [](Bytes& b) { std::memset(&b[32 + 32], 'X', 10); }, 0},
        {"type X", [](Bytes& b) { b[32 + 11] = 'X'; }, -31},
        {"type F in dBASE III", [](Bytes& b) { b[32 + 32 + 11] = 'F'; }, 0},
        {"type I in dBASE III", [](Bytes& b) { b[32 + 32 + 11] = 'I'; }, -31},
        {"type F in the later variant",
         [](Bytes& b) {
             b[0] = 0x0B;
             b[32 + 32 + 11] = 'F';
         },
         0},
        {"memo without flag", [](Bytes& b) { b[32 + 11] = 'M'; }, -18},
        {"memo with flag",
         [](Bytes& b) {
             b[0] = 0x83;
             b[32 + 11] = 'M';
         },
         0},
        {"field length 0",
         [](Bytes& b) {
             // NAME loses its 10 bytes, so the record length goes from 28 to 18 to match.
             // Otherwise the widths would not add up, and that would be a second fault beside the
             // zero width.
             b[32 + 16] = 0;
             put_u16le(&b[10], 18);
         },
         -29},
        {"record length 27", [](Bytes& b) { put_u16le(&b[10], 27); }, -32},
        {"record length 0", [](Bytes& b) { put_u16le(&b[10], 0); }, -32},
        {"one byte short",
         [](Bytes& b) {
             // The first byte removed is the end byte, which may be missing; the second is the
             // last byte of record 3.
             b.pop_back();
             b.pop_back();
         },
         7},
        {"no end-of-file byte", [](Bytes& b) { b.pop_back(); }, 0},
        {"two bytes long",
         [](Bytes& b) {
             b.push_back(0x1A);
             b.push_back(0x1A);
         },
         7},
        {"count of 2^31", [](Bytes& b) { put_u32le(&b[4], 0x80000000u); }, 7},
        {"count of 2^31 - 1", [](Bytes& b) { put_u32le(&b[4], 0x7FFFFFFFu); }, 7},
        {"truncated header", [](Bytes& b) { b.resize(20); }, -2},
        {"empty file", [](Bytes& b) { b.clear(); }, -2},
        {"truncated descriptors", [](Bytes& b) { b.resize(100); }, -2},
        {"header claims 128 fields", [](Bytes& b) { put_u16le(&b[8], 32 * 129 + 1); }, -2},
    };
    for (const Case& c : cases) {
        // Each case starts from the undamaged bytes, so damages do not add up from one case to the
        // next.
        Bytes b = good;
        c.damage(b);
        write_file(path(), b);
        db_clear_error();
        uint8_t h = open(path());
        EXPECT_EQ(open_status_, c.status) << c.what;
        if (c.status < 0) {
            EXPECT_EQ(h, 255) << c.what;
            EXPECT_EQ(engine_state().open_count, 0) << c.what;
        } else {
            // No other table is open, so a successful open gets slot 0. This also shows that the
            // refused opens before it took no slot.
            EXPECT_EQ(h, 0) << c.what;
            db_clear_error();
            EXPECT_EQ(dbf_close(h), 0) << c.what;
        }
        // The comparison covers the header date as well: opening and closing without a write must
        // not stamp it.
        EXPECT_EQ(read_file(path()), b) << c.what << ": open or close changed the file";
    }
    db_clear_error();
    uint8_t h = open(dir_ + "/MISSING.DBF");
    EXPECT_EQ(open_status_, -5);
    EXPECT_EQ(h, 255);
    db_clear_error();
    h = open("");
    EXPECT_EQ(open_status_, -14);
    EXPECT_EQ(h, 255);
    db_clear_error();
    // A null handle pointer is refused although the file itself exists.
    EXPECT_EQ(dbf_open(nullptr, path().c_str()), -21);
}

TEST_F(DbfTest, OpenKeepsAnExtraHeaderByteAndNormalisesCase) {
    create_example(path(), 2);
    Bytes b = read_file(path());
    // One more byte after the terminator: records start one byte later.
    b.insert(b.begin() + 161, 0x00);
    // Record 1 now starts at byte 162. Reading ROW2 below succeeds only if the engine goes by this
    // length and not by the position of the terminator.
    put_u16le(&b[8], 162);
    // The first name byte and the type byte are put in small letters in the file; the open has to
    // give both in capitals in memory.
    b[32] = 'n';  // "nAME"
    b[32 + 11] = 'c';
    write_file(path(), b);
    uint8_t h = open(dir_ + "/t.dbf");  // the name matches without regard to case
    ASSERT_EQ(open_status_, 0);
    DbfTable* t = nullptr;
    ASSERT_EQ(db_check_handle(h, handle_table, &t), 0);
    EXPECT_STREQ(t->fields[0].name, "NAME");
    EXPECT_EQ(t->fields[0].type, 'C');
    std::string upper = dir_ + "/t.dbf";
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The stored path is in capitals throughout, the directory part included, although the file
    // was opened by a name in small letters.
    EXPECT_EQ(t->path, upper);
    ASSERT_EQ(dbf_read_record(h, 2), 0);
    EXPECT_EQ(raw(h, 0), "ROW2      ");
}

TEST_F(DbfTest, DamagedRecordCountsGiveStatusesNotOverruns) {
    create_example(path(), 3);
    Bytes b = read_file(path());
    // Both counts are negative when read as a signed 32-bit number.
    for (uint32_t count : {0x80000000u, 0xFFFFFFFFu}) {
        put_u32le(&b[4], count);
        write_file(path(), b);
        db_clear_error();
        uint8_t h = open(path());
        ASSERT_EQ(open_status_, 7);
        // Reading goes by the records the file holds; nothing is written.
        EXPECT_EQ(dbf_read_record(h, 1), 0);
        EXPECT_EQ(raw(h, 0), "ROW1      ");
        EXPECT_EQ(dbf_read_record(h, 4), -4);
        db_clear_error();
        int32_t n = 0;
        // Writes are refused while the count claims more than the file holds or is negative. An
        // append places its record by the count, so it would otherwise land far from the real end.
        EXPECT_EQ(dbf_write_record(h, &n, dbf_append), -4);
        db_clear_error();
        EXPECT_EQ(dbf_write_record(h, &n, dbf_rewrite), -4);
        db_clear_error();
        EXPECT_EQ(dbf_delete_record(h, 1), -4);
        db_clear_error();
        EXPECT_EQ(dbf_close(h), 0);
        // After a failed append, rewrite and deletion the file has its old bytes, so the close did
        // not correct the count or stamp the date.
        EXPECT_EQ(read_file(path()), b);
    }
    // A count beyond the file: the records that are there read, the rest
    // are out of range, and no record is written.
    for (uint32_t count : {4u, 0x7FFFFFFFu}) {
        // A count one too high and the largest one possible. The second would put the end of the
        // data beyond what 32 bits can address.
        put_u32le(&b[4], count);
        write_file(path(), b);
        db_clear_error();
        uint8_t h = open(path());
        ASSERT_EQ(open_status_, 7);
        EXPECT_EQ(dbf_read_record(h, 3), 0);
        EXPECT_EQ(raw(h, 0), "ROW3      ");
        EXPECT_EQ(dbf_read_record(h, 4), -4);
        db_clear_error();
        EXPECT_EQ(dbf_read_record(h, 0x7FFFFFFF), -4);
        db_clear_error();
        int32_t n = 0;
        EXPECT_EQ(dbf_write_record(h, &n, dbf_append), -4);
        db_clear_error();
        EXPECT_EQ(dbf_delete_record(h, 2), -4);
        db_clear_error();
        EXPECT_EQ(dbf_close(h), 0);
        EXPECT_EQ(read_file(path()), b);
    }
    // A count below what the file holds is taken as it stands: the records
    // after it lie past the table's end.
    put_u32le(&b[4], 2u);
    // The file now holds three records, the end byte and one more byte while the count says two,
    // so the sizes disagree and the open gives 7.
    b.push_back(0);
    write_file(path(), b);
    db_clear_error();
    uint8_t h = open(path());
    ASSERT_EQ(open_status_, 7);
    EXPECT_EQ(dbf_read_record(h, 3), -4);
    db_clear_error();
    EXPECT_EQ(dbf_read_record(h, 2), 0);
    int32_t n = 0;
    // Here the count lies within the file, so writing is allowed. The rewrite goes to record 2,
    // the one just read.
    EXPECT_EQ(dbf_write_record(h, &n, dbf_rewrite), 0);
    EXPECT_EQ(dbf_close(h), 0);
}

// An empty table comes first, where even record 1 is out of range and there is no current record
// to rewrite. The argument checks follow: 3 is no write mode and 0 no copy direction. A table of
// three records is then created over the same path.
TEST_F(DbfTest, RecordNumbersOutOfRange) {
    create_example(path(), 0);
    uint8_t h = open(path());
    ASSERT_EQ(open_status_, 0);
    EXPECT_EQ(dbf_read_record(h, 1), -4);
    db_clear_error();
    int32_t n = 0;
    EXPECT_EQ(dbf_write_record(h, &n, dbf_rewrite), -4) << "no current record";
    db_clear_error();
    EXPECT_EQ(dbf_write_record(h, &n, 3), -12);
    db_clear_error();
    EXPECT_EQ(dbf_write_record(h, nullptr, dbf_append), -21);
    db_clear_error();
    EXPECT_EQ(dbf_copy_buffer(h, 0), -12);
    db_clear_error();
    ASSERT_EQ(dbf_close(h), 0);
    create_example(path(), 3);
    h = open(path());
    // The values just outside 1 to 3 on either side, a negative one, and the smallest integer,
    // from which 1 cannot be subtracted without overflow.
    for (int32_t bad : {0, -1, 4, std::numeric_limits<int32_t>::min()}) {
        db_clear_error();
        EXPECT_EQ(dbf_read_record(h, bad), -4) << bad;
        db_clear_error();
        EXPECT_EQ(dbf_delete_record(h, bad), -4) << bad;
    }
}

TEST_F(DbfTest, AppendWritesRecordEndByteAndCount) {
    create_example(path(), 3);
    uint8_t h = open(path());
    ASSERT_EQ(open_status_, 0);
    // Only the name is put. The other fields keep the blanks the buffer had after the open.
    ASSERT_EQ(dbf_put_field(h, 0, "FOURTH"), 0);
    DbfTable* t = nullptr;
    ASSERT_EQ(db_check_handle(h, handle_table, &t), 0);
    t->write_buffer[0] = '*';  // the flag of a written record is always a blank
    int32_t n = 0;
    ASSERT_EQ(dbf_write_record(h, &n, dbf_append), 0);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(t->header.record_count, 4);
    Bytes b = read_file(path());
    // The file grows by exactly one record: the new one starts where the old end byte was, and a
    // new end byte follows it.
    ASSERT_EQ(b.size(), 161u + 4 * 28 + 1);
    EXPECT_EQ(get_i32le(&b[4]), 4) << "the count reaches the file at the append";
    // Record 4 starts at 161 + 3 * 28 = 245. The star put into the buffer above must not arrive
    // here.
    EXPECT_EQ(b[161 + 3 * 28], ' ');
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[161 + 3 * 28 + 1]), 10), "FOURTH    ");
    EXPECT_EQ(b.back(), 0x1A);
    EXPECT_EQ(dbf_read_record(h, 4), 0);
    EXPECT_EQ(raw(h, 0), "FOURTH    ");
    EXPECT_EQ(raw(h, 2), "        ") << "the write buffer of a fresh open is blank";
}

TEST_F(DbfTest, ATableOpenedForReadingIsWrittenOnlyOnceMadeWritable) {
    create_example(path(), 2);
    const Bytes before = read_file(path());
    uint8_t h = 255;
    ASSERT_EQ(dbf_open_read(&h, path().c_str(), nullptr), 0);
    ASSERT_EQ(dbf_read_record(h, 2), 0);
    EXPECT_EQ(raw(h, 0), "ROW2      ");
    // No write reaches the file through the read-only descriptor.
    ASSERT_EQ(dbf_put_field(h, 0, "THIRD"), 0);
    int32_t n = 0;
    // The put before it succeeded because it touches memory only; the append is the first step
    // that needs the file.
    EXPECT_LT(dbf_write_record(h, &n, dbf_append), 0);
    db_clear_error();
    EXPECT_LT(dbf_delete_record(h, 1), 0);
    db_clear_error();
    EXPECT_EQ(read_file(path()), before);
    // Made writable, the same handle writes, and reads what it held.
    ASSERT_EQ(dbf_make_writable(h), 0);
    ASSERT_EQ(dbf_make_writable(h), 0) << "a writable table stays as it is";
    ASSERT_EQ(dbf_put_field(h, 0, "THIRD"), 0);
    ASSERT_EQ(dbf_write_record(h, &n, dbf_append), 0);
    EXPECT_EQ(n, 3);
    ASSERT_EQ(dbf_read_record(h, 1), 0);
    EXPECT_EQ(raw(h, 0), "ROW1      ");
    ASSERT_EQ(dbf_close(h), 0);
    EXPECT_EQ(get_i32le(&read_file(path())[4]), 3);
    // A file that may not be opened for writing: the handle stays open for
    // reading.  (chmod stops no write of root, so a directory takes the
    // place of the file the handle names.)
    ASSERT_EQ(dbf_open_read(&h, path().c_str(), nullptr), 0);
    DbfTable* t = nullptr;
    ASSERT_EQ(db_check_handle(h, handle_table, &t), 0);
    t->given_path = dir_;
    EXPECT_EQ(dbf_make_writable(h), db_open_failed);
    db_clear_error();
    // A failed change must not cost the caller the table: it stays marked read-only, and its old
    // descriptor still serves reads.
    EXPECT_TRUE(t->read_only);
    ASSERT_EQ(dbf_read_record(h, 3), 0);
    EXPECT_EQ(raw(h, 0), "THIRD     ");
    ASSERT_EQ(dbf_close(h), 0);
}

TEST_F(DbfTest, AFailedAppendLeavesTheFileAsItWas) {
    // The record's write fails, or the count's after it, or the disk is
    // full (only the record needs new room), or the cut-back's truncation
    // fails too.  Each time the file keeps its bytes, and the next append,
    // with room, goes where the failed one would have.
    const char* failures[] = {"write:1", "write:2", "full:1", "write:1,truncate:1"};
    create_example(path(), 3);
    const Bytes before = read_file(path());
    for (const char* faults : failures) {
        SCOPED_TRACE(faults);
        uint8_t h = open(path());
        ASSERT_EQ(open_status_, 0);
        ASSERT_EQ(dbf_put_field(h, 0, "FOURTH"), 0);
        // Set after the open and the put, so that the numbers count the append's own writes: 1 is
        // the record, 2 the count in the header.
        file_fail_from_text(faults);
        int32_t n = 0;
        int status = dbf_write_record(h, &n, dbf_append);
        // Turned off before the file is read and closed, or a leftover fault could hit a later
        // step.
        file_fail_from_text("write:0,truncate:0,full:0");
        // The failed append leaves its status pending, and dbf_close would return that instead of
        // closing.
        db_clear_error();
        EXPECT_EQ(status, db_write_failed);
        EXPECT_EQ(read_file(path()), before);
        DbfTable* t = nullptr;
        ASSERT_EQ(db_check_handle(h, handle_table, &t), 0);
        // The count in memory has to stay at 3 too. Were it raised, a later append would leave a
        // gap of one record.
        EXPECT_EQ(t->header.record_count, 3);
        ASSERT_EQ(dbf_close(h), 0);
        EXPECT_EQ(read_file(path()), before) << "a table a failure left as it was is not stamped";
    }
    uint8_t h = open(path());
    ASSERT_EQ(dbf_put_field(h, 0, "FOURTH"), 0);
    int32_t n = 0;
    ASSERT_EQ(dbf_write_record(h, &n, dbf_append), 0);
    EXPECT_EQ(n, 4);
    // Exactly one record longer, so no bytes of the failed attempts are left in the file.
    EXPECT_EQ(read_file(path()).size(), before.size() + 28);
}

TEST_F(DbfTest, BulkMarksChangeOnlyTheFlagsOfTheRecordsNamed) {
    // Enough records that the marks fall into several spans, with runs that
    // cross a span's end, a record already marked and the last record.
    const int rows = 6000;
    create_example(path(), rows);
    uint8_t h = open(path());
    ASSERT_EQ(open_status_, 0);
    // Record 5 is marked before the expected bytes are taken and named again in the list, so
    // marking it twice must do no harm.
    ASSERT_EQ(dbf_delete_record(h, 5), 0);
    Bytes expected = read_file(path());
    ASSERT_EQ(dbf_read_record(h, 2341), 0);  // the read-ahead block holds it
    std::vector<int32_t> marks = {1, 2, 5, 2339, 2340, 2341, 2342, 4680, 4681, rows};
    for (int32_t n = 4000; n <= 4100; ++n) marks.push_back(n);
    // The run 4000 to 4100 was added after the last record, so the list is put in ascending order
    // before the call.
    std::sort(marks.begin(), marks.end());
    // The flag is the first byte of a record. For record 5 this is 161 + 4 * 28 = 273.
    for (int32_t n : marks) expected[161 + static_cast<size_t>(n - 1) * 28] = '*';
    ASSERT_EQ(dbf_delete_records(h, marks), 0);
    EXPECT_EQ(dbf_read_record(h, 2343), 0);
    EXPECT_EQ(dbf_read_record(h, 2342), db_deleted_record) << "the block sees the mark";
    db_clear_error();
    ASSERT_EQ(dbf_close(h), 0);
    Bytes after = read_file(path());
    // The close stamps today's date after a deletion, so the three date bytes are taken out of the
    // comparison. Whatever else differs is a fault of the marking.
    after[1] = expected[1], after[2] = expected[2], after[3] = expected[3];  // the stamp
    EXPECT_EQ(after, expected);

    h = open(path());
    // One number past the last record is enough to fail the call, even though 3 is valid.
    EXPECT_EQ(dbf_delete_records(h, {3, rows + 1}), db_seek_failed);
    db_clear_error();
    EXPECT_EQ(dbf_delete_records(h, {}), 0);
    ASSERT_EQ(dbf_close(h), 0);
}

TEST_F(DbfTest, BulkAppendWritesRecordsEndByteAndCountOrNothing) {
    create_example(path(), 3);
    const Bytes before = read_file(path());
    // Three records' images: copies of the file's own records 1 to 3.
    const Bytes images(before.begin() + 161, before.begin() + 161 + 3 * 28);
    const char* failures[] = {"write:1", "write:2", "full:1"};
    for (const char* faults : failures) {
        SCOPED_TRACE(faults);
        uint8_t h = open(path());
        ASSERT_EQ(open_status_, 0);
        file_fail_from_text(faults);
        // The images are whole records, flag byte included, and the 3 is a count of records, not
        // of bytes.
        int status = dbf_append_records(h, images.data(), 3);
        file_fail_from_text("write:0,truncate:0,full:0");
        db_clear_error();
        EXPECT_EQ(status, db_write_failed);
        EXPECT_EQ(read_file(path()), before);
        ASSERT_EQ(dbf_close(h), 0);
    }
    uint8_t h = open(path());
    ASSERT_EQ(dbf_append_records(h, images.data(), 3), 0);
    // Record 6 is the third one appended, a copy of the file's own record 3.
    ASSERT_EQ(dbf_read_record(h, 6), 0);
    EXPECT_EQ(raw(h, 0), "ROW3      ");
    ASSERT_EQ(dbf_close(h), 0);
    Bytes b = read_file(path());
    // Three times 28 bytes are added and nothing more: the batch has one end byte, which replaces
    // the old one.
    ASSERT_EQ(b.size(), before.size() + 3 * 28);
    EXPECT_EQ(get_i32le(&b[4]), 6);
    EXPECT_TRUE(std::equal(images.begin(), images.end(), b.begin() + 161 + 3 * 28));
    EXPECT_EQ(b.back(), 0x1A);
}

TEST_F(DbfTest, RewriteAndTheCurrentRecord) {
    create_example(path(), 5);
    uint8_t h = open(path());
    ASSERT_EQ(dbf_read_record(h, 2), 0);
    // The two buffers are separate. Without this copy the rewrite would store blanks in the fields
    // that are not put again.
    ASSERT_EQ(dbf_copy_buffer(h, dbf_read_to_write), 0);
    ASSERT_EQ(dbf_put_field(h, 0, "CHANGED"), 0);
    int32_t n = 0;
    ASSERT_EQ(dbf_write_record(h, &n, dbf_rewrite), 0);
    EXPECT_EQ(n, 2);
    // The read buffer still holds the image read before the rewrite...
    ASSERT_EQ(dbf_read_record(h, 2), 0);
    EXPECT_EQ(raw(h, 0), "ROW2      ");
    // ... until the write buffer is copied back,
    ASSERT_EQ(dbf_copy_buffer(h, dbf_write_to_read), 0);
    EXPECT_EQ(raw(h, 0), "CHANGED   ");
    // and a read of another record and back sees the file.
    ASSERT_EQ(dbf_read_record(h, 3), 0);
    ASSERT_EQ(dbf_read_record(h, 2), 0);
    EXPECT_EQ(raw(h, 0), "CHANGED   ");
    // 2 * 1.25, carried over from the record as read, which shows that the rewrite kept the fields
    // it was not asked to change.
    EXPECT_EQ(raw(h, 1), "    2.50");
    Bytes b = read_file(path());
    // Record 2 starts at 161 + 28, and the name follows its flag byte.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[161 + 28 + 1]), 10), "CHANGED   ");
    EXPECT_EQ(b.size(), 161u + 5 * 28 + 1);
}

// Reads are served from a block read ahead; every write through any handle
// on the file must show in later reads at once.
TEST_F(DbfTest, WritesAreVisibleThroughTheReadAheadBlock) {
    create_example(path(), 200);
    uint8_t a = open(path());
    uint8_t b = open(path());
    ASSERT_EQ(open_status_, 0);
    // Both handles read a run in order, so each has its own block from before the writes that
    // follow.
    for (int32_t i = 1; i <= 10; ++i) ASSERT_EQ(dbf_read_record(a, i), 0);  // block holds 1..200
    for (int32_t i = 1; i <= 10; ++i) ASSERT_EQ(dbf_read_record(b, i), 0);

    // Rewrite record 50 through a, delete 60 through a, rewrite 70 through b.
    ASSERT_EQ(dbf_read_record(a, 50), 0);
    ASSERT_EQ(dbf_copy_buffer(a, dbf_read_to_write), 0);
    ASSERT_EQ(dbf_put_field(a, 0, "FIFTY"), 0);
    int32_t n = 0;
    ASSERT_EQ(dbf_write_record(a, &n, dbf_rewrite), 0);
    ASSERT_EQ(dbf_delete_record(a, 60), 0);
    ASSERT_EQ(dbf_read_record(b, 70), 0);
    ASSERT_EQ(dbf_copy_buffer(b, dbf_read_to_write), 0);
    ASSERT_EQ(dbf_put_field(b, 0, "SEVENTY"), 0);
    ASSERT_EQ(dbf_write_record(b, &n, dbf_rewrite), 0);
    ASSERT_EQ(dbf_delete_record(b, 80), 0);

    for (uint8_t h : {a, b}) {
        // Handle a last read record 50 and b last read 70, and both read buffers hold the images
        // from before the rewrites. Moving to record 1 makes the next reads go past those buffers.
        ASSERT_EQ(dbf_read_record(h, 1), 0);
        ASSERT_EQ(dbf_read_record(h, 50), 0);
        EXPECT_EQ(raw(h, 0), "FIFTY     ");
        // A deleted record is still read, with the positive status 1. That status blocks nothing,
        // so the next read needs no clearing.
        EXPECT_EQ(dbf_read_record(h, 60), 1);
        ASSERT_EQ(dbf_read_record(h, 70), 0);
        EXPECT_EQ(raw(h, 0), "SEVENTY   ");
        EXPECT_EQ(dbf_read_record(h, 80), 1);
        ASSERT_EQ(dbf_read_record(h, 81), 0);
        EXPECT_EQ(raw(h, 0), "ROW81     ");
    }
    // An append through a is read by a at once.
    ASSERT_EQ(dbf_put_field(a, 0, "NEW"), 0);
    ASSERT_EQ(dbf_write_record(a, &n, dbf_append), 0);
    ASSERT_EQ(n, 201);
    ASSERT_EQ(dbf_read_record(a, 201), 0);
    EXPECT_EQ(raw(a, 0), "NEW       ");
    // Random order reads agree with the file.
    for (int32_t i : {199, 3, 120, 7, 200, 1, 150}) {
        ASSERT_GE(dbf_read_record(b, i), 0);
        std::string want = i == 50 ? "FIFTY" : i == 70 ? "SEVENTY" : "ROW" + std::to_string(i);
        EXPECT_EQ(raw(b, 0), want + std::string(10 - want.size(), ' ')) << i;
    }
}

// A view shows the record's bytes as the file holds them, without
// disturbing what the read buffer holds for later reads.
TEST_F(DbfTest, ViewsShowRecordsAsStoredAndLeaveReadsToTheFile) {
    create_example(path(), 300);
    // Taken before record 7 is deleted, which is why 7 is left out of the list and checked on its
    // own.
    const Bytes file = read_file(path());
    uint8_t h = open(path());
    ASSERT_EQ(open_status_, 0);
    ASSERT_EQ(dbf_delete_record(h, 7), 0);
    const unsigned char* rec = nullptr;
    // Records in order, after a jump and past the first read-ahead block.
    for (int32_t n : {1, 2, 3, 250, 251, 100, 300}) {
        db_clear_error();
        ASSERT_EQ(dbf_view_record(h, n, &rec), 0) << n;
        // The view must equal all 28 bytes, flag included, at the record's place in the file.
        const unsigned char* want = file.data() + 161 + static_cast<size_t>(n - 1) * 28;
        EXPECT_EQ(Bytes(rec, rec + 28), Bytes(want, want + 28)) << n;
    }
    db_clear_error();
    ASSERT_EQ(dbf_view_record(h, 7, &rec), 1);
    // The pointer is set even with status 1, so the caller can look at a deleted record.
    EXPECT_EQ(rec[0], '*');
    for (int32_t bad : {0, 301}) {
        db_clear_error();
        EXPECT_EQ(dbf_view_record(h, bad, &rec), -4) << bad;
    }
    db_clear_error();
    EXPECT_EQ(dbf_view_record(h, 1, nullptr), -21);

    // Record 2 read, rewritten, another record viewed: a read of 2 must see
    // the file, not the image the read buffer kept from before the rewrite.
    db_clear_error();
    ASSERT_EQ(dbf_read_record(h, 2), 0);
    ASSERT_EQ(dbf_copy_buffer(h, dbf_read_to_write), 0);
    ASSERT_EQ(dbf_put_field(h, 0, "CHANGED"), 0);
    int32_t n = 0;
    ASSERT_EQ(dbf_write_record(h, &n, dbf_rewrite), 0);
    ASSERT_EQ(dbf_view_record(h, 3, &rec), 0);
    ASSERT_EQ(dbf_read_record(h, 2), 0);
    EXPECT_EQ(raw(h, 0), "CHANGED   ");
    // Viewing the record the read buffer holds gives that buffer.
    ASSERT_EQ(dbf_view_record(h, 2, &rec), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec) + 1, 10), "CHANGED   ");
}

// A view of the stored record shows what was last written, held rewrites
// included, also for the record the read buffer holds from before its
// rewrite; that record stays the current one, which a rewrite needs.
TEST_F(DbfTest, StoredViewsShowTheLastWriteOfTheCurrentRecord) {
    create_example(path(), 300);
    uint8_t h = open(path());
    ASSERT_EQ(open_status_, 0);
    const unsigned char* rec = nullptr;
    // Views the record and returns its name, skipping the flag byte. The status is cleared first,
    // so a pending failure cannot be mistaken for one of the view.
    auto name_of = [&](int32_t n) {
        db_clear_error();
        EXPECT_EQ(dbf_view_stored_record(h, n, &rec), 0) << n;
        return std::string(reinterpret_cast<const char*>(rec) + 1, 10);
    };
    // The usual order for changing one field: read the record, copy it to the write buffer, put
    // the field, rewrite. The read also makes the record the current one, which is where the
    // rewrite goes.
    auto rewrite = [&](int32_t n, const char* name) {
        db_clear_error();
        ASSERT_EQ(dbf_read_record(h, n), 0);
        ASSERT_EQ(dbf_copy_buffer(h, dbf_read_to_write), 0);
        ASSERT_EQ(dbf_put_field(h, 0, name), 0);
        int32_t written = 0;
        ASSERT_EQ(dbf_write_record(h, &written, dbf_rewrite), 0);
    };
    rewrite(2, "CHANGED");
    EXPECT_EQ(name_of(2), "CHANGED   ");
    // The read buffer still holds the image from before; the view left it.
    EXPECT_EQ(raw(h, 0), "ROW2      ");
    // From here on rewrites may be held back from the file, yet a stored view has to include them.
    ASSERT_EQ(dbf_hold_rewrites(h, true), 0);
    rewrite(250, "HELD");
    EXPECT_EQ(name_of(250), "HELD      ");
    EXPECT_EQ(name_of(1), "ROW1      ");  // a record of another block
    db_clear_error();
    int32_t written = 0;
    // Record 1 was viewed since 250 was read. If a view moved the current record, this rewrite
    // would report 1 and overwrite ROW1.
    EXPECT_EQ(dbf_write_record(h, &written, dbf_rewrite), 0);  // 250 is still the current record
    EXPECT_EQ(written, 250);
    ASSERT_EQ(dbf_hold_rewrites(h, false), 0);
    // Ending the hold must not lose the rewrite that was waiting.
    EXPECT_EQ(name_of(250), "HELD      ");
    db_clear_error();
    EXPECT_EQ(dbf_view_stored_record(h, 301, &rec), -4);
    db_clear_error();
    ASSERT_EQ(dbf_close(h), 0);
}

// The fields shown as stored run up to the first binary field (or a
// hidden _NullFlags field between two fields) and no further.
TEST_F(DbfTest, PlainFieldsStopAtTheFirstFieldShownOtherwise) {
    create_example(path(), 1);
    uint8_t h = open(path());
    ASSERT_EQ(open_status_, 0);
    // C, N, D and L are all shown as they are stored, so the whole example counts.
    EXPECT_EQ(dbf_plain_fields(h), 4);
    ASSERT_EQ(dbf_close(h), 0);

    // Visual FoxPro: C(2), I, C(3), then a nullable N(4) whose bit lives in
    // the trailing _NullFlags.
    struct Desc {
        const char* name;
        char type;
        int length;
        int flags;
    };
    // Writes an empty Visual FoxPro table with the given descriptors and returns its count of
    // plain fields. It has to be built by hand, since dbf_create refuses types such as I.
    auto vfp = [&](const std::vector<Desc>& fields) {
        // The prefix, one descriptor for each field, the terminator, and the 263 bytes that Visual
        // FoxPro keeps for the backlink. Three fields give 32 + 96 + 1 + 263 = 392.
        const int header_length = 32 + 32 * static_cast<int>(fields.size()) + 1 + 263;
        int record_length = 1;
        for (const Desc& d : fields) record_length += d.length;
        Bytes b(static_cast<size_t>(header_length), 0);
        b[0] = 0x30;
        b[1] = 124;
        b[2] = 5;
        b[3] = 17;
        put_u16le(b.data() + 8, static_cast<uint16_t>(header_length));
        put_u16le(b.data() + 10, static_cast<uint16_t>(record_length));
        int offset = 1;
        for (size_t i = 0; i < fields.size(); ++i) {
            unsigned char* d = b.data() + 32 + 32 * i;
            std::memcpy(d, fields[i].name, std::strlen(fields[i].name));
            d[11] = static_cast<unsigned char>(fields[i].type);
            // Visual FoxPro descriptors carry the field's place in the record. It starts at 1,
            // past the flag byte, and grows by each width.
            put_u32le(d + 12, static_cast<uint32_t>(offset));
            d[16] = static_cast<unsigned char>(fields[i].length);
            d[18] = static_cast<unsigned char>(fields[i].flags);
            offset += fields[i].length;
        }
        b[32 + 32 * fields.size()] = 0x0D;
        b.push_back(0x1A);
        write_file(path("V.DBF"), b);
        uint8_t v = open(path("V.DBF"));
        // An expectation and not an assertion, because the lambda returns a value and a fatal
        // assertion needs a void function.
        EXPECT_EQ(open_status_, 0);
        int plain = dbf_plain_fields(v);
        dbf_close(v);
        return plain;
    };
    // The integer in second place ends the run after A; B does not count although it is plain
    // text.
    EXPECT_EQ(vfp({{"A", 'C', 2, 0}, {"I", 'I', 4, 0}, {"B", 'C', 3, 0}}), 1);
    EXPECT_EQ(
        vfp({{"A", 'C', 2, 0}, {"B", 'C', 3, 0}, {"N", 'N', 4, 2}, {"_NullFlags", '0', 1, 5}}), 2);
    // The hidden field sits between A and B, so a run going on to B would not be contiguous in the
    // record. In the next case it comes last and costs nothing, and the date counts as plain.
    EXPECT_EQ(vfp({{"A", 'C', 2, 0}, {"_NullFlags", '0', 1, 5}, {"B", 'C', 3, 0}}), 1);
    EXPECT_EQ(vfp({{"A", 'C', 2, 0}, {"B", 'D', 8, 0}, {"_NullFlags", '0', 1, 5}}), 2);
}

TEST_F(DbfTest, DeletionAndTheLastUpdateStamp) {
    create_example(path(), 3);
    Bytes b = read_file(path());
    // create_example has just stamped today's date, so an old one is put in its place to make a
    // later stamp visible.
    b[1] = 90;  // last changed 1990-01-02
    b[2] = 1;
    b[3] = 2;
    write_file(path(), b);

    // Only read: the date stays.
    uint8_t h = open(path());
    ASSERT_EQ(dbf_read_record(h, 2), 0);
    ASSERT_EQ(dbf_close(h), 0);
    EXPECT_EQ(read_file(path()), b);

    // A deletion marks the record and stamps today's date at the close.
    h = open(path());
    ASSERT_EQ(dbf_read_record(h, 2), 0);
    ASSERT_EQ(dbf_delete_record(h, 2), 0);
    EXPECT_EQ(dbf_read_record(h, 2), 0) << "the read buffer is not updated";
    // Reading another record drops the image of record 2 from the read buffer, so the next read
    // finds the mark.
    ASSERT_EQ(dbf_read_record(h, 1), 0);
    EXPECT_EQ(dbf_read_record(h, 2), 1);
    ASSERT_EQ(dbf_close(h), 0);
    Bytes after = read_file(path());
    HostDate today = host_today();
    EXPECT_EQ(after[1], today.year - 1900);
    EXPECT_EQ(after[2], today.month);
    EXPECT_EQ(after[3], today.day);
    EXPECT_EQ(after[161 + 28], '*');
    Bytes expected = b;
    expected[161 + 28] = '*';
    // The stamp was checked above, so its three bytes are copied into the expected file. The
    // comparison then covers the flag and the bytes that must not change.
    std::memcpy(&expected[1], &after[1], 3);
    EXPECT_EQ(after, expected) << "nothing else changes";

    // Deleting it again changes nothing and stamps nothing.
    after[1] = 90;
    // The year is set back once more. A stamp made for a deletion that changed nothing would show
    // in the comparison below.
    write_file(path(), after);
    h = open(path());
    EXPECT_EQ(dbf_delete_record(h, 2), 0);
    ASSERT_EQ(dbf_close(h), 0);
    EXPECT_EQ(read_file(path()), after);

    // A rewrite stamps the date too.
    h = open(path());
    ASSERT_EQ(dbf_read_record(h, 1), 0);
    int32_t n = 0;
    ASSERT_EQ(dbf_write_record(h, &n, dbf_rewrite), 0);
    ASSERT_EQ(dbf_close(h), 0);
    EXPECT_EQ(read_file(path())[1], today.year - 1900);
}

// Random damage to the header, descriptors and length of a valid file:
// every open gives a status of the engine, and an opened table is read,
// appended to and marked in full without leaving its buffers (run under
// the address sanitizer to see overruns).
TEST_F(DbfTest, RandomlyDamagedFilesGiveStatuses) {
    create_example(path(), 4);
    const Bytes good = read_file(path());
    // The results an open may give for a file that exists and has a valid name; anything else
    // fails the round.
    const std::vector<int> allowed = {0, 7, -2, -18, -19, -20, -27, -28, -29, -31, -32, -35};
    // A fixed seed makes the same files on each run, so a round number in a failure message can be
    // repeated.
    std::mt19937 rng(20261222);
    int opened = 0;
    for (int round = 0; round < 3000; ++round) {
        Bytes b = good;
        int changes = 1 + static_cast<int>(rng() % 4);
        for (int k = 0; k < changes; ++k) {
            // Half of the changes go to the first 32 bytes, where the counts and lengths are. The
            // rest fall anywhere in the 161, descriptors included.
            size_t at = rng() % 2 ? rng() % 32 : rng() % 161;  // header, or anywhere in it
            b[at] = static_cast<unsigned char>(rng());
        }
        // One file in four gets a new length, from empty to 39 bytes longer than it was. Added
        // bytes are end-of-file bytes.
        if (rng() % 4 == 0) b.resize(rng() % (b.size() + 40), 0x1A);
        write_file(path(), b);
        db_clear_error();
        uint8_t h = open(path());
        ASSERT_NE(std::find(allowed.begin(), allowed.end(), open_status_), allowed.end())
            << "round " << round << " status " << open_status_;
        if (open_status_ < 0) {
            ASSERT_EQ(h, 255);
            continue;
        }
        ++opened;
        const DbfTable* t = engine_state().slots.at(h).table.get();
        // The rule that the field calls below depend on: a field that ended past the record length
        // would be read or written outside the record buffers.
        for (const FieldDesc& f : t->fields)
            ASSERT_LE(f.offset + f.length, int{t->header.record_length});
        // A damaged count may be huge, so at most ten records are tried. A negative one skips the
        // loop.
        int32_t count = std::min<int32_t>(t->header.record_count, 10);
        for (int32_t n = 1; n <= count; ++n) {
            db_clear_error();
            if (dbf_read_record(h, n) < 0) continue;
            for (int i = 0; i < t->field_count; ++i) {
                // One output area for the three kinds of result. The text member takes the widest
                // field, 255 characters, and a terminator.
                union {
                    char text[256];
                    double number;
                    int32_t block;
                } out;
                db_clear_error();
                dbf_get_field(h, i, &out);
                db_clear_error();
                dbf_get_field_raw(h, i, out.text);
                db_clear_error();
                // dbf_put_field reads its argument by the field's type: a double for N and F, a
                // 32-bit block number for M, and text otherwise. Passing the wrong kind would make
                // the test itself read out of bounds.
                char type = t->fields[static_cast<size_t>(i)].type;
                double v = 1.5;
                int32_t m = 5;
                if (type == 'N' || type == 'F')
                    dbf_put_field(h, i, &v);
                else if (type == 'M')
                    dbf_put_field(h, i, &m);
                else
                    dbf_put_field(h, i, "1/2/93");
                db_clear_error();
                dbf_put_field_raw(h, i, "a text longer than most fields");
            }
        }
        db_clear_error();
        int32_t n = 0;
        // The results of these calls are not checked, because damaged tables may rightly refuse
        // them. They have to return without touching memory outside the buffers.
        dbf_write_record(h, &n, dbf_append);
        db_clear_error();
        dbf_delete_record(h, 1);
        db_clear_error();
        dbf_close(h);
    }
    // Guards against a loop in which nearly every file is refused and the field calls are hardly
    // run.
    EXPECT_GT(opened, 100) << "the damage should leave many files usable";
}

// An open table with one field for each case of conversion. The tests name fields by position: 0
// is C 5, 1 is N 6,2, 2 is N 3, 3 is L, 4 is D, 5 is M and 6 is N 19,2.
class FieldTest : public DbfTest {
  protected:
    void SetUp() override {
        // The base set-up comes first, as it makes the directory and starts the engine that the
        // create and the open below need.
        DbfTest::SetUp();
        std::vector<FieldSpec> s = {field_spec("C5", 'C', 5),      field_spec("N62", 'N', 6, 2),
                                    field_spec("N30", 'N', 3),     field_spec("L", 'L'),
                                    field_spec("D", 'D'),          field_spec("M", 'M'),
                                    field_spec("N192", 'N', 19, 2)};
        ASSERT_EQ(dbf_create(path().c_str(), static_cast<int>(s.size()), s.data()), 0);
        h_ = open(path());
        ASSERT_EQ(open_status_, 0);
    }
    uint8_t h_ = 255;
};

// Status 5 means the text was cut to the field, 6 that the number was rounded, and both still
// store a value; a negative status stores nothing. For N 6,2 the whole text must fit six
// characters: 999.99 and -99.99 do, while -999.99 needs seven. The fit is judged after rounding,
// so 999.996 becomes 1000.00 and is refused.
TEST_F(FieldTest, PutConvertsByType) {
    enum Kind { text, number, block };
    struct Case {
        int field;
        Kind kind;
        const char* text;
        double number;
        int status;
        const char* stored;  // nullptr: the field keeps its previous bytes
    } cases[] = {
        {0, text, "HELLO WORLD", 0, 5, "HELLO"},
        {0, text, "AB", 0, 0, "AB   "},
        {0, text, "", 0, 0, "     "},
        {0, text, "\x82t\xe9", 0, 0, "\x82t\xe9  "},  // high-bit letters kept
        {1, number, nullptr, 12.3456, 6, " 12.35"},
        {1, number, nullptr, 12.35, 0, " 12.35"},
        {1, number, nullptr, 9999.99, -33, nullptr},
        {1, number, nullptr, -99.99, 0, "-99.99"},
        {1, number, nullptr, -999.99, -33, nullptr},
        {1, number, nullptr, 999.99, 0, "999.99"},
        {1, number, nullptr, 999.996, -33, nullptr},  // rounds to 1000.00
        {1, number, nullptr, 0, 0, "  0.00"},
        // Rounded from the exact binary value, halves to even, as printf does.
        {1, number, nullptr, 0.125, 6, "  0.12"},
        {1, number, nullptr, 0.375, 6, "  0.38"},
        {1, number, nullptr, 2.675, 6, "  2.67"},
        {1, number, nullptr, -0.001, 6, " -0.00"},
        {1, number, nullptr, 1e300, -33, nullptr},
        {1, number, nullptr, -1e300, -33, nullptr},
        {1, number, nullptr, std::nan(""), -33, nullptr},
        {1, number, nullptr, HUGE_VAL, -33, nullptr},
        {2, number, nullptr, 999, 0, "999"},
        {2, number, nullptr, 999.4, 6, "999"},
        {2, number, nullptr, 999.6, -33, nullptr},
        {2, number, nullptr, -99, 0, "-99"},
        {2, number, nullptr, -100, -33, nullptr},
        {6, number, nullptr, -1234567890123.25, 0, "  -1234567890123.25"},
        {3, text, "t", 0, 0, "T"},
        {3, text, "yes", 0, 0, "Y"},
        {3, text, "n", 0, 0, "N"},
        {3, text, "F", 0, 0, "F"},
        {3, text, "X", 0, -33, nullptr},
        {3, text, "", 0, -33, nullptr},
        {3, text, "?", 0, -33, nullptr},
        {4, text, "1/2/93", 0, 0, "19930102"},
        {4, text, "1/2/1993", 0, 0, "19930102"},
        {4, text, "12/31/2025", 0, 0, "20251231"},
        {4, text, "January", 0, -15, nullptr},
        {4, text, "13/45/93", 0, 0, "19931345"},  // range is the caller's check
        {5, block, nullptr, 42, 0, "        42"},
        {5, block, nullptr, 2147483647, 0, "2147483647"},
        {5, block, nullptr, -1, -33, nullptr},
    };
    for (const Case& c : cases) {
        db_clear_error();
        // Taken before the put, so a refused value can be shown to have left the previous case's
        // bytes in place.
        std::string before = written(h_, c.field);
        int status;
        if (c.kind == text) {
            status = dbf_put_field(h_, c.field, c.text);
        } else if (c.kind == number) {
            status = dbf_put_field(h_, c.field, &c.number);
        } else {
            // The table keeps block numbers as doubles, which hold 2147483647 exactly. The memo
            // field expects a 32-bit integer, so the value is converted first.
            int32_t v = static_cast<int32_t>(c.number);
            status = dbf_put_field(h_, c.field, &v);
        }
        std::string what = "field " + std::to_string(c.field) + " value " +
                           (c.text ? std::string(c.text) : std::to_string(c.number));
        EXPECT_EQ(status, c.status) << what;
        EXPECT_EQ(engine_state().db_error, c.status) << what;
        EXPECT_EQ(written(h_, c.field), c.stored ? std::string(c.stored) : before) << what;
    }
}

// Two records are written with the typed and raw puts and read back through the typed get. The raw
// put is used where the stored bytes must be something a typed put would not give, such as a blank
// number or "-0".
TEST_F(FieldTest, GetConvertsByType) {
    int32_t n = 0;
    double v = -12.5;
    int32_t memo = 77;
    ASSERT_EQ(dbf_put_field(h_, 0, "ab"), 0);
    ASSERT_EQ(dbf_put_field(h_, 1, &v), 0);
    ASSERT_EQ(dbf_put_field_raw(h_, 2, "   "), 0);  // a blank number
    ASSERT_EQ(dbf_put_field(h_, 3, "y"), 0);
    ASSERT_EQ(dbf_put_field(h_, 4, "1/2/93"), 0);
    ASSERT_EQ(dbf_put_field(h_, 5, &memo), 0);
    ASSERT_EQ(dbf_put_field_raw(h_, 6, "-0"), 0);  // the NULL marker of numbers
    ASSERT_EQ(dbf_write_record(h_, &n, dbf_append), 0);
    // The write buffer keeps its contents after an append, so the second record differs from the
    // first in the date alone.
    ASSERT_EQ(dbf_put_field_raw(h_, 4, ""), 0);  // a blank date
    ASSERT_EQ(dbf_write_record(h_, &n, dbf_append), 0);

    ASSERT_EQ(dbf_read_record(h_, 1), 0);
    char text[32];
    std::memset(text, 'x', sizeof text);
    ASSERT_EQ(dbf_get_field(h_, 0, text), 0);
    EXPECT_STREQ(text, "ab   ");
    double d = 0;
    ASSERT_EQ(dbf_get_field(h_, 1, &d), 0);
    EXPECT_EQ(d, -12.5);
    // A value other than zero goes in first, so the zero below must have been written by the get
    // and not left over.
    d = 5;
    ASSERT_EQ(dbf_get_field(h_, 2, &d), 0);
    EXPECT_EQ(d, 0);
    std::memset(text, 'x', sizeof text);
    ASSERT_EQ(dbf_get_field(h_, 3, text), 0);
    EXPECT_EQ(text[0], 'Y');
    EXPECT_EQ(text[1], 'x') << "a logical value has no terminator";
    ASSERT_EQ(dbf_get_field(h_, 4, text), 0);
    EXPECT_STREQ(text, "01/02/93");
    int32_t m = 0;
    ASSERT_EQ(dbf_get_field(h_, 5, &m), 0);
    EXPECT_EQ(m, 77);
    ASSERT_EQ(dbf_get_field(h_, 6, &d), 0);
    EXPECT_EQ(d, 0);
    // Negative zero compares equal to zero, so only the sign bit tells the marker apart from an
    // ordinary 0.
    EXPECT_TRUE(std::signbit(d));
    EXPECT_EQ(raw(h_, 1), "-12.50");
    EXPECT_EQ(raw(h_, 4), "19930102");
    EXPECT_EQ(raw(h_, 5), "        77");
    ASSERT_EQ(dbf_read_record(h_, 2), 0);
    ASSERT_EQ(dbf_get_field(h_, 4, text), 0);
    EXPECT_STREQ(text, "  /  /  ");
    // Raw puts store text whatever the type.
    ASSERT_EQ(dbf_put_field_raw(h_, 3, "maybe"), 5);
    EXPECT_EQ(written(h_, 3), "m");
}

TEST_F(FieldTest, FieldIndexAndPointerChecks) {
    char text[32];
    double d = 1;
    // The table has fields 0 to 6, so 7 is the first index past the end. The larger values lie
    // beyond the most fields a table may have or beyond one byte.
    for (int bad : {-1, 7, 128, 255, 1000}) {
        db_clear_error();
        EXPECT_EQ(dbf_get_field(h_, bad, text), -27) << bad;
        db_clear_error();
        EXPECT_EQ(dbf_get_field_raw(h_, bad, text), -27) << bad;
        db_clear_error();
        EXPECT_EQ(dbf_put_field(h_, bad, &d), -27) << bad;
        db_clear_error();
        EXPECT_EQ(dbf_put_field_raw(h_, bad, "x"), -27) << bad;
    }
    db_clear_error();
    EXPECT_EQ(dbf_get_field(h_, 0, nullptr), -21);
    db_clear_error();
    EXPECT_EQ(dbf_get_field_raw(h_, 0, nullptr), -21);
    db_clear_error();
    EXPECT_EQ(dbf_put_field(h_, 0, nullptr), -21);
    db_clear_error();
    EXPECT_EQ(dbf_put_field_raw(h_, 0, nullptr), -21);
    db_clear_error();
    // The next slot is valid but holds no table.
    EXPECT_EQ(dbf_put_field(h_ + 1, 0, "x"), -13);
    // Sets a pending failure directly, so the put is refused for that reason and not for its own
    // arguments.
    engine_state().db_error = -4;
    EXPECT_EQ(dbf_put_field(h_, 0, "x"), -4);
    EXPECT_EQ(written(h_, 0).substr(0, 1), " ") << "a blocked put stores nothing";
}

}  // namespace

// A name gives its code page number whatever the prefix, the case of its letters or the line end
// after it, and 0 if it is not recognised. "12520" gives 0, so a known number at the start of a
// longer one is not enough. The driver byte of a header goes through a separate function, which
// answers 437 for a byte of zero.
TEST(DbfCodePageTest, CpgTextsAndDriverIdsNameTheirCodePages) {
    struct Name {
        const char* text;
        int cp;
    };
    const Name names[] = {
        {"1252", 1252},
        {"CP1252\r\n", 1252},
        {"windows-1252", 1252},
        {"ANSI 1252", 1252},
        {"ISO-8859-1", 28591},
        {"LATIN1", 28591},
        {"8859_1", 28591},
        {"UTF-8", 65001},
        {"utf8\n", 65001},
        {"866", 866},
        {"OEM 850", 850},
        {"KOI8-R", 0},
        {"", 0},
        {"12520", 0},
    };
    for (const Name& n : names) EXPECT_EQ(dbf_code_page_of_name(n.text), n.cp) << n.text;
    // 0x7D (1255) names a code page that is not converted: read as 437.
    const std::pair<int, int> drivers[] = {
        {0x00, 437}, {0x01, 437}, {0x02, 850}, {0x03, 1252}, {0x57, 1252}, {0x64, 852}, {0x1F, 852},
        {0x65, 866}, {0x66, 865}, {0x08, 865}, {0xC8, 1250}, {0xC9, 1251}, {0x7D, 437},
    };
    for (auto [id, cp] : drivers) EXPECT_EQ(dbf_code_page_of_driver(id), cp) << id;
}
