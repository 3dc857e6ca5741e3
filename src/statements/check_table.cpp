// CHECK TABLE and REINDEX: damage to a table and its indexes found, and the
// indexes rebuilt.
//
// CHECK TABLE changes no file of the table: it compares the table header's
// record count with the file's length, then for every index the dictionary
// names it searches the key of each active record (every record must be
// found by its own key), and walks the index from its first entry to its
// last (keys in ascending order, each naming an active record with exactly
// that key, no record twice, as many entries as the leaves hold).  Each
// disagreement is one line of the report; the statement succeeds whatever
// it finds.  An index with a disagreement marks the table as needing repair
// (schema/repair_mark.hpp), which the statements that change it then
// refuse.  REINDEX builds every index of the table afresh, each into a
// work file that replaces the index only once it is complete, and then
// takes the mark away.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dbase/db.hpp"
#include "dbase/dbf.hpp"
#include "dbase/ndx.hpp"
#include "lexer/lexer.hpp"
#include "platform/files.hpp"
#include "schema/dictionary.hpp"
#include "schema/open_table.hpp"
#include "schema/repair_mark.hpp"
#include "session/error_codes.hpp"
#include "session/errors.hpp"
#include "session/settings.hpp"
#include "statements/create_index.hpp"
#include "statements/handlers.hpp"
#include "statements/views.hpp"

namespace {

// Lines of one kind shown for one index; the rest are counted.
constexpr int shown_per_kind = 10;

struct CheckReport {
    std::FILE* out = nullptr;
    int problems = 0;
};

void report(CheckReport& r, const std::string& line) {
    std::fprintf(r.out, "%s\n", line.c_str());
    ++r.problems;
}

// One kind of disagreement of one index: the first few are shown, then how
// many more there were (what said of one record, then of several).
struct KindCount {
    const char* what;
    const char* what_of_many;
    int count = 0;
};

void note(CheckReport& r, KindCount& kind, const std::string& index, int32_t record) {
    if (++kind.count <= shown_per_kind)
        report(r, "Index " + index + ": record " + std::to_string(record) + " " + kind.what);
    else
        ++r.problems;
}

void note_rest(CheckReport& r, const KindCount& kind, const std::string& index) {
    if (kind.count > shown_per_kind)
        std::fprintf(r.out, "Index %s: %d more records %s\n", index.c_str(),
                     kind.count - shown_per_kind, kind.what_of_many);
}

// The table's table name after the statement word(s), and its ';'.
int read_table_name(std::string& name) {
    if (next_token() != tok_identifier) return set_error(err::table_not_found);
    name.assign(lexer_state().token_text.substr(0, max_name_length));
    if (peek_token() == tok_semicolon) next_token();
    return 1;
}

// Which records are active: live[r] for r in 1..count.  False (with a line
// of the report) when a record cannot be read.
bool read_live_records(int table, int32_t count, std::vector<bool>& live, CheckReport& r) {
    live.assign(static_cast<size_t>(count) + 1, false);
    for (int32_t record = 1; record <= count; ++record) {
        db_clear_error();
        const int status = dbf_read_record(table, record);
        if (status < 0) {
            report(r, "Record " + std::to_string(record) + " cannot be read");
            db_clear_error();
            return false;
        }
        live[static_cast<size_t>(record)] = status == db_ok;
    }
    return true;
}

// The key record has for the column (the record is read first).
bool expected_key(int table, int field, char type, int32_t record, IndexKey& key) {
    db_clear_error();
    if (dbf_read_record(table, record) < 0) return false;
    const bool ok = record_index_key(table, field, type, key) >= 0;
    db_clear_error();
    return ok;
}

// Every active record is found by its own key.
void check_records_found(int table, int index, const FieldSpec& field_spec, int field,
                         const std::vector<bool>& live, const std::string& name, CheckReport& r) {
    KindCount missing{"is not found by its key", "are not found by their keys"};
    for (int32_t record = 1; record < static_cast<int32_t>(live.size()); ++record) {
        if (!live[static_cast<size_t>(record)]) continue;
        IndexKey key;
        if (!expected_key(table, field, field_spec.type, record, key)) continue;
        int32_t at = record;
        const int status = ndx_seek(index, key.bytes, &at);
        db_clear_error();
        if (status != db_ok) note(r, missing, name, record);
    }
    note_rest(r, missing, name);
}

// The key below every stored one, to start the walk before the first
// entry: the least double, or a text of the least non-NUL byte.
void least_key(const NdxIndex& x, IndexKey& key) {
    key = IndexKey{};
    if (x.header.key_type == ndx_numeric) {
        const double least = -HUGE_VAL;
        std::memcpy(key.bytes, &least, sizeof least);
    } else {
        key.bytes[0] = 1;
    }
}

// The walk from the first entry to the last: order, the records the
// entries name and their keys, and the count of entries against the
// leaves' count.
void walk_index(int table, int index, const FieldSpec& field_spec, int field,
                const std::vector<bool>& live, const std::string& name, CheckReport& r) {
    NdxIndex* x = nullptr;
    if (db_check_handle(index, handle_index, &x) < 0 || x == nullptr) return;
    int64_t leaf_count = 0;
    if (ndx_count(index, &leaf_count) < 0) {
        db_clear_error();
        report(r, "Index " + name + ": its pages lead nowhere or in circles");
        return;
    }
    KindCount order{"has a key out of order", "have keys out of order"},
        stale{"has a key that is not its value", "have keys that are not their values"},
        extra{"is listed but is no active record", "are listed but are no active records"},
        twice{"is listed more than once", "are listed more than once"};
    std::vector<int> seen(live.size(), 0);
    IndexKey key, previous;
    least_key(*x, key);
    int32_t record = 0;
    int status = ndx_seek(index, key.bytes, &record);
    int64_t walked = 0;
    // The search for the least key leaves the cursor before the first entry.
    if (status == db_index_empty) status = db_no_next;
    while (status >= 0 && status != db_no_next) {
        status = ndx_next(index, key.bytes, &record);
        if (status != db_ok) break;
        ++walked;
        if (walked > 1 && ndx_compare_keys(*x, previous.bytes, key.bytes) > 0)
            note(r, order, name, record);
        previous = key;
        if (record < 1 || record >= static_cast<int32_t>(live.size()) ||
            !live[static_cast<size_t>(record)]) {
            note(r, extra, name, record);
            continue;
        }
        if (++seen[static_cast<size_t>(record)] == 2) note(r, twice, name, record);
        IndexKey wanted;
        if (expected_key(table, field, field_spec.type, record, wanted) &&
            ndx_compare_keys(*x, wanted.bytes, key.bytes) != 0)
            note(r, stale, name, record);
    }
    if (status < 0) report(r, "Index " + name + ": an entry cannot be read");
    db_clear_error();
    for (const KindCount* k : {&order, &stale, &extra, &twice}) note_rest(r, *k, name);
    if (status >= 0 && walked != leaf_count)
        report(r, "Index " + name + ": " + std::to_string(walked) + " entries walked, " +
                      std::to_string(leaf_count) + " in its leaves");
}

// The index's header against the column the dictionary names it for: the
// column's name as its key expression, numeric keys for a numeric or date
// column, character keys of the column's width for a character column.
// False, with a line of the report, when they disagree.
bool keyed_on_column(int index, const FieldSpec& field_spec, const std::string& name,
                     CheckReport& r) {
    NdxIndex* x = nullptr;
    if (db_check_handle(index, handle_index, &x) < 0 || x == nullptr) return true;
    db_clear_error();
    const NdxHeader& h = x->header;
    const std::string column(field_spec.name, strnlen(field_spec.name, sizeof field_spec.name));
    if (h.expression.size() != column.size() || !same_name(h.expression, column)) {
        report(r, "Index " + name + ": its keys are those of " + h.expression + ", not of column " +
                      column);
        return false;
    }
    const bool fits = field_spec.type == 'C'
                          ? h.key_type == ndx_character && h.key_length == field_spec.length
                          : h.key_type == ndx_numeric;
    if (!fits) report(r, "Index " + name + ": its keys do not fit column " + column);
    return fits;
}

// One index of the table: opened, its header against its length and its
// column, then the two checks.  The report says how many keys it holds.
void check_one_index(int table, const FieldSpec& field_spec, int field, const std::string& name,
                     const std::vector<bool>& live, CheckReport& r) {
    const std::string file = make_file_name(name, ".ndx");
    uint8_t index = bad_handle;
    db_clear_error();
    // Read only, as the table: read-only files (or media) are checked too.
    const int status = ndx_open_read(&index, file.c_str());
    if (status < 0) {
        db_clear_error();
        report(r, "Index " + name + ": the file " + file + " cannot be opened");
        return;
    }
    if (status == db_bad_length)
        report(r, "Index " + name + ": its page count disagrees with the file length");
    db_clear_error();
    // Keys of another column (an index file copied over this one) cannot
    // be compared with this column's values: one line says so.
    if (!keyed_on_column(index, field_spec, name, r)) {
        ndx_close(index);
        db_clear_error();
        return;
    }
    check_records_found(table, index, field_spec, field, live, name, r);
    walk_index(table, index, field_spec, field, live, name, r);
    db_clear_error();
    ndx_close(index);
    db_clear_error();
}

// An index found damaged marks its table, so that no later change trusts
// it until REINDEX has built it anew.  A mark that cannot be written is
// said, not counted as a problem of the table.
void mark_damaged_index(const std::string& table, const std::string& index, int problems,
                        std::FILE* out) {
    const std::string reason = "CHECK TABLE found " + std::to_string(problems) +
                               " problems in index " + index + " of table " + table;
    if (!mark_table_for_repair(table, reason))
        std::fprintf(out, "Table %s cannot be marked for REINDEX: %s cannot be written\n",
                     table.c_str(), repair_mark_file(table).c_str());
}

// The name of the index the dictionary gives column i, "" for none.
std::string index_of(const SqdImage& image, size_t i) {
    return i < image.size() ? std::string(sqd_index_name(image[i])) : std::string();
}

// An index REINDEX builds: its file, and the work file it is built in
// (emptied once the work file has replaced the index).
struct RebuiltIndex {
    std::string file;
    std::string work;
};

// Builds every index the dictionary names into a work file of its own;
// rebuilt lists the work files made, also after a failure.
int build_indexes_aside(int table, const SqdImage& image, const std::vector<FieldSpec>& specs,
                        std::vector<RebuiltIndex>& rebuilt) {
    for (size_t i = 0; i < specs.size(); ++i) {
        const std::string index = index_of(image, i);
        if (index.empty()) continue;
        RebuiltIndex x{make_file_name(index, ".ndx"), std::string()};
        const int work_fd = file_create_work("&&" + index, ".ndx", &x.work);
        if (work_fd < 0) {
            set_error_text(x.file);
            return set_error(err::index_file_not_created);
        }
        file_close(work_fd);
        rebuilt.push_back(x);
        if (!build_index(x.work, specs[i].type, specs[i].name, specs[i].length, table,
                         static_cast<int>(i), x.file))
            return 0;
    }
    return 1;
}

// Each rebuilt index replaces its file.  A rename that fails stops here:
// the indexes before it are rebuilt, those from it on are as they were.
int put_indexes_in_place(std::vector<RebuiltIndex>& rebuilt) {
    for (RebuiltIndex& x : rebuilt) {
        if (file_rename(x.work, x.file) != 0) {
            set_error_text(x.file);
            return set_error(err::index_file_not_created);
        }
        x.work.clear();
    }
    return 1;
}

}  // namespace

int check_table_statement() {
    std::string name;
    if (!read_table_name(name)) return 0;
    std::unique_ptr<OpenTable> open = open_table(name);
    if (!open) return 0;
    const int table = open->def->dbf;
    DbfTable* t = nullptr;
    if (db_check_handle(table, handle_table, &t) < 0 || t == nullptr) {
        release_open_table(std::move(open));
        set_error_text(name);
        return set_error(err::table_not_found);
    }
    CheckReport r{settings().query_output};
    if (t->count_damaged)
        report(r, "Table " + name + ": the header's record count disagrees with the file length");
    std::vector<bool> live;
    const bool readable = read_live_records(table, t->header.record_count, live, r);
    SqdImage image{};
    int fd = -1;
    const int dictionary_read = read_dictionary(name, image, &fd);
    if (fd >= 0) file_close(fd);
    std::vector<FieldSpec> specs;
    int16_t widest = 0;
    db_clear_error();
    if (dbf_get_structure(table, &widest, specs) < 0) specs.clear();
    db_clear_error();
    int indexes = 0;
    for (size_t i = 0; readable && dictionary_read && i < specs.size(); ++i) {
        const std::string index = index_of(image, i);
        if (index.empty()) continue;
        ++indexes;
        const int problems_before = r.problems;
        check_one_index(table, specs[i], static_cast<int>(i), index, live, r);
        if (r.problems > problems_before)
            mark_damaged_index(name, index, r.problems - problems_before, r.out);
    }
    release_open_table(std::move(open));
    if (r.problems == 0)
        std::fprintf(r.out, "Table %s and its %d indexes agree\n", name.c_str(), indexes);
    else
        std::fprintf(r.out, "Table %s: %d problems found\n", name.c_str(), r.problems);
    return 1;
}

int reindex_statement() {
    std::string name;
    if (!read_table_name(name)) return 0;
    // A view's table has no indexes, and lasts one statement.
    if (!refuse_view_change(name)) return 0;
    std::unique_ptr<OpenTable> open = open_table(name);
    if (!open) return 0;
    // A count that cannot be trusted cannot tell which records to index.
    // A table marked for repair is what this statement is for.
    if (!refuse_damaged_count(*open->def)) return 0;
    const int table = open->def->dbf;
    SqdImage image{};
    int fd = -1;
    const int dictionary_read = read_dictionary(name, image, &fd);
    if (fd >= 0) file_close(fd);
    if (!dictionary_read) return 0;
    std::vector<FieldSpec> specs;
    int16_t widest = 0;
    db_clear_error();
    if (dbf_get_structure(table, &widest, specs) < 0) specs.clear();
    db_clear_error();
    // Every index is built aside first, then each is put in place: a
    // failure while building leaves every index as it was.
    std::vector<RebuiltIndex> rebuilt;
    const int built = build_indexes_aside(table, image, specs, rebuilt);
    if (!built || !put_indexes_in_place(rebuilt)) {
        for (const RebuiltIndex& x : rebuilt)
            if (!x.work.empty()) file_delete(x.work);
        return 0;
    }
    release_open_table(std::move(open));
    // Every index is sound again: changes may trust them.
    if (!clear_repair_mark(name)) {
        set_error_text(repair_mark_file(name));
        return set_error(err::file_not_written);
    }
    std::fprintf(settings().query_output, "%d indexes rebuilt\n", static_cast<int>(rebuilt.size()));
    return 1;
}
