// Index file: create, open and its header checks, close, the page cache,
// the exact search and the cursor moves, and damaged files.
#include "dbase/ndx.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "dbase/db.hpp"
#include "ndx_test_util.hpp"

using namespace ndx_test;

namespace {

// Both patch helpers edit the file on disk behind the engine's back, so the tests call them while
// the index is closed and reopen it afterwards. The checks inside the helpers are EXPECT, because
// ASSERT cannot be used in a function that returns a value. A failed create or open is therefore
// reported, but the test goes on.
class NdxFile : public NdxDirTest {
  protected:
    // Creates a numeric index and returns its path.
    std::string numeric(const std::string& name) {
        std::string p = file(name);
        // The expression has to be a writable array, since ndx_create strips blanks from the
        // caller's text in place. The length argument 0 is ignored for type N, and the header gets
        // key length 8.
        char expr[] = "AMOUNT";
        EXPECT_EQ(ndx_create(p.c_str(), 'N', expr, 0), 0);
        return p;
    }
    // Opens, runs ops, and expects the status of the open.
    uint8_t open(const std::string& p, int expect = 0) {
        uint8_t h = 0;
        EXPECT_EQ(ndx_open(&h, p.c_str()), expect);
        return h;
    }
    // Rewrites bytes of a file at an offset.
    void patch32(const std::string& p, size_t off, int32_t v) {
        // The whole file is read, changed in memory and written back. The offset plus the width
        // must lie inside the file, because the vector is indexed without a bounds check.
        auto b = read_file(p);
        wr32(&b[off], v);
        write_file(p, b);
    }
    void patch16(const std::string& p, size_t off, int v) {
        auto b = read_file(p);
        wr16(&b[off], v);
        write_file(p, b);
    }
};

TEST_F(NdxFile, NewNumericIndexIsHeaderAndEmptyRoot) {
    std::string p = file("amount.ndx");
    char expr[] = "amount";
    ASSERT_EQ(ndx_create(p.c_str(), 'n', expr, 3), 0);
    // The expected image is two pages of 512 bytes: the header, then an all-zero root with key
    // count 0. In the header the root is page 1 and the page count 2, which includes the header
    // page itself. An entry takes 8 bytes of child and record number plus an 8-byte key, so 16,
    // and 504 / 16 gives 31 keys per page. The length 3 passed above leaves no trace.
    std::vector<unsigned char> want(1024, 0);
    wr32(&want[0], 1);
    wr32(&want[4], 2);
    wr16(&want[12], 8);
    wr16(&want[14], 31);
    wr16(&want[16], 1);
    wr16(&want[18], 16);
    std::memcpy(&want[24], "AMOUNT", 6);
    EXPECT_EQ(read_file(p), want);

    uint8_t h = open(p, 0);
    EXPECT_EQ(h, 0);
    NdxIndex* x = record(h);
    EXPECT_EQ(x->header.expression, "AMOUNT");
    // 31 keys per page divide into 31 / 2 = 15 and the remaining 16.
    EXPECT_EQ(x->half, 15);
    EXPECT_EQ(x->other_half, 16);
    EXPECT_EQ(x->cursor.size(), 8u);  // 16^8 reaches 2^30
    EXPECT_EQ(x->cache_count, 5);
    EXPECT_EQ(x->cursor_depth, -1);
    double k = 1.0;
    int32_t rec = 1;
    // Status 2 is the answer for an empty index. The cursor still lands on the root, with index -1
    // for the place before the first entry.
    EXPECT_EQ(ndx_seek(h, &k, &rec), 2);
    EXPECT_EQ(x->cursor_depth, 0);
    EXPECT_EQ(x->cursor[0].index, -1);
    EXPECT_EQ(x->cursor[0].page, 1);
    EXPECT_EQ(ndx_close(h), 0);
    EXPECT_EQ(engine_state().open_count, 0);
}

TEST_F(NdxFile, CreateSizesAndRefusals) {
    // Entry size is the key length rounded up to a multiple of 4, plus 8, and keys per page is 504
    // divided by that, rounded down. Length 10 gives 12 + 8 = 20 and 25 keys. The depth then uses
    // 25 / 2 + 1 = 13: 13^8 is about 816 million, below 2^30, and 13^9 is above it, so 9. Length
    // 100 leaves 4 keys and a base of 3, which needs 19 levels.
    struct Case {
        char type;
        int length;
        int status, key_length = 0, keys_per_page = 0, entry_size = 0, key_type = 0;
        size_t depth = 0;  // smallest n with (keys per page / 2 + 1)^n >= 2^30
    } cases[] = {
        {'C', 10, 0, 10, 25, 20, 0, 9},
        {'c', 1, 0, 1, 42, 12, 0, 7},
        {'C', 100, 0, 100, 4, 108, 0, 19},
        {'D', 0, 0, 8, 31, 16, 1, 8},
        {'d', 77, 0, 8, 31, 16, 1, 8},
        {'C', 0, -23},
        {'C', 101, -23},
        {'L', 8, -22},
        {'C', -5, -23},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.type) + std::to_string(c.length));
        std::string p = file("k.ndx");
        // Without this, a file left by an earlier case would make the check that a refused create
        // leaves no file fail.
        std::filesystem::remove(p);
        char expr[] = "K";
        // The error of a refused case stays pending and would block the create of the next one.
        db_clear_error();
        EXPECT_EQ(ndx_create(p.c_str(), c.type, expr, c.length), c.status);
        EXPECT_EQ(engine_state().db_error, c.status);
        if (c.status != 0) {
            EXPECT_FALSE(std::filesystem::exists(p));
            continue;
        }
        auto b = read_file(p);
        ASSERT_EQ(b.size(), 1024u);
        EXPECT_EQ(rd16(&b[12]), c.key_length);
        EXPECT_EQ(rd16(&b[14]), c.keys_per_page);
        EXPECT_EQ(rd16(&b[18]), c.entry_size);
        EXPECT_EQ(rd16(&b[16]), c.key_type);
        uint8_t h = open(p, 0);
        EXPECT_EQ(record(h)->cursor.size(), c.depth);
        ndx_close(h);
    }
    db_clear_error();
    // Blanks are removed from the caller's text in place; the file gets it
    // in upper case.
    char expr[] = "name + city";
    std::string p = file("nc.ndx");
    ASSERT_EQ(ndx_create(p.c_str(), 'C', expr, 30), 0);
    EXPECT_STREQ(expr, "name+city");
    auto b = read_file(p);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[24])), "NAME+CITY");

    // 220 characters after blank removal are accepted, 221 are not.
    std::string long_expr(220, 'A');
    // The text is 223 characters long here and passes only because blanks are removed before the
    // length is checked. With its NUL, an expression of 220 characters fills the 221 bytes that
    // start at offset 24.
    long_expr += "   ";
    EXPECT_EQ(ndx_create(p.c_str(), 'C', long_expr.data(), 5), 0);
    long_expr = std::string(221, 'B');
    EXPECT_EQ(ndx_create(p.c_str(), 'C', long_expr.data(), 5), -7);
    db_clear_error();
    EXPECT_EQ(ndx_create("", 'C', expr, 5), -14);
    db_clear_error();
    EXPECT_EQ(ndx_create(nullptr, 'C', expr, 5), -21);
    db_clear_error();
    // This error is deliberately left uncleared by the test: the next create has a usable path and
    // still returns -8, carried over from here.
    EXPECT_EQ(ndx_create(file("no/such/dir.ndx").c_str(), 'C', expr, 5), -8);
    // A pending failure blocks the create.
    EXPECT_EQ(ndx_create(p.c_str(), 'C', expr, 5), -8);
}

TEST_F(NdxFile, OpenChecksHeaderInOrder) {
    // Each case changes one field of a fresh header with root 1, page count 2, key length 8, 31
    // keys per page, key type 1 and entry size 16. The status is that of the first check to fail.
    // Key length 4 calls for entry size 12, so the stored 16 gives -24. Root 3 is refused against
    // page count 2, while root 2 passes the open and fails later, as the damaged-tree test shows.
    struct Case {
        const char* what;
        size_t offset;
        int width;
        int32_t value;
        int status;
    } cases[] = {
        {"key length 0", 12, 16, 0, -23},
        {"key length 101", 12, 16, 101, -23},
        {"entry size", 18, 16, 20, -24},
        {"root 0", 0, 32, 0, -25},
        {"root beyond page count", 0, 32, 3, -25},
        {"page count below root", 4, 32, 0, -25},
        {"keys per page too many", 14, 16, 32, -26},
        {"keys per page 1", 14, 16, 1, -26},
        {"keys per page 0", 14, 16, 0, -26},
        {"key type 2", 16, 16, 2, -22},
        {"numeric key of 4 bytes", 12, 16, 4, -24},  // entry size then disagrees
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string p = numeric("h.ndx");
        if (c.width == 32)
            patch32(p, c.offset, c.value);
        else
            patch16(p, c.offset, c.value);
        auto before = read_file(p);
        // A preset value other than 255 proves that a failed open writes 255 into the handle
        // itself.
        uint8_t h = 7;
        EXPECT_EQ(ndx_open(&h, p.c_str()), c.status);
        EXPECT_EQ(h, 255);
        EXPECT_EQ(engine_state().open_count, 0);
        EXPECT_EQ(read_file(p), before);
        db_clear_error();
    }
    // Checks run in their order: a bad key length wins over a bad root.
    std::string p = numeric("o.ndx");
    patch32(p, 0, 0);
    patch16(p, 12, 0);
    uint8_t h;
    EXPECT_EQ(ndx_open(&h, p.c_str()), -23);
    db_clear_error();

    // A numeric index whose entry size fits a 4-byte key is refused: its
    // 8-byte keys would run into the next entry.
    p = numeric("n4.ndx");
    patch16(p, 12, 4);
    // Entry size 12 agrees with a 4-byte key, 4 + 8, so the size check that gave -24 in the table
    // passes and the refusal comes from the key length.
    patch16(p, 18, 12);
    EXPECT_EQ(ndx_open(&h, p.c_str()), -23);
    db_clear_error();

    // An expression without its NUL in 221 bytes is too long.
    p = numeric("e.ndx");
    auto b = read_file(p);
    std::memset(&b[24], 'X', 221);
    write_file(p, b);
    EXPECT_EQ(ndx_open(&h, p.c_str()), -7);
    db_clear_error();

    // The stored expression is read without blanks, in upper case.
    p = numeric("b.ndx");
    b = read_file(p);
    // The six bytes, NUL included, exactly cover the stored AMOUNT.
    std::memcpy(&b[24], "a + b\0", 6);
    write_file(p, b);
    h = open(p, 0);
    EXPECT_EQ(record(h)->header.expression, "A+B");
    ndx_close(h);

    EXPECT_EQ(ndx_open(&h, file("missing.ndx").c_str()), -5);
    EXPECT_EQ(h, 255);
    db_clear_error();
    // 100 bytes cannot hold the 512-byte header, so the open fails instead of returning the remark
    // 7.
    std::filesystem::resize_file(p, 100);
    EXPECT_EQ(ndx_open(&h, p.c_str()), -2);
    db_clear_error();
    EXPECT_EQ(ndx_open(&h, ""), -14);
    db_clear_error();
    EXPECT_EQ(ndx_open(nullptr, p.c_str()), -21);
}

TEST_F(NdxFile, FileLengthDisagreeingWithPageCountOpensWithRemark) {
    std::string p = numeric("len.ndx");
    // 1536 bytes are three pages against a page count of 2. The later cut to 512 bytes is one page
    // too few. Both directions give status 7 together with a usable handle.
    std::filesystem::resize_file(p, 1536);
    uint8_t h = open(p, 7);
    EXPECT_NE(h, 255);
    // The remark does not block the next operation.
    double k = 3;
    EXPECT_EQ(ndx_insert(h, &k, 1), 0);
    ndx_close(h);
    std::filesystem::resize_file(p, 512);
    h = open(p, 7);
    ndx_close(h);
}

TEST_F(NdxFile, PageCountBeyondTheFileIsReadButNotChanged) {
    std::string p = numeric("claim.ndx");
    uint8_t h = open(p);
    for (double k : {1.0, 2.0, 3.0}) EXPECT_EQ(ndx_insert(h, &k, static_cast<int32_t>(k)), 0);
    ndx_close(h);
    // A new page would go to the claimed end, some 1 TB into the file.
    patch32(p, 4, 0x7FFFFFFF);
    auto before = read_file(p);
    h = open(p, 7);
    double k = 2;
    int32_t rec = 2;
    // The seek works because the root, page 1, really is in the file.
    EXPECT_EQ(ndx_seek(h, &k, &rec), 0);
    double more = 4;
    // The root holds 3 of 31 keys, so this insert would not even need a new page. It is refused
    // all the same, as is the delete, and the file stays byte for byte the same.
    EXPECT_EQ(ndx_insert(h, &more, 4), -4);
    db_clear_error();
    EXPECT_EQ(ndx_delete(h, &k, 2), -4);
    db_clear_error();
    ndx_close(h);
    EXPECT_EQ(read_file(p), before);
}

TEST_F(NdxFile, CacheKeepsMostRecentlyUsedOrder) {
    std::string p = numeric("c.ndx");
    // Growing the file to eight pages and raising the page count to match keeps the open at status
    // 0 and makes pages 1 to 7 loadable. Page 0 is the header, and 8 is the first number out of
    // range.
    std::filesystem::resize_file(p, 8 * 512);
    patch32(p, 4, 8);
    uint8_t h = open(p, 0);
    NdxIndex* x = record(h);
    auto order = [&] { return ndx_cached_pages(*x); };
    for (int32_t page : {5, 6, 7}) EXPECT_EQ(ndx_load_page(h, page), 0);
    EXPECT_EQ(order(), (std::vector<int32_t>{7, 6, 5}));
    EXPECT_EQ(ndx_load_page(h, 6), 0);
    EXPECT_EQ(order(), (std::vector<int32_t>{6, 7, 5}));
    EXPECT_EQ(x->pages_read, 3u);  // the second load of 6 came from the cache
    // From 6, 7, 5 the loads of 1 and 2 fill the two free buffers, giving 2, 1, 6, 7, 5. Loading 3
    // then drops 5, and loading 4 drops 7. Page 6 survives because its second load moved it to the
    // front.
    for (int32_t page : {1, 2, 3, 4}) EXPECT_EQ(ndx_load_page(h, page), 0);
    // Five buffers: the least recently used pages (5, then 7) were dropped.
    EXPECT_EQ(order(), (std::vector<int32_t>{4, 3, 2, 1, 6}));
    // Writing a cached page does not count as a use, so page 3 keeps its place. Page 5 was
    // dropped, and writing a page that is no longer in the cache gives -10.
    EXPECT_EQ(ndx_write_page(h, 3), 0);
    EXPECT_EQ(order(), (std::vector<int32_t>{4, 3, 2, 1, 6}));
    EXPECT_EQ(ndx_write_page(h, 5), -10);
    db_clear_error();
    EXPECT_EQ(ndx_load_page(h, 0), -4);
    db_clear_error();
    EXPECT_EQ(ndx_load_page(h, 8), -4);
    // The failure is sticky.
    EXPECT_EQ(ndx_load_page(h, 1), -4);
    db_clear_error();
    // The range check comes before the cache lookup, so page 8 gives -4 and not the -10 of an
    // uncached page.
    EXPECT_EQ(ndx_write_page(h, 8), -4);
    db_clear_error();
    ndx_close(h);
    h = open(p, 0);
    // No page has been loaded since this open, which is reported as -9, distinct from -10.
    EXPECT_EQ(ndx_write_page(h, 2), -9);
    db_clear_error();
    ndx_close(h);
}

TEST_F(NdxFile, HandlesAreCheckedByKind) {
    std::string p = numeric("k.ndx");
    uint8_t h = open(p, 0);
    double k = 1;
    int32_t r = 1;
    EXPECT_EQ(ndx_close(h), 0);
    EXPECT_EQ(ndx_seek(h, &k, &r), -13);
    db_clear_error();
    // The fixture starts the engine with 15 slots, so 14 is the last valid slot number, here with
    // nothing open in it.
    EXPECT_EQ(ndx_insert(14, &k, 1), -13);
    db_clear_error();
    EXPECT_EQ(ndx_close(h), -13);
    db_clear_error();
    h = open(p, 0);
    EXPECT_EQ(ndx_insert(h, nullptr, 1), -21);
    db_clear_error();
    EXPECT_EQ(ndx_seek(h, &k, nullptr), -21);
    db_clear_error();
    // Fifteen opens fill the table; the sixteenth finds no slot.
    std::vector<uint8_t> hs;
    // The handle opened above takes the first slot and these fourteen take the rest. They are left
    // open for db_shutdown in the fixture's teardown.
    for (int i = 1; i < 15; ++i) hs.push_back(open(p, 0));
    uint8_t extra = 0;
    EXPECT_EQ(ndx_open(&extra, p.c_str()), -8);
    EXPECT_EQ(extra, 255);
    db_clear_error();
}

TEST_F(NdxFile, SearchPlacesTheCursor) {
    std::string p = file("s.ndx");
    char expr[] = "S";
    ASSERT_EQ(ndx_create(p.c_str(), 'C', expr, 5), 0);
    uint8_t h = open(p, 0);
    NdxIndex* x = record(h);
    ASSERT_EQ(ndx_insert(h, "ABC", 4), 0);
    ASSERT_EQ(ndx_insert(h, "ABD", 2), 0);
    // The stored order is ABC with record 4, then ABD with record 2. Key and record number are
    // compared together, and on a miss the cursor rests on the last entry below the wanted pair.
    // ABC with 5 rests on index 0, ZZZ on 1, and ABC with 3 on -1, before everything.
    struct Case {
        const char* key;
        int32_t rec;
        int status;
        int index;
    } cases[] = {{"ABC", 4, 0, 0}, {"ABC", 5, 4, 0}, {"ABA", 1, 4, -1},
                 {"ZZZ", 1, 4, 1}, {"ABD", 2, 0, 1}, {"ABC  ", 3, 4, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.rec));
        // A successful seek writes the stored key back blank-filled to 5 bytes, so the caller's
        // buffer must have that much room even for a shorter search text.
        char buf[8] = {};
        std::strcpy(buf, c.key);
        int32_t rec = c.rec;
        EXPECT_EQ(ndx_seek(h, buf, &rec), c.status);
        EXPECT_EQ(x->cursor_depth, 0);
        EXPECT_EQ(x->cursor[0].index, c.index);
        if (c.status == 0) {
            EXPECT_EQ(std::string(buf, 5), char_key(c.key, 5));
        }
    }
    // Byte 0xE1 orders after a blank.
    ASSERT_EQ(ndx_insert(h, "AB\xE1", 9), 0);
    ASSERT_EQ(ndx_insert(h, "AB ", 9), 0);
    // The walker reads the file while the index is still open, so each insert must have reached
    // the disk by the time it returns.
    auto w = walk_index(p);
    ASSERT_EQ(w.error, "");
    ASSERT_EQ(w.entries.size(), 4u);
    EXPECT_EQ(w.entries[0].key, "AB   ");
    EXPECT_EQ(w.entries[3].key, "AB\xE1  ");
    ndx_close(h);
}

TEST_F(NdxFile, SearchAmongEqualKeys) {
    std::string p = numeric("eq.ndx");
    uint8_t h = open(p, 0);
    NdxIndex* x = record(h);
    double seven = 7.0;
    // The records go in as 9, 3, 5 and are stored as 3, 5, 9, because equal keys are ordered by
    // record number. Record 6 thus falls between index 1 and index 2.
    for (int32_t r : {9, 3, 5}) ASSERT_EQ(ndx_insert(h, &seven, r), 0);
    double k = 7.0;
    int32_t rec = 6;
    EXPECT_EQ(ndx_seek(h, &k, &rec), 4);
    EXPECT_EQ(x->cursor[0].index, 1);  // on the entry of record 5
    rec = 9;
    EXPECT_EQ(ndx_seek(h, &k, &rec), 0);
    EXPECT_EQ(rec, 9);
    ndx_close(h);
}

TEST_F(NdxFile, SearchStepsIntoNextLeafForEqualKeys) {
    // Page 1 ends with K for records 3 and 5; page 2 starts with K for 8.
    std::string p = numeric("run.ndx");
    uint8_t h = open(p, 0);
    NdxIndex* x = record(h);
    const double key = 100.0;
    for (int i = 1; i <= 15; ++i) {
        double k = i;
        ASSERT_EQ(ndx_insert(h, &k, i), 0);
    }
    for (int32_t r : {3, 5, 8}) ASSERT_EQ(ndx_insert(h, &key, r), 0);
    // These bring the total to 15 + 3 + 14 = 32 entries, one more than a page holds, so the leaf
    // splits. Page 1 keeps 17, the keys 1 to 15 and K for 3 and 5. Page 2 gets 15, K for 8 and the
    // keys from 201 on. The new root is page 3.
    for (int i = 1; i <= 14; ++i) {
        double k = 200 + i;
        ASSERT_EQ(ndx_insert(h, &k, i), 0);
    }
    Walk w = walk_index(p);
    ASSERT_EQ(w.error, "");
    ASSERT_EQ(w.root, 3);
    // The separator for page 1 is K itself, so the search goes down into page 1 first. Both K
    // entries there have lower record numbers, so it moves on to page 2 and stops before its first
    // entry.
    for (int32_t r : {6, 7}) {
        double k = key;
        int32_t rec = r;
        EXPECT_EQ(ndx_seek(h, &k, &rec), 4);
        EXPECT_EQ(x->cursor_depth, 1);
        EXPECT_EQ(x->cursor[1].page, 2);
        EXPECT_EQ(x->cursor[1].index, -1);
        // The stepped-to entry reached the caller's buffers.
        EXPECT_EQ(k, key);
        EXPECT_EQ(rec, 8);
    }
    // Inserting there puts record 6 first in page 2.
    ASSERT_EQ(ndx_insert(h, &key, 6), 0);
    w = walk_index(p);
    ASSERT_EQ(w.error, "");
    // Positions 0 to 14 hold the low keys and 15 and 16 hold K for 3 and 5, so 17 is the first
    // entry of page 2.
    EXPECT_EQ(w.entries[17].record, 6);
    // An insert gives up the cursor position: the depth is back at the -1 it has after an open.
    EXPECT_EQ(x->cursor_depth, -1);
    ndx_close(h);
}

TEST_F(NdxFile, NextAndLastWalkTheIndex) {
    std::string p = numeric("walk.ndx");
    uint8_t h = open(p, 0);
    for (int i = 0; i < 300; ++i) {
        // 37 and 300 share no factor, so this produces each value from 0 to 299 once, in scattered
        // order: 0, 37, 74 and, for i = 9, 33.
        double k = (i * 37) % 300;
        ASSERT_EQ(ndx_insert(h, &k, i + 1), 0);
    }
    // A key below all others makes the seek miss and leaves the cursor before the first entry, so
    // the first ndx_next returns key 0.
    double k = -1e300;
    int32_t rec = 0;
    ASSERT_EQ(ndx_seek(h, &k, &rec), 4);
    int seen = 0;
    double prev = -1;
    for (;;) {
        int st = ndx_next(h, &k, &rec);
        // Status 3 comes on the 301st call, after the last entry has already been delivered with
        // status 0.
        if (st == 3) break;
        ASSERT_EQ(st, 0);
        EXPECT_EQ(k, prev + 1);
        prev = k;
        ++seen;
    }
    EXPECT_EQ(seen, 300);
    EXPECT_EQ(k, 299.0);  // the last entry came with status 3
    // ndx_last reports 3 even though it succeeds and fills both buffers.
    EXPECT_EQ(ndx_last(h, &k, &rec), 3);
    EXPECT_EQ(k, 299.0);
    int32_t want = 0;
    for (int i = 0; i < 300; ++i)
        if ((i * 37) % 300 == 299) want = i + 1;
    EXPECT_EQ(rec, want);
    ndx_close(h);
}

// A file whose tree points back into itself, or whose pages lie beyond the
// file, must end every operation with a failure status.
TEST_F(NdxFile, DamagedTreesStopWithStatus) {
    // The open looks at the header and not at the tree pages, so damage inside a page still opens
    // with status 0 and has to be caught by the operation that reaches it.
    struct Damage {
        const char* what;
        void (*apply)(std::vector<unsigned char>&);
        int open_status;
    } damages[] = {
        {"root is its own child",
         [](std::vector<unsigned char>& b) {
             // A page starts with its key count. Entries follow from byte 4, each with child at
             // +0, record at +4 and key at +8. With one key of 16-byte entries, child 0 is at 4,
             // the key at 12 and the last child at 20. Both children point back to page 1, so a
             // descent for any key would go round forever unless stopped.
             unsigned char* pg = &b[512];
             wr32(pg, 1);
             wr32(pg + 4, 1);       // child 0 = page 1
             wrf64(pg + 12, 5.0);   // key 0
             wr32(pg + 4 + 16, 1);  // last child = page 1
         },
         0},
        {"two pages pointing at each other",
         [](std::vector<unsigned char>& b) {
             b.resize(3 * 512, 0);
             wr32(&b[4], 3);
             for (int pg : {1, 2}) {
                 unsigned char* p = &b[static_cast<size_t>(pg) * 512];
                 wr32(p, 1);
                 // 3 - pg turns 1 into 2 and 2 into 1, so the loop runs over two pages and
                 // comparing a child with its own page would not detect it.
                 wr32(p + 4, 3 - pg);
                 wrf64(p + 12, 5.0);
                 wr32(p + 20, 3 - pg);
             }
         },
         0},
        {"child beyond the page count",
         [](std::vector<unsigned char>& b) {
             unsigned char* pg = &b[512];
             wr32(pg, 1);
             wr32(pg + 4, 9);
             wrf64(pg + 12, 5.0);
             wr32(pg + 20, 9);
         },
         0},
        {"root equal to the page count", [](std::vector<unsigned char>& b) { wr32(&b[0], 2); }, 0},
        {"key count beyond keys per page",
         [](std::vector<unsigned char>& b) { wr32(&b[512], 1000); }, 0},
        {"negative key count", [](std::vector<unsigned char>& b) { wr32(&b[512], -3); }, 0},
        {"page count larger than the file, root beyond the end",
         [](std::vector<unsigned char>& b) {
             // Root 5 is below page count 10 and passes the header check, but the file has two
             // pages and page 5 would start at byte 2560. The length mismatch gives the remark 7.
             wr32(&b[0], 5);
             wr32(&b[4], 10);
         },
         7},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        std::string p = numeric("d.ndx");
        auto b = read_file(p);
        d.apply(b);
        write_file(p, b);
        uint8_t h = open(p, d.open_status);
        // With an invalid handle every operation below would fail with a negative status too, and
        // the test would pass without touching the tree.
        ASSERT_NE(h, 255);
        double k = 5.0;
        int32_t rec = 1;
        EXPECT_LT(ndx_seek(h, &k, &rec), 0);
        // Errors are sticky, so without clearing them the next operation would return the old
        // failure instead of meeting the damage itself.
        db_clear_error();
        EXPECT_LT(ndx_insert(h, &k, 2), 0);
        db_clear_error();
        EXPECT_LT(ndx_delete(h, &k, 1), 0);
        db_clear_error();
        EXPECT_LT(ndx_last(h, &k, &rec), 0);
        db_clear_error();
        EXPECT_EQ(read_file(p), b);  // nothing was written
        ndx_close(h);
    }
}

}  // namespace
