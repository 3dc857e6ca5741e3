// ndx_bench: cost of index maintenance.
//
// For numeric keys and 10-byte character keys: 100,000 insertions in random
// order into a new index, then the 100,000 deletions in another random
// order, which take the index back to an empty root.  Reported per
// operation: wall time, tree pages read from the file (cache misses), tree
// pages written, and header writes (page count and root changes).  The same
// workload in key order is run beside it, and an in-memory ordered set of
// the same entries gives the cost floor of the comparisons alone.
//
//   ndx_bench [COUNT] [DIR]      defaults: 100000 and the system temp dir
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "dbase/db.hpp"
#include "dbase/ndx.hpp"
#include "platform/files.hpp"

namespace {

using Clock = std::chrono::steady_clock;

struct Key {
    double number = 0;
    char text[11] = {};
};

struct Phase {
    double us_per_op = 0;
    double reads = 0, writes = 0, header = 0;
    int64_t file_bytes_peak = 0;
};

NdxIndex* record_of(uint8_t h) {
    NdxIndex* x = nullptr;
    db_check_handle(h, handle_index, &x);
    return x;
}

// Runs insertions then deletions; returns false on an engine failure.
bool run(const std::string& path, bool numeric, const std::vector<Key>& keys,
         const std::vector<int32_t>& insert_order, const std::vector<int32_t>& delete_order,
         Phase* ins, Phase* del) {
    db_clear_error();
    char expr[] = "KEY";
    if (ndx_create(path.c_str(), numeric ? 'N' : 'C', expr, 10) != 0) return false;
    uint8_t h = 255;
    if (ndx_open(&h, path.c_str()) != 0) return false;
    NdxIndex* x = record_of(h);
    auto key_ptr = [&](int32_t i) -> const void* {
        const Key& k = keys[static_cast<size_t>(i)];
        return numeric ? static_cast<const void*>(&k.number) : static_cast<const void*>(k.text);
    };
    const double n = static_cast<double>(insert_order.size());

    auto measure = [&](const std::vector<int32_t>& order, bool insert, Phase* out) {
        uint64_t r0 = x->pages_read, w0 = x->pages_written, h0 = x->header_writes;
        auto t0 = Clock::now();
        for (int32_t i : order) {
            int st = insert ? ndx_insert(h, key_ptr(i), i + 1) : ndx_delete(h, key_ptr(i), i + 1);
            if (st != 0) {
                std::fprintf(stderr, "%s of entry %d: status %d\n", insert ? "insert" : "delete", i,
                             st);
                return false;
            }
        }
        auto t1 = Clock::now();
        out->us_per_op = std::chrono::duration<double, std::micro>(t1 - t0).count() / n;
        out->reads = static_cast<double>(x->pages_read - r0) / n;
        out->writes = static_cast<double>(x->pages_written - w0) / n;
        out->header = static_cast<double>(x->header_writes - h0) / n;
        out->file_bytes_peak = static_cast<int64_t>(x->header.page_count) * ndx_page_size;
        return true;
    };
    if (!measure(insert_order, true, ins)) return false;
    if (!measure(delete_order, false, del)) return false;
    bool empty = x->header.page_count == 2;
    ndx_close(h);
    std::filesystem::remove(path);
    return empty;
}

double set_floor(bool numeric, const std::vector<Key>& keys, const std::vector<int32_t>& ins,
                 const std::vector<int32_t>& del) {
    auto t0 = Clock::now();
    if (numeric) {
        std::set<std::pair<double, int32_t>> s;
        for (int32_t i : ins) s.emplace(keys[static_cast<size_t>(i)].number, i + 1);
        for (int32_t i : del) s.erase({keys[static_cast<size_t>(i)].number, i + 1});
    } else {
        std::set<std::pair<std::string, int32_t>> s;
        for (int32_t i : ins) s.emplace(keys[static_cast<size_t>(i)].text, i + 1);
        for (int32_t i : del) s.erase({keys[static_cast<size_t>(i)].text, i + 1});
    }
    auto t1 = Clock::now();
    return std::chrono::duration<double, std::micro>(t1 - t0).count() /
           (2.0 * static_cast<double>(ins.size()));
}

}  // namespace

int main(int argc, char** argv) {
    // The host's and the engine's records, bound as a session binds them.
    HostState host;
    EngineState engine;
    host_state_binding = &host;
    engine_state_binding = &engine;
    int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    std::string dir = argc > 2 ? argv[2] : std::filesystem::temp_directory_path().string();
    if (count < 1) return 2;
    std::mt19937 rng(20240101u);

    // Distinct keys: numbers spread over a wide range, texts of 10 letters.
    std::vector<Key> keys(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        Key& k = keys[static_cast<size_t>(i)];
        k.number = static_cast<double>(rng() % 100000000u) / 100.0;
        for (int j = 0; j < 10; ++j) k.text[j] = static_cast<char>('A' + rng() % 26);
    }
    std::vector<int32_t> random_in(static_cast<size_t>(count)), random_out;
    for (int i = 0; i < count; ++i) random_in[static_cast<size_t>(i)] = i;
    std::shuffle(random_in.begin(), random_in.end(), rng);
    random_out = random_in;
    std::shuffle(random_out.begin(), random_out.end(), rng);

    db_init(15);
    std::printf("%d insertions, then %d deletions (times per operation)\n\n", count, count);
    std::printf("%-10s %-7s %-7s %9s %8s %8s %8s %10s\n", "keys", "order", "phase", "us/op",
                "reads", "writes", "header", "peak KB");
    for (bool numeric : {true, false}) {
        std::vector<int32_t> sorted_order = random_in;
        std::sort(sorted_order.begin(), sorted_order.end(), [&](int32_t a, int32_t b) {
            const Key& ka = keys[static_cast<size_t>(a)];
            const Key& kb = keys[static_cast<size_t>(b)];
            int c = numeric ? (ka.number < kb.number   ? -1
                               : ka.number > kb.number ? 1
                                                       : 0)
                            : std::strcmp(ka.text, kb.text);
            return c != 0 ? c < 0 : a < b;
        });
        struct Order {
            const char* name;
            const std::vector<int32_t>* in;
            const std::vector<int32_t>* out;
        } orders[] = {{"random", &random_in, &random_out},
                      {"sorted", &sorted_order, &sorted_order}};
        for (const Order& o : orders) {
            Phase ins, del;
            std::string path = dir + "/ndx_bench.ndx";
            if (!run(path, numeric, keys, *o.in, *o.out, &ins, &del)) {
                std::fprintf(stderr, "engine failure (db_error %d)\n", engine_state().db_error);
                return 1;
            }
            const char* kname = numeric ? "numeric" : "char(10)";
            std::printf("%-10s %-7s %-7s %9.2f %8.3f %8.3f %8.3f %10lld\n", kname, o.name, "insert",
                        ins.us_per_op, ins.reads, ins.writes, ins.header,
                        static_cast<long long>(ins.file_bytes_peak / 1024));
            std::printf("%-10s %-7s %-7s %9.2f %8.3f %8.3f %8.3f\n", kname, o.name, "delete",
                        del.us_per_op, del.reads, del.writes, del.header);
        }
        std::printf("%-10s in-memory ordered set, insert+delete: %.3f us/op\n\n",
                    numeric ? "numeric" : "char(10)",
                    set_floor(numeric, keys, random_in, random_out));
    }
    db_shutdown();
    return 0;
}
