// INSERT, and the storing of rows that INSERT, UPDATE and IMPORT share.
//
// INSERT INTO table [columns] VALUES ( ... ) | SELECT ... adds rows to one
// table.  Each value is checked against its column (NULL into a NOT NULL
// column, a string for a number ...), formatted, and stored into the
// table's write buffer; the finished row is tested against the table's
// uniqueness rule, appended, and its key entered into every index the data
// dictionary names.  Nothing is rolled back: rows appended before a failure
// stay, each with all its index keys.
#include "statements/insert.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "dbase/date.hpp"
#include "dbase/db.hpp"
#include "dbase/ndx.hpp"
#include "lexer/lexer.hpp"
#include "limits.hpp"
#include "platform/files.hpp"
#include "platform/interrupt.hpp"
#include "platform/memory.hpp"
#include "query/aggregate.hpp"
#include "query/query_block.hpp"
#include "query/result_buffer.hpp"
#include "query/values.hpp"
#include "schema/open_table.hpp"
#include "schema/repair_mark.hpp"
#include "session/error_codes.hpp"
#include "session/errors.hpp"
#include "session/settings.hpp"
#include "statements/handlers.hpp"
#include "statements/views.hpp"

namespace {

constexpr int stored_date_length = 8;

// The field's bytes of a record buffer.
std::string_view field_bytes(const std::vector<unsigned char>& buffer, const FieldDesc& f) {
    return std::string_view(reinterpret_cast<const char*>(buffer.data()) + f.offset, f.length);
}

// A stored numeric text is NULL when it is the numeric NULL ("-0", "-0.00")
// or holds no number at all.
bool numeric_is_null(std::string_view text) { return is_blank_text(text) || is_numeric_null(text); }

// Equality of two stored values of a uniqueness column, as the condition
// column = value would decide it: 1 only when both hold a value and the
// values are equal.
bool same_stored_value(char type, std::string_view a, std::string_view b) {
    switch (type) {
        case 'N':
        case 'F': {
            if (numeric_is_null(a) || numeric_is_null(b)) return false;
            std::string x(a), y(b);
            return std::strtod(x.c_str(), nullptr) == std::strtod(y.c_str(), nullptr);
        }
        case 'D': {
            std::string_view x = trim_trailing_pad(a), y = trim_trailing_pad(b);
            if (x.empty() || y.empty() || x == "19000000" || y == "19000000") return false;
            return x == y;
        }
        default: {
            std::string_view x = trim_trailing_pad(a), y = trim_trailing_pad(b);
            if (x.empty() || y.empty()) return false;
            return x == y;
        }
    }
}

// A date text as a stored YYYYMMDD: typed MM/DD/YY, MM/DD/YYYY (and the
// one-digit forms), or the stored form itself.  Empty when it is neither
// shape; the digits are not checked here.
std::string stored_date_of(std::string_view text) {
    int16_t saved = engine_state().db_error;
    db_clear_error();
    std::string result;
    if (text.size() <= 10) {
        char typed[11] = {};
        std::memcpy(typed, text.data(), text.size());
        char stored[stored_date_length + 1] = {};
        if (date_convert(stored, typed, date_to_stored) == 0) result = stored;
    }
    db_clear_error();
    if (result.empty() && text.size() >= stored_date_length) {
        std::string first(text.substr(0, stored_date_length));
        bool digits = true;
        for (char c : first)
            if (c < '0' || c > '9') digits = false;
        if (digits) result = first;
    }
    engine_state().db_error = saved;
    return result;
}

// 1 for a date the table may hold: a real date, or the NULL date.
bool storable_date(const std::string& stored) {
    if (stored == "19000000") return true;
    int16_t saved = engine_state().db_error;
    db_clear_error();
    bool ok = date_validate(stored.c_str()) == 0;
    engine_state().db_error = saved;
    return ok;
}

}  // namespace

std::string date_as_stored(std::string_view text) {
    std::string stored = stored_date_of(text);
    return stored.empty() ? std::string(text) : stored;
}

namespace {

int refuse_value(const FieldSpec& field_spec, int code) {
    db_clear_error();
    set_error_text(field_spec.name);
    return set_error(code);
}

// A date: as stored, its century kept.
int store_date_value(const FieldSpec& field_spec, int field, std::string& value, int table) {
    // A blank field is a NULL date the file already holds; it stays as
    // it is.  Every other date must be a real one (or the NULL date
    // 00/00/00) and is stored with its four-digit year, so that no
    // conversion loses the century.
    if (!value.empty() && is_blank_text(value)) {
        dbf_put_field_raw(table, field, "");
        db_clear_error();
        return 1;
    }
    if (value.empty()) value = "00/00/00";
    std::string stored = stored_date_of(value);
    if (stored.empty() || !storable_date(stored))
        return refuse_value(field_spec, err::value_not_stored);
    char shown[11] = {};
    if (date_convert(shown, stored.c_str(), date_to_long) < 0 ||
        dbf_put_field(table, field, shown) < 0)
        return refuse_value(field_spec, err::value_not_stored);
    db_clear_error();
    return 1;
}

// A logical: one of its letters, or NULL.
int store_logical_value(const FieldSpec& field_spec, int field, const std::string& value,
                        int table) {
    // The empty text is NULL, a blank field.  The logical
    // conversion takes letters only, so the blank goes in as stored.
    if (value.empty()) {
        dbf_put_field_raw(table, field, " ");
        db_clear_error();
        return 1;
    }
    char c = value.size() == 1 ? value[0] : 0;
    switch (c) {
        case 'y':
        case 'Y':
        case 'n':
        case 'N':
        case 't':
        case 'T':
        case 'f':
        case 'F':
        case '?':
            break;
        default:
            return refuse_value(field_spec, err::bad_logical_value);
    }
    if (dbf_put_field(table, field, value.c_str()) < 0)
        return refuse_value(field_spec, err::value_not_stored);
    db_clear_error();
    return 1;
}

// A character value: blanks for NULL, cut to the field.
int store_character_value(const FieldSpec& field_spec, int field, std::string& value, int table) {
    if (value.empty()) value.assign(field_spec.length, ' ');
    // A text longer than the field is cut (a remark, not a failure).
    if (dbf_put_field(table, field, value.c_str()) < 0)
        return refuse_value(field_spec, err::value_not_stored);
    db_clear_error();
    return 1;
}

// A number: converted whole; NULL goes to the engine as negative zero.
int store_numeric_value(const FieldSpec& field_spec, int field, const std::string& value,
                        int table) {
    // The whole text is converted: a number too wide for the field is
    // refused rather than cut to its first digits.
    double v = -0.0;
    if (!(value == "-0" || is_blank_text(value))) v = std::strtod(value.c_str(), nullptr);
    if (numeric_is_null(value)) v = -0.0;
    int status = dbf_put_field(table, field, &v);
    if (status < 0) return refuse_value(field_spec, err::value_not_stored);
    db_clear_error();
    return 1;
}

}  // namespace

int store_field_value(const FieldSpec* specs, int count, std::string_view name,
                      std::string_view text, int table) {
    const FieldSpec* field_spec = nullptr;
    int field = 0;
    for (int i = 0; i < count; ++i) {
        if (same_name(specs[i].name, name)) {
            field_spec = &specs[i];
            field = i;
            break;
        }
    }
    if (!field_spec) return 1;
    db_clear_error();
    std::string value(text.substr(0, text.find('\0')));
    // NULL as every type receives it: the empty text, blanks, or a
    // number's NULL form.  A field that may be NULL (Visual FoxPro) says so
    // in its _NullFlags bit as well.
    const bool null =
        is_blank_text(value) || (std::strchr("NFIBY", field_spec->type) && numeric_is_null(value));
    int stored = 0;
    switch (field_spec->type) {
        case 'D':
            stored = store_date_value(*field_spec, field, value, table);
            break;
        case 'L':
            stored = store_logical_value(*field_spec, field, value, table);
            break;
        case 'C':
            stored = store_character_value(*field_spec, field, value, table);
            break;
        case 'N':
        case 'F':
            stored = store_numeric_value(*field_spec, field, value, table);
            break;
        default:
            if (!dbf_stores_encoded(field_spec->type)) {
                std::fputs("unrecognized data type in file\n", settings().query_output);
                return 0;
            }
            // Memo text, and the binary fields of Visual FoxPro.  A memo
            // copied from a row (INSERT ... SELECT, UPDATE ... SET m = n)
            // comes blank-filled to the widest memo of its table: the
            // blanks are no part of the text and would fill the memo file.
            if (field_spec->type == 'M') value.resize(trim_trailing_pad(value).size());
            if (dbf_put_field_text(table, field, null ? std::string_view() : value) < 0)
                return refuse_value(*field_spec, err::value_not_stored);
            db_clear_error();
            stored = 1;
            break;
    }
    if (stored) {
        dbf_put_null(table, field, null);
        db_clear_error();
    }
    return stored;
}

void write_buffer_key(int table, int field, char type, IndexKey& key) {
    DbfTable* t = nullptr;
    int16_t saved = engine_state().db_error;
    db_clear_error();
    if (db_check_handle(table, handle_table, &t) < 0 || field < 0 || field >= t->field_count) {
        engine_state().db_error = saved;
        std::memset(key.bytes, 0, sizeof key.bytes);
        return;
    }
    engine_state().db_error = saved;
    const FieldDesc& f = t->fields[static_cast<size_t>(field)];
    std::string_view bytes = field_bytes(t->write_buffer, f);
    std::string copy(bytes);
    make_index_key(type, copy.c_str(), static_cast<int>(copy.size()), key);
}

namespace {

// One column of the uniqueness rule: where it lies in a record and the new
// value, prepared once (text without its trailing blanks, or a number).
struct UniqueColumn {
    char type;
    int field;
    int32_t offset;
    int width;
    std::string text;
    double number;
};

// Does the stored field equal the new value?  The same rules as
// same_stored_value, with the new value known to hold a value.
bool stored_equals(const UniqueColumn& c, const char* record) {
    std::string_view stored(record + c.offset, static_cast<size_t>(c.width));
    if (c.type == 'N' || c.type == 'F') {
        if (numeric_is_null(stored)) return false;
        char text[index_key_room] = {};
        size_t n = std::min(stored.size(), sizeof text - 1);
        std::memcpy(text, stored.data(), n);
        return std::strtod(text, nullptr) == c.number;
    }
    // Equal without trailing blanks: the new value's characters, then
    // nothing but blanks or NULs.
    return stored.substr(0, c.text.size()) == c.text && is_blank_text(stored.substr(c.text.size()));
}

bool record_equals(const std::vector<UniqueColumn>& columns, const char* record) {
    for (const UniqueColumn& c : columns)
        if (!stored_equals(c, record)) return false;
    return true;
}

// What a look-up in an index found.
enum IndexProbe {
    probe_unusable,   // no usable index: the table must be read
    probe_unique,     // no other active record holds the values
    probe_duplicate,  // one does
};

// The key under which the index holds every record whose field equals the
// new value by stored_equals, or false when the key rules leave any doubt:
// a character key is the stored text up to its first NUL, blank-filled to
// the key length, so the value without its trailing blanks (and without a
// NUL of its own) is that key when the key length is the field's; a number
// is keyed by its value (the key reads the text as this probe does; a text
// the key cannot read at all is keyed 0 and reads as 0 or an infinity here,
// so a finite value's key still finds it); a date by the day number of its
// 8 characters, which a stored date equal to a real date's text has exactly.
bool probe_key(const UniqueColumn& c, const NdxHeader& h, IndexKey& key) {
    std::memset(key.bytes, 0, sizeof key.bytes);
    switch (c.type) {
        case 'C':
            if (h.key_type != ndx_character || h.key_length != c.width) return false;
            if (c.text.find('\0') != std::string::npos) return false;
            std::memset(key.bytes, ' ', h.key_length);
            std::memcpy(key.bytes, c.text.data(), c.text.size());
            return true;
        case 'N':
        case 'F':
            if (h.key_type != ndx_numeric || !std::isfinite(c.number)) return false;
            std::memcpy(key.bytes, &c.number, sizeof c.number);
            return true;
        case 'D': {
            if (h.key_type != ndx_numeric || c.width != stored_date_length ||
                c.text.size() != static_cast<size_t>(stored_date_length))
                return false;
            make_index_key('D', c.text.c_str(), stored_date_length, key);
            double day = 0;
            std::memcpy(&day, key.bytes, sizeof day);
            return day != null_date_key;
        }
        default:
            return false;
    }
}

// The record numbers of the run of entries whose key equals key, appended
// to records.  False when the index fails, proves out of order, or the run
// is longer than limit (reading the table is then no slower).
bool key_run(int index, const NdxHeader& h, const IndexKey& key, size_t limit,
             std::vector<int32_t>& records) {
    auto equal = [&](const unsigned char* k) {
        if (h.key_type == ndx_numeric) {
            double a = 0, b = 0;
            std::memcpy(&a, k, sizeof a);
            std::memcpy(&b, key.bytes, sizeof b);
            return a == b;
        }
        return std::memcmp(k, key.bytes, h.key_length) == 0;
    };
    auto after = [&](const unsigned char* k) {
        if (h.key_type == ndx_numeric) {
            double a = 0, b = 0;
            std::memcpy(&a, k, sizeof a);
            std::memcpy(&b, key.bytes, sizeof b);
            return a > b;
        }
        return std::memcmp(k, key.bytes, h.key_length) > 0;
    };
    // Record 0 sorts before every entry of the key: the search leaves the
    // cursor just before the run.
    IndexKey found = key;
    int32_t record = 0;
    int status = ndx_seek(index, found.bytes, &record);
    if (status < 0 || status == db_index_empty) return false;
    if (status == db_ok) records.push_back(record);
    for (;;) {
        status = ndx_next(index, found.bytes, &record);
        if (status == db_no_next) return true;
        if (status != db_ok) return false;
        if (!equal(found.bytes)) return after(found.bytes);
        if (records.size() >= limit) return false;
        records.push_back(record);
    }
}

// The index is the column's own: its key expression is the column's name
// alone (a longer name typed counts in its first 10 letters, as every name
// does).
bool own_index(const NdxHeader& h, const ColumnDef& column) {
    const std::string& expression = h.expression;
    bool plain_name = !expression.empty();
    for (char ch : expression)
        if (!(std::isalnum(static_cast<unsigned char>(ch)) || ch == '_')) plain_name = false;
    return plain_name && same_name(expression, column.name);
}

// Looks for a duplicate through the index the dictionary names for the
// rule column c: the records whose key equals the new value's are the only
// ones that can hold it, and each is compared in full as the table scan
// would compare it.
IndexProbe probe_by_index(const TableDef& def, const DbfTable& t,
                          const std::vector<UniqueColumn>& columns, const UniqueColumn& c,
                          int32_t own_record) {
    const ColumnDef& column = def.columns[static_cast<size_t>(c.field)];
    if (column.index_name.empty()) return probe_unusable;
    const int32_t count = t.header.record_count;
    if (count <= 0) return probe_unusable;
    std::string file = make_file_name(column.index_name, ".ndx");
    db_clear_error();
    uint8_t index = bad_handle;
    // Any remark at the open (a length that disagrees with the header) is
    // reason enough to read the table instead.
    if (ndx_open(&index, file.c_str()) != 0) {
        if (index != bad_handle) ndx_close(index);
        db_clear_error();
        return probe_unusable;
    }
    std::vector<int32_t> records;
    NdxIndex* x = nullptr;
    bool usable = db_check_handle(index, handle_index, &x) >= 0;
    IndexKey key;
    if (usable) usable = own_index(x->header, column) && probe_key(c, x->header, key);
    // Beyond this many records of equal key reading the table costs less.
    const size_t limit = std::max<size_t>(64, static_cast<size_t>(count) / 16);
    if (usable) usable = key_run(index, x->header, key, limit, records);
    db_clear_error();
    ndx_close(index);
    db_clear_error();
    if (!usable) return probe_unusable;

    const int32_t length = t.header.record_length;
    std::vector<char> record(static_cast<size_t>(std::max<int32_t>(1, length)));
    for (int32_t n : records) {
        if (n < 1 || n > count || n == own_record) continue;
        long got = file_pread(t.fd, record.data(), record.size(),
                              t.header.header_length + static_cast<int64_t>(n - 1) * length);
        if (got != static_cast<long>(record.size())) return probe_unusable;
        if (record[0] == '*') continue;  // marked deleted
        if (record_equals(columns, record.data())) return probe_duplicate;
    }
    return probe_unique;
}

// ---- the guard of a statement ----------------------------------------------
// What the hash of a statement's guard takes per record, about: a node of
// the map and its share of the buckets.
constexpr int64_t unique_hash_bytes_per_record = 64;

// A value hash is FNV-1a over what makes two values equal by stored_equals:
// a number's value (one zero for both signs), a text without its trailing
// blanks and NULs, each text after its length.
struct ValueHash {
    uint64_t value = 14695981039346656037ull;
    void add(const void* bytes, size_t n) {
        const unsigned char* p = static_cast<const unsigned char*>(bytes);
        for (size_t i = 0; i < n; ++i) value = (value ^ p[i]) * 1099511628211ull;
    }
    void add_number(double d) {
        if (d == 0) d = 0;  // -0 equals 0
        add(&d, sizeof d);
    }
    void add_text(std::string_view text) {
        const uint64_t n = text.size();
        add(&n, sizeof n);
        add(text.data(), text.size());
    }
};

// The hash of the rule's values in a stored record; false when one of them
// can equal no value (a NULL, a number that is not one), so that the record
// can match no new row.
bool stored_values_hash(const DbfTable& t, const std::vector<int>& fields,
                        const unsigned char* record, uint64_t& out) {
    ValueHash h;
    for (int i : fields) {
        const FieldDesc& f = t.fields[static_cast<size_t>(i)];
        std::string_view stored(reinterpret_cast<const char*>(record) + f.offset, f.length);
        if (f.type == 'N' || f.type == 'F') {
            if (numeric_is_null(stored)) return false;
            // Read as stored_equals reads it.
            char text[index_key_room] = {};
            std::memcpy(text, stored.data(), std::min(stored.size(), sizeof text - 1));
            const double d = std::strtod(text, nullptr);
            if (std::isnan(d)) return false;
            h.add_number(d);
        } else {
            std::string_view trimmed = trim_trailing_pad(stored);
            if (trimmed.empty()) return false;
            h.add_text(trimmed);
        }
    }
    out = h.value;
    return true;
}

// The same for the values of the new row; false when they can equal no
// stored values.
bool new_values_hash(const std::vector<UniqueColumn>& columns, uint64_t& out) {
    ValueHash h;
    for (const UniqueColumn& c : columns) {
        if (c.type == 'N' || c.type == 'F') {
            if (std::isnan(c.number)) return false;
            h.add_number(c.number);
        } else {
            h.add_text(c.text);
        }
    }
    out = h.value;
    return true;
}

std::string upper_case(std::string text) {
    for (char& ch : text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return text;
}

// The index of a rule column: a handle of the statement on the same file,
// trusted as an open of the file would be, or one the guard opens.  Done at
// the statement's first row, before it has changed anything.
UniqueGuard::Index find_rule_index(const UniqueGuard& guard, const ColumnDef& column, int field) {
    UniqueGuard::Index entry;
    entry.field = field;
    const std::string file = make_file_name(column.index_name, ".ndx");
    const std::string upper = upper_case(file);
    for (uint8_t handle : guard.statement_indexes) {
        NdxIndex* x = nullptr;
        if (db_check_handle(handle, handle_index, &x) < 0 || x->path != upper) continue;
        entry.handle = handle;
        // What an open reports with status 7 makes the probe read the table.
        entry.trusted = x->batch_failure == 0 &&
                        file_length(x->fd) == int64_t{x->header.page_count} * ndx_page_size;
        return entry;
    }
    uint8_t index = bad_handle;
    if (ndx_open(&index, file.c_str()) != 0) {
        if (index != bad_handle) ndx_close(index);
        return entry;
    }
    entry.handle = index;
    entry.own = true;
    entry.trusted = true;
    return entry;
}

void start_guard(const TableDef& def, const DbfTable& t, UniqueGuard& guard) {
    guard.started = true;
    const int16_t saved = engine_state().db_error;
    for (size_t i = 0; i < def.columns.size() && i < t.fields.size(); ++i) {
        const ColumnDef& column = def.columns[i];
        if (column.unique_group == 0) continue;
        guard.fields.push_back(static_cast<int>(i));
        if (column.index_name.empty()) continue;
        db_clear_error();
        guard.indexes.push_back(find_rule_index(guard, column, static_cast<int>(i)));
    }
    db_clear_error();
    engine_state().db_error = saved;
}

// Compares the new row with the records listed: a duplicate when an active
// one other than own_record holds its values; unusable when one cannot be
// read.
IndexProbe compare_listed(int table, const std::vector<UniqueColumn>& columns,
                          const int32_t* records, size_t n, int32_t own_record) {
    for (size_t i = 0; i < n; ++i) {
        if (records[i] == own_record) continue;
        const unsigned char* record = nullptr;
        db_clear_error();
        const int status = dbf_view_stored_record(table, records[i], &record);
        db_clear_error();
        if (status == db_seek_failed) continue;  // not a record of the table
        if (status < 0) return probe_unusable;
        if (record[0] == '*') continue;  // marked deleted
        if (record_equals(columns, reinterpret_cast<const char*>(record))) return probe_duplicate;
    }
    return probe_unique;
}

// probe_by_index through the guard's handle on the column's index.
IndexProbe probe_by_guard_index(const TableDef& def, const DbfTable& t, int table,
                                const std::vector<UniqueColumn>& columns, const UniqueColumn& c,
                                int32_t own_record, const UniqueGuard& guard) {
    const UniqueGuard::Index* entry = nullptr;
    for (const UniqueGuard::Index& e : guard.indexes)
        if (e.field == c.field) entry = &e;
    if (!entry || entry->handle == bad_handle) return probe_unusable;
    NdxIndex* x = nullptr;
    db_clear_error();
    if (db_check_handle(entry->handle, handle_index, &x) < 0) {
        db_clear_error();
        return probe_unusable;
    }
    // A batch whose write failed has put its file back as it found it: the
    // probe reads that file, as an open of it would.
    if (x->batch_failure < 0) return probe_by_index(def, t, columns, c, own_record);
    const int32_t count = t.header.record_count;
    if (!entry->trusted || count <= 0) return probe_unusable;
    const ColumnDef& column = def.columns[static_cast<size_t>(c.field)];
    IndexKey key;
    if (!own_index(x->header, column) || !probe_key(c, x->header, key)) return probe_unusable;
    const size_t limit = std::max<size_t>(64, static_cast<size_t>(count) / 16);
    std::vector<int32_t> records;
    const bool found = key_run(entry->handle, x->header, key, limit, records);
    db_clear_error();
    if (!found) return probe_unusable;
    return compare_listed(table, columns, records.data(), records.size(), own_record);
}

// The hash is given up (the rows are then compared with every record):
// the table cannot be read, or there is no memory for it.
void drop_hash(UniqueGuard& guard) {
    guard.hashed = false;
    guard.hash_failed = true;
    std::unordered_multimap<uint64_t, int32_t>().swap(guard.holders);
}

// Fills the guard's hash with every active record of the table, when the
// memory a large block may take holds it.
void hash_table(const DbfTable& t, int table, UniqueGuard& guard) {
    const int32_t count = std::max<int32_t>(0, t.header.record_count);
    if (int64_t{count} * unique_hash_bytes_per_record > memory_free_for_large_blocks()) {
        drop_hash(guard);
        return;
    }
    guard.hashed = true;
    try {
        guard.holders.reserve(static_cast<size_t>(count));
        for (int32_t n = 1; n <= count; ++n) {
            const unsigned char* record = nullptr;
            db_clear_error();
            if (dbf_view_stored_record(table, n, &record) < 0) {
                db_clear_error();
                drop_hash(guard);
                return;
            }
            if (record[0] == '*') continue;  // marked deleted
            uint64_t h = 0;
            if (stored_values_hash(t, guard.fields, record, h)) guard.holders.emplace(h, n);
        }
    } catch (const std::bad_alloc&) {
        drop_hash(guard);
    }
    db_clear_error();
}

// The scan's answer from the guard's hash: the records filed under the new
// values' hash are the only ones that can hold them.
IndexProbe probe_by_hash(const DbfTable& t, int table, const std::vector<UniqueColumn>& columns,
                         int32_t own_record, UniqueGuard& guard) {
    if (!guard.hashed && !guard.hash_failed) hash_table(t, table, guard);
    if (!guard.hashed) return probe_unusable;
    uint64_t h = 0;
    if (!new_values_hash(columns, h)) return probe_unique;
    auto [first, last] = guard.holders.equal_range(h);
    std::vector<int32_t> records;
    for (auto it = first; it != last; ++it) records.push_back(it->second);
    return compare_listed(table, columns, records.data(), records.size(), own_record);
}

// The rule's columns with the new row's values; false when one of them is
// NULL (the row can then match no stored row).
bool new_row_values(const TableDef& def, const DbfTable& t, std::vector<UniqueColumn>& columns) {
    for (size_t i = 0; i < def.columns.size() && i < t.fields.size(); ++i) {
        if (def.columns[i].unique_group == 0) continue;
        const FieldDesc& f = t.fields[i];
        std::string_view value = field_bytes(t.write_buffer, f);
        if (!same_stored_value(f.type, value, value)) return false;
        UniqueColumn c{
            f.type, static_cast<int>(i), f.offset, f.length, std::string(trim_trailing_pad(value)),
            0};
        if (f.type == 'N' || f.type == 'F') c.number = std::strtod(c.text.c_str(), nullptr);
        columns.push_back(std::move(c));
    }
    return true;
}

// Compares the new row with every record where it lies in the file, a
// block at a time.
int scan_for_duplicate(const DbfTable& t, const std::vector<UniqueColumn>& columns,
                       int32_t own_record);

}  // namespace

int check_unique_values(const TableDef& def, int table, int32_t own_record, UniqueGuard& guard) {
    DbfTable* t = nullptr;
    db_clear_error();
    if (db_check_handle(table, handle_table, &t) < 0) {
        db_clear_error();
        return 1;
    }
    if (!guard.started) start_guard(def, *t, guard);
    std::vector<UniqueColumn> columns;
    if (!new_row_values(def, *t, columns) || columns.empty()) return 1;
    for (const UniqueColumn& c : columns) {
        IndexProbe probe = probe_by_guard_index(def, *t, table, columns, c, own_record, guard);
        if (probe == probe_duplicate) return set_error(err::duplicate_unique_values);
        if (probe == probe_unique) return 1;
    }
    IndexProbe probe = probe_by_hash(*t, table, columns, own_record, guard);
    if (probe == probe_duplicate) return set_error(err::duplicate_unique_values);
    if (probe == probe_unique) return 1;
    // The table could not be read for the hash: every record is compared,
    // as far as they can be read.  The records are read through the table
    // (not from the file), which shows the rewrites the statement holds.
    for (int32_t n = 1; n <= t->header.record_count; ++n) {
        const unsigned char* record = nullptr;
        db_clear_error();
        const int status = dbf_view_stored_record(table, n, &record);
        db_clear_error();
        if (status < 0) break;
        if (n == own_record || record[0] == '*') continue;
        if (record_equals(columns, reinterpret_cast<const char*>(record)))
            return set_error(err::duplicate_unique_values);
    }
    return 1;
}

void unique_guard_wrote(UniqueGuard& guard, int table, int32_t record,
                        const unsigned char* before) {
    if (!guard.hashed) return;
    DbfTable* t = nullptr;
    const int16_t saved = engine_state().db_error;
    db_clear_error();
    const bool open = db_check_handle(table, handle_table, &t) >= 0;
    engine_state().db_error = saved;
    if (!open) return;
    uint64_t h = 0;
    if (before && before[0] != '*' && stored_values_hash(*t, guard.fields, before, h)) {
        auto [first, last] = guard.holders.equal_range(h);
        for (auto it = first; it != last; ++it) {
            if (it->second != record) continue;
            guard.holders.erase(it);
            break;
        }
    }
    if (!stored_values_hash(*t, guard.fields, t->write_buffer.data(), h)) return;
    try {
        guard.holders.emplace(h, record);
    } catch (const std::bad_alloc&) {
        drop_hash(guard);
    }
}

void end_unique_guard(UniqueGuard& guard) {
    const int16_t saved = engine_state().db_error;
    for (const UniqueGuard::Index& e : guard.indexes) {
        if (!e.own) continue;
        db_clear_error();
        ndx_close(e.handle);
    }
    engine_state().db_error = saved;
    guard = UniqueGuard{};
}

int check_unique_values(const TableDef& def, int table, int32_t own_record) {
    DbfTable* t = nullptr;
    db_clear_error();
    if (db_check_handle(table, handle_table, &t) < 0) {
        db_clear_error();
        return 1;
    }
    std::vector<UniqueColumn> columns;
    if (!new_row_values(def, *t, columns) || columns.empty()) return 1;

    // An index of any rule column narrows the records to compare to those
    // with the new value's key.
    for (const UniqueColumn& c : columns) {
        IndexProbe probe = probe_by_index(def, *t, columns, c, own_record);
        if (probe == probe_duplicate) return set_error(err::duplicate_unique_values);
        if (probe == probe_unique) return 1;
    }
    return scan_for_duplicate(*t, columns, own_record);
}

namespace {

int scan_for_duplicate(const DbfTable& t, const std::vector<UniqueColumn>& columns,
                       int32_t own_record) {
    const int32_t length = t.header.record_length;
    const int32_t count = t.header.record_count;
    const int64_t first = t.header.header_length;
    const int32_t per_block = std::max<int32_t>(1, dbf_block_bytes / std::max<int32_t>(1, length));
    std::vector<unsigned char> block(static_cast<size_t>(per_block) * static_cast<size_t>(length));
    for (int32_t n = 1; n <= count; n += per_block) {
        int32_t k = std::min(per_block, count - n + 1);
        size_t want = static_cast<size_t>(k) * static_cast<size_t>(length);
        long got =
            file_pread(t.fd, block.data(), want, first + static_cast<int64_t>(n - 1) * length);
        if (got < 0) break;
        k = static_cast<int32_t>(static_cast<size_t>(got) / static_cast<size_t>(length));
        for (int32_t j = 0; j < k; ++j) {
            if (n + j == own_record) continue;
            const char* record = reinterpret_cast<const char*>(block.data()) +
                                 static_cast<size_t>(j) * static_cast<size_t>(length);
            if (record[0] == '*') continue;  // marked deleted
            if (record_equals(columns, record)) return set_error(err::duplicate_unique_values);
        }
        if (k < std::min(per_block, count - n + 1)) break;
    }
    return 1;
}

}  // namespace

int add_index_key(int table, int index, const FieldSpec* specs, int field, int32_t record) {
    if (dbf_read_record(table, record) != 0) return engine_state().db_error;
    dbf_copy_buffer(table, dbf_read_to_write);
    IndexKey key;
    if (record_index_key(table, field, specs[field].type, key) < 0) return engine_state().db_error;
    return ndx_insert(index, key.bytes, record);
}

namespace {

// Takes an appended record out again: its key out of the indexes of the
// fields in keyed, and the record marked deleted.
void withdraw_row(int table, int32_t record, const SqdImage& image, const FieldSpec* specs,
                  const std::vector<int>& keyed) {
    int16_t saved = engine_state().db_error;
    for (int i : keyed) {
        const SqdColumn& rec = image[static_cast<size_t>(i)];
        std::string name(rec.index_name, strnlen(rec.index_name, sizeof rec.index_name));
        db_clear_error();
        uint8_t index = bad_handle;
        if (ndx_open(&index, make_file_name(name, ".ndx").c_str()) < 0) continue;
        IndexKey key;
        db_clear_error();
        if (dbf_read_record(table, record) >= 0 &&
            record_index_key(table, i, specs[i].type, key) >= 0)
            ndx_delete(index, key.bytes, record);
        db_clear_error();
        ndx_close(index);
    }
    db_clear_error();
    dbf_delete_record(table, record);
    engine_state().db_error = saved;
}

}  // namespace

namespace {

// An index a row's key goes into, open for the row.
struct RowIndex {
    int field = 0;
    std::string name, file;
    uint8_t handle = bad_handle;
};

void close_row_indexes(std::vector<RowIndex>& indexes) {
    for (RowIndex& index : indexes) {
        db_clear_error();
        ndx_close(index.handle);
    }
    indexes.clear();
    db_clear_error();
}

// Opens every index the dictionary names for the table's fields; false,
// with none left open, when one cannot be opened (missing, refused,
// damaged, no handle free): the row then takes the way that checks and
// reports each index on its own.
bool open_row_indexes(const SqdImage& image, int field_count, std::vector<RowIndex>& indexes) {
    const int16_t saved = engine_state().db_error;
    for (int i = 0; i < max_table_columns && i < field_count; ++i) {
        const SqdColumn& rec = image[static_cast<size_t>(i)];
        if (rec.index_name[0] == '\0') continue;
        RowIndex index;
        index.field = i;
        index.name.assign(rec.index_name, strnlen(rec.index_name, sizeof rec.index_name));
        index.file = make_file_name(index.name, ".ndx");
        db_clear_error();
        NdxIndex* x = nullptr;
        if (ndx_open(&index.handle, index.file.c_str()) < 0 ||
            db_check_handle(index.handle, handle_index, &x) < 0 || x->pages_damaged) {
            if (index.handle != bad_handle) {
                db_clear_error();
                ndx_close(index.handle);
            }
            close_row_indexes(indexes);
            engine_state().db_error = saved;
            return false;
        }
        indexes.push_back(std::move(index));
    }
    engine_state().db_error = saved;
    return true;
}

// Appends the row in the table's write buffer: *record receives its number
// and specs the table's fields.  0 when it could not be written (error 7
// when the write itself failed).
int append_record(const TableDef& def, int table, int32_t* record, std::vector<FieldSpec>& specs) {
    db_clear_error();
    if (int status = dbf_write_record(table, record, dbf_append); status < 0) {
        db_clear_error();
        if (status != db_write_failed) return 0;
        set_error_text(table_file_name(def.name, ".dbf"));
        return set_error(err::file_not_written);
    }
    int16_t widest = 0;
    db_clear_error();
    dbf_get_structure(table, &widest, specs);
    return 1;
}

// Appends the row and gives its key to every index, all of them open: the
// common case, where each index file is opened once for the row.
int append_keyed_row(const TableDef& def, int table, std::vector<RowIndex>& indexes) {
    int32_t record = 0;
    std::vector<FieldSpec> specs;
    if (!append_record(def, table, &record, specs)) {
        close_row_indexes(indexes);
        return 0;
    }
    std::vector<int> keyed;  // fields whose index holds the new record
    for (const RowIndex& index : indexes) {
        int status = add_index_key(table, index.handle, specs.data(), index.field, record);
        db_clear_error();
        note_index_damage(def.name, index.name, index.handle, status);
        db_clear_error();
        if (status < 0) {
            const std::string file = index.file;
            close_row_indexes(indexes);
            index_write_error(file, status, 174);
            set_error(err::table_index_unusable);
            withdraw_row(table, record, def.dictionary, specs.data(), keyed);
            return 0;
        }
        keyed.push_back(index.field);
    }
    close_row_indexes(indexes);
    return 1;
}

}  // namespace

int append_row(const TableDef& def, int table) {
    if (!refuse_unwritable_table(def)) return 0;
    if (!refuse_damaged_table(def)) return 0;
    if (!check_unique_values(def, table, 0)) return 0;
    // The dictionary (as the table's opening read it) is asked before the
    // row is appended: when it could not be read, no index could be given
    // the row's key, and nothing is written.
    const SqdImage& image = def.dictionary;
    if (!def.dictionary_sound) return 0;
    {
        DbfTable* t = nullptr;
        db_check_handle(table, handle_table, &t);
        db_clear_error();
        std::vector<RowIndex> indexes;
        if (t && open_row_indexes(image, t->field_count, indexes))
            return append_keyed_row(def, table, indexes);
    }
    // An index that exists but cannot be written would miss the new row.
    if (!index_files_take_keys(image, static_cast<int>(def.columns.size()))) return 0;

    int32_t record = 0;
    std::vector<FieldSpec> specs;
    if (!append_record(def, table, &record, specs)) return 0;
    DbfTable* t = nullptr;
    db_check_handle(table, handle_table, &t);
    int field_count = t ? t->field_count : 0;
    // Every index that can be opened gets the key, also when an earlier one
    // is missing: an index that exists never lacks a record of its table.
    // An index that exists but refuses the key (a full disk, a damaged
    // file) undoes the row: the keys given so far are taken out again and
    // the record is marked deleted, so that every index still lists exactly
    // the live records.
    bool failed = false;
    std::vector<int> keyed;  // fields whose index holds the new record
    for (int i = 0; i < max_table_columns; ++i) {
        const SqdColumn& rec = image[static_cast<size_t>(i)];
        if (rec.index_name[0] == '\0' || i >= field_count) continue;
        std::string name(rec.index_name, strnlen(rec.index_name, sizeof rec.index_name));
        std::string file = make_file_name(name, ".ndx");
        db_clear_error();
        uint8_t index = bad_handle;
        if (ndx_open(&index, file.c_str()) < 0) {
            db_clear_error();
            if (!failed) set_error_text(file);
            set_error(err::table_index_unusable);
            // An index that is there but cannot be opened would lack the
            // row: it is taken out again, as when an index refuses the key.
            if (file_exists(file)) {
                withdraw_row(table, record, image, specs.data(), keyed);
                return 0;
            }
            failed = true;
            continue;
        }
        int status = add_index_key(table, index, specs.data(), i, record);
        db_clear_error();
        note_index_damage(def.name, name, index, status);
        ndx_close(index);
        db_clear_error();
        if (status < 0) {
            if (!failed) index_write_error(file, status, 174);
            set_error(err::table_index_unusable);
            withdraw_row(table, record, image, specs.data(), keyed);
            return 0;
        }
        keyed.push_back(i);
    }
    return failed ? 0 : 1;
}

void begin_append_batch(const TableDef& def, int table, AppendBatch& batch) {
    batch = AppendBatch{};
    batch.table = table;
    const SqdImage& image = def.dictionary;
    int16_t saved = engine_state().db_error;
    const int16_t pending = error_state().pending_error;
    int ok = def.dictionary_sound;
    if (ok) ok = index_files_take_keys(image, static_cast<int>(def.columns.size()));
    // A refusal is append_row's to report, row by row as always.
    error_state().pending_error = pending;
    if (pending == 0) error_state().error_text.clear();
    if (!ok) {
        engine_state().db_error = saved;
        return;
    }
    int16_t widest = 0;
    db_clear_error();
    dbf_get_structure(table, &widest, batch.specs);
    DbfTable* t = nullptr;
    db_check_handle(table, handle_table, &t);
    const int field_count = t ? t->field_count : 0;
    for (int i = 0; i < max_table_columns && ok; ++i) {
        const SqdColumn& rec = image[static_cast<size_t>(i)];
        if (rec.index_name[0] == '\0' || i >= field_count) continue;
        AppendBatch::Index index;
        index.field = i;
        index.file = make_file_name(
            std::string(rec.index_name, strnlen(rec.index_name, sizeof rec.index_name)), ".ndx");
        db_clear_error();
        if (ndx_open(&index.handle, index.file.c_str()) < 0) {
            ok = 0;
            break;
        }
        db_clear_error();
        ndx_batch_begin(index.handle);
        batch.indexes.push_back(index);
    }
    if (!ok) {
        for (const AppendBatch::Index& index : batch.indexes) {
            db_clear_error();
            ndx_close(index.handle);
        }
        batch.indexes.clear();
    }
    for (const AppendBatch::Index& index : batch.indexes)
        batch.unique.statement_indexes.push_back(index.handle);
    batch.active = ok != 0;
    engine_state().db_error = saved;
}

int append_row(const TableDef& def, int table, AppendBatch& batch) {
    if (!batch.active) return append_row(def, table);
    if (!refuse_unwritable_table(def)) return 0;
    if (!refuse_damaged_table(def)) return 0;
    if (!check_unique_values(def, table, 0, batch.unique)) return 0;
    db_clear_error();
    int32_t record = 0;
    if (int status = dbf_write_record(table, &record, dbf_append); status < 0) {
        db_clear_error();
        if (status != db_write_failed) return 0;
        set_error_text(table_file_name(def.name, ".dbf"));
        return set_error(err::file_not_written);
    }
    for (size_t k = 0; k < batch.indexes.size(); ++k) {
        const AppendBatch::Index& index = batch.indexes[k];
        int status = add_index_key(table, index.handle, batch.specs.data(), index.field, record);
        db_clear_error();
        if (status >= 0) continue;
        index_write_error(index.file, status, 174);
        set_error(err::table_index_unusable);
        // The row is taken out again: its keys out of the indexes that
        // have them, the record marked deleted.
        int16_t saved = engine_state().db_error;
        for (size_t j = 0; j < k; ++j) {
            IndexKey key;
            db_clear_error();
            if (dbf_read_record(table, record) >= 0 &&
                record_index_key(table, batch.indexes[j].field,
                                 batch.specs[static_cast<size_t>(batch.indexes[j].field)].type,
                                 key) >= 0)
                ndx_delete(batch.indexes[j].handle, key.bytes, record);
        }
        db_clear_error();
        dbf_delete_record(table, record);
        engine_state().db_error = saved;
        return 0;
    }
    if (batch.first_record == 0) batch.first_record = record;
    batch.last_record = record;
    unique_guard_wrote(batch.unique, table, record, nullptr);
    return 1;
}

int end_append_batch(AppendBatch& batch) {
    end_unique_guard(batch.unique);
    if (!batch.active) return 1;
    batch.active = false;
    int16_t saved = engine_state().db_error;
    const AppendBatch::Index* failed = nullptr;
    int status = db_ok;
    for (const AppendBatch::Index& index : batch.indexes) {
        db_clear_error();
        status = ndx_batch_flush(index.handle);
        if (status < 0) {
            failed = &index;
            break;
        }
    }
    for (const AppendBatch::Index& index : batch.indexes) {
        db_clear_error();
        if (failed) ndx_batch_undo(index.handle);
        db_clear_error();
        ndx_close(index.handle);
    }
    if (failed && batch.first_record > 0) {
        std::vector<int32_t> records;
        for (int32_t r = batch.first_record; r <= batch.last_record; ++r) records.push_back(r);
        db_clear_error();
        dbf_delete_records(batch.table, records);
    }
    db_clear_error();
    engine_state().db_error = saved;
    if (!failed) return 1;
    if (error_state().pending_error) return 0;
    index_write_error(failed->file, status, 174);
    return set_error(err::table_index_unusable);
}

namespace {

// The checked and formatted text of one value for its column, as
// store_column_text would leave it: NULL rewritten into the column's NULL
// form, a number reformatted to the column's width and decimals.  The
// text goes into the column's place in the row buffer too.
int prepare_value(const SelectItem& item, TokenCode code, std::string& text) {
    const ColumnDef& column = *item.column;
    if (!check_insert_value(column, code, text)) return 0;
    if (is_numeric_type(column.type) &&
        format_number_field(column.width, column.decimals, text) == 0)
        return 0;
    // A date goes on in its stored form YYYYMMDD, which keeps its century
    // in the 8 characters of the row buffer.
    if (column.type == type_date) text = date_as_stored(text);
    return put_field_text(column, item.value, text);
}

int insert_values(QueryBlock& block, const TableDef& def, const FieldSpec* specs, int field_count) {
    if (next_token() != tok_lparen) return set_error(err::values_lparen_missing);
    int table = def.dbf;
    for (const std::unique_ptr<SelectItem>& item : block.select_list) {
        TokenCode t = next_token();
        if (t == tok_identifier) return set_error(err::value_is_name);
        if (t != tok_null && t != tok_string && t != tok_number)
            return set_error(err::value_missing);
        if (!item->column) return set_error(err::value_missing);
        std::string text = lexer_state().token_text;
        // '?' is the logical "not known": a NULL, under the NOT NULL rule.
        if (t == tok_string && item->column->type == type_logical && text == "?") t = tok_null;
        if (t == tok_string && !typed_text_for_column(*item->column, text)) return 0;
        if (!prepare_value(*item, t, text)) return 0;
        // NULL is stored as the empty text, which every type takes for NULL
        // (the blank of a NULL logical is no logical letter).
        if (t == tok_null) text.clear();
        if (!store_field_value(specs, field_count, item->column->name, text, table)) return 0;
        t = next_token();
        if (t != tok_comma && t != tok_rparen) return set_error(err::value_separator_missing);
    }
    if (lexer_state().current_token != tok_rparen) return set_error(err::too_many_values);
    return append_row(def, table);
}

// May a query column of type code source fill a column of type code target?
bool types_fit(int target, int source) {
    if (target <= type_character && source >= type_numeric) return false;
    if (target >= type_numeric && source <= type_character) return false;
    if (target == type_date && source != type_date) return false;
    if (target == type_logical && source != type_logical) return false;
    return true;
}

}  // namespace

int result_value_type(const ResultColumn& c) {
    if (!is_aggregate_kind(c.kind)) return c.type;
    int base = base_aggregate_kind(c.kind);
    if ((base == kind_min || base == kind_max) && !is_numeric_type(c.type)) return c.type;
    return type_numeric;
}

std::string result_value_text(const ResultColumn& c, std::string text) {
    if (is_count_kind(c.kind) && is_blank_text(text)) return "0";
    // Stars hold no number: the value would otherwise be read as 0.
    if (is_numeric_type(result_value_type(c)) && is_overflow_text(text)) return std::string();
    return text;
}

namespace {

// Stores the values of one result row into the table's record buffer,
// slot by slot into the target columns, and appends the record.  1, or 0
// after set_error.
int insert_result_row(const QueryBlock& block, const TableDef& def, const FieldSpec* specs,
                      int field_count, const std::vector<ResultColumn>& columns, const char* row,
                      AppendBatch& batch) {
    const int table = def.dbf;
    const size_t targets = block.select_list.size();
    for (size_t s = 0; s < columns.size(); ++s) {
        if (s >= targets) return set_error(err::too_many_query_columns);
        const SelectItem& target = *block.select_list[s];
        const ResultColumn& source = columns[s];
        if (!target.column || !types_fit(target.column->type, result_value_type(source)))
            return set_error(err::query_column_mismatch);
        // The slot's characters up to its first zero byte; a slot of
        // blanks is a NULL.  Letters from 128 up are kept as they are.
        std::string text = result_value_text(
            source,
            std::string(row + source.offset,
                        strnlen(row + source.offset, static_cast<size_t>(source.slot_width))));
        TokenCode code = tok_null;
        if (!is_blank_text(text))
            code = is_numeric_type(target.column->type) ? tok_number : tok_string;
        else
            text.clear();
        if (code == tok_string && !source.computed && source.type == type_character &&
            !data_text_for_column(*target.column, source.code_page, text))
            return 0;
        if (!prepare_value(target, code, text)) return 0;
        if (code == tok_null && target.column->type == type_logical) {
            // A NULL logical is a blank field, as the source row holds
            // it; the logical conversion takes only y, n, t, f and '?'.
            db_clear_error();
            dbf_put_field_raw(table, static_cast<int>(target.column - def.columns.data()), " ");
            db_clear_error();
            continue;
        }
        if (!store_field_value(specs, field_count, target.column->name, text, table)) return 0;
    }
    return append_row(def, table, batch);
}

// The query's rows are all collected before the first is appended, so
// that a query over the table being filled sees only the rows that were
// there before the statement; a result larger than memory waits in a work
// file meanwhile.
int insert_from_query(QueryBlock& block, const TableDef& def, const FieldSpec* specs,
                      int field_count) {
    QueryBlock* query = parse_query_block();
    if (!query) return 0;
    // The rows come from one plain query block: a UNION, GROUP BY, ORDER BY
    // or anything else after it would be passed over without a word.
    if (TokenCode t = peek_token(); t != tok_semicolon && t != tok_end_of_input) {
        set_error_text(current_token_text());
        free_query_block(query);
        return set_error(err::words_after_end);
    }
    ResultBuffer buffer;
    reset_spilling_buffer(buffer);
    int32_t width = 0;
    fill_result_buffer(buffer, *query, &width);
    if (error_state().pending_error || !finish_result_fill(buffer) || !compute_aggregates(buffer)) {
        free_query_block(query);
        return 0;
    }
    int ok = 1;
    int32_t appended = 0;
    AppendBatch batch;
    if (buffer.total_rows() > 1) begin_append_batch(def, def.dbf, batch);
    const int read = for_each_visible_row(buffer, [&](const char* row) {
        if (interrupt_requested()) return (ok = set_interrupted(appended)), false;
        if (!insert_result_row(block, def, specs, field_count, buffer.columns, row, batch))
            return (ok = 0), false;
        ++appended;
        return true;
    });
    if (!read) ok = 0;
    if (!end_append_batch(batch)) ok = 0;
    free_query_block(query);
    // The query read the statement's end; it is the next token again.
    lexer_state().pending_token = tok_semicolon;
    return ok;
}

int fail_insert(QueryBlock* block) {
    free_query_block(block);
    return 0;
}

}  // namespace

int insert_statement() {
    if (next_token() != tok_into) return set_error(err::into_missing);
    std::string table_name;
    if (!next_table_name(table_name)) return set_error(err::insert_table_missing);
    if (!refuse_view_change(table_name)) return 0;
    QueryBlock* block = new_query_block();
    if (!block) return set_error(err::no_memory);
    if (!add_table_ref(*block, table_name, "")) return fail_insert(block);
    TableDef& def = *block->from_list.front()->table->def;
    if (!refuse_unwritable_table(def)) return fail_insert(block);
    if (!refuse_read_only_indexes(def)) return fail_insert(block);
    std::vector<FieldSpec> specs;
    int16_t widest = 0;
    db_clear_error();
    dbf_get_structure(def.dbf, &widest, specs);
    int field_count = static_cast<int>(def.columns.size());

    if (!parse_select_list(*block)) return fail_insert(block);
    if (lexer_state().current_token != tok_star) next_token();
    TokenCode after = lexer_state().current_token;
    if (!resolve_select_list(*block)) return fail_insert(block);

    // NOT NULL rule: every NOT NULL column must be named.  Names compare
    // without regard to letter case, like every name of the language (the
    // table file holds them in capitals).
    for (const ColumnDef& column : def.columns) {
        if (!column.not_null) continue;
        bool named = false;
        for (const std::unique_ptr<SelectItem>& item : block->select_list)
            if (same_name(item->column_name, column.name)) named = true;
        if (!named) {
            set_error(err::not_null_column_omitted);
            return fail_insert(block);
        }
    }
    int result = 0;
    if (after == tok_values)
        result = insert_values(*block, def, specs.data(), field_count);
    else if (after == tok_select)
        result = insert_from_query(*block, def, specs.data(), field_count);
    else
        set_error(err::values_or_select_missing);
    if (!result) return fail_insert(block);
    next_token();
    free_query_block(block);
    // The blank line only spaces the screen for a person watching.
    if (!settings().quiet_mode) {
        std::fputs("\n", stdout);
        std::fflush(stdout);
    }
    std::fputs("Row inserted\n", settings().query_output);
    return 1;
}
