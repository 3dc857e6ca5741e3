// Benchmark: reading a whole table through the engine, record by record
// with every field fetched, against a plain sequential read of the same
// file that does the same work by hand.
//
//   dbf_read_bench [RECORDS] [DIR]
//
// Generates a table of RECORDS (default 100,000) records of 60 bytes
// (C 20, N 10,2, N 6, D, L, C 14) in a fresh directory under DIR (default
// /tmp), then times, best of several runs:
//   raw bytes      read() of the file in 64 KB pieces, nothing else
//   plain, raw     stdio fread of each record, each field copied out
//   engine, raw    dbf_read_record + dbf_get_field_raw for every field
//   plain, typed   as plain raw, with numbers and dates converted as the
//                  engine converts them (sscanf "%lf", MM/DD/YY)
//   engine, typed  dbf_read_record + dbf_get_field for every field
// and prints the times and the engine/plain ratios.  The checksums printed
// show that both sides saw the same bytes and values.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dbase/db.hpp"
#include "dbase/dbf.hpp"
#include "limits.hpp"
#include "platform/files.hpp"

namespace {

// Shared by best_of, which repeats each measurement this often, and by the heading main prints
// over the results.
constexpr int runs = 7;

// Filled once by layout_of and then handed to both readers, so neither works out the fields inside
// a timed run. Each offset counts from the start of the record, where byte 0 is the deletion flag.
// The three vectors run in parallel, one entry per field.
struct Layout {
    int fields = 0;
    int header_length = 0;
    int record_length = 0;
    std::vector<int> offset, length;
    std::vector<char> type;
};

// Every value is computed from the record number alone, so the same count gives the same contents
// on every run. The result is 0 on success and an engine status otherwise.
int generate(const std::string& path, int records) {
    FieldSpec specs[6] = {};
    const char* names[6] = {"NAME", "AMOUNT", "QTY", "BORN", "ACTIVE", "CODE"};
    const char types[6] = {'C', 'N', 'N', 'D', 'L', 'C'};
    const int lengths[6] = {20, 10, 6, 8, 1, 14};
    for (int i = 0; i < 6; ++i) {
        std::strcpy(specs[i].name, names[i]);
        specs[i].type = types[i];
        specs[i].length = static_cast<uint8_t>(lengths[i]);
    }
    specs[1].decimals = 2;
    if (dbf_create(path.c_str(), 6, specs) != 0) return engine_state().db_error;
    uint8_t h = bad_handle;
    if (dbf_open(&h, path.c_str()) != 0) return engine_state().db_error;
    char text[32];
    for (int i = 1; i <= records; ++i) {
        std::snprintf(text, sizeof text, "CUSTOMER %08d", i);
        dbf_put_field(h, 0, text);
        // Quarter steps are exact in binary, so no rounding can make the two typed checksums
        // differ. The values run from -20000.00 to 29999.75 and fit the width of 10: record 1 gets
        // 1 / 4.0 - 20000 = -19999.75.
        double amount = (i % 200000) / 4.0 - 20000;
        dbf_put_field(h, 1, &amount);
        double qty = i % 99991;
        dbf_put_field(h, 2, &qty);
        // Days stop at 28, so every month and day pair is a valid date. Record 1 gives 2/2/1951.
        std::snprintf(text, sizeof text, "%d/%d/%d", 1 + i % 12, 1 + i % 28, 1950 + i % 70);
        dbf_put_field(h, 3, text);
        dbf_put_field(h, 4, i % 3 ? "T" : "F");
        // The letter and 13 digits fill the 14-byte field exactly: record 1 gives K0000000000007.
        std::snprintf(text, sizeof text, "K%013d", i * 7);
        dbf_put_field(h, 5, text);
        int32_t n = 0;
        if (dbf_write_record(h, &n, dbf_append) != 0) return engine_state().db_error;
    }
    return dbf_close(h);
}

// Asks the engine for the field positions and copies them out before closing the table, so the
// result stays usable without an open handle.
Layout layout_of(const std::string& path) {
    Layout l;
    uint8_t h = bad_handle;
    dbf_open(&h, path.c_str());
    DbfTable* t = nullptr;
    db_check_handle(h, handle_table, &t);
    l.fields = t->field_count;
    l.header_length = t->header.header_length;
    l.record_length = t->header.record_length;
    for (const FieldDesc& f : t->fields) {
        l.offset.push_back(f.offset);
        l.length.push_back(f.length);
        l.type.push_back(f.type);
    }
    dbf_close(h);
    return l;
}

// Keeps the shortest time, since other activity on the machine can only lengthen a run. The
// checksum kept is that of the last run; the work is repeatable, so any run would serve.
double best_of(const std::function<uint64_t()>& work, uint64_t* check) {
    double best = 1e30;
    for (int r = 0; r < runs; ++r) {
        auto start = std::chrono::steady_clock::now();
        *check = work();
        std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        if (took.count() < best) best = took.count();
    }
    return best;
}

// The multiplication makes the sum depend on order as well as content: from 0, "AB" gives 65 * 31
// + 66 = 2081 and "BA" gives 2111. Overflow wraps, as unsigned arithmetic does.
uint64_t mix(uint64_t sum, const char* p, size_t n) {
    for (size_t i = 0; i < n; ++i) sum = sum * 31 + static_cast<unsigned char>(p[i]);
    return sum;
}
uint64_t mix_double(uint64_t sum, double d) {
    // Scaling by 100 keeps two decimals. The step through int64_t is needed for negative amounts,
    // because converting a negative double straight to an unsigned type is undefined: -19999.75
    // becomes -1999975 and then wraps.
    return sum * 31 + static_cast<uint64_t>(static_cast<int64_t>(d * 100));
}

// Looks at one byte of each piece, so the time is almost wholly that of reading. Its sum is
// neither printed nor compared.
uint64_t raw_bytes(const std::string& path) {
    int fd = file_open(path, open_read);
    std::vector<char> buf(65536);
    uint64_t sum = 0;
    long got;
    while ((got = file_read(fd, buf.data(), buf.size())) > 0)
        sum += static_cast<unsigned char>(buf[0]) + got;
    file_close(fd);
    return sum;
}

// The same work as the engine's read without the engine: a buffered
// sequential read of each record, each field copied out (and converted).
uint64_t plain_read(const std::string& path, const Layout& l, bool typed) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    std::vector<char> header(static_cast<size_t>(l.header_length));
    // Reading the header only moves the stream to the first record; the field positions come from
    // the layout.
    if (std::fread(header.data(), 1, header.size(), f) != header.size()) return 0;
    std::vector<char> record(static_cast<size_t>(l.record_length));
    char text[256];
    uint64_t sum = 0;
    // Needs no record count: a remainder shorter than a record, such as an end mark, ends the
    // loop.
    while (std::fread(record.data(), 1, record.size(), f) == record.size()) {
        sum = sum * 31 + (record[0] != ' ');
        for (int i = 0; i < l.fields; ++i) {
            size_t len = static_cast<size_t>(l.length[i]);
            std::memcpy(text, record.data() + l.offset[i], len);
            // Without this, sscanf would run on into characters left by the field before. A
            // quantity of "     1" copied over the amount " -19999.75" would leave "     19.75"
            // and read as 19.75.
            text[len] = '\0';
            if (!typed) {
                sum = mix(sum, text, len);
            } else if (l.type[i] == 'N') {
                double d = 0;
                if (std::sscanf(text, "%lf", &d) != 1) d = 0;
                sum = mix_double(sum, d);
            } else if (l.type[i] == 'D') {
                // The stored text is YYYYMMDD and the century is dropped: 19510202 becomes
                // 02/02/51.
                char shown[9] = {text[4], text[5], '/', text[6], text[7], '/', text[2], text[3], 0};
                sum = mix(sum, shown, 8);
            } else if (l.type[i] == 'L') {
                sum = mix(sum, text, 1);
            } else {
                sum = mix(sum, text, len);
            }
        }
    }
    std::fclose(f);
    return sum;
}

// Must mix the same items in the same order as plain_read, or the checksums cannot agree. Opening
// and closing the table count in the time, as fopen and fclose do there. A failure returns 0,
// which then shows as a checksum mismatch.
uint64_t engine_read(const std::string& path, const Layout& l, bool typed) {
    uint8_t h = bad_handle;
    if (dbf_open(&h, path.c_str()) != 0) return 0;
    DbfTable* t = nullptr;
    db_check_handle(h, handle_table, &t);
    int32_t count = t->header.record_count;
    char text[256];
    uint64_t sum = 0;
    // The engine numbers records from 1, so the last one is count itself.
    for (int32_t n = 1; n <= count; ++n) {
        int st = dbf_read_record(h, n);
        if (st < 0) return 0;
        sum = sum * 31 + (st == db_deleted_record);
        for (int i = 0; i < l.fields; ++i) {
            size_t len = static_cast<size_t>(l.length[i]);
            if (!typed) {
                dbf_get_field_raw(h, i, text);
                sum = mix(sum, text, len);
            } else if (l.type[i] == 'N') {
                double d = 0;
                dbf_get_field(h, i, &d);
                sum = mix_double(sum, d);
            } else if (l.type[i] == 'D') {
                dbf_get_field(h, i, text);
                sum = mix(sum, text, 8);
            } else if (l.type[i] == 'L') {
                dbf_get_field(h, i, text);
                sum = mix(sum, text, 1);
            } else {
                dbf_get_field(h, i, text);
                // The full field width is mixed, trailing blanks included, so this matches
                // plain_read only while the engine returns character fields with their padding.
                sum = mix(sum, text, len);
            }
        }
    }
    dbf_close(h);
    return sum;
}

}  // namespace

int main(int argc, char** argv) {
    // The host's and the engine's records, bound as a session binds them.
    HostState host;
    // Both records must be bound before db_init, the first engine call, and they outlive
    // db_shutdown because they belong to main.
    EngineState engine;
    host_state_binding = &host;
    engine_state_binding = &engine;
    int records = argc > 1 ? std::atoi(argv[1]) : 100000;
    std::string base = argc > 2 ? argv[2] : "/tmp";
    std::string dir_template = base + "/dorn-bench-XXXXXX";
    // mkdtemp writes the chosen name over the X characters, so it needs a writable buffer ending
    // in NUL.
    std::vector<char> dir(dir_template.begin(), dir_template.end());
    dir.push_back('\0');
    if (!mkdtemp(dir.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    std::string path = std::string(dir.data()) + "/BENCH.DBF";
    db_init(engine_handle_slots);
    auto g0 = std::chrono::steady_clock::now();
    if (generate(path, records) != 0) {
        std::fprintf(stderr, "generating the table failed: status %d\n", engine_state().db_error);
        return 1;
    }
    std::chrono::duration<double, std::milli> gen = std::chrono::steady_clock::now() - g0;
    Layout l = layout_of(path);
    int fd = file_open(path, open_read);
    long long size = file_length(fd);
    file_close(fd);
    std::printf("table: %d records of %d bytes, %lld bytes (generated in %.0f ms)\n", records,
                l.record_length, size, gen.count());

    uint64_t c_bytes, c_plain_raw, c_engine_raw, c_plain_typed, c_engine_typed;
    double t_bytes = best_of([&] { return raw_bytes(path); }, &c_bytes);
    double t_plain_raw = best_of([&] { return plain_read(path, l, false); }, &c_plain_raw);
    double t_engine_raw = best_of([&] { return engine_read(path, l, false); }, &c_engine_raw);
    double t_plain_typed = best_of([&] { return plain_read(path, l, true); }, &c_plain_typed);
    double t_engine_typed = best_of([&] { return engine_read(path, l, true); }, &c_engine_typed);

    std::printf("best of %d runs:\n", runs);
    std::printf("  raw bytes (64 KB reads)      %8.2f ms\n", t_bytes);
    std::printf("  plain read, fields raw       %8.2f ms  checksum %016llx\n", t_plain_raw,
                static_cast<unsigned long long>(c_plain_raw));
    std::printf("  engine read, fields raw      %8.2f ms  checksum %016llx\n", t_engine_raw,
                static_cast<unsigned long long>(c_engine_raw));
    std::printf("  plain read, fields typed     %8.2f ms  checksum %016llx\n", t_plain_typed,
                static_cast<unsigned long long>(c_plain_typed));
    std::printf("  engine read, fields typed    %8.2f ms  checksum %016llx\n", t_engine_typed,
                static_cast<unsigned long long>(c_engine_typed));
    std::printf("ratio engine/plain: raw fields %.2f, typed fields %.2f (target: within 3)\n",
                t_engine_raw / t_plain_raw, t_engine_typed / t_plain_typed);
    // Raw is compared with raw and typed with typed; the two kinds differ from each other because
    // numbers and dates are converted. Only this comparison decides the exit status, not the
    // ratios.
    bool same = c_plain_raw == c_engine_raw && c_plain_typed == c_engine_typed;
    if (!same) std::printf("checksums differ: the engine and the plain read disagree\n");

    db_shutdown();
    // The table has to go first, since rmdir removes only an empty directory.
    file_delete(path);
    rmdir(dir.data());
    return same ? 0 : 1;
}
