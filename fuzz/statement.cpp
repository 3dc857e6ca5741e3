// Fuzz target: statement text through the whole interpreter.  Each input
// is one command text run in a fresh session over a small fixed database
// (a table with an index and a view), written back before every input so
// that nothing one input did reaches the next.
//
// DOS and EDIT start other programs, which a fuzzer must never do: an
// input holding either word, in any letter case, is not run.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "fuzz_dir.hpp"

namespace {

struct Fixture {
    Session session;
    std::map<std::string, std::string> files;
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
    "CREATE INDEX tname ON t (name);",
    "CREATE TABLE u (id NUMERIC(4), note CHAR(20));",
    "INSERT INTO u VALUES (1, 'first');",
    "INSERT INTO u VALUES (3, 'third');",
    "CREATE VIEW v AS SELECT t.id, name, note FROM t, u WHERE t.id = u.id;",
};

bool starts_program(const std::string& text) {
    std::string upper;
    for (unsigned char c : text) upper += static_cast<char>(std::toupper(c));
    return upper.find("DOS") != std::string::npos || upper.find("EDIT") != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::enter_scratch_dir();
    Fixture& f = fixture();
    session_activate(f.session);
    fuzz::fresh_session(f.session);
    for (const char* s : setup_statements) fuzz::run_text(s);
    fuzz::fresh_session(f.session);
    f.files = fuzz::read_scratch_files();
    f.files.erase("results.out");
    f.files.erase("errors.out");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 2048) return 0;
    std::string text(reinterpret_cast<const char*>(data), size);
    if (text.find('\0') != std::string::npos || starts_program(text)) return 0;
    Fixture& f = fixture();
    fuzz::clear_scratch_dir();
    for (const auto& [name, bytes] : f.files) fuzz::write_file(name, bytes);
    fuzz::fresh_session(f.session);
    fuzz::run_text(text);
    return 0;
}
