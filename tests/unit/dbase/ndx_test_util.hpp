// Helpers for the index tests: a scratch directory, a fixture that runs
// each test in one with the engine started, raw file access, and an
// independent walker that checks an index file from its bytes alone.
//
// The walker shares no code with the engine: it decodes the header and the
// pages itself and checks the tree's invariants (every page reached once
// from the root, leaves all at one depth, fill limits, separators equal to
// the highest key below them, entries ordered by key and record number,
// unused bytes zero, file length equal to page count x 512).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dbase/db.hpp"
#include "dbase/ndx.hpp"

namespace ndx_test {

inline std::string scratch_dir(const std::string& name) {
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("dorn_ndx_" + name + "_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string();
}

// Each test in a scratch directory of its own, with the engine started.
class NdxDirTest : public ::testing::Test {
  protected:
    std::string dir;
    void SetUp() override {
        dir = scratch_dir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        db_init(15);
    }
    void TearDown() override {
        db_shutdown();
        std::filesystem::remove_all(dir);
    }
    std::string file(const std::string& name) { return dir + "/" + name; }
    // The index record behind an open handle.
    NdxIndex* record(uint8_t h) {
        NdxIndex* x = nullptr;
        EXPECT_EQ(db_check_handle(h, handle_index, &x), 0);
        return x;
    }
};

inline std::vector<unsigned char> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)),
                                      std::istreambuf_iterator<char>());
}

inline void write_file(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

inline int32_t rd32(const unsigned char* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) |
                                (static_cast<uint32_t>(p[3]) << 24));
}
inline int rd16(const unsigned char* p) { return p[0] | (p[1] << 8); }
inline void wr32(unsigned char* p, int32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(static_cast<uint32_t>(v) >> (8 * i));
}
inline void wr16(unsigned char* p, int v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
inline double rdf64(const unsigned char* p) {
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) bits = (bits << 8) | p[i];
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}
inline void wrf64(unsigned char* p, double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(bits >> (8 * i));
}

// One entry as the walker sees it: the stored key bytes and the record.
struct WalkEntry {
    std::string key;
    int32_t record;
    bool operator==(const WalkEntry& o) const { return key == o.key && record == o.record; }
};

struct Walk {
    std::string error;  // empty when every invariant holds
    int32_t root = 0, page_count = 0;
    int key_length = 0, keys_per_page = 0, key_type = 0, entry_size = 0;
    int depth = 0;  // levels of the tree
    std::vector<WalkEntry> entries;
};

// Orders two stored keys as the index must: unsigned bytes, or doubles.
inline int walk_compare(const Walk& w, const std::string& a, const std::string& b) {
    if (w.key_type == 1) {
        double x = rdf64(reinterpret_cast<const unsigned char*>(a.data()));
        double y = rdf64(reinterpret_cast<const unsigned char*>(b.data()));
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    int c = std::memcmp(a.data(), b.data(), a.size());
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

namespace detail {

struct Walker {
    const std::vector<unsigned char>& f;
    Walk& w;
    std::vector<bool> seen;
    int leaf_depth = -1;

    bool fail(const std::string& why) {
        if (w.error.empty()) w.error = why;
        return false;
    }

    // Visits the subtree of page; *last receives its highest key.
    bool visit(int32_t page, int depth, bool is_root, std::string* last) {
        std::string at = "page " + std::to_string(page) + ": ";
        if (depth > 40) return fail(at + "tree too deep");
        if (page < 1 || page >= w.page_count) return fail(at + "child out of range");
        if (seen[static_cast<size_t>(page)]) return fail(at + "reached twice");
        seen[static_cast<size_t>(page)] = true;
        const unsigned char* p = f.data() + static_cast<size_t>(page) * 512;
        int n = rd32(p);
        const int e = w.entry_size;
        int half = w.keys_per_page / 2;
        if (n < 0 || n > w.keys_per_page) return fail(at + "bad count " + std::to_string(n));
        if (!is_root && n < half) return fail(at + "underfull: " + std::to_string(n));
        auto child = [&](int s) { return rd32(p + 4 + s * e); };
        bool leaf = child(0) == 0;
        if (!leaf && n == 0) return fail(at + "interior page without keys");
        // Unused bytes: key padding inside entries, and everything after the
        // child field of slot n.
        for (int i = 0; i < n; ++i)
            for (int b = 8 + w.key_length; b < e; ++b)
                if (p[4 + i * e + b] != 0) return fail(at + "nonzero key padding");
        for (int b = 4 + n * e + 4; b < 512; ++b)
            if (p[b] != 0)
                return fail(at + "nonzero byte after the entries at " + std::to_string(b));
        if (leaf) {
            if (leaf_depth < 0) leaf_depth = depth;
            if (leaf_depth != depth) return fail(at + "leaves at different depths");
            for (int s = 0; s <= n; ++s)
                if (child(s) != 0) return fail(at + "leaf with a child field");
            for (int i = 0; i < n; ++i) {
                const unsigned char* en = p + 4 + i * e;
                w.entries.push_back(WalkEntry{std::string(reinterpret_cast<const char*>(en + 8),
                                                          static_cast<size_t>(w.key_length)),
                                              rd32(en + 4)});
            }
            if (n > 0) *last = w.entries.back().key;
            return true;
        }
        for (int s = 0; s <= n; ++s) {
            std::string sub;
            if (child(s) == 0) return fail(at + "interior page with a zero child");
            if (!visit(child(s), depth + 1, false, &sub)) return false;
            if (s < n) {
                const unsigned char* en = p + 4 + s * e;
                std::string sep(reinterpret_cast<const char*>(en + 8),
                                static_cast<size_t>(w.key_length));
                if (sep != sub)
                    return fail(at + "separator " + std::to_string(s) +
                                " is not the highest key below it");
                if (rd32(en + 4) != 0) return fail(at + "interior record number not 0");
            } else {
                *last = sub;
            }
        }
        return true;
    }
};

}  // namespace detail

// Reads and checks the index file at path.
inline Walk walk_index(const std::string& path) {
    Walk w;
    std::vector<unsigned char> f = read_file(path);
    if (f.size() < 512) {
        w.error = "file shorter than a page";
        return w;
    }
    w.root = rd32(&f[0]);
    w.page_count = rd32(&f[4]);
    w.key_length = rd16(&f[12]);
    w.keys_per_page = rd16(&f[14]);
    w.key_type = rd16(&f[16]);
    w.entry_size = rd16(&f[18]);
    if (static_cast<int64_t>(f.size()) != int64_t{w.page_count} * 512) {
        w.error = "file length " + std::to_string(f.size()) + " but page count " +
                  std::to_string(w.page_count);
        return w;
    }
    if (w.entry_size != ((w.key_length + 3) & ~3) + 8 || w.keys_per_page < 2 ||
        w.keys_per_page * w.entry_size > 504) {
        w.error = "bad sizes in header";
        return w;
    }
    detail::Walker walker{f, w, std::vector<bool>(static_cast<size_t>(w.page_count), false)};
    std::string last;
    if (!walker.visit(w.root, 1, true, &last)) return w;
    w.depth = walker.leaf_depth;
    for (int32_t p = 1; p < w.page_count; ++p)
        if (!walker.seen[static_cast<size_t>(p)]) {
            w.error = "page " + std::to_string(p) + " not in use";
            return w;
        }
    for (size_t i = 1; i < w.entries.size(); ++i) {
        int c = walk_compare(w, w.entries[i - 1].key, w.entries[i].key);
        if (c > 0 || (c == 0 && w.entries[i - 1].record >= w.entries[i].record)) {
            w.error = "entries out of order at " + std::to_string(i);
            return w;
        }
    }
    return w;
}

// Stored form of a numeric key, and of a character key blank-filled to n.
inline std::string num_key(double d) {
    unsigned char b[8];
    wrf64(b, d);
    return std::string(reinterpret_cast<const char*>(b), 8);
}
inline std::string char_key(const std::string& text, int n) {
    std::string k = text.substr(0, static_cast<size_t>(n));
    k.resize(static_cast<size_t>(n), ' ');
    return k;
}

}  // namespace ndx_test
