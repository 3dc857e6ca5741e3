// Index batches: many key moves whose pages stay in the cache and are
// written once at the end.  The file a batch leaves must be the one the
// same operations leave one by one, whatever the cache may hold (dirty
// pages written when it must make room); a batch whose write fails, or
// that is undone, leaves the file as it found it; a change taken back in
// a batch leaves the batch as the change found it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "dbase/db.hpp"
#include "dbase/ndx.hpp"
#include "ndx_test_util.hpp"
#include "platform/files.hpp"

using namespace ndx_test;

namespace {

class NdxBatch : public NdxDirTest {
  protected:
    void TearDown() override {
        unsetenv("DORN_INDEX_CACHE_PAGES");
        NdxDirTest::TearDown();
    }
};

// A numeric index of 60 keys over 3000 records (long runs of equal keys
// across many pages), its records given out of order.
std::vector<unsigned char> make_start(const std::string& p) {
    char expr[] = "K";
    EXPECT_EQ(ndx_create(p.c_str(), 'N', expr, 8), 0);
    uint8_t h = 0;
    EXPECT_EQ(ndx_open(&h, p.c_str()), 0);
    for (int32_t r = 1; r <= 3000; ++r) {
        double k = (r * 37) % 60;
        EXPECT_EQ(ndx_insert(h, &k, r), 0);
    }
    EXPECT_EQ(ndx_close(h), 0);
    return read_file(p);
}

// What an UPDATE of every row does: each record's key moves up by step,
// the record numbers visited in a scrambled order.  Returns the first
// failed status, or 0.
int move_every_key(uint8_t h, double step) {
    std::mt19937 rng(11);
    std::vector<int32_t> order;
    for (int32_t r = 1; r <= 3000; ++r) order.push_back(r);
    std::shuffle(order.begin(), order.end(), rng);
    for (int32_t r : order) {
        double from = (r * 37) % 60, to = from + step;
        int status = ndx_delete(h, &from, r);
        if (status == 0) status = ndx_insert(h, &to, r);
        if (status < 0) return status;
    }
    return 0;
}

TEST_F(NdxBatch, WritesTheFileTheSingleOperationsWrite) {
    const std::string p = file("k.ndx");
    const std::vector<unsigned char> start = make_start(p);
    uint8_t h = 0;
    // One by one, each operation writing its pages.
    ASSERT_EQ(ndx_open(&h, p.c_str()), 0);
    ASSERT_EQ(move_every_key(h, 30.5), 0);
    ASSERT_EQ(ndx_close(h), 0);
    const std::vector<unsigned char> want = read_file(p);
    const Walk w = walk_index(p);
    ASSERT_EQ(w.error, "");
    ASSERT_EQ(w.entries.size(), 3000u);

    // The cache limits: the fewest pages an operation works with (dirty
    // pages leave it all the time), a part of the tree, and all of it.
    for (const char* limit : {"5", "17", ""}) {
        SCOPED_TRACE(limit);
        if (*limit)
            setenv("DORN_INDEX_CACHE_PAGES", limit, 1);
        else
            unsetenv("DORN_INDEX_CACHE_PAGES");
        write_file(p, start);
        ASSERT_EQ(ndx_open(&h, p.c_str()), 0);
        NdxIndex* x = nullptr;
        ASSERT_GE(db_check_handle(h, handle_index, &x), 0);
        ASSERT_EQ(ndx_batch_begin(h), 0);
        x->pages_written = 0;
        x->header_writes = 0;
        ASSERT_EQ(move_every_key(h, 30.5), 0);
        if (!*limit) {
            // All of it still in the cache, the header too.
            EXPECT_EQ(x->pages_written, 0u);
            EXPECT_EQ(x->header_writes, 0u);
        }
        ASSERT_EQ(ndx_batch_end(h), 0);
        if (!*limit) {
            // Each page once.
            EXPECT_LE(x->pages_written, static_cast<uint64_t>(x->header.page_count));
        }
        ASSERT_EQ(ndx_close(h), 0);
        EXPECT_EQ(read_file(p), want);
    }
}

TEST_F(NdxBatch, AFailedWriteOrAnUndoLeavesTheFileAsTheBatchFoundIt) {
    const std::string p = file("k.ndx");
    const std::vector<unsigned char> start = make_start(p);
    setenv("DORN_INDEX_CACHE_PAGES", "9", 1);
    uint8_t h = 0;
    int failures = 0;
    // A write fails while the cache makes room, or at the flush; the
    // disk is full from some write on; a cut of the file fails.
    for (const char* kind : {"write", "full", "truncate"}) {
        for (int n : {1, 2, 40, 400}) {
            const std::string faults = std::string(kind) + ":" + std::to_string(n);
            SCOPED_TRACE(faults);
            write_file(p, start);
            ASSERT_EQ(ndx_open(&h, p.c_str()), 0);
            ASSERT_EQ(ndx_batch_begin(h), 0);
            const int fired = file_faults_fired();
            file_fail_from_text(faults);
            int status = move_every_key(h, 7);
            db_clear_error();
            if (status == 0) status = ndx_batch_flush(h);
            file_fail_from_text("write:0,truncate:0,full:0");
            db_clear_error();
            if (file_faults_fired() == fired) {
                EXPECT_EQ(status, 0);
                EXPECT_EQ(ndx_batch_undo(h), 0);  // taken back after a good flush
                EXPECT_EQ(ndx_close(h), 0);
            } else {
                ++failures;
                EXPECT_LT(status, 0);
                // The batch refuses more work once a write has failed, and
                // its close tells the failure again.
                double k = 1;
                EXPECT_EQ(ndx_insert(h, &k, 9999), status);
                db_clear_error();
                EXPECT_EQ(ndx_close(h), status);
                db_clear_error();
            }
            EXPECT_EQ(read_file(p), start);
        }
    }
    EXPECT_GT(failures, 6);
}

TEST_F(NdxBatch, AChangeTakenBackLeavesTheBatchAsTheChangeFoundIt) {
    const std::string p = file("k.ndx");
    const std::vector<unsigned char> start = make_start(p);
    uint8_t h = 0;
    // The same batch twice: once with every fifth record's move taken back
    // (after it was done), once without those moves at all.
    std::vector<unsigned char> files[2];
    for (const char* limit : {"6", ""}) {
        SCOPED_TRACE(limit);
        if (*limit)
            setenv("DORN_INDEX_CACHE_PAGES", limit, 1);
        else
            unsetenv("DORN_INDEX_CACHE_PAGES");
        for (int undo = 0; undo < 2; ++undo) {
            write_file(p, start);
            ASSERT_EQ(ndx_open(&h, p.c_str()), 0);
            ASSERT_EQ(ndx_batch_begin(h), 0);
            for (int32_t r = 1; r <= 3000; ++r) {
                double from = (r * 37) % 60, to = 100 - from;
                const bool skipped = r % 5 == 0;
                if (skipped && !undo) continue;
                ASSERT_EQ(ndx_begin_change(h), 0);
                ASSERT_EQ(ndx_delete(h, &from, r), 0);
                ASSERT_EQ(ndx_insert(h, &to, r), 0);
                if (skipped)
                    ASSERT_EQ(ndx_undo_change(h), 0);
                else
                    ASSERT_EQ(ndx_end_change(h), 0);
            }
            ASSERT_EQ(ndx_batch_end(h), 0);
            ASSERT_EQ(ndx_close(h), 0);
            files[undo] = read_file(p);
            ASSERT_EQ(walk_index(p).error, "");
        }
        EXPECT_EQ(walk_index(p).entries.size(), 3000u);
        EXPECT_EQ(files[0], files[1]);
    }
}

TEST_F(NdxBatch, AnotherHandleOnTheFileReadsWhatTheBatchDid) {
    const std::string p = file("k.ndx");
    make_start(p);
    uint8_t writer = 0, reader = 0;
    ASSERT_EQ(ndx_open(&writer, p.c_str()), 0);
    ASSERT_EQ(ndx_batch_begin(writer), 0);
    for (int32_t r = 3001; r <= 3400; ++r) {
        double k = 75.5;
        ASSERT_EQ(ndx_insert(writer, &k, r), 0);
    }
    ASSERT_EQ(ndx_open_read(&reader, p.c_str()), 0);
    double k = 75.5;
    int32_t record = 3400;
    EXPECT_EQ(ndx_seek(reader, &k, &record), 0);
    int64_t count = 0;
    EXPECT_EQ(ndx_count(reader, &count), 0);
    EXPECT_EQ(count, 3400);
    ASSERT_EQ(ndx_close(reader), 0);
    ASSERT_EQ(ndx_close(writer), 0);  // ends the batch
    const Walk w = walk_index(p);
    ASSERT_EQ(w.error, "");
    EXPECT_EQ(w.entries.size(), 3400u);
}

}  // namespace
