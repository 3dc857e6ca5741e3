// Table file (.dbf): header and descriptor layout, create, open, close,
// structure, record reading, writing and deletion, and field conversion.
//
// The file is the truth.  Every write goes to the file at once, but for
// the rewrites a caller holds back (dbf_hold_rewrites): those of
// consecutive records gather in a run that goes to the file in one write,
// before anything else reads or writes the file through the engine.
// Reads are served from a read-ahead block of record images owned by the
// table record: a sequential scan fetches many records per system call, a
// jump fetches a few.  Every record write and deletion made through the engine
// patches the block of each open handle on the same file, so a later read
// never sees an older image than the file holds.
//
// Everything taken from a file -- header length, field count, field
// lengths, record count, name terminators -- is checked before it is used;
// a damaged file gets a status, never an access outside a buffer.
#include "dbase/dbf.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "dbase/date.hpp"
#include "dbase/db.hpp"
#include "dbase/dbf_layout.hpp"
#include "limits.hpp"
#include "platform/bytes.hpp"
#include "platform/files.hpp"

namespace {

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

void upper_name(char* name) {
    for (int i = 0; i < dbf_name_size && name[i]; ++i) name[i] = ascii_upper(name[i]);
}

// Byte offset of record n (counted from 1).
int64_t record_offset(const DbfTable& t, int32_t n) {
    return static_cast<int64_t>(t.header.header_length) +
           static_cast<int64_t>(n - 1) * t.header.record_length;
}

// Largest value an "N" or "F" field can show: length nines, with a point
// in place of the nine at position length - decimals - 1 when decimals is
// not 0 ("N" 5,2: 99.99; "N" 3,0: 999).
double largest_value(int length, int decimals) {
    std::string text(static_cast<size_t>(length), '9');
    if (decimals != 0 && length > 0) {
        int point = std::max(0, length - decimals - 1);
        text[static_cast<size_t>(point)] = '.';
    }
    return text.empty() ? 0.0 : std::strtod(text.c_str(), nullptr);
}

// Records fetched per read while a table is scanned in order, and per read
// after a jump (an index lookup wants one record, not a whole block).
int32_t records_per_block(const DbfTable& t, bool sequential) {
    int32_t bytes = sequential ? dbf_block_bytes : dbf_jump_bytes;
    return std::max<int32_t>(1, bytes / std::max<int32_t>(1, t.header.record_length));
}

// Copies record n into the read buffer, from the block or from the file.
// True when the block holds record n.
bool in_block(const DbfTable& t, int32_t n) {
    return n >= t.block_first && int64_t{n} < int64_t{t.block_first} + t.block_count;
}

// The most bytes of record images a run of held-back rewrites gathers
// before it is written.
constexpr size_t held_run_bytes = size_t{4} * dbf_block_bytes;

// Writes the run of rewrites t holds back, with one write.  A failure is
// kept in run_status as well.
int write_run(DbfTable& t) {
    if (t.run_count == 0) return db_ok;
    const int32_t first = t.run_first;
    t.run_count = 0;
    const long wrote = file_pwrite(t.fd, t.run.data(), t.run.size(), record_offset(t, first));
    const bool whole = wrote == static_cast<long>(t.run.size());
    t.run.clear();
    if (whole) return db_ok;
    t.run_status = db_write_failed;
    return db_write_failed;
}

// Writes the held-back rewrites of every handle open on t's file, so that
// the file holds what the engine has written before it is read or written
// otherwise.  A failure is kept for the holder to report.
void write_held_runs(const DbfTable& t) {
    for (HandleSlot& s : engine_state().slots) {
        if (s.kind != handle_table || !s.table || s.table->run_count == 0) continue;
        if (s.table.get() != &t && s.table->identity != t.identity) continue;
        write_run(*s.table);
    }
}

// Makes the read-ahead block hold record n, reading a block from the file
// when it does not.
int fill_block(DbfTable& t, int32_t n) {
    if (in_block(t, n)) return db_ok;
    write_held_runs(t);
    const size_t len = t.header.record_length;
    bool sequential =
        n == 1 || (t.block_count > 0 && int64_t{n} == int64_t{t.block_first} + t.block_count);
    int64_t want = std::min<int64_t>(static_cast<int64_t>(t.header.record_count) - n + 1,
                                     records_per_block(t, sequential));
    t.block_count = 0;
    t.block.resize(static_cast<size_t>(want) * len);
    long got = file_pread(t.fd, t.block.data(), t.block.size(), record_offset(t, n));
    if (got < 0) return db_read_failed;
    int32_t complete = static_cast<int32_t>(static_cast<size_t>(got) / len);
    if (complete == 0) return db_read_failed;
    t.block_first = n;
    t.block_count = complete;
    return db_ok;
}

// Record n's bytes in the read-ahead block (fill_block has loaded it).
const unsigned char* block_record(const DbfTable& t, int32_t n) {
    return t.block.data() + static_cast<size_t>(n - t.block_first) * t.header.record_length;
}

int load_record(DbfTable& t, int32_t n) {
    int status = fill_block(t, n);
    if (status < 0) return status;
    std::memcpy(t.read_buffer.data(), block_record(t, n), t.header.record_length);
    return db_ok;
}

// Keeps the read-ahead blocks in step with a write of bytes [at, at + n)
// of record rec: the writing table's own block and those of other handles
// open on the same file.
void note_write(const DbfTable& writer, int32_t rec, size_t at, const unsigned char* bytes,
                size_t n) {
    for (HandleSlot& s : engine_state().slots) {
        if (s.kind != handle_table || !s.table) continue;
        DbfTable& t = *s.table;
        if (&t != &writer && t.identity != writer.identity) continue;
        if (!in_block(t, rec)) continue;
        if (t.header.record_length != writer.header.record_length) {
            t.block_count = 0;  // another view of the file: forget the block
            continue;
        }
        size_t base = static_cast<size_t>(rec - t.block_first) * t.header.record_length;
        std::memcpy(t.block.data() + base + at, bytes, n);
    }
}

// Takes back an append of record rec that failed (a full disk): whatever
// part of it reached the file is cut off again, and the end-of-file byte
// goes back in its place, so that the file is as it was.  The cut keeps the
// byte the mark goes to: the mark then overwrites a byte the file has, which
// a full disk still allows.
void cut_append(const DbfTable& t, int32_t rec) {
    int64_t at = record_offset(t, rec);
    if (file_truncate(t.fd, at + 1) == 0) file_pwrite(t.fd, &dbf_file_end, 1, at);
}

// The field of a field operation, after the checks every one of them makes.
int field_for(int handle, int field, const void* pointer, DbfTable** t, const FieldDesc** f) {
    if (db_check_handle(handle, handle_table, t) < 0) return engine_state().db_error;
    if (!pointer) return db_set(db_no_pointer);
    if (field < 0 || field >= (*t)->field_count) return db_set(db_bad_field_count);
    *f = &(*t)->fields[static_cast<size_t>(field)];
    return db_ok;
}

// Stores text left-justified and blank-filled; 5 when it was cut.
int put_text(DbfTable& t, const FieldDesc& f, const char* text) {
    unsigned char* dst = t.write_buffer.data() + f.offset;
    size_t n = strnlen(text, static_cast<size_t>(f.length) + 1);
    std::memset(dst, ' ', f.length);
    std::memcpy(dst, text, std::min<size_t>(n, f.length));
    return n > f.length ? db_truncated : db_ok;
}

// value as printf's "%*.*f" with the field's length and decimals gives it,
// into text (size bytes): to_chars gives the same digits, rounded from the
// exact binary value as printf rounds them, and the blanks that
// right-align them are added here.  The length, or -1 when it does not fit.
int fixed_text(char* text, size_t size, const FieldDesc& f, double value, double* back) {
    const std::to_chars_result r =
        std::to_chars(text, text + size, value, std::chars_format::fixed, int{f.decimals});
    if (r.ec != std::errc()) return -1;
    const size_t digits = static_cast<size_t>(r.ptr - text);
    if (digits > f.length) return -1;
    // The digits read back, before they move: strtod's value, exactly.
    if (std::from_chars(text, r.ptr, *back).ec != std::errc()) *back = std::strtod(text, nullptr);
    const size_t pad = f.length - digits;
    std::memmove(text + pad, text, digits);
    std::memset(text, ' ', pad);
    return f.length;
}

int put_number(DbfTable& t, const FieldDesc& f, double value) {
    if (!std::isfinite(value)) return db_value_too_big;
    // Room for the widest double printed with the most decimals a
    // descriptor can ask for; to_chars bounds it anyway.
    char text[768];
    double back = 0;
    if (fixed_text(text, sizeof text, f, value, &back) < 0) return db_value_too_big;
    if (back > f.largest) return db_value_too_big;
    std::memcpy(t.write_buffer.data() + f.offset, text, f.length);
    return back != value ? db_rounded : db_ok;
}

int put_date(DbfTable& t, const FieldDesc& f, const char* text) {
    char stored[9];
    int status = date_convert(stored, text, date_to_stored);
    if (status < 0) return status;
    unsigned char* dst = t.write_buffer.data() + f.offset;
    std::memset(dst, ' ', f.length);
    std::memcpy(dst, stored, std::min<size_t>(8, f.length));
    return db_ok;
}

int put_logical(DbfTable& t, const FieldDesc& f, const char* text) {
    char c = ascii_upper(text[0]);
    if (c != 'F' && c != 'N' && c != 'T' && c != 'Y') return db_value_too_big;
    t.write_buffer[static_cast<size_t>(f.offset)] = static_cast<unsigned char>(c);
    return db_ok;
}

int put_memo(DbfTable& t, const FieldDesc& f, int32_t block) {
    // A block number is never negative; the text is right-justified.
    if (block < 0) return db_value_too_big;
    char text[UINT8_MAX + 1];  // any field length, and its terminator
    int n = std::snprintf(text, sizeof text, "%*ld", int{f.length}, static_cast<long>(block));
    if (n < 0 || n > f.length) return db_value_too_big;
    std::memcpy(t.write_buffer.data() + f.offset, text, f.length);
    return db_ok;
}

// The field's bytes of the read buffer as a NUL-terminated string.
std::string field_text(const DbfTable& t, const FieldDesc& f) {
    return std::string(reinterpret_cast<const char*>(t.read_buffer.data()) + f.offset, f.length);
}

// Checks the header's fixed fields: version, header length, update date
// and production-index flag.  Clears the bytes that only later variants
// give a meaning.
int check_header(DbfHeader& h, const DbfVersion& v) {
    if (!v.readable) return db_not_dbase;
    if (!v.foxpro && (h.version & 0x38) == 0) {
        // Bytes 14, 15 and 28 carry meaning only in the later variants.
        h.reserved[14 - 12] = 0;
        h.reserved[15 - 12] = 0;
        h.reserved[28 - 12] = 0;
    }
    // The dBASE header ends one or two bytes after its descriptors; a
    // FoxPro header may hold a 263-byte backlink after the terminator, so
    // only its terminator tells where its descriptors end.
    int rest = (int{h.header_length} - dbf_header_size) % dbf_descriptor_size;
    if (h.header_length < dbf_header_size + 1 || (!v.foxpro && rest != 1 && rest != 2))
        return db_bad_header_length;
    // Any year byte is a valid year: 80 and up count from 1900, below 80
    // from 2000 (many programs store the year modulo 100).
    if (h.month < 1 || h.month > 12 || h.day < 1 || h.day > 31) return db_bad_update_date;
    if ((h.version & 0x3F) == 0x0B && h.reserved[28 - 12] > 1) return db_bad_mdx_flag;
    return db_ok;
}

// The number of field descriptors (the hidden _NullFlags one included):
// for dBASE, as the header length gives it, with the terminator where it
// must then be; for FoxPro, the descriptors before the terminator.
// -27 when the file holds something else where the terminator belongs,
// -19 when a FoxPro header has no terminator, -2 when the file lacks
// descriptors the header claims.
// area receives the bytes read after the header.
int count_descriptors(const DbfTable& t, const DbfVersion& v, int* count,
                      std::vector<unsigned char>& area) {
    const DbfHeader& h = t.header;
    area.assign(static_cast<size_t>(h.header_length) - dbf_header_size, 0);
    long got = file_pread(t.fd, area.data(), area.size(), dbf_header_size);
    if (got < 0) return db_read_failed;
    const size_t have = static_cast<size_t>(got);
    area.resize(have);
    if (!v.foxpro) {
        // The descriptors must all be there, and the terminator after them
        // when the file holds that byte (a cut file still reads).
        *count = (h.header_length - dbf_header_size) / dbf_descriptor_size;
        size_t at = static_cast<size_t>(*count) * dbf_descriptor_size;
        if (at > have) return db_read_failed;
        if (at < have && area[at] != dbf_header_end) return db_bad_field_count;
        return db_ok;
    }
    for (size_t at = 0; at < have; at += dbf_descriptor_size) {
        if (area[at] == dbf_header_end) {
            *count = static_cast<int>(at / dbf_descriptor_size);
            return db_ok;
        }
    }
    return db_bad_header_length;
}

// The leading fields shown as they are stored, lying back to back from the
// record's second byte (a hidden _NullFlags field between two fields ends
// the run).
uint16_t count_plain_fields(const std::vector<FieldDesc>& fields) {
    uint16_t n = 0;
    int32_t at = 1;
    for (const FieldDesc& f : fields) {
        const bool text =
            f.type == 'C' || f.type == 'N' || f.type == 'F' || f.type == 'D' || f.type == 'L';
        if (!text || f.null_bit >= 0 || f.shown_length != f.length || f.offset != at) break;
        at += f.length;
        ++n;
    }
    return n;
}

// Decodes the count field descriptors (the first bytes of area, as read
// after the header) into t.fields (the hidden _NullFlags field apart); they
// must add up to the header's record length.
int load_fields(DbfTable& t, const DbfVersion& v, int count,
                const std::vector<unsigned char>& area) {
    const DbfHeader& h = t.header;
    const size_t size = static_cast<size_t>(count) * dbf_descriptor_size;
    if (area.size() < size) return db_read_failed;

    t.fields.clear();
    t.fields.reserve(static_cast<size_t>(count));
    int32_t offset = 1;
    uint8_t widest = 0;
    for (int i = 0; i < count; ++i) {
        const unsigned char* d = area.data() + static_cast<size_t>(i) * dbf_descriptor_size;
        FieldDesc f;
        bool hidden = false;
        int status = dbf_decode_descriptor(v, d, f, &hidden);
        if (status < 0) {
            t.fields.push_back(f);  // the refused field, for the caller's refusal
            return status;
        }
        if (f.type == 'N' || f.type == 'F') f.largest = largest_value(f.length, f.decimals);
        f.offset = offset;
        offset += f.length;
        if (hidden) {
            t.null_flags_offset = f.offset;
            t.null_flags_length = f.length;
            continue;
        }
        widest = std::max(widest, f.length);
        t.fields.push_back(f);
    }
    if (h.record_length != offset) return db_bad_record_length;
    dbf_assign_null_bits(t.fields);
    t.field_count = static_cast<uint16_t>(t.fields.size());
    t.plain_fields = count_plain_fields(t.fields);
    t.widest_field = widest;
    return db_ok;
}

// Opens the memo file of a table that has memo fields.  A missing or
// damaged memo file does not keep the table from opening: its memos
// read as blanks and memo_fault says why.
void open_memo(DbfTable& t, const DbfVersion& v, const char* path) {
    bool has_memo = false;
    for (const FieldDesc& f : t.fields)
        has_memo = has_memo || f.type == 'M' || f.type == 'G' || f.type == 'P' ||
                   (f.type == 'B' && f.shown_type == 'C');
    if (!has_memo) return;
    std::string memo_path(path);
    size_t dot = memo_path.rfind('.');
    size_t slash = memo_path.find_last_of('/');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        memo_path.resize(dot);
    memo_path += memo_extension(v.memo);
    t.memo_fault = memo_open(t.memo, memo_path, v.memo) < 0;
    // A table opened for writing takes new memos; a memo file that may
    // only be read refuses them when one is written.
    if (!t.memo_fault && !t.read_only) memo_make_writable(t.memo);
}

// The table's code page: what a .cpg file beside it names, else what the
// language-driver byte says.
int find_code_page(const DbfHeader& h, const char* path) {
    std::string cpg_path(path);
    size_t dot = cpg_path.rfind('.');
    size_t slash = cpg_path.find_last_of('/');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        cpg_path.resize(dot);
    cpg_path += ".cpg";
    if (file_exists(cpg_path)) {
        int fd = file_open(cpg_path, open_read);
        if (fd >= 0) {
            char text[64];
            long n = file_pread(fd, text, sizeof text, 0);
            file_close(fd);
            int cp = n > 0 ? dbf_code_page_of_name(std::string_view(text, n)) : 0;
            if (cp != 0) return cp;
        }
    }
    return dbf_code_page_of_driver(h.reserved[dbf_driver_offset - 12]);
}

// Compares the file's length with what the header promises.  A record
// count the file cannot hold is marked damaged and cut to the whole
// records there are.  0, or 7 when the length disagrees.
int check_file_length(DbfTable& t) {
    DbfHeader& h = t.header;
    // Header, records, and (usually) one end-of-file byte.
    int64_t expected = static_cast<int64_t>(h.record_count) * h.record_length + h.header_length;
    int64_t length = file_length(t.fd);
    bool length_agrees = h.record_count >= 0 && (length == expected || length == expected + 1);
    // Whole records after the header; an end-of-file byte, or the few bytes
    // other programs leave, make no record.
    int64_t held = length > h.header_length ? (length - h.header_length) / h.record_length : 0;
    held = std::min<int64_t>(held, std::numeric_limits<int32_t>::max());
    t.count_damaged = h.record_count < 0 || h.record_count > held;
    if (t.count_damaged) h.record_count = static_cast<int32_t>(held);
    return length_agrees ? db_ok : db_bad_length;
}

// Reads the header, descriptors and buffers of an open file into t.
// 0, 7, or a negative status.
int load_table(DbfTable& t, const char* path) {
    unsigned char raw[dbf_header_size];
    if (file_pread(t.fd, raw, sizeof raw, 0) != static_cast<long>(sizeof raw))
        return db_read_failed;
    DbfHeader& h = t.header;
    dbf_decode_header(raw, h);
    const DbfVersion v = dbf_version_of(h.version);
    int status = check_header(h, v);
    if (status < 0) return status;

    int count = 0;
    std::vector<unsigned char> descriptors;
    status = count_descriptors(t, v, &count, descriptors);
    if (status < 0) return status;
    status = load_fields(t, v, count, descriptors);
    if (status < 0) return status;

    t.read_buffer.assign(h.record_length, ' ');
    t.write_buffer.assign(h.record_length, ' ');
    t.path = path;
    for (char& c : t.path) c = ascii_upper(c);
    t.identity = file_resolve(path);
    t.current_record = 0;
    t.modified = false;
    t.block.clear();
    t.block_first = 0;
    t.block_count = 0;
    t.foxpro = v.foxpro;
    t.writable = dbf_unwritable_reason(h, t.fields) == nullptr;
    open_memo(t, v, path);
    if (t.null_flags_length > 0 || v.visual) dbf_blank_write_buffer(t);
    t.code_page = find_code_page(h, path);
    return check_file_length(t);
}

}  // namespace

void dbf_decode_header(const unsigned char* b, DbfHeader& h) {
    h.version = b[0];
    h.year = b[1];
    h.month = b[2];
    h.day = b[3];
    h.record_count = get_i32le(b + 4);
    h.header_length = get_u16le(b + 8);
    h.record_length = get_u16le(b + 10);
    std::memcpy(h.reserved.data(), b + 12, h.reserved.size());
}

void dbf_encode_header(const DbfHeader& h, unsigned char* b) {
    b[0] = h.version;
    b[1] = h.year;
    b[2] = h.month;
    b[3] = h.day;
    put_i32le(b + 4, h.record_count);
    put_u16le(b + 8, h.header_length);
    put_u16le(b + 10, h.record_length);
    std::memcpy(b + 12, h.reserved.data(), h.reserved.size());
}

namespace {

// How wide the fields of a new table may be: as a definition may declare
// them, or as a field copied from an existing table file may already be.
struct FieldLimits {
    int char_length;
    int numeric_length;
    int decimals;
};
constexpr FieldLimits declared_fields{dbf_max_char_length, dbf_max_numeric_length,
                                      dbf_max_decimals};
constexpr FieldLimits copied_fields{dbf_max_field_length, dbf_max_field_length,
                                    dbf_max_field_length};

// Checks one field of a new table against the limits and gives it its
// type's fixed width; a memo field marks the header as having a memo file.
// type receives the field's type in capitals (stored once the record
// length is known to be good).
int check_new_field(FieldSpec& s, const FieldLimits& limits, DbfHeader& h, char& type) {
    upper_name(s.name);
    type = ascii_upper(s.type);
    switch (type) {
        case 'C':
            if (s.length < 1 || s.length > limits.char_length) return db_set(db_bad_field_length);
            s.decimals = 0;
            break;
        case 'N':
            if (s.length < 1 || s.length > limits.numeric_length)
                return db_set(db_bad_field_length);
            if (s.decimals != 0 && (s.decimals > s.length - 2 || s.decimals > limits.decimals))
                return db_set(db_bad_decimals);
            break;
        case 'D':
            s.length = 8;
            s.decimals = 0;
            break;
        case 'L':
            s.length = 1;
            s.decimals = 0;
            break;
        case 'M':
            s.length = 10;
            s.decimals = 0;
            h.version |= 0x80;
            break;
        default:
            return db_set(db_bad_field_type);
    }
    return db_ok;
}

// The dBASE III memo file of the table at path: its name with .dbt for
// the extension, as open_memo looks for it.
std::string memo_file_beside(const char* path) {
    std::string memo_path(path);
    size_t dot = memo_path.rfind('.');
    size_t slash = memo_path.find_last_of('/');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        memo_path.resize(dot);
    return memo_path + memo_extension(memo_dbase3);
}

int create_table_file(const char* path, int count, FieldSpec* specs, const FieldLimits& limits) {
    if (engine_state().db_error < 0) return engine_state().db_error;
    if (!path || !specs) return db_set(db_no_pointer);
    if (count < 1 || count > dbf_max_fields) return db_set(db_bad_field_count);
    if (!*path) return db_set(db_empty_name);

    DbfHeader h;
    h.version = 0x03;
    // Our tables are code page 437, and say so for the programs that read
    // the language driver.
    h.reserved[dbf_driver_offset - 12] = dbf_driver_cp437;
    int record_length = 1;
    for (int i = 0; i < count; ++i) {
        FieldSpec& s = specs[i];
        size_t name_len = strnlen(s.name, dbf_name_size);
        if (name_len == 0 || name_len > static_cast<size_t>(dbf_name_size - 1))
            return db_set(db_bad_field_name);
        char type = 0;
        int status = check_new_field(s, limits, h, type);
        if (status < 0) return status;
        record_length += s.length;
        if (record_length > dbf_max_record_length) return db_set(db_bad_record_length);
        s.type = type;
    }

    HostDate today = host_today();
    h.year = static_cast<uint8_t>((today.year - 1900) & 0xFF);
    h.month = static_cast<uint8_t>(today.month);
    h.day = static_cast<uint8_t>(today.day);
    h.record_count = 0;
    h.header_length = static_cast<uint16_t>(dbf_descriptor_size * count + dbf_header_size + 1);
    h.record_length = static_cast<uint16_t>(record_length);

    // Header, descriptors, header terminator, end-of-file byte.
    std::vector<unsigned char> image(static_cast<size_t>(h.header_length) + 1, 0);
    dbf_encode_header(h, image.data());
    for (int i = 0; i < count; ++i) {
        unsigned char* d =
            image.data() + dbf_header_size + static_cast<size_t>(i) * dbf_descriptor_size;
        std::memcpy(d, specs[i].name, strnlen(specs[i].name, dbf_name_size));
        d[11] = static_cast<unsigned char>(specs[i].type);
        d[16] = specs[i].length;
        d[17] = specs[i].decimals;
    }
    image[h.header_length - 1u] = dbf_header_end;
    image[h.header_length] = dbf_file_end;

    int fd = file_open(path, open_create);
    if (fd < 0) return db_set(db_no_slot);
    int status = db_ok;
    if (file_pwrite(fd, image.data(), image.size(), 0) != static_cast<long>(image.size()))
        status = db_write_failed;
    if (file_close(fd) != 0 && status == db_ok) status = db_write_failed;
    // A table with memo fields opens only with its memo file beside it.
    if (status == db_ok && (h.version & 0x80) != 0)
        status = memo_create_dbase3(memo_file_beside(path));
    if (status < 0) file_delete(path);
    return db_set(status);
}

}  // namespace

int dbf_create(const char* path, int count, FieldSpec* specs) {
    return create_table_file(path, count, specs, declared_fields);
}

int dbf_create_copied(const char* path, int count, FieldSpec* specs) {
    return create_table_file(path, count, specs, copied_fields);
}

int dbf_open(uint8_t* handle, const char* path) { return dbf_open(handle, path, nullptr); }

const char* dbf_version_name(uint8_t version) { return dbf_version_of(version).name; }

namespace {

int open_table_file(uint8_t* handle, const char* path, DbfRefusal* why, FileMode mode) {
    if (engine_state().db_error < 0) return engine_state().db_error;
    if (!handle || !path) {
        if (handle) *handle = bad_handle;
        return db_set(db_no_pointer);
    }
    if (!*path) {
        *handle = bad_handle;
        return db_set(db_empty_name);
    }
    // The lock comes before the header is read: the record count another
    // process appended up to is the one this statement starts from.
    if (db_lock_table(path) < 0) {
        *handle = bad_handle;
        return engine_state().db_error;
    }
    DbfTable* t = nullptr;
    if (db_alloc_handle(handle, handle_table, &t) < 0) return engine_state().db_error;
    // A statement that changes tables opens each for writing at once: the
    // table it changes is then opened once, not a second time when it is
    // made writable.  A file that may only be read is read all the same.
    if (mode == open_read && engine_state().lock_exclusive) {
        t->fd = file_open(path, open_read_write);
        if (t->fd >= 0)
            mode = open_read_write;
        else if (file_last_failure() == file_refused)
            t->fd = file_open(path, open_read);
    } else {
        t->fd = file_open(path, mode);
    }
    t->read_only = mode == open_read;
    t->given_path = path;
    int status = t->fd < 0 ? int{db_open_failed} : load_table(*t, path);
    if (status < 0 && why) {
        *why = DbfRefusal{};
        why->version = t->header.version;
        if (status == db_bad_field_type && !t->fields.empty()) {
            std::memcpy(why->field, t->fields.back().name, sizeof why->field);
            why->type = t->fields.back().type;
        }
    }
    if (status < 0) {
        memo_close(t->memo);
        if (t->fd >= 0) file_close(t->fd);
        db_release_handle(*handle);
        *handle = bad_handle;
    }
    return db_set(status);
}

}  // namespace

int dbf_open(uint8_t* handle, const char* path, DbfRefusal* why) {
    return open_table_file(handle, path, why, open_read_write);
}

int dbf_open_read(uint8_t* handle, const char* path, DbfRefusal* why) {
    return open_table_file(handle, path, why, open_read);
}

int dbf_make_writable(int handle) {
    DbfTable* t = nullptr;
    if (db_check_handle(handle, handle_table, &t) < 0) return engine_state().db_error;
    if (!t->read_only) return db_set(db_ok);
    write_held_runs(*t);
    const int fd = file_open(t->given_path, open_read_write);
    if (fd < 0) return db_set(db_open_failed);
    // The read-ahead block holds the file's bytes whichever descriptor
    // read them, so it stays.
    file_close(t->fd);
    t->fd = fd;
    t->read_only = false;
    // The memo file likewise; when it may only be read, writing a memo
    // fails (-5) and every other change still works.
    if (t->memo.fd >= 0) memo_make_writable(t->memo);
    return db_set(db_ok);
}

int dbf_close(int handle) {
    DbfTable* t = nullptr;
    if (db_check_handle(handle, handle_table, &t) < 0) return engine_state().db_error;
    write_held_runs(*t);
    int status = t->run_status < 0 ? db_write_failed : db_ok;
    if (t->modified) {
        t->modified = false;
        HostDate today = host_today();
        t->header.year = static_cast<uint8_t>((today.year - 1900) & 0xFF);
        t->header.month = static_cast<uint8_t>(today.month);
        t->header.day = static_cast<uint8_t>(today.day);
        unsigned char stamp[3] = {t->header.year, t->header.month, t->header.day};
        if (file_pwrite(t->fd, stamp, sizeof stamp, 1) != static_cast<long>(sizeof stamp))
            status = db_write_failed;
    }
    if (file_close(t->fd) != 0) return db_set(db_close_failed);
    t->fd = -1;
    memo_close(t->memo);
    db_release_handle(handle & 0xFF);
    return db_set(status);
}

int dbf_get_structure(int handle, int16_t* widest, FieldSpec* specs) {
    DbfTable* t = nullptr;
    if (db_check_handle(handle, handle_table, &t) < 0) return engine_state().db_error;
    if (!widest || !specs) return db_set(db_no_pointer);
    for (size_t i = 0; i < t->fields.size(); ++i) {
        const FieldDesc& f = t->fields[i];
        FieldSpec& s = specs[i];
        std::memcpy(s.name, f.name, sizeof s.name);
        s.type = f.type;
        s.length = f.length;
        s.decimals = f.decimals;
    }
    *widest = t->widest_field;
    return db_set(db_ok);
}

int dbf_get_structure(int handle, int16_t* widest, std::vector<FieldSpec>& specs) {
    DbfTable* t = nullptr;
    if (db_check_handle(handle, handle_table, &t) < 0) return engine_state().db_error;
    specs.assign(t->fields.size(), FieldSpec{});
    return dbf_get_structure(handle, widest, specs.data());
}

int dbf_get_columns(int handle, std::vector<FieldSpec>& specs) {
    DbfTable* t = nullptr;
    if (db_check_handle(handle, handle_table, &t) < 0) return engine_state().db_error;
    specs.assign(t->fields.size(), FieldSpec{});
    for (size_t i = 0; i < t->fields.size(); ++i) {
        const FieldDesc& f = t->fields[i];
        std::memcpy(specs[i].name, f.name, sizeof specs[i].name);
        specs[i].type = f.shown_type;
        specs[i].length = f.shown_length;
        specs[i].decimals = f.shown_decimals;
    }
    return db_set(db_ok);
}

int dbf_get_field_text(int handle, int field, char* out) {
    DbfTable* t = nullptr;
    const FieldDesc* f = nullptr;
    if (field_for(handle, field, out, &t, &f) < 0) return engine_state().db_error;
    dbf_show_field(*t, *f, out);
    return db_set(db_ok);
}

int dbf_get_memo_text(int handle, int field, size_t limit, std::string& text) {
    DbfTable* t = nullptr;
    const FieldDesc* f = nullptr;
    if (field_for(handle, field, &text, &t, &f) < 0) return engine_state().db_error;
    dbf_memo_text(*t, *f, limit, text);
    return db_set(db_ok);
}

int dbf_longest_memo(int handle, int field, size_t limit, size_t* longest) {
    DbfTable* t = nullptr;
    const FieldDesc* f = nullptr;
    if (field_for(handle, field, longest, &t, &f) < 0) return engine_state().db_error;
    *longest = 0;
    std::string text;
    for (int32_t n = 1; n <= t->header.record_count && *longest < limit; ++n) {
        if (dbf_read_record(handle, n) < 0) return engine_state().db_error;
        db_clear_error();
        dbf_memo_text(*t, *f, limit, text);
        *longest = std::max(*longest, text.size());
    }
    return db_set(db_ok);
}

int dbf_create_like(int handle, const char* path) {
    if (engine_state().db_error < 0) return engine_state().db_error;
    DbfTable* t = nullptr;
    if (db_check_handle(handle, handle_table, &t) < 0) return engine_state().db_error;
    if (!path) return db_set(db_no_pointer);
    if (!*path) return db_set(db_empty_name);
    // The header as the file has it: every byte the engine does not
    // interpret (reserved areas, a code page mark, an extra byte after the
    // terminator) goes to the copy unchanged.
    const size_t header_length = t->header.header_length;
    std::vector<unsigned char> image(header_length + 1, 0);
    if (file_pread(t->fd, image.data(), header_length, 0) != static_cast<long>(header_length))
        return db_set(db_read_failed);
    put_i32le(image.data() + 4, 0);
    image[header_length] = dbf_file_end;

    int fd = file_open(path, open_read_write);
    if (fd < 0) return db_set(db_no_slot);
    int status = db_ok;
    if (file_pwrite(fd, image.data(), image.size(), 0) != static_cast<long>(image.size()) ||
        file_truncate(fd, static_cast<int64_t>(image.size())) != 0)
        status = db_write_failed;
    if (file_close(fd) != 0 && status == db_ok) status = db_write_failed;
    return db_set(status);
}

int dbf_read_record(int handle, int32_t n) {
    DbfTable* t = nullptr;
    if (db_check_handle(handle, handle_table, &t) < 0) return engine_state().db_error;
    if (n < 1 || n > t->header.record_count) return db_set(db_seek_failed);
    if (n != t->current_record) {
        int status = load_record(*t, n);
        if (status < 0) return db_set(status);
        t->current_record = n;
    }
    return db_set(t->read_buffer[0] != ' ' ? db_deleted_record : db_ok);
}

int dbf_view_record(int handle, int32_t n, const unsigned char** record) {
    DbfTable* t = nullptr;
    if (db_check_handle(handle, handle_table, &t) < 0) return engine_state().db_error;
    if (!record) return db_set(db_no_pointer);
    if (n < 1 || n > t->header.record_count) return db_set(db_seek_failed);
    if (n == t->current_record) {
        *record = t->read_buffer.data();
    } else {
        int status = fill_block(*t, n);
        if (status < 0) return db_set(status);
        *record = block_record(*t, n);
        // The read buffer no longer holds the record last read: the next
        // read of any record loads it from the block, which every write
        // keeps in step.
        t->current_record = 0;
    }
    return db_set((*record)[0] != ' ' ? db_deleted_record : db_ok);
}

int dbf_deleted_records(int handle, std::vector<int32_t>& out) {
    DbfTable* t = nullptr;
    if (db_check_handle(handle, handle_table, &t) < 0) return engine_state().db_error;
    out.clear();
    for (int32_t n = 1; n <= t->header.record_count;) {
        int status = fill_block(*t, n);
        if (status < 0) return db_set(status);
        const int32_t last = std::min(t->block_first + t->block_count - 1, t->header.record_count);
        for (; n <= last; ++n) {
            // The current record reads from the read buffer, as dbf_read_record has it.
            const unsigned char flag =
                n == t->current_record ? t->read_buffer[0] : block_record(*t, n)[0];
            if (flag != ' ') out.push_back(n);
        }
    }
    return db_set(db_ok);
}

int dbf_plain_fields(int handle) {
    DbfTable* t = nullptr;
    if (db_check_handle(handle, handle_table, &t) < 0) return engine_state().db_error;
    return t->plain_fields;
}

void dbf_blank_absent_values(int handle, char* fields) {
    DbfTable* t = nullptr;
    if (db_check_handle(handle, handle_table, &t) < 0) return;
    dbf_blank_absent_values(*t, fields);
}

namespace {

// A rewrite of record rec while rewrites are held back: it joins the run
// when it follows the run's last record, else the run is written first and
// a new one starts with it.
int hold_rewrite(DbfTable& t, int32_t rec) {
    if (t.run_status < 0) return t.run_status;
    const size_t len = t.header.record_length;
    if (t.run_count > 0 &&
        (int64_t{rec} != int64_t{t.run_first} + t.run_count || t.run.size() + len > held_run_bytes))
        if (write_run(t) < 0) return db_write_failed;
    if (t.run_count == 0) t.run_first = rec;
    t.run.insert(t.run.end(), t.write_buffer.begin(), t.write_buffer.begin() + len);
    ++t.run_count;
    t.modified = true;
    note_write(t, rec, 0, t.write_buffer.data(), len);
    return db_ok;
}

}  // namespace

int dbf_hold_rewrites(int handle, bool on) {
    DbfTable* t = nullptr;
    if (db_check_handle(handle, handle_table, &t) < 0) return engine_state().db_error;
    if (on) {
        t->hold_rewrites = true;
        t->run_status = db_ok;
        return db_set(db_ok);
    }
    write_run(*t);
    t->hold_rewrites = false;
    const int status = t->run_status;
    t->run_status = db_ok;
    return db_set(status);
}

int dbf_write_record(int handle, int32_t* n, int mode) {
    DbfTable* t = nullptr;
    if (db_check_handle(handle, handle_table, &t) < 0) return engine_state().db_error;
    if (!n) return db_set(db_no_pointer);
    if (!t->writable) return db_set(db_read_only_layout);
    if (t->count_damaged) return db_set(db_seek_failed);
    int32_t rec = 0;
    if (mode == dbf_rewrite) {
        if (t->current_record == 0) return db_set(db_seek_failed);
        rec = t->current_record;
    } else if (mode == dbf_append) {
        // A damaged header may claim a count that leaves no next number.
        if (t->header.record_count < 0 ||
            t->header.record_count == std::numeric_limits<int32_t>::max())
            return db_set(db_seek_failed);
        rec = t->header.record_count + 1;
    } else {
        return db_set(db_bad_mode);
    }
    *n = rec;
    // The memos of the record first: the record then points at blocks
    // that are there.
    if (int status = dbf_write_pending_memos(*t); status < 0) return db_set(status);

    const size_t len = t->header.record_length;
    t->write_buffer[0] = ' ';
    if (mode == dbf_rewrite && t->hold_rewrites) return db_set(hold_rewrite(*t, rec));
    write_held_runs(*t);
    if (mode == dbf_rewrite) {
        if (file_pwrite(t->fd, t->write_buffer.data(), len, record_offset(*t, rec)) !=
            static_cast<long>(len))
            return db_set(db_write_failed);
        t->modified = true;
        note_write(*t, rec, 0, t->write_buffer.data(), len);
        return db_set(db_ok);
    }

    // The new record with a fresh end-of-file byte after it, then the count.
    std::vector<unsigned char> image(len + 1);
    std::memcpy(image.data(), t->write_buffer.data(), len);
    image[len] = dbf_file_end;
    long wrote = file_pwrite(t->fd, image.data(), image.size(), record_offset(*t, rec));
    if (wrote != static_cast<long>(image.size())) {
        cut_append(*t, rec);
        return db_set(db_write_failed);
    }
    unsigned char count[4];
    put_i32le(count, rec);
    if (file_pwrite(t->fd, count, sizeof count, 4) != static_cast<long>(sizeof count)) {
        // Past the count, the record would be one reader's row and not
        // another's.
        cut_append(*t, rec);
        return db_set(db_write_failed);
    }
    t->modified = true;
    note_write(*t, rec, 0, t->write_buffer.data(), len);
    t->header.record_count = rec;
    return db_set(db_ok);
}

int dbf_delete_record(int handle, int32_t n) {
    DbfTable* t = nullptr;
    if (db_check_handle(handle, handle_table, &t) < 0) return engine_state().db_error;
    if (!t->writable) return db_set(db_read_only_layout);
    if (t->count_damaged || n < 1 || n > t->header.record_count) return db_set(db_seek_failed);
    write_held_runs(*t);
    int64_t at = record_offset(*t, n);
    unsigned char flag = 0;
    if (file_pread(t->fd, &flag, 1, at) != 1) return db_set(db_read_failed);
    if (flag == '*') return db_set(db_ok);
    flag = '*';
    if (file_pwrite(t->fd, &flag, 1, at) != 1) return db_set(db_write_failed);
    t->modified = true;
    note_write(*t, n, 0, &flag, 1);
    return db_set(db_ok);
}

namespace {

// Marks recnos[first] .. recnos[last - 1], all within one span of the file
// read whole and written back whole.
int mark_span(DbfTable& t, const std::vector<int32_t>& recnos, size_t first, size_t last,
              std::vector<unsigned char>& span) {
    const size_t len = t.header.record_length;
    const int32_t low = recnos[first];
    const size_t bytes = static_cast<size_t>(recnos[last - 1] - low + 1) * len;
    span.resize(bytes);
    const int64_t at = record_offset(t, low);
    if (file_pread(t.fd, span.data(), bytes, at) != static_cast<long>(bytes)) return db_read_failed;
    bool changed = false;
    for (size_t i = first; i < last; ++i) {
        unsigned char& flag = span[static_cast<size_t>(recnos[i] - low) * len];
        changed = changed || flag != '*';
        flag = '*';
    }
    if (!changed) return db_ok;
    if (file_pwrite(t.fd, span.data(), bytes, at) != static_cast<long>(bytes))
        return db_write_failed;
    t.modified = true;
    static const unsigned char mark = '*';
    for (size_t i = first; i < last; ++i) note_write(t, recnos[i], 0, &mark, 1);
    return db_ok;
}

}  // namespace

int dbf_delete_records(int handle, const std::vector<int32_t>& recnos) {
    DbfTable* t = nullptr;
    if (db_check_handle(handle, handle_table, &t) < 0) return engine_state().db_error;
    if (!t->writable) return db_set(db_read_only_layout);
    if (t->count_damaged) return db_set(db_seek_failed);
    const int32_t len = std::max<int32_t>(1, t->header.record_length);
    const int32_t span_records = std::max<int32_t>(1, dbf_block_bytes / len);
    write_held_runs(*t);
    std::vector<unsigned char> span;
    for (size_t first = 0; first < recnos.size();) {
        const int32_t low = recnos[first];
        if (low < 1 || low > t->header.record_count) return db_set(db_seek_failed);
        size_t last = first + 1;
        while (last < recnos.size() && recnos[last] > recnos[last - 1] &&
               recnos[last] <= t->header.record_count && recnos[last] - low < span_records)
            ++last;
        const int status = mark_span(*t, recnos, first, last, span);
        if (status < 0) return db_set(status);
        first = last;
    }
    return db_set(db_ok);
}

int dbf_append_records(int handle, const unsigned char* records, int32_t count) {
    DbfTable* t = nullptr;
    if (db_check_handle(handle, handle_table, &t) < 0) return engine_state().db_error;
    if (!records) return db_set(db_no_pointer);
    if (!t->writable) return db_set(db_read_only_layout);
    if (t->count_damaged || count < 0 || t->header.record_count < 0 ||
        t->header.record_count > std::numeric_limits<int32_t>::max() - count)
        return db_set(db_seek_failed);
    if (count == 0) return db_set(db_ok);
    write_held_runs(*t);
    const size_t len = t->header.record_length;
    const int32_t rec = t->header.record_count + 1;
    // The new records with a fresh end-of-file byte after them, then the count.
    std::vector<unsigned char> image(len * static_cast<size_t>(count) + 1);
    std::memcpy(image.data(), records, image.size() - 1);
    image.back() = dbf_file_end;
    if (file_pwrite(t->fd, image.data(), image.size(), record_offset(*t, rec)) !=
        static_cast<long>(image.size())) {
        cut_append(*t, rec);
        return db_set(db_write_failed);
    }
    unsigned char stored[4];
    put_i32le(stored, rec + count - 1);
    if (file_pwrite(t->fd, stored, sizeof stored, 4) != static_cast<long>(sizeof stored)) {
        cut_append(*t, rec);
        return db_set(db_write_failed);
    }
    t->modified = true;
    for (int32_t i = 0; i < count; ++i)
        note_write(*t, rec + i, 0, records + static_cast<size_t>(i) * len, len);
    t->header.record_count = rec + count - 1;
    return db_set(db_ok);
}

int dbf_copy_buffer(int handle, int direction) {
    DbfTable* t = nullptr;
    if (db_check_handle(handle, handle_table, &t) < 0) return engine_state().db_error;
    // A record image taken anew drops the memos stored into the old one.
    if (direction == dbf_read_to_write) {
        t->pending_memos.clear();
        t->write_buffer = t->read_buffer;
    } else if (direction == dbf_write_to_read) {
        t->read_buffer = t->write_buffer;
    } else {
        return db_set(db_bad_mode);
    }
    return db_set(db_ok);
}

int dbf_get_field(int handle, int field, void* out) {
    DbfTable* t = nullptr;
    const FieldDesc* f = nullptr;
    if (field_for(handle, field, out, &t, &f) < 0) return engine_state().db_error;
    switch (f->type) {
        case 'C': {
            char* o = static_cast<char*>(out);
            std::memcpy(o, t->read_buffer.data() + f->offset, f->length);
            o[f->length] = '\0';
            return db_set(db_ok);
        }
        case 'D': {
            // A date field of another width is taken as its first 8 characters.
            std::string text = field_text(*t, *f);
            text.resize(8, ' ');
            char shown[9];
            int status = date_convert(shown, text.c_str(), date_to_short);
            if (status < 0) return status;
            std::memcpy(out, shown, sizeof shown);
            return db_set(db_ok);
        }
        case 'N':
        case 'F': {
            // A field that holds no number (blanks) reads as 0.
            double value = 0;
            if (std::sscanf(field_text(*t, *f).c_str(), "%lf", &value) != 1) value = 0;
            std::memcpy(out, &value, sizeof value);
            return db_set(db_ok);
        }
        case 'L':
            *static_cast<char*>(out) =
                static_cast<char>(t->read_buffer[static_cast<size_t>(f->offset)]);
            return db_set(db_ok);
        case 'M': {
            long long v = std::strtoll(field_text(*t, *f).c_str(), nullptr, 10);
            int32_t block =
                v >= 0 && v <= std::numeric_limits<int32_t>::max() ? static_cast<int32_t>(v) : 0;
            std::memcpy(out, &block, sizeof block);
            return db_set(db_ok);
        }
        default:
            return db_set(db_ok);
    }
}

int dbf_get_field_raw(int handle, int field, char* out) {
    DbfTable* t = nullptr;
    const FieldDesc* f = nullptr;
    if (field_for(handle, field, out, &t, &f) < 0) return engine_state().db_error;
    std::memcpy(out, t->read_buffer.data() + f->offset, f->length);
    out[f->length] = '\0';
    return db_set(db_ok);
}

int dbf_put_field(int handle, int field, const void* value) {
    DbfTable* t = nullptr;
    const FieldDesc* f = nullptr;
    if (field_for(handle, field, value, &t, &f) < 0) return engine_state().db_error;
    switch (f->type) {
        case 'C':
            return db_set(put_text(*t, *f, static_cast<const char*>(value)));
        case 'D':
            return db_set(put_date(*t, *f, static_cast<const char*>(value)));
        case 'N':
        case 'F': {
            double v;
            std::memcpy(&v, value, sizeof v);
            return db_set(put_number(*t, *f, v));
        }
        case 'L':
            return db_set(put_logical(*t, *f, static_cast<const char*>(value)));
        case 'M': {
            int32_t v;
            std::memcpy(&v, value, sizeof v);
            return db_set(put_memo(*t, *f, v));
        }
        default:
            return db_set(db_ok);
    }
}

int dbf_put_field_raw(int handle, int field, const char* text) {
    DbfTable* t = nullptr;
    const FieldDesc* f = nullptr;
    if (field_for(handle, field, text, &t, &f) < 0) return engine_state().db_error;
    return db_set(put_text(*t, *f, text));
}

const char* dbf_change_refusal(const DbfTable& t) {
    if (const char* reason = dbf_unwritable_reason(t.header, t.fields)) return reason;
    if (t.memo_fault) return "a memo file that is missing or damaged";
    return nullptr;
}

int dbf_put_field_text(int handle, int field, std::string_view text) {
    DbfTable* t = nullptr;
    const FieldDesc* f = nullptr;
    if (field_for(handle, field, text.data() ? text.data() : "", &t, &f) < 0)
        return engine_state().db_error;
    if (!dbf_stores_encoded(f->type)) return db_set(db_bad_field_type);
    if (!t->writable) return db_set(db_read_only_layout);
    return db_set(dbf_store_field(*t, *f, text));
}

int dbf_put_null(int handle, int field, bool null) {
    DbfTable* t = nullptr;
    const FieldDesc* f = nullptr;
    if (field_for(handle, field, "", &t, &f) < 0) return engine_state().db_error;
    dbf_store_null(*t, *f, null);
    // The engine's own tables mark a NULL date 19000000; the other
    // programs, whose tables these are, leave it blank.
    if (null && f->type == 'D' && t->header.version != 0x03)
        std::memset(t->write_buffer.data() + f->offset, ' ', f->length);
    return db_set(db_ok);
}
