// Fuzz target: the engine's .dbf and .ndx readers on any bytes.  The first
// byte says which reader (even: table, odd: index); the rest is the file.
// The table is opened and its records read and shown
// field by field; the index is opened, counted, and scanned from its first
// entry.  Every status is allowed; only a fault is a finding.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dbase/db.hpp"
#include "dbase/dbf.hpp"
#include "dbase/ndx.hpp"
#include "fuzz_dir.hpp"

namespace {

Session& session() {
    static Session s;  // one per fuzz process
    return s;
}

void read_table() {
    uint8_t h = 255;
    DbfRefusal why{};
    if (dbf_open_read(&h, "f.dbf", &why) < 0) return;
    DbfTable* table = nullptr;
    if (db_check_handle(h, handle_table, &table) == 0) {
        int32_t count = table->header.record_count;
        for (int32_t n = 1; n <= count && n <= 64; ++n) {
            if (dbf_read_record(h, n) < 0) break;
            for (size_t i = 0; i < table->fields.size(); ++i) {
                const FieldDesc& d = table->fields[i];
                std::vector<char> text(size_t{d.shown_length} + 1);
                dbf_get_field_text(h, static_cast<int>(i), text.data());
                std::vector<char> raw(size_t{d.length} + 1);
                dbf_get_field_raw(h, static_cast<int>(i), raw.data());
            }
        }
    }
    dbf_close(h);
}

void read_index() {
    uint8_t h = 255;
    if (ndx_open_read(&h, "f.ndx") < 0) return;
    int64_t count = 0;
    ndx_count(h, &count);
    unsigned char key[128] = {};
    int32_t record = 0;
    if (ndx_seek(h, key, &record) >= 0)
        for (int i = 0; i < 256 && ndx_next(h, key, &record) == 0; ++i) {
        }
    ndx_last(h, key, &record);
    ndx_close(h);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::enter_scratch_dir();
    session_activate(session());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 65536) return 0;
    session_reset(session());
    db_init(15);
    std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] % 2 == 0) {
        fuzz::write_file("f.dbf", bytes);
        read_table();
    } else {
        fuzz::write_file("f.ndx", bytes);
        read_index();
    }
    db_shutdown();
    return 0;
}
