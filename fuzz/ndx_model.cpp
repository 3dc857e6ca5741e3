// Fuzz target: the index against a simple model.  Operations decoded from
// the input run on a character index and on a std::multiset of (key,
// record) beside it; every seek must agree with the model, and at the end
// the index file, checked from its bytes alone by the unit tests' walker,
// must hold exactly the model's entries in order.
//
// Each operation is two bytes: the first's low two bits pick insert (0,
// 1), delete (2) or seek (3), the rest and the second byte give the key
// (from a small alphabet, so that keys repeat and pages fill and split)
// or which entry of the model to delete.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <set>
#include <string>
#include <utility>

#include "dbase/db.hpp"
#include "dbase/ndx.hpp"
#include "fuzz_dir.hpp"
#include "ndx_test_util.hpp"

namespace {

constexpr int key_length = 6;

Session& session() {
    static Session s;  // one per fuzz process
    return s;
}

std::string key_of(unsigned a, unsigned b) {
    // Four letters, then blanks: the stored form of a shorter key.
    const char* letters = "ABCDEFGH";
    std::string k;
    k += letters[(a >> 2) % 8];
    k += letters[(a >> 5) % 8];
    k += letters[b % 8];
    k += letters[(b >> 3) % 8];
    k.resize(key_length, ' ');
    return k;
}

void fail(const char* what) {
    std::fprintf(stderr, "ndx model: %s\n", what);
    std::abort();
}

using Model = std::multiset<std::pair<std::string, int32_t>>;

void check_seek(int h, const Model& model, const std::string& k, int32_t record) {
    char key[key_length + 1] = {};
    std::memcpy(key, k.data(), key_length);
    int32_t r = record;
    int status = ndx_seek(h, key, &r);
    bool present = model.count({k, record}) > 0;
    if (status == 0 && !present) fail("seek found an entry the model does not hold");
    if (status != 0 && present) fail("seek missed an entry the model holds");
    if (status < 0) fail("seek failed");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::enter_scratch_dir();
    session_activate(session());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    session_reset(session());
    db_init(15);
    std::remove("m.ndx");
    char expression[] = "NAME";
    uint8_t h = 255;
    if (ndx_create("m.ndx", 'C', expression, key_length) != 0 || ndx_open(&h, "m.ndx") != 0)
        fail("cannot create the index");
    Model model;
    int32_t next_record = 1;
    for (size_t i = 0; i + 2 <= size; i += 2) {
        unsigned a = data[i], b = data[i + 1];
        std::string k = key_of(a, b);
        switch (a & 3) {
            case 0:
            case 1:
                if (ndx_insert(h, k.c_str(), next_record) != 0) fail("insert failed");
                model.insert({k, next_record++});
                break;
            case 2:
                if (model.empty()) {
                    if (ndx_delete(h, k.c_str(), 1) != 2) fail("delete from empty index");
                } else {
                    auto it = std::next(model.begin(), static_cast<long>(b % model.size()));
                    if (ndx_delete(h, it->first.c_str(), it->second) != 0) fail("delete failed");
                    model.erase(it);
                }
                break;
            default:
                check_seek(h, model, k, static_cast<int32_t>(b % (next_record + 1)));
        }
    }
    int64_t count = -1;
    if (ndx_count(h, &count) != 0 || count != static_cast<int64_t>(model.size()))
        fail("count differs from the model");
    if (ndx_close(h) != 0) fail("close failed");
    db_shutdown();
    ndx_test::Walk w = ndx_test::walk_index("m.ndx");
    if (!w.error.empty()) fail(w.error.c_str());
    if (w.entries.size() != model.size()) fail("walked entries differ from the model");
    auto it = model.begin();
    for (const auto& e : w.entries) {
        if (e.key != it->first || e.record != it->second) fail("walked entry differs");
        ++it;
    }
    return 0;
}
