// Bulk building of an index: for many sizes and key shapes the built file
// passes the independent walker, holds exactly the model's entries in index
// order (equal keys by record number), uses the fewest pages, is what
// insertion would give where the tree is one page, and is an index the
// engine goes on searching and changing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "dbase/db.hpp"
#include "dbase/ndx.hpp"
#include "ndx_test_util.hpp"
#include "platform/files.hpp"

using namespace ndx_test;

namespace {

class NdxBuild : public NdxDirTest {};

struct Shape {
    char type;
    int key_length;
    int per_page;  // keys per page the header must give
};

// One entry in the caller's form (a NUL-ended text, or a double) and in the
// stored form the walker reads.
struct Entry {
    std::string text;  // character keys
    double number = 0;
    int32_t record = 0;
    std::string stored;
};

std::vector<Entry> make_entries(const Shape& s, int n, int distinct, std::mt19937& rng) {
    std::vector<Entry> out;
    std::vector<int32_t> records(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) records[static_cast<size_t>(i)] = i + 1;
    std::shuffle(records.begin(), records.end(), rng);  // records in no order
    for (int i = 0; i < n; ++i) {
        Entry e;
        e.record = records[static_cast<size_t>(i)];
        int v = static_cast<int>(rng() % static_cast<unsigned>(distinct));
        if (s.type == 'C') {
            // Bytes from 128 up are letters too and must sort as unsigned.
            std::string t = std::to_string(v * 7919 % 100000);
            if (v % 3 == 0) t += static_cast<char>(0xE1);
            e.text = t.substr(0, static_cast<size_t>(s.key_length));
            e.stored = char_key(e.text, s.key_length);
        } else {
            e.number = (v - distinct / 2) * 0.5;
            e.stored = num_key(e.number);
        }
        out.push_back(e);
    }
    return out;
}

const void* caller_key(const Shape& s, const Entry& e) {
    return s.type == 'C' ? static_cast<const void*>(e.text.c_str()) : &e.number;
}

// The entries in the order the index must hold them.
std::vector<WalkEntry> model_order(const Shape& s, const std::vector<Entry>& entries) {
    Walk order;
    order.key_type = s.type == 'C' ? 0 : 1;
    std::vector<WalkEntry> out;
    for (const Entry& e : entries) out.push_back(WalkEntry{e.stored, e.record});
    std::sort(out.begin(), out.end(), [&](const WalkEntry& a, const WalkEntry& b) {
        int c = walk_compare(order, a.key, b.key);
        return c != 0 ? c < 0 : a.record < b.record;
    });
    return out;
}

int build(const std::string& path, const Shape& s, const std::vector<Entry>& entries) {
    NdxBuildKeys keys;
    EXPECT_EQ(ndx_build_start(keys, s.type, s.key_length), 0);
    for (const Entry& e : entries) EXPECT_EQ(ndx_build_add(keys, caller_key(s, e), e.record), 0);
    char expr[] = "KEY";
    return ndx_build(path.c_str(), expr, keys);
}

// Pages a tree of n entries takes when every level is as full as it can be.
int32_t fewest_pages(int64_t n, int per_page) {
    int64_t level = std::max<int64_t>(1, (n + per_page - 1) / per_page);
    int64_t total = level;
    while (level > 1) {
        level = (level + per_page) / (per_page + 1);
        total += level;
    }
    return static_cast<int32_t>(total + 1);
}

const Shape shapes[] = {{'N', 8, 31}, {'C', 10, 25}, {'C', 1, 42}, {'C', 100, 4}};

TEST_F(NdxBuild, EverySizeGivesAFullValidTreeOfTheEntries) {
    std::mt19937 rng(5);
    for (const Shape& s : shapes) {
        const int m = s.per_page;
        // Empty, one entry, one page short of and exactly full, one over,
        // full levels and one over them, and larger trees.
        const int sizes[] = {0,         1,           m - 1,           m,    m + 1, 2 * m,
                             3 * m + 1, m * (m + 1), m * (m + 1) + 1, 1000, 7777};
        for (int n : sizes) {
            for (int distinct : {n + 1, 3}) {  // all keys different, or few keys
                SCOPED_TRACE(std::string(1, s.type) + std::to_string(s.key_length) +
                             " n=" + std::to_string(n) + " distinct=" + std::to_string(distinct));
                std::vector<Entry> entries = make_entries(s, n, distinct, rng);
                std::string p = file("b.ndx");
                ASSERT_EQ(build(p, s, entries), 0);
                Walk w = walk_index(p);
                ASSERT_EQ(w.error, "");
                EXPECT_EQ(w.key_length, s.type == 'C' ? s.key_length : 8);
                EXPECT_EQ(w.keys_per_page, m);
                EXPECT_EQ(w.key_type, s.type == 'C' ? 0 : 1);
                EXPECT_EQ(w.page_count, fewest_pages(n, m));
                EXPECT_EQ(w.root, w.page_count - 1);
                ASSERT_TRUE(w.entries == model_order(s, entries));
            }
        }
    }
}

TEST_F(NdxBuild, ATreeOfOnePageIsTheFileInsertionWrites) {
    std::mt19937 rng(9);
    for (const Shape& s : shapes) {
        for (int n : {0, 1, s.per_page}) {
            SCOPED_TRACE(std::string(1, s.type) + " n=" + std::to_string(n));
            std::vector<Entry> entries = make_entries(s, n, 2, rng);
            std::string built = file("built.ndx"), inserted = file("inserted.ndx");
            ASSERT_EQ(build(built, s, entries), 0);
            char expr[] = "KEY";
            ASSERT_EQ(ndx_create(inserted.c_str(), s.type, expr, s.key_length), 0);
            uint8_t h = 0;
            ASSERT_EQ(ndx_open(&h, inserted.c_str()), 0);
            for (const Entry& e : entries) ASSERT_EQ(ndx_insert(h, caller_key(s, e), e.record), 0);
            ASSERT_EQ(ndx_close(h), 0);
            EXPECT_EQ(read_file(built), read_file(inserted));
        }
    }
}

TEST_F(NdxBuild, AnEntryAddedTwiceIsHeldOnce) {
    const Shape s{'C', 5, 42};
    std::vector<Entry> entries;
    for (int32_t r : {4, 2, 4, 2, 9}) entries.push_back(Entry{"AB", 0, r, char_key("AB", 5)});
    std::string p = file("twice.ndx");
    ASSERT_EQ(build(p, s, entries), 0);
    Walk w = walk_index(p);
    ASSERT_EQ(w.error, "");
    std::vector<WalkEntry> want = {
        {char_key("AB", 5), 2}, {char_key("AB", 5), 4}, {char_key("AB", 5), 9}};
    EXPECT_TRUE(w.entries == want);
}

// The built tree is one the engine searches and changes like its own: every
// entry is found, and insertions and deletions keep every invariant.
TEST_F(NdxBuild, TheEngineSearchesAndChangesABuiltTree) {
    std::mt19937 rng(21);
    for (const Shape& s : {shapes[0], shapes[3]}) {
        SCOPED_TRACE(std::string(1, s.type));
        std::vector<Entry> entries = make_entries(s, 3000, 40, rng);
        std::string p = file("changed.ndx");
        ASSERT_EQ(build(p, s, entries), 0);
        uint8_t h = 0;
        ASSERT_EQ(ndx_open(&h, p.c_str()), 0);
        for (size_t i = 0; i < entries.size(); i += 7) {
            unsigned char key[ndx_max_key_length + 1] = {};
            std::memcpy(key, caller_key(s, entries[i]), s.type == 'C' ? entries[i].text.size() : 8);
            int32_t r = entries[i].record;
            ASSERT_EQ(ndx_seek(h, key, &r), 0) << "entry " << i;
        }
        // Every full leaf splits at its first insertion, and deletions merge.
        std::vector<Entry> more = make_entries(s, 600, 40, rng);
        for (Entry& e : more) e.record += 3000;
        for (const Entry& e : more) ASSERT_EQ(ndx_insert(h, caller_key(s, e), e.record), 0);
        for (size_t i = 0; i < entries.size(); i += 2)
            ASSERT_EQ(ndx_delete(h, caller_key(s, entries[i]), entries[i].record), 0);
        ASSERT_EQ(ndx_close(h), 0);
        std::vector<Entry> left = more;
        for (size_t i = 1; i < entries.size(); i += 2) left.push_back(entries[i]);
        Walk w = walk_index(p);
        ASSERT_EQ(w.error, "");
        EXPECT_TRUE(w.entries == model_order(s, left));
    }
}

TEST_F(NdxBuild, AFailedWriteLeavesNoFileAndBadShapesAreRefused) {
    const Shape s{'N', 8, 31};
    std::mt19937 rng(3);
    std::vector<Entry> entries = make_entries(s, 5000, 5000, rng);
    // The header and empty root, the first batch of pages, the header again.
    for (int nth : {1, 2, 3, 4}) {
        SCOPED_TRACE(nth);
        std::string p = file("fails.ndx");
        file_fail_nth(file_op_write, nth);
        EXPECT_EQ(build(p, s, entries), db_write_failed);
        file_fail_nth(file_op_write, 0);
        db_clear_error();
        EXPECT_FALSE(file_exists(p));
    }
    NdxBuildKeys keys;
    EXPECT_EQ(ndx_build_start(keys, 'C', 0), db_bad_key_length);
    EXPECT_EQ(ndx_build_start(keys, 'C', 101), db_bad_key_length);
    EXPECT_EQ(ndx_build_start(keys, 'L', 1), db_bad_key_type);
    db_clear_error();
}

}  // namespace
