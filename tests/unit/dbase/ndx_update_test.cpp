// Index insertion and deletion: the worked examples byte for byte, and a
// model-based run of thousands of seeded random insertions and deletions
// against an in-memory ordered set, checking the file with an independent
// walker after every operation.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "dbase/db.hpp"
#include "dbase/ndx.hpp"
#include "ndx_test_util.hpp"
#include "platform/files.hpp"

using namespace ndx_test;

namespace {

class NdxUpdate : public NdxDirTest {};

// ---- expected file images, built from the layout alone ---------------------

std::vector<unsigned char> numeric_header(int32_t root, int32_t page_count, const char* expr) {
    std::vector<unsigned char> h(512, 0);
    wr32(&h[0], root);
    wr32(&h[4], page_count);
    wr16(&h[12], 8);
    wr16(&h[14], 31);
    wr16(&h[16], 1);
    wr16(&h[18], 16);
    std::memcpy(&h[24], expr, std::strlen(expr));
    return h;
}

// A numeric leaf holding keys first..last with record number = key.
std::vector<unsigned char> numeric_leaf(int first, int last) {
    std::vector<unsigned char> p(512, 0);
    wr32(&p[0], last - first + 1);
    for (int k = first; k <= last; ++k) {
        unsigned char* e = &p[4 + static_cast<size_t>(k - first) * 16];
        wr32(e + 4, k);
        wrf64(e + 8, k);
    }
    return p;
}

std::vector<unsigned char> numeric_root(int32_t left, double key, int32_t right) {
    std::vector<unsigned char> p(512, 0);
    wr32(&p[0], 1);
    wr32(&p[4], left);
    wrf64(&p[12], key);
    wr32(&p[20], right);
    return p;
}

std::vector<unsigned char> concat(std::initializer_list<std::vector<unsigned char>> parts) {
    std::vector<unsigned char> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST_F(NdxUpdate, SplitBorrowAndMergeByteForByte) {
    for (bool descending : {false, true}) {
        SCOPED_TRACE(descending ? "descending" : "ascending");
        std::string p = file(descending ? "desc.ndx" : "asc.ndx");
        char expr[] = "QTY";
        ASSERT_EQ(ndx_create(p.c_str(), 'N', expr, 8), 0);
        uint8_t h = 0;
        ASSERT_EQ(ndx_open(&h, p.c_str()), 0);
        // 31 keys fill page 1 ...
        for (int i = 1; i <= 31; ++i) {
            double k = descending ? 33 - i : i;  // descending: 32 .. 2, then 1
            ASSERT_EQ(ndx_insert(h, &k, static_cast<int32_t>(k)), 0);
        }
        EXPECT_EQ(read_file(p).size(), 1024u);
        // ... and the 32nd splits it: 17 stay, 15 go to page 2, page 3 is
        // the new root.
        double k32 = descending ? 1 : 32;
        ASSERT_EQ(ndx_insert(h, &k32, static_cast<int32_t>(k32)), 0);
        EXPECT_EQ(read_file(p), concat({numeric_header(3, 4, "QTY"), numeric_leaf(1, 17),
                                        numeric_leaf(18, 32), numeric_root(1, 17, 2)}));

        // Page 2 falls to 14 and borrows one entry from page 1.
        double k = 32;
        ASSERT_EQ(ndx_delete(h, &k, 32), 0);
        EXPECT_EQ(read_file(p), concat({numeric_header(3, 4, "QTY"), numeric_leaf(1, 16),
                                        numeric_leaf(17, 31), numeric_root(1, 16, 2)}));

        // Once more: 14 + 16 < 31, page 2 merges into page 1, which becomes
        // the root; pages 2 and 3 leave the file.
        k = 31;
        ASSERT_EQ(ndx_delete(h, &k, 31), 0);
        EXPECT_EQ(read_file(p), concat({numeric_header(1, 2, "QTY"), numeric_leaf(1, 30)}));
        NdxIndex* x = record(h);
        EXPECT_EQ(x->header.root, 1);
        EXPECT_EQ(x->header.page_count, 2);
        EXPECT_EQ(x->cursor_depth, -1);
        ndx_close(h);
    }
}

TEST_F(NdxUpdate, DuplicatesAndMissingEntriesChangeNothing) {
    std::string p = file("dup.ndx");
    char expr[] = "N";
    ASSERT_EQ(ndx_create(p.c_str(), 'C', expr, 6), 0);
    uint8_t h = 0;
    ASSERT_EQ(ndx_open(&h, p.c_str()), 0);
    ASSERT_EQ(ndx_delete(h, "X", 1), 2);  // empty index
    EXPECT_EQ(ndx_insert(h, "SMITH", 4), 0);
    auto before = read_file(p);
    EXPECT_EQ(ndx_insert(h, "SMITH", 4), 0);
    EXPECT_EQ(ndx_insert(h, "SMITH ", 4), 0);  // the same key, blank-filled
    EXPECT_EQ(ndx_delete(h, "SMITH", 5), 4);
    EXPECT_EQ(ndx_delete(h, "SMITHS", 4), 4);
    EXPECT_EQ(read_file(p), before);
    // A pending failure blocks every change.
    engine_state().db_error = -4;
    EXPECT_EQ(ndx_insert(h, "ADAMS", 1), -4);
    EXPECT_EQ(ndx_delete(h, "SMITH", 4), -4);
    EXPECT_EQ(read_file(p), before);
    db_clear_error();
    // Texts longer than the key are cut to it.
    EXPECT_EQ(ndx_insert(h, "SMITHSONIAN", 5), 0);
    Walk w = walk_index(p);
    ASSERT_EQ(w.error, "");
    ASSERT_EQ(w.entries.size(), 2u);
    EXPECT_EQ(w.entries[1].key, "SMITHS");
    // Deleting every key leaves an empty root leaf; inserting works again.
    EXPECT_EQ(ndx_delete(h, "SMITH", 4), 0);
    EXPECT_EQ(ndx_delete(h, "SMITHS", 5), 0);
    w = walk_index(p);
    ASSERT_EQ(w.error, "");
    EXPECT_TRUE(w.entries.empty());
    EXPECT_EQ(w.page_count, 2);
    EXPECT_EQ(ndx_insert(h, "JONES", 1), 0);
    EXPECT_EQ(walk_index(p).entries.size(), 1u);
    ndx_close(h);
}

// An entry of a key that thousands of records share is found on the way
// down by its record number: inserting or deleting it reads a few pages,
// not every leaf of the key (646 here).
TEST_F(NdxUpdate, AnEntryOfAKeyManyRecordsShareIsReachedInAFewPages) {
    std::string p = file("shared.ndx");
    NdxBuildKeys keys;
    ASSERT_EQ(ndx_build_start(keys, 'N', 8), 0);
    std::set<std::pair<double, int32_t>> model;
    auto add = [&](double k, int32_t r) {
        ASSERT_EQ(ndx_build_add(keys, &k, r), 0);
        model.insert({k, r});
    };
    for (int32_t r = 1; r <= 300; ++r) add(1.0, r);
    for (int32_t r = 2; r <= 40000; r += 2) add(7.0, r);  // the odd ones are free
    for (int32_t r = 1; r <= 300; ++r) add(9.0, r);
    char expr[] = "QTY";
    ASSERT_EQ(ndx_build(p.c_str(), expr, keys), 0);
    uint8_t h = 0;
    ASSERT_EQ(ndx_open(&h, p.c_str()), 0);
    NdxIndex* x = record(h);
    const double k = 7.0;
    // Entries there are deleted; absent ones are inserted and deleted again.
    for (int32_t r : {20000, 20001, 39999, 40000, 40001, 30000, 2, 1, 25555, 19998}) {
        SCOPED_TRACE(r);
        const bool present = model.count({k, r}) != 0;
        x->pages_read = 0;
        ASSERT_EQ(present ? ndx_delete(h, &k, r) : ndx_insert(h, &k, r), 0);
        EXPECT_LT(x->pages_read, 40u);
        if (present) {
            model.erase({k, r});
            continue;
        }
        x->pages_read = 0;
        ASSERT_EQ(ndx_delete(h, &k, r), 0);
        EXPECT_LT(x->pages_read, 40u);
    }
    ASSERT_EQ(ndx_close(h), 0);
    Walk w = walk_index(p);
    ASSERT_EQ(w.error, "");
    ASSERT_EQ(w.entries.size(), model.size());
    size_t i = 0;
    for (const auto& [key, rec] : model) {
        ASSERT_EQ(w.entries[i].key, num_key(key)) << i;
        ASSERT_EQ(w.entries[i].record, rec) << i;
        ++i;
    }
}

// Another program may keep the entries of one key in another order than
// by record number: an entry the descent by record number misses is still
// found and deleted, the search walking the leaves of the key as it did.
TEST_F(NdxUpdate, AnIndexWithEqualKeysOutOfRecordOrderIsStillChanged) {
    std::string p = file("foreign.ndx");
    NdxBuildKeys keys;
    ASSERT_EQ(ndx_build_start(keys, 'N', 8), 0);
    const double seven = 7.0, nine = 9.0;
    for (int32_t r = 1; r <= 124; ++r) ASSERT_EQ(ndx_build_add(keys, &seven, r), 0);
    for (int32_t r = 1; r <= 31; ++r) ASSERT_EQ(ndx_build_add(keys, &nine, r), 0);
    char expr[] = "QTY";
    ASSERT_EQ(ndx_build(p.c_str(), expr, keys), 0);
    // Leaves 1 to 4 hold key 7, leaf 5 key 9, page 6 is the root.  The
    // leaves of 7 get the records 1-31, 100-130, 32-62 and 200-230.
    auto bytes = read_file(p);
    ASSERT_EQ(bytes.size(), 7u * 512);
    const int32_t first_record[] = {1, 100, 32, 200};
    for (int leaf = 0; leaf < 4; ++leaf)
        for (int s = 0; s < 31; ++s)
            wr32(&bytes[static_cast<size_t>(leaf + 1) * 512 + 4 + s * 16 + 4],
                 first_record[leaf] + s);
    write_file(p, bytes);
    uint8_t h = 0;
    ASSERT_EQ(ndx_open(&h, p.c_str()), 0);
    ASSERT_EQ(ndx_delete(h, &seven, 120), 0);
    ASSERT_EQ(ndx_delete(h, &seven, 120), 4);
    int64_t count = 0;
    ASSERT_EQ(ndx_count(h, &count), 0);
    EXPECT_EQ(count, 154);
    ASSERT_EQ(ndx_close(h), 0);
}

TEST_F(NdxUpdate, DeletingLastKeyOfInnerLeafUpdatesSeparator) {
    std::string p = file("sep.ndx");
    char expr[] = "V";
    ASSERT_EQ(ndx_create(p.c_str(), 'N', expr, 8), 0);
    uint8_t h = 0;
    ASSERT_EQ(ndx_open(&h, p.c_str()), 0);
    for (int i = 1; i <= 40; ++i) {
        double k = i;
        ASSERT_EQ(ndx_insert(h, &k, i), 0);
    }
    // Page 1 holds 1..17 and is not the root's last child; its separator
    // must follow its last key.
    double k = 17;
    ASSERT_EQ(ndx_delete(h, &k, 17), 0);
    auto b = read_file(p);
    Walk w = walk_index(p);
    ASSERT_EQ(w.error, "");
    const unsigned char* root = &b[static_cast<size_t>(w.root) * 512];
    EXPECT_EQ(rd32(root + 4), 1);
    EXPECT_EQ(rdf64(root + 12), 16.0);
    ndx_close(h);
}

// ---- failed writes ---------------------------------------------------------

// Every write of an insertion or deletion fails in turn, as does the
// truncation that cuts freed pages, and a disk full from each write on;
// each time the operation reports the failure and the file is byte for byte
// as the operation found it.  The tree has 4 keys a page, so that these few
// operations split, borrow, merge, move pages and grow and shrink the root.
// Key k of the tree of undo_tree went in as record i with k = 17i mod 41,
// so i = 29k mod 41.
int32_t undo_tree_record(int k) { return (29 * k) % 41; }

// A numeric index of 4 keys a page, three levels deep, holding the keys
// 1..40 but the even ones up to 20, so that the pages of its left half are
// near their least fill.
void make_undo_tree(const std::string& p) {
    char expr[] = "N";
    ASSERT_EQ(ndx_create(p.c_str(), 'N', expr, 8), 0);
    auto b = read_file(p);
    wr16(&b[14], 4);
    write_file(p, b);
    uint8_t h = 0;
    ASSERT_EQ(ndx_open(&h, p.c_str()), 0);
    for (int i = 1; i <= 40; ++i) {
        double k = (i * 17) % 41;
        ASSERT_EQ(ndx_insert(h, &k, i), 0);
    }
    for (int k = 2; k <= 20; k += 2) {
        double key = k;
        ASSERT_EQ(ndx_delete(h, &key, undo_tree_record(k)), 0);
    }
    ASSERT_EQ(ndx_close(h), 0);
    ASSERT_TRUE(walk_index(p).error.empty());
    ASSERT_GE(walk_index(p).depth, 3);
}

TEST_F(NdxUpdate, AFailedOperationLeavesTheFileAsItWas) {
    std::string p = file("undo.ndx");
    make_undo_tree(p);
    const std::vector<unsigned char> start = read_file(p);
    uint8_t h = 0;

    struct Op {
        bool insert;
        double key;
        int32_t record;
    };
    std::vector<Op> ops = {{true, 0.5, 41}, {true, 20.5, 42}, {true, 45, 43}};
    for (int k = 1; k <= 40; ++k)
        if (k > 20 || k % 2) ops.push_back({false, double(k), undo_tree_record(k)});
    const char* kinds[] = {"write", "truncate", "full"};
    int cut_failures = 0;
    for (const auto& op : ops) {
        for (const char* kind : kinds) {
            for (int n = 1;; ++n) {
                std::string faults = std::string(kind) + ":" + std::to_string(n);
                SCOPED_TRACE((op.insert ? "insert " : "delete ") + std::to_string(op.key) + " " +
                             faults);
                write_file(p, start);
                ASSERT_EQ(ndx_open(&h, p.c_str()), 0);
                int fired = file_faults_fired();
                file_fail_from_text(faults);
                int status = op.insert ? ndx_insert(h, &op.key, op.record)
                                       : ndx_delete(h, &op.key, op.record);
                file_fail_from_text("write:0,truncate:0,full:0");
                fired = file_faults_fired() - fired;
                db_clear_error();
                ndx_close(h);
                if (fired == 0) {
                    EXPECT_EQ(status, 0);
                    EXPECT_TRUE(walk_index(p).error.empty()) << walk_index(p).error;
                    break;
                }
                EXPECT_LT(status, 0);
                EXPECT_EQ(read_file(p), start);
                if (std::string(kind) == "truncate") ++cut_failures;
                ASSERT_LT(n, 100);
            }
        }
    }
    // The deletions cut freed pages from the file, and each cut was failed.
    EXPECT_GT(cut_failures, 2);
}

// A key moved from one value to another as one change: the deletion
// merges pages, the insertion splits others.  When any write of either
// fails, or the change is undone after both were done, the file is as it
// was before the change; ended, the change stays.
TEST_F(NdxUpdate, AChangeOfSeveralOperationsIsTakenBackWhole) {
    std::string p = file("change.ndx");
    make_undo_tree(p);
    const std::vector<unsigned char> start = read_file(p);
    const double from = 11, to = 45;
    const int32_t record = undo_tree_record(11);
    auto move = [&](uint8_t h) {
        EXPECT_EQ(ndx_begin_change(h), 0);
        if (ndx_delete(h, &from, record) < 0) return -1;
        return ndx_insert(h, &to, record);
    };
    uint8_t h = 0;
    for (int n = 1;; ++n) {
        SCOPED_TRACE(n);
        write_file(p, start);
        ASSERT_EQ(ndx_open(&h, p.c_str()), 0);
        int fired = file_faults_fired();
        file_fail_nth(file_op_write, n);
        int status = move(h);
        file_fail_nth(file_op_write, 0);
        db_clear_error();
        ndx_undo_change(h);  // nothing to take back when a write failed
        ASSERT_EQ(ndx_close(h), 0);
        EXPECT_EQ(read_file(p), start);
        if (file_faults_fired() == fired) {
            EXPECT_EQ(status, 0);  // both were done, and undone
            break;
        }
        EXPECT_LT(status, 0);
        ASSERT_LT(n, 100);
    }
    // The deletion merges two pages and cuts one from the file; the
    // insertion splits one and adds a page again.
    write_file(p, start);
    ASSERT_EQ(ndx_open(&h, p.c_str()), 0);
    ASSERT_EQ(ndx_begin_change(h), 0);
    ASSERT_EQ(ndx_delete(h, &from, record), 0);
    EXPECT_EQ(read_file(p).size(), start.size() - 512);
    ASSERT_EQ(ndx_insert(h, &to, record), 0);
    EXPECT_EQ(read_file(p).size(), start.size());
    ASSERT_EQ(ndx_end_change(h), 0);
    ASSERT_EQ(ndx_undo_change(h), 0);  // no change is open: nothing to undo
    ASSERT_EQ(ndx_close(h), 0);
    Walk w = walk_index(p);
    ASSERT_TRUE(w.error.empty()) << w.error;
    EXPECT_EQ(w.entries.size(), 30u);
    EXPECT_EQ(w.entries.back(), (WalkEntry{num_key(45), record}));
}

// ---- model-based run -----------------------------------------------------

struct ModelCase {
    const char* name;
    char type;          // 'N' or 'C'
    int key_length;     // character keys
    int keys_per_page;  // 0: as created; else the header is rewritten to it
    int distinct;       // size of the key pool: small pools give duplicates
    int peak;           // entries to grow to before shrinking to empty
    int ops;
    uint32_t seed;
    bool dates;  // numeric keys as day numbers
};

void PrintTo(const ModelCase& c, std::ostream* os) { *os << c.name; }

struct ModelEntry {
    std::string stored;
    int32_t record;
};

class NdxModel : public NdxUpdate, public ::testing::WithParamInterface<ModelCase> {};

// The key pool: what the caller passes, and the stored form.
struct PoolKey {
    std::string text;  // character keys, NUL-free
    double number = 0;
    std::string stored;
};

// c.distinct keys drawn from rng: numbers (day numbers for dates), or
// texts of the key's length at most, with characters from 128 up.
std::vector<PoolKey> make_key_pool(const ModelCase& c, std::mt19937& rng) {
    auto pick = [&](uint32_t n) { return static_cast<int>(rng() % n); };
    std::vector<PoolKey> pool;
    const bool numeric = c.type == 'N' || c.type == 'D';
    const int len = numeric ? 8 : c.key_length;
    const std::string alphabet = std::string("AB z~") + '\xE1' + '\x80';
    for (int i = 0; i < c.distinct; ++i) {
        PoolKey k;
        if (numeric) {
            if (c.dates)
                k.number = 2448623.0 + pick(4000);  // days around 1992
            else
                k.number = (pick(2001) - 1000) * 0.25;
            k.stored = num_key(k.number);
        } else {
            int n = pick(static_cast<uint32_t>(len) + 1);
            // Long keys share long prefixes so that comparisons reach the end.
            if (len > 20 && pick(2)) {
                k.text = std::string(static_cast<size_t>(len - 3), 'Q');
                n = 3;
            }
            for (int j = 0; j < n; ++j)
                k.text += alphabet[static_cast<size_t>(pick(alphabet.size()))];
            k.stored = char_key(k.text, len);
        }
        pool.push_back(k);
    }
    return pool;
}

// The place in the pool of an entry's key, -1 when it has none.
int pool_index(const std::vector<PoolKey>& pool, const ModelCase& c, const ModelEntry& e) {
    int key_index = -1;
    for (int i = 0; i < c.distinct && key_index < 0; ++i)
        if (pool[static_cast<size_t>(i)].stored == e.stored) key_index = i;
    return key_index;
}

// The status of one insertion or deletion of me, which the model did or
// did not hold (exists); the model and the list of present entries follow.
template <class Model>
void check_status_and_follow(int status, bool insert, bool exists, const ModelEntry& me,
                             Model& model, std::vector<ModelEntry>& present,
                             const std::string& trace) {
    if (insert) {
        ASSERT_EQ(status, 0) << trace;
        if (!exists) {
            model.insert(me);
            present.push_back(me);
        }
    } else if (exists) {
        ASSERT_EQ(status, 0) << trace;
        model.erase(me);
        for (size_t i = 0; i < present.size(); ++i)
            if (present[i].stored == me.stored && present[i].record == me.record) {
                present[i] = present.back();
                present.pop_back();
                break;
            }
    } else {
        ASSERT_EQ(status, model.empty() ? 2 : 4) << trace;
    }
}

// The file at p against the model: the independent walk w finds the
// model's entries in order, and the open index's header and cursor agree.
template <class Model>
void check_tree(const std::string& p, const NdxIndex* x, const Model& model,
                const std::string& trace, Walk& w) {
    w = walk_index(p);
    ASSERT_EQ(w.error, "") << trace;
    ASSERT_EQ(w.entries.size(), model.size()) << trace;
    size_t i = 0;
    for (const ModelEntry& e : model) {
        ASSERT_TRUE(w.entries[i].key == e.stored && w.entries[i].record == e.record)
            << trace << ": entry " << i;
        ++i;
    }
    ASSERT_EQ(x->header.root, w.root) << trace;
    ASSERT_EQ(x->header.page_count, w.page_count) << trace;
    ASSERT_EQ(x->cursor_depth, -1) << trace;
}

// Walks the index with the cursor as a caller would, from below the
// lowest key: it meets every entry of the model in order, then the end.
template <class Model>
void check_cursor_walk(uint8_t h, const Model& model, bool numeric, int len) {
    unsigned char key[ndx_max_key_length + 1] = {};
    int32_t r = INT32_MIN;
    if (numeric) {
        double lowest = -1e300;
        std::memcpy(key, &lowest, sizeof lowest);
    }
    ASSERT_EQ(ndx_seek(h, key, &r), 4);
    auto it = model.begin();
    for (;;) {
        int st = ndx_next(h, key, &r);
        ASSERT_TRUE(st == 0 || st == 3);
        if (st == 3) break;
        ASSERT_NE(it, model.end());
        std::string got(reinterpret_cast<char*>(key), static_cast<size_t>(len));
        if (numeric) {
            double d;
            std::memcpy(&d, key, sizeof d);
            got = num_key(d);
        }
        ASSERT_EQ(got, it->stored);
        ASSERT_EQ(r, it->record);
        ++it;
    }
    ASSERT_TRUE(it == model.end()) << "the walk missed entries";
    ASSERT_EQ(r, std::prev(model.end())->record);
}

TEST_P(NdxModel, RandomInsertionsAndDeletionsKeepTheInvariants) {
    const ModelCase& c = GetParam();
    std::mt19937 rng(c.seed);
    auto pick = [&](uint32_t n) { return static_cast<int>(rng() % n); };

    const std::vector<PoolKey> pool = make_key_pool(c, rng);
    const bool numeric = c.type == 'N' || c.type == 'D';
    const int len = numeric ? 8 : c.key_length;

    std::string p = file("model.ndx");
    char expr[] = "KEY";
    ASSERT_EQ(ndx_create(p.c_str(), c.type, expr, c.key_length), 0);
    if (c.keys_per_page) {
        auto b = read_file(p);
        wr16(&b[14], c.keys_per_page);
        write_file(p, b);
    }
    uint8_t h = 0;
    ASSERT_EQ(ndx_open(&h, p.c_str()), 0);
    NdxIndex* x = record(h);

    Walk shape;
    shape.key_type = numeric ? 1 : 0;
    auto less = [&](const ModelEntry& a, const ModelEntry& b) {
        int cmp = walk_compare(shape, a.stored, b.stored);
        return cmp < 0 || (cmp == 0 && a.record < b.record);
    };
    std::set<ModelEntry, decltype(less)> model(less);
    std::vector<ModelEntry> present;  // for picking entries to delete

    auto call = [&](bool insert, const PoolKey& k, int32_t rec) {
        const void* key = numeric ? static_cast<const void*>(&k.number)
                                  : static_cast<const void*>(k.text.c_str());
        return insert ? ndx_insert(h, key, rec) : ndx_delete(h, key, rec);
    };

    int max_depth = 0;
    bool emptied = false;
    int phase = 0;  // 0 grow, 1 shrink to empty, 2 mixed
    for (int op = 0; op < c.ops; ++op) {
        if (phase == 0 && static_cast<int>(model.size()) >= c.peak) phase = 1;
        if (phase == 1 && model.empty()) phase = 2;
        int insert_percent = phase == 0 ? 85 : phase == 1 ? 15 : 50;
        bool insert = pick(100) < insert_percent;
        std::string trace =
            std::string(insert ? "insert" : "delete") + " at op " + std::to_string(op);

        int32_t rec;
        int key_index;
        bool exists;
        if (insert || present.empty() || pick(10) == 0) {
            // A random pair: usually new; sometimes one that exists.
            if (!present.empty() && pick(10) == 0) {
                const ModelEntry& e = present[static_cast<size_t>(pick(present.size()))];
                key_index = pool_index(pool, c, e);
                rec = e.record;
            } else {
                key_index = pick(static_cast<uint32_t>(c.distinct));
                rec = 1 + pick(100000);
            }
        } else {
            size_t at = static_cast<size_t>(pick(present.size()));
            const ModelEntry e = present[at];
            key_index = pool_index(pool, c, e);
            rec = e.record;
        }
        ASSERT_GE(key_index, 0);
        const PoolKey& k = pool[static_cast<size_t>(key_index)];
        ModelEntry me{k.stored, rec};
        exists = model.count(me) > 0;

        std::vector<unsigned char> before;
        bool no_change = insert == exists;
        if (no_change) before = read_file(p);
        int status = call(insert, k, rec);
        ASSERT_NO_FATAL_FAILURE(
            check_status_and_follow(status, insert, exists, me, model, present, trace));
        if (no_change) {
            ASSERT_EQ(read_file(p), before) << trace << ": file changed";
        }

        Walk w;
        ASSERT_NO_FATAL_FAILURE(check_tree(p, x, model, trace, w));
        max_depth = std::max(max_depth, w.depth);
        if (phase == 2 && !emptied) {
            emptied = true;
            ASSERT_EQ(w.page_count, 2) << "an emptied index is one empty root leaf";
        }

        // Now and then walk the index with the cursor as a caller would,
        // and count it a leaf at a time (empty included).
        if (op % 97 == 0 && !model.empty()) {
            ASSERT_NO_FATAL_FAILURE(check_cursor_walk(h, model, numeric, len));
        }
        if (op % 89 == 0 || model.empty()) {
            int64_t entries = -1;
            ASSERT_EQ(ndx_count(h, &entries), 0) << trace;
            ASSERT_EQ(entries, static_cast<int64_t>(model.size())) << trace;
        }
    }
    EXPECT_TRUE(emptied) << "the run never shrank the index to empty";
    EXPECT_GE(max_depth, 3) << "the run never grew the tree past two levels";
    ndx_close(h);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, NdxModel,
    ::testing::Values(ModelCase{"numeric", 'N', 8, 0, 300, 1400, 6000, 1u, false},
                      ModelCase{"dates", 'D', 8, 0, 900, 1200, 5200, 2u, true},
                      ModelCase{"char1", 'C', 1, 0, 7, 1800, 7000, 3u, false},
                      ModelCase{"char10", 'C', 10, 0, 200, 1200, 5200, 4u, false},
                      ModelCase{"char100", 'C', 100, 0, 60, 250, 2400, 5u, false},
                      ModelCase{"numeric_3_per_page", 'N', 8, 3, 40, 120, 1500, 6u, false},
                      ModelCase{"numeric_2_per_page", 'N', 8, 2, 40, 100, 1500, 7u, false}),
    [](const ::testing::TestParamInfo<ModelCase>& info) { return std::string(info.param.name); });

}  // namespace
