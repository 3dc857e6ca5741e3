// Memo files: appending texts in each layout -- where the blocks go, the
// header's next-free-block number, the block headers and the lengths at
// block boundaries -- read back through memo_read, and the refusals and
// failed writes that must leave the file as it was.
#include "dbase/memo.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dbase/db.hpp"
#include "platform/bytes.hpp"
#include "platform/files.hpp"

namespace {

using Bytes = std::vector<unsigned char>;

class MemoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char buf[] = "/tmp/dorn-memo-test-XXXXXX";
        ASSERT_NE(mkdtemp(buf), nullptr);
        dir_ = buf;
    }
    void TearDown() override {
        memo_close(memo_);
        file_fail_nth(file_op_write, 0);
        std::string cmd = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    std::string path() const { return dir_ + "/M.MEM"; }

    // An empty memo file as the other programs make it: the 512-byte
    // header with the next free block and the block size of the kind.
    void make_file(MemoKind kind, uint32_t block_size, uint32_t next = 0) {
        Bytes header(512, 0);
        if (kind == memo_foxpro) {
            if (next == 0) next = (512 + block_size - 1) / block_size;
            header[0] = static_cast<unsigned char>(next >> 24);
            header[1] = static_cast<unsigned char>(next >> 16);
            header[2] = static_cast<unsigned char>(next >> 8);
            header[3] = static_cast<unsigned char>(next);
            header[6] = static_cast<unsigned char>(block_size >> 8);
            header[7] = static_cast<unsigned char>(block_size);
        } else {
            put_u32le(header.data(), next == 0 ? 1 : next);
            if (kind == memo_dbase4) put_u16le(header.data() + 20, block_size);
        }
        write_file(header);
    }
    void write_file(const Bytes& bytes) const {
        std::ofstream out(path(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    Bytes contents() const {
        std::ifstream in(path(), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    void open_for_writing(MemoKind kind) {
        ASSERT_EQ(memo_open(memo_, path(), kind), 0);
        ASSERT_EQ(memo_make_writable(memo_), 0);
    }
    uint32_t next_free(MemoKind kind) const {
        Bytes b = contents();
        return kind == memo_foxpro ? get_u32be(b.data()) : get_u32le(b.data());
    }
    std::string read_back(uint32_t block) const {
        std::string text;
        uint32_t type = 0;
        EXPECT_EQ(memo_read(memo_, block, 1 << 20, text, &type), 0);
        EXPECT_EQ(type, 1u);
        return text;
    }

    std::string dir_;
    MemoFile memo_;
};

TEST_F(MemoTest, TextsFillWholeBlocksAndMoveTheNextFreeBlock) {
    // The text bytes each layout adds to a text: dBASE III its two 0x1A
    // marks, dBASE IV and FoxPro their 8-byte block header.  A text of
    // exactly one block and one of a byte more show where a block ends.
    struct Case {
        const char* name;
        MemoKind kind;
        uint32_t block_size;
        uint32_t first;  // first data block after the 512-byte header
        size_t extra;
    };
    const Case cases[] = {
        {"dBASE III", memo_dbase3, 512, 1, 2},
        {"dBASE IV", memo_dbase4, 512, 1, 8},
        {"dBASE IV, 1024-byte blocks", memo_dbase4, 1024, 1, 8},
        {"FoxPro, 64-byte blocks", memo_foxpro, 64, 8, 8},
        {"FoxPro, 512-byte blocks", memo_foxpro, 512, 1, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make_file(c.kind, c.block_size);
        open_for_writing(c.kind);
        const std::string full(c.block_size - c.extra, 'a');
        const std::string over(c.block_size - c.extra + 1, 'b');
        const std::string small = "x";
        uint32_t b1 = 0, b2 = 0, b3 = 0;
        ASSERT_EQ(memo_append(memo_, full, &b1), 0);
        ASSERT_EQ(memo_append(memo_, over, &b2), 0);
        ASSERT_EQ(memo_append(memo_, small, &b3), 0);
        EXPECT_EQ(b1, c.first);
        EXPECT_EQ(b2, c.first + 1);
        EXPECT_EQ(b3, c.first + 3);  // the text of a byte more took two blocks
        EXPECT_EQ(next_free(c.kind), c.first + 4);
        EXPECT_EQ(contents().size(), size_t{c.first + 4} * c.block_size);
        EXPECT_EQ(read_back(b1), full);
        EXPECT_EQ(read_back(b2), over);
        EXPECT_EQ(read_back(b3), small);
        memo_close(memo_);
    }
}

TEST_F(MemoTest, BlockHeadersAreThoseOfTheLayout) {
    const std::string text = "memo text";
    make_file(memo_dbase4, 512);
    open_for_writing(memo_dbase4);
    uint32_t block = 0;
    ASSERT_EQ(memo_append(memo_, text, &block), 0);
    Bytes b = contents();
    // FF FF 08 00, then the length counting those 8 bytes.
    EXPECT_EQ(Bytes(b.begin() + 512, b.begin() + 516), (Bytes{0xFF, 0xFF, 0x08, 0x00}));
    EXPECT_EQ(get_u32le(b.data() + 516), 8 + text.size());
    EXPECT_EQ(std::string(b.begin() + 520, b.begin() + 520 + 9), text);
    memo_close(memo_);

    make_file(memo_foxpro, 64);
    open_for_writing(memo_foxpro);
    ASSERT_EQ(memo_append(memo_, text, &block), 0);
    b = contents();
    EXPECT_EQ(get_u32be(b.data() + 512), 1u);  // type 1: text
    EXPECT_EQ(get_u32be(b.data() + 516), text.size());
    EXPECT_EQ(get_u16be(b.data() + 6), 64u);  // the block size stays
    memo_close(memo_);

    make_file(memo_dbase3, 512);
    open_for_writing(memo_dbase3);
    ASSERT_EQ(memo_append(memo_, text, &block), 0);
    b = contents();
    EXPECT_EQ(std::string(b.begin() + 512, b.begin() + 523), text + "\x1A\x1A");
}

TEST_F(MemoTest, ANextFreeNumberThatLagsTheFileNeverOverwritesAMemo) {
    // The header says block 1 is free, but the file holds a memo there
    // (written by a program that did not move the number).
    make_file(memo_dbase3, 512);
    Bytes b = contents();
    b.resize(1024, 0);
    const std::string old = "old memo\x1A\x1A";
    std::copy(old.begin(), old.end(), b.begin() + 512);
    write_file(b);
    open_for_writing(memo_dbase3);
    uint32_t block = 0;
    ASSERT_EQ(memo_append(memo_, "new", &block), 0);
    EXPECT_EQ(block, 2u);
    EXPECT_EQ(read_back(1), "old memo");
    EXPECT_EQ(next_free(memo_dbase3), 3u);
    memo_close(memo_);

    // A number beyond the end of the file is taken as it is.
    make_file(memo_foxpro, 64, 20);
    open_for_writing(memo_foxpro);
    ASSERT_EQ(memo_append(memo_, "far", &block), 0);
    EXPECT_EQ(block, 20u);
    EXPECT_EQ(next_free(memo_foxpro), 21u);
    EXPECT_EQ(read_back(20), "far");
}

TEST_F(MemoTest, RefusalsAndFailedWritesLeaveTheFileAsItWas) {
    make_file(memo_dbase3, 512);
    const Bytes before = contents();
    uint32_t block = 7;
    // Opened for reading only.
    ASSERT_EQ(memo_open(memo_, path(), memo_dbase3), 0);
    EXPECT_EQ(memo_append(memo_, "text", &block), db_open_failed);
    EXPECT_EQ(block, 0u);
    ASSERT_EQ(memo_make_writable(memo_), 0);
    // 0x1A would end a dBASE III text early.
    EXPECT_EQ(memo_append(memo_,
                          std::string("a\x1A"
                                      "b"),
                          &block),
              db_value_too_big);
    EXPECT_EQ(contents(), before);
    // The blocks' write fails, then the header's.
    for (int nth : {1, 2}) {
        SCOPED_TRACE(nth);
        file_fail_nth(file_op_write, nth);
        EXPECT_EQ(memo_append(memo_, std::string(600, 'z'), &block), db_write_failed);
        file_fail_nth(file_op_write, 0);
        EXPECT_EQ(contents(), before);
    }
    ASSERT_EQ(memo_append(memo_, "after", &block), 0);
    EXPECT_EQ(block, 1u);
}

}  // namespace
