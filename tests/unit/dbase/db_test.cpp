// Engine state: the handle table, handle validation and the sticky status.
#include "dbase/db.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "dbase/dbf.hpp"
#include "dbase/ndx.hpp"
#include "limits.hpp"
#include "platform/files.hpp"

namespace {

// Opens one small table through many handles to pin down slot numbering, handle checks and the
// life of a status. The fixture gives each test a cleared status, engine_handle_slots free slots
// and a new T.DBF in its own directory, and shuts the engine down before removing that directory.
// A negative status blocks later operations until db_clear_error or db_shutdown, while a positive
// one gives way to the next operation's result.
class EngineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char buf[] = "/tmp/dorn-db-test-XXXXXX";
        ASSERT_NE(mkdtemp(buf), nullptr);
        dir_ = buf;
        db_clear_error();
        ASSERT_EQ(db_init(engine_handle_slots), 0);
        FieldSpec f{};
        std::strcpy(f.name, "A");
        f.type = 'C';
        f.length = 4;
        path_ = dir_ + "/T.DBF";
        ASSERT_EQ(dbf_create(path_.c_str(), 1, &f), 0);
    }
    void TearDown() override {
        db_shutdown();
        std::string cmd = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    std::string dir_;
    std::string path_;
};

// An open takes the lowest free slot, so handles come out as 0, 1, 2 and so on. With the table
// full, the handle is set to 255 along with status -8.
TEST_F(EngineTest, FifteenSlotsThenNoFreeSlot) {
    for (int i = 0; i < engine_handle_slots; ++i) {
        uint8_t h = 99;
        ASSERT_EQ(dbf_open(&h, path_.c_str()), 0);
        EXPECT_EQ(h, i);
    }
    EXPECT_EQ(engine_state().open_count, engine_handle_slots);
    uint8_t h = 0;
    EXPECT_EQ(dbf_open(&h, path_.c_str()), -8);
    EXPECT_EQ(h, 255);
    EXPECT_EQ(engine_state().db_error, -8);
    db_clear_error();
    // Closing one frees its slot for the next open.
    EXPECT_EQ(dbf_close(7), 0);
    EXPECT_EQ(dbf_open(&h, path_.c_str()), 0);
    EXPECT_EQ(h, 7);
}

TEST_F(EngineTest, WrongKindClosedAndOutOfRangeHandlesAreRefused) {
    uint8_t h = 255;
    ASSERT_EQ(dbf_open(&h, path_.c_str()), 0);
    NdxIndex* x = nullptr;
    EXPECT_EQ(db_check_handle(h, handle_index, &x), -13);
    EXPECT_EQ(x, nullptr);
    db_clear_error();
    DbfTable* t = nullptr;
    EXPECT_EQ(db_check_handle(h, handle_table, &t), 0);
    EXPECT_NE(t, nullptr);
    // Only the low byte of the handle counts.
    EXPECT_EQ(db_check_handle(h + 256, handle_table, &t), 0);
    // The low byte of -1 is 255; 15 is the first number past the slots, 200 is far past them, and
    // 3 is in range but not open.
    for (int bad : {-1, 15, 200, 3}) {
        db_clear_error();
        EXPECT_EQ(db_check_handle(bad, handle_table, &t), -13) << bad;
    }
    db_clear_error();
    EXPECT_EQ(dbf_close(h), 0);
    EXPECT_EQ(dbf_read_record(h, 1), -13);
    db_clear_error();
    EXPECT_EQ(dbf_close(h), -13);
    db_clear_error();
    // Handle 0 is closed by now, so -21 rather than -13 shows that the output pointer is checked
    // before the slot.
    EXPECT_EQ(db_check_handle(0, handle_table, static_cast<DbfTable**>(nullptr)), -21);
}

TEST_F(EngineTest, NegativeStatusIsStickyAndShutdownStillCloses) {
    uint8_t a = 255, b = 255;
    ASSERT_EQ(dbf_open(&a, path_.c_str()), 0);
    ASSERT_EQ(dbf_open(&b, path_.c_str()), 0);
    EXPECT_EQ(dbf_read_record(a, 1), -4);  // empty table
    // Every further operation returns the pending status and does nothing.
    EXPECT_EQ(dbf_close(a), -4);
    // The refused close left the table in its slot.
    EXPECT_EQ(engine_state().open_count, 2);
    uint8_t c = 77;
    EXPECT_EQ(dbf_open(&c, path_.c_str()), -4);
    EXPECT_EQ(engine_state().open_count, 2);
    int32_t n = 0;
    EXPECT_EQ(dbf_write_record(b, &n, dbf_append), -4);
    EXPECT_EQ(n, 0);
    FieldSpec f{};
    std::strcpy(f.name, "B");
    f.type = 'L';
    EXPECT_EQ(dbf_create((dir_ + "/U.DBF").c_str(), 1, &f), -4);
    // The refused create must not leave a file either.
    EXPECT_NE(access((dir_ + "/U.DBF").c_str(), F_OK), 0);
    // Shutdown does not honour the pending status: it closes both tables and resets the status to
    // 0.
    EXPECT_EQ(db_shutdown(), 0);
    EXPECT_EQ(engine_state().db_error, 0);
    EXPECT_EQ(engine_state().open_count, 0);
    EXPECT_EQ(engine_state().slot_count, 0);
    // Uninitialised: every handle is refused.
    DbfTable* t = nullptr;
    EXPECT_EQ(db_check_handle(0, handle_table, &t), -13);
}

// 0xFF reads as -1 and is refused, while 0x105 keeps only its low byte and gives five slots. Zero
// slots is a valid engine in which an open finds no free slot.
TEST_F(EngineTest, InitReadsTheLowByteAsSigned) {
    EXPECT_EQ(db_init(-1), -13);
    EXPECT_EQ(engine_state().slot_count, 0);
    EXPECT_TRUE(engine_state().slots.empty());
    EXPECT_EQ(db_init(0xFF), -13);
    EXPECT_EQ(db_init(0x105), 0);
    EXPECT_EQ(engine_state().slot_count, 5);
    EXPECT_EQ(db_init(0), 0);
    uint8_t h = 0;
    EXPECT_EQ(dbf_open(&h, path_.c_str()), -8);
    EXPECT_EQ(h, 255);
}

TEST_F(EngineTest, PositiveStatusIsClearedByTheNextOperation) {
    // A file one byte short of its header's figure opens with status 7.
    {
        int fd = file_open(path_, open_read_write);
        ASSERT_GE(fd, 0);
        // The empty table has 32 + 32 + 1 = 65 header bytes and an end byte, 66 in total. Cutting
        // two leaves 64, one less than the header calls for; a missing end byte alone would not
        // count.
        ASSERT_EQ(file_truncate(fd, file_length(fd) - 2), 0);
        file_close(fd);
    }
    uint8_t h = 255;
    EXPECT_EQ(dbf_open(&h, path_.c_str()), 7);
    EXPECT_EQ(engine_state().db_error, 7);
    EXPECT_EQ(dbf_copy_buffer(h, dbf_read_to_write), 0);
    EXPECT_EQ(engine_state().db_error, 0);
}

}  // namespace
