// Storing shown text into the binary fields of Visual FoxPro: the bytes
// each accepted text gives, and the texts each field refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dbase/db.hpp"
#include "dbase/dbf.hpp"
#include "dbase/dbf_layout.hpp"
#include "platform/bytes.hpp"

namespace {

// A table record in memory with one field of the type at offset 1, and a
// one-byte _NullFlags after it; the field may be NULL (bit 0).
DbfTable table_with(char type, uint8_t length) {
    DbfTable t;
    FieldDesc f;
    f.type = type;
    f.length = length;
    f.offset = 1;
    f.null_bit = 0;
    t.fields.push_back(f);
    t.null_flags_offset = 1 + length;
    t.null_flags_length = 1;
    t.header.record_length = static_cast<uint16_t>(2 + length);
    t.write_buffer.assign(t.header.record_length, ' ');
    t.write_buffer[t.null_flags_offset] = 0;
    return t;
}

TEST(DbfEncodeTest, NumbersAndDatetimesAreStoredExactly) {
    struct Case {
        char type;
        const char* text;
        int64_t want;  // I: the int32; Y: ten-thousandths; T: day * 1e8 + ms
    };
    const Case cases[] = {
        {'I', "        42", 42},
        {'I', "-2147483648", INT32_MIN},
        {'I', "", 0},
        {'Y', "  12345678.9012", 123456789012},
        {'Y', "-0.00005", -1},  // a fifth decimal rounds the fourth
        {'Y', "922337203685477.5807", INT64_MAX},
        {'Y', "7", 70000},
        {'T', "2000-01-01 00:00:00", 2451545LL * 100000000},
        {'T', "2024-02-29T13:14", 2460370LL * 100000000 + (13 * 3600 + 14 * 60) * 1000},
        {'T', "1901-01-01", 2415386LL * 100000000},
        {'T', "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.type) + " '" + c.text + "'");
        DbfTable t = table_with(c.type, c.type == 'I' ? 4 : 8);
        ASSERT_EQ(dbf_store_field(t, t.fields[0], c.text), db_ok);
        const unsigned char* p = t.write_buffer.data() + 1;
        int64_t got = 0;
        if (c.type == 'I') got = get_i32le(p);
        if (c.type == 'Y') got = get_i64le(p);
        if (c.type == 'T') got = int64_t{get_i32le(p)} * 100000000 + get_i32le(p + 4);
        EXPECT_EQ(got, c.want);
    }
}

TEST(DbfEncodeTest, TextsAFieldCannotHoldAreRefusedAndLeaveIt) {
    struct Case {
        char type;
        const char* text;
        int status;
    };
    const Case cases[] = {
        {'I', "2147483648", db_value_too_big},
        {'I', "1.5", db_value_too_big},
        {'I', "twelve", db_value_too_big},
        {'Y', "922337203685477.5808", db_value_too_big},
        {'Y', "1.2.3", db_value_too_big},
        {'T', "2023-02-29 10:00:00", db_bad_date},
        {'T', "2024-01-01 24:00:00", db_bad_date},
        {'T', "01/02/2024", db_bad_date},
        {'T', "2024-01-01 10:00:00 extra", db_bad_date},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.type) + " '" + c.text + "'");
        DbfTable t = table_with(c.type, c.type == 'I' ? 4 : 8);
        const std::vector<unsigned char> before = t.write_buffer;
        EXPECT_EQ(dbf_store_field(t, t.fields[0], c.text), c.status);
        EXPECT_EQ(t.write_buffer, before);
    }
}

TEST(DbfEncodeTest, NullFlagsAndTheEmptyRecord) {
    DbfTable t = table_with('I', 4);
    ASSERT_EQ(dbf_store_field(t, t.fields[0], "5"), db_ok);
    dbf_store_null(t, t.fields[0], true);
    EXPECT_EQ(t.write_buffer[5], 0x01);
    EXPECT_EQ(get_i32le(t.write_buffer.data() + 1), 0);  // a NULL binary field is zero
    dbf_store_null(t, t.fields[0], false);
    EXPECT_EQ(t.write_buffer[5], 0x00);
    // A new row: binary fields zero, every nullable field NULL, the
    // _NullFlags byte holding nothing else (the buffer was blanks).
    t.write_buffer.assign(t.write_buffer.size(), ' ');
    dbf_blank_write_buffer(t);
    EXPECT_EQ(t.write_buffer, (std::vector<unsigned char>{' ', 0, 0, 0, 0, 0x01}));
}

}  // namespace
