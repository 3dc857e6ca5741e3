// The dictionary file and table definitions: the 13-byte record layout,
// what each dictionary length reads as, building a definition for a new
// table, and the files create_table_files leaves on disk.
#include "schema/dictionary.hpp"

#include <sys/stat.h>

#include <cstring>

#include "dbase/dbf.hpp"
#include "platform/bytes.hpp"
#include "platform/files.hpp"
#include "session/errors.hpp"
#include "table_dir_fixture.hpp"

namespace {

using DictionaryTest = TableDirTest;

// A 1664-byte dictionary image with record i set as given.
std::string dictionary_bytes(int i, uint8_t not_null, const char* index, uint8_t unique) {
    // Record i starts at i * 13, with the not-null byte first, then 11 bytes of index name, then
    // the unique group. Record 1 therefore takes bytes 13 to 25. The zero fill makes the other
    // records nullable, without index or group.
    std::string b(sqd_file_size, '\0');
    b[i * 13] = static_cast<char>(not_null);
    // The copy leaves out the terminator, and a shorter name gets it from the zero fill. A name of
    // 11 characters fills the field to its end, which is how a case below gets an unterminated
    // name. A longer one would run into the group byte.
    std::memcpy(&b[i * 13 + 1], index, std::strlen(index));
    b[i * 13 + 12] = static_cast<char>(unique);
    return b;
}

TEST(DictionaryLayout, RecordsAreThirteenBytesInFieldOrder) {
    SqdImage image{};
    image[1].not_null = 1;
    std::strcpy(image[1].index_name, "IDXB");
    image[1].unique_group = 99;
    image[127].unique_group = 3;
    unsigned char bytes[sqd_file_size];
    // Filled with 0xEE so that a byte the encoder leaves unwritten shows up instead of passing as
    // a zero.
    std::memset(bytes, 0xEE, sizeof bytes);
    encode_dictionary(image, bytes);
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[13], 1);
    // The explicit length 5 keeps the NUL in the expected string; built from the bare literal it
    // would stop after IDXB.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes + 14), 5), std::string("IDXB\0", 5));
    // Bytes 14 to 18 were compared above; these are the remaining name bytes, up to the group byte
    // at 25, and they must be zero as well.
    for (int k = 18; k < 25; ++k) EXPECT_EQ(bytes[k], 0) << k;
    EXPECT_EQ(bytes[25], 99);
    EXPECT_EQ(bytes[127 * 13 + 12], 3);
    // 127 * 13 + 12 is 1663, so this is the same byte as on the line before. It ties the last
    // record to the end of the file: 128 records of 13 bytes make 1664.
    EXPECT_EQ(bytes[sqd_file_size - 1], 3);

    SqdImage back{};
    decode_dictionary(bytes, sizeof bytes, back);
    EXPECT_EQ(back[1].not_null, 1);
    EXPECT_STREQ(back[1].index_name, "IDXB");
    EXPECT_EQ(back[1].unique_group, 99);
    EXPECT_EQ(back[127].unique_group, 3);
}

TEST_F(DictionaryTest, MissingDictionaryMakesEveryColumnNotNull) {
    SqdImage image{};
    // Starts at 0, a valid descriptor number, so the -1 checked below has to come from
    // read_dictionary itself.
    int fd = 0;
    EXPECT_EQ(read_dictionary("t", image, &fd), 1);
    EXPECT_EQ(fd, -1);
    for (const SqdColumn& rec : image) {
        EXPECT_EQ(rec.not_null, 1);
        EXPECT_EQ(rec.unique_group, 0);
        EXPECT_EQ(rec.index_name[0], '\0');
    }
}

// Each case rewrites t.sqd and reads it into a fresh image. Result 0 comes in two kinds: a wrong
// length sets no error number, while a bad index name sets 174. In both the image has still been
// filled, so record 1 is compared for refused files too.
TEST_F(DictionaryTest, EachLengthReadsAsItsState) {
    struct Case {
        const char* what;
        std::string bytes;
        int result;
        int error;
        uint8_t not_null_1;
        const char* index_1;
    };
    // The 1000-byte case cuts the file inside record 76, since 76 * 13 is 988. Record 1 lies well
    // before the cut, so its values are still expected.
    const Case cases[] = {
        {"empty file: all nullable", "", 1, 0, 0, ""},
        {"current dictionary", dictionary_bytes(1, 1, "KEYIDX", 2), 1, 0, 1, "KEYIDX"},
        {"1000 bytes: unreadable, no number", dictionary_bytes(1, 1, "K", 0).substr(0, 1000), 0, 0,
         1, "K"},
        {"longer than a dictionary", dictionary_bytes(1, 1, "K", 0) + std::string(100, '\0'), 0, 0,
         1, "K"},
        {"path in an index name", dictionary_bytes(1, 0, "../evil", 0), 0, 174, 0, "../evil"},
        {"index name without terminator", dictionary_bytes(1, 0, "ABCDEFGHIJK", 0), 0, 174, 0,
         nullptr},
        {"blank in an index name", dictionary_bytes(1, 0, "A B", 0), 0, 174, 0, "A B"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        error_state().pending_error = 0;
        write_file("t.sqd", c.bytes);
        SqdImage image{};
        int fd = -1;
        EXPECT_EQ(read_dictionary("T", image, &fd), c.result);
        EXPECT_GE(fd, 0);  // left open for the caller, found in any letter case
        if (fd >= 0) file_close(fd);
        EXPECT_EQ(error_state().pending_error, c.error);
        EXPECT_EQ(image[1].not_null, c.not_null_1);
        // The unterminated name has a null here and skips the comparison, because its 11
        // characters leave no NUL in the field to end a C string.
        if (c.index_1) {
            EXPECT_STREQ(image[1].index_name, c.index_1);
        }
        // Record 0 is zero or absent in every case, so a 1 here would mean that the not-null
        // default of a missing dictionary had been applied to a file that exists.
        EXPECT_EQ(image[0].not_null, 0);
    }
}

TEST_F(DictionaryTest, OldFormatEndsTheProgramWithTwoLines) {
    // The length of 256 bytes is what marks the old format. The filler is nonzero so that the last
    // check can tell an untouched file from a cleared one.
    write_file("old.sqd", std::string(256, '\x01'));
    // The death test runs the block in a child process, so the exit does not end the test run and
    // the checks after it still execute. The empty pattern accepts whatever the child writes to
    // stderr.
    EXPECT_EXIT(
        {
            SqdImage image{};
            int fd = -1;
            read_dictionary("old", image, &fd);
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(messages(),
              "NEED TO RUN CONVERT PROGRAM FOR OLD \"SQD\" FILES!\nSee the READ.ME file\n");
    EXPECT_EQ(read_file("old.sqd"), std::string(256, '\x01'));
}

// Ten characters is the limit throughout. is_plain_name refuses an eleventh, make_file_name cuts
// the base name to ten before adding the extension, and same_name compares no more than ten,
// ignoring case.
TEST(DictionaryNames, PlainNamesAndFileNames) {
    EXPECT_TRUE(is_plain_name("ORDERS_IDX"));
    EXPECT_TRUE(is_plain_name("a#1"));
    EXPECT_TRUE(is_plain_name("\x84nd"));  // a letter of the PC character set
    EXPECT_FALSE(is_plain_name(""));
    EXPECT_FALSE(is_plain_name("ELEVENCHARS"));
    EXPECT_FALSE(is_plain_name("../x"));
    EXPECT_FALSE(is_plain_name("/etc"));
    EXPECT_FALSE(is_plain_name("a.b"));
    EXPECT_FALSE(is_plain_name("a b"));

    EXPECT_EQ(make_file_name("CUSTOMERSXYZ", ".dbf"), "CUSTOMERSX.dbf");
    EXPECT_EQ(make_file_name("t", ".sqd"), "t.sqd");
    EXPECT_TRUE(same_name("CUSTOMERSAB", "customersa"));
    // Cutting to ten is not prefix matching: names shorter than that must have the same length to
    // be equal.
    EXPECT_FALSE(same_name("CUST", "CUSTO"));
}

TEST_F(DictionaryTest, NewTableDefRefusesAnExistingTableInAnyCase) {
    // One byte is enough, because the refusal depends on the file being there and not on its being
    // a valid table.
    write_file("orders.dbf", "x");
    EXPECT_EQ(new_table_def("ORDERS"), nullptr);
    EXPECT_EQ(error_state().pending_error, 137);
    error_state().pending_error = 0;
    std::unique_ptr<TableDef> def = new_table_def("CUSTOMERS_LONG");
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->name, "CUSTOMERS_");
    EXPECT_EQ(def->columns.size(), 0u);
}

// The cases share one definition and build on each other, so their order matters: N19 is a
// duplicate only because n19 was accepted first, and longname_1xyz only because LONGNAME_1 was.
TEST_F(DictionaryTest, AddColumnDefChecks) {
    struct Case {
        const char* what;
        const char* name;
        int type, width;
        int result, error;
    };
    const Case cases[] = {
        {"NUMERIC(19)", "n19", type_numeric, 19, 1, 0},
        {"NUMERIC(20)", "n20", type_numeric, 20, 0, 84},
        {"letter N of width 20", "n20b", 'N', 20, 0, 84},
        {"INTEGER of width 20", "i20", type_integer, 20, 0, 84},
        {"CHAR(200) is no numeric", "c200", type_character, 200, 1, 0},
        {"same name in other case", "N19", type_character, 3, 0, 10},
        {"agrees in 10 characters", "LONGNAME_1", type_character, 1, 1, 0},
        {"agrees in 10, longer", "longname_1xyz", type_character, 1, 0, 10},
    };
    std::unique_ptr<TableDef> def = new_table_def("t");
    ASSERT_NE(def, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        error_state().pending_error = 0;
        EXPECT_EQ(add_column_def(*def, c.name, c.type, c.width, 0, 0, 0), c.result);
        EXPECT_EQ(error_state().pending_error, c.error);
    }
    // Three of the seven cases succeed; a refused column must leave nothing behind in the list or
    // in the width.
    ASSERT_EQ(def->columns.size(), 3u);
    EXPECT_EQ(def->columns[0].type, 'N');
    EXPECT_EQ(def->columns[1].type, 'C');
    // The final 1 is the width of LONGNAME_1, not the deletion flag. record_width is the plain sum
    // of the column widths.
    EXPECT_EQ(def->record_width, 19 + 200 + 1);
}

TEST_F(DictionaryTest, TypeCodesBecomeLettersAndColumnsStopAt128) {
    std::unique_ptr<TableDef> def = new_table_def("t");
    const int codes[] = {type_character, type_date,    type_logical, type_numeric,
                         type_decimal,   type_double,  type_float,   type_real,
                         type_smallint,  type_integer, 'C'};
    // One letter for each entry of codes, in the same order. The last entry passes the letter C
    // itself, which must come through unchanged.
    const char letters[] = "CDLNNNNNNNC";
    for (int i = 0; i < 11; ++i)
        ASSERT_EQ(add_column_def(*def, "c" + std::to_string(i), codes[i], 5, 0, 0, 0), 1);
    for (int i = 0; i < 11; ++i) EXPECT_EQ(def->columns[i].type, letters[i]) << i;
    // Eleven columns exist already, so this fills the definition to exactly 128, one for each
    // dictionary record. The next column is the 129th.
    for (int i = 11; i < 128; ++i)
        ASSERT_EQ(add_column_def(*def, "c" + std::to_string(i), 'C', 1, 0, 0, 0), 1);
    EXPECT_EQ(add_column_def(*def, "c128", 'C', 1, 0, 0, 0), 0);
    EXPECT_EQ(error_state().pending_error, 12);
    EXPECT_EQ(def->columns.size(), 128u);
}

TEST_F(DictionaryTest, CreateTableFilesWritesHeaderDescriptorsAndDictionary) {
    std::unique_ptr<TableDef> def = new_table_def("t");
    ASSERT_EQ(add_column_def(*def, "a", type_character, 10, 0, 0, 0), 1);
    ASSERT_EQ(add_column_def(*def, "b", type_numeric, 8, 2, 1, 99), 1);
    ASSERT_EQ(add_column_def(*def, "d", type_date, 8, 0, 0, 0), 1);
    ASSERT_EQ(create_table_files(*def), 1);
    EXPECT_EQ(error_state().pending_error, 0);

    std::string dbf = read_file("t.dbf");
    // 32 bytes of header and three descriptors of 32 make 128; the 0x0D terminator and the 0x1A
    // end mark bring the file to 130.
    ASSERT_EQ(dbf.size(), 32u * 4 + 2);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(dbf.data());
    auto u = [&](size_t i) { return p[i]; };
    EXPECT_EQ(u(0), 0x03);
    EXPECT_EQ(get_i32le(p + 4), 0);  // no records
    // The header length is 129: it counts the terminator but not the end mark, which sits where
    // the first record will go.
    EXPECT_EQ(get_u16le(p + 8), 3 * 32 + 33);
    // The leading 1 is the deletion flag, which the file's record length includes and record_width
    // does not.
    EXPECT_EQ(get_u16le(p + 10), 1 + 10 + 8 + 8);
    const char* names[] = {"A", "B", "D"};
    const char types[] = {'C', 'N', 'D'};
    const int lengths[] = {10, 8, 8}, decimals[] = {0, 2, 0};
    for (int i = 0; i < 3; ++i) {
        std::string desc = dbf.substr(32 + 32 * i, 32);
        // Comparing all 11 name bytes checks both the upper-casing and the zero padding after the
        // single letter.
        EXPECT_EQ(desc.substr(0, 11), std::string(names[i]) + std::string(10, '\0')) << i;
        EXPECT_EQ(desc[11], types[i]);
        EXPECT_EQ(static_cast<unsigned char>(desc[16]), lengths[i]);
        EXPECT_EQ(static_cast<unsigned char>(desc[17]), decimals[i]);
    }
    EXPECT_EQ(u(32 * 4), 0x0D);
    EXPECT_EQ(u(32 * 4 + 1), 0x1A);

    std::string sqd = read_file("t.sqd");
    // Only column b has a flag or a group, and it is record 1, so bytes 13 and 25 are the only
    // nonzero ones in the full 1664.
    std::string want(sqd_file_size, '\0');
    want[13] = 1;
    want[25] = 99;
    EXPECT_EQ(sqd, want);
}

// add_column_def accepts every column here, so the refusal has to come from create_table_files,
// and it must leave neither file on disk.
TEST_F(DictionaryTest, DefinitionTheEngineRefusesLeavesNoFiles) {
    struct Case {
        const char* what;
        int type, width, decimals, columns;
        int error;
    };
    // The last case needs 17 columns because each is acceptable alone; together they make 17 * 250
    // = 4250 bytes.
    const Case cases[] = {
        {"FLOAT(10): nine decimals in ten characters", type_float, 10, 9, 1, 36},
        {"CHAR(0)", type_character, 0, 0, 1, 13},
        {"record of 4000 bytes and more", type_character, 250, 0, 17, 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        error_state().pending_error = 0;
        std::unique_ptr<TableDef> def = new_table_def("t");
        ASSERT_NE(def, nullptr);
        for (int i = 0; i < c.columns; ++i)
            ASSERT_EQ(
                add_column_def(*def, "c" + std::to_string(i), c.type, c.width, c.decimals, 0, 0),
                1);
        EXPECT_EQ(create_table_files(*def), 0);
        EXPECT_EQ(error_state().pending_error, c.error);
        EXPECT_FALSE(file_exists("t.dbf"));
        EXPECT_FALSE(file_exists("t.sqd"));
        EXPECT_EQ(messages(), "");
    }
}

}  // namespace

namespace {

TEST_F(DictionaryTest, DictionaryThatCannotBeMadeTakesTheTableFileAlong) {
    // A directory of that name makes creating the dictionary fail, while nothing prevents t.dbf
    // from being made. Success for one file alone is not allowed: the call returns 0 and t.dbf
    // must be gone.
    ASSERT_EQ(mkdir("T.SQD", 0755), 0);  // in the way of the dictionary, in another case
    std::unique_ptr<TableDef> def = new_table_def("t");
    ASSERT_EQ(add_column_def(*def, "a", type_character, 3, 0, 0, 0), 1);
    EXPECT_EQ(create_table_files(*def), 0);
    EXPECT_EQ(error_state().pending_error, 133);
    EXPECT_FALSE(file_exists("t.dbf"));
}

}  // namespace
