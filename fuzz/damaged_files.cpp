// Fuzz target: damaged table files under SQL.  A small database (a table
// with two indexes, its dictionary, a view) is written back before every
// input; the input is a list of damages to its files, and a fixed set of
// statements then reads and changes the table.  Whatever the bytes say,
// the statements must fail with an error or succeed, never go wrong.
//
// An input is a sequence of 4-byte damages: a file selector (its low
// bits pick the file; with the high bit set the file is cut short at the
// offset instead), a 16-bit little-endian offset (taken modulo the file
// length), and the byte to put there.  The dictionary is never cut to
// the earlier format's length: the program ends on such a file by design.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "fuzz_dir.hpp"
#include "limits.hpp"

namespace {

struct Fixture {
    Session session;
    std::vector<std::pair<std::string, std::string>> files;
};

Fixture& fixture() {
    static Fixture f;  // one per fuzz process
    return f;
}

const char* const setup_statements[] = {
    "CREATE TABLE t (id NUMERIC(4) NOT NULL UNIQUE, name CHAR(8), born DATE, pay "
    "NUMERIC(7,2), ok LOGICAL);",
    "INSERT INTO t VALUES (1, 'one', '12/22/26', 10.5, 'T');",
    "INSERT INTO t VALUES (2, 'two', '01/02/03', -3, 'F');",
    "INSERT INTO t VALUES (3, 'three', '07/04/76', 0, 'T');",
    "INSERT INTO t VALUES (4, 'four', '02/29/96', 99.99, 'F');",
    "CREATE INDEX tname ON t (name);",
    "CREATE VIEW v AS SELECT id, name FROM t WHERE pay > 0;",
};

const char* const statements[] = {
    "SELECT * FROM t;",
    "SELECT id, name FROM t WHERE name = 'two';",
    "SELECT name, COUNT(*) FROM t GROUP BY name ORDER BY name;",
    "SELECT * FROM v;",
    "STRUCT t;",
    "INSERT INTO t VALUES (5, 'five', '03/03/33', 1, 'T');",
    "UPDATE t SET name = 'zwei', pay = pay + 1 WHERE id = 2;",
    "DELETE FROM t WHERE id = 3;",
    "SELECT * FROM t WHERE id > 1 ORDER BY id;",
};

bool is_dictionary(const std::string& name) {
    return name.size() > 4 && (name.ends_with(".sqd") || name.ends_with(".SQD"));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::enter_scratch_dir();
    Fixture& f = fixture();
    session_activate(f.session);
    fuzz::fresh_session(f.session);
    for (const char* s : setup_statements) fuzz::run_text(s);
    fuzz::fresh_session(f.session);
    for (auto& [name, bytes] : fuzz::read_scratch_files())
        if (name != "results.out" && name != "errors.out" && !bytes.empty())
            f.files.emplace_back(name, bytes);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fixture& f = fixture();
    std::vector<std::pair<std::string, std::string>> files = f.files;
    for (size_t i = 0; i + 4 <= size && i < 4 * 64; i += 4) {
        auto& [name, bytes] = files[(data[i] & 0x7f) % files.size()];
        if (bytes.empty()) continue;
        size_t offset = (data[i + 1] | (data[i + 2] << 8)) % bytes.size();
        if (data[i] & 0x80) {
            // A dictionary of the earlier format's length ends the program
            // by design (it asks for the conversion first): not a finding.
            if (!is_dictionary(name) || offset != size_t{sqd_old_format_size}) bytes.resize(offset);
        } else {
            bytes[offset] = static_cast<char>(data[i + 3]);
        }
    }
    fuzz::clear_scratch_dir();
    for (const auto& [name, bytes] : files) fuzz::write_file(name, bytes);
    fuzz::fresh_session(f.session);
    for (const char* s : statements) fuzz::run_text(s);
    return 0;
}
