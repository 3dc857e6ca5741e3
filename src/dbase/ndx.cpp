// Index file (.ndx): the header page, creating, opening and closing.
//
// This file owns the header layout and the life of an NdxIndex record: the
// checks a header must pass before the tree is trusted, the cursor path and
// the page buffers allocated at open, and their release at close.
#include "dbase/ndx.hpp"

#include <cctype>
#include <cstring>
#include <new>

#include "dbase/db.hpp"
#include "dbase/ndx_internal.hpp"
#include "platform/bytes.hpp"
#include "platform/files.hpp"

namespace {

// Header offsets.
constexpr int off_root = 0;
constexpr int off_page_count = 4;
constexpr int off_key_length = 12;
constexpr int off_keys_per_page = 14;
constexpr int off_key_type = 16;
constexpr int off_entry_size = 18;
constexpr int off_expression = 24;
constexpr int expression_field = ndx_max_expression + 1;  // with its NUL

// Key length rounded up to a multiple of 4, plus child and record fields.
int entry_size_for(int key_length) { return ((key_length + 3) & ~3) + 8; }

// Removes every blank from a NUL-terminated text, in place.
void remove_blanks(char* text) {
    char* out = text;
    for (const char* p = text; *p; ++p)
        if (*p != ' ') *out++ = *p;
    *out = '\0';
}

std::string without_blanks_upper(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == ' ') continue;
        // Only the ASCII letters change; bytes of 128 and up are letters of
        // the PC character set and stay as they are.
        out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return out;
}

// Smallest n for which (half + 1)^n reaches 2^30: no tree of 32-bit record
// numbers can be deeper than that, so it bounds the cursor path.
int depth_capacity(int half) {
    int n = 0;
    for (uint64_t reach = 1; reach < (uint64_t{1} << 30); reach *= static_cast<uint64_t>(half) + 1)
        ++n;
    return n;
}

// Undoes a half-done open: closes the file, frees the slot.
int fail_open(uint8_t* handle, int fd, int status) {
    if (fd >= 0) file_close(fd);
    db_release_handle(*handle);
    *handle = 255;
    return db_set(status);
}

}  // namespace

int ndx_create(const char* path, char type, char* expression, int key_length) {
    if (engine_state().db_error < 0) return engine_state().db_error;
    if (!path || !expression) return db_set(db_no_pointer);
    if (!*path) return db_set(db_empty_name);
    remove_blanks(expression);
    std::string expr = without_blanks_upper(expression);
    if (expr.size() > static_cast<size_t>(ndx_max_expression)) return db_set(db_key_expr_long);

    uint16_t key_type;
    if (type == 'C' || type == 'c') {
        if (key_length < 1 || key_length > ndx_max_key_length) return db_set(db_bad_key_length);
        key_type = ndx_character;
    } else if (type == 'N' || type == 'n' || type == 'D' || type == 'd') {
        key_type = ndx_numeric;
        key_length = 8;
    } else {
        return db_set(db_bad_key_type);
    }
    int entry = entry_size_for(key_length);

    unsigned char page[2 * ndx_page_size] = {};  // header, then the empty root leaf
    put_i32le(page + off_root, 1);
    put_i32le(page + off_page_count, 2);
    put_u16le(page + off_key_length, static_cast<uint16_t>(key_length));
    put_u16le(page + off_keys_per_page, static_cast<uint16_t>(ndx_entry_room / entry));
    put_u16le(page + off_key_type, key_type);
    put_u16le(page + off_entry_size, static_cast<uint16_t>(entry));
    std::memcpy(page + off_expression, expr.data(), expr.size());

    int fd = file_open(path, open_create);
    if (fd < 0) return db_set(db_no_slot);
    int status = db_ok;
    if (file_write(fd, page, sizeof page) != static_cast<long>(sizeof page))
        status = db_write_failed;
    if (file_close(fd) != 0 && status == db_ok) status = db_close_failed;
    // A file that did not get both pages is no index; do not leave it.
    if (status != db_ok) file_delete(path);
    return db_set(status);
}

namespace {

int open_index_file(uint8_t* handle, const char* path, FileMode mode) {
    if (engine_state().db_error < 0) {
        if (handle) *handle = 255;
        return engine_state().db_error;
    }
    if (!handle || !path) {
        if (handle) *handle = 255;
        return db_set(db_no_pointer);
    }
    if (!*path) {
        *handle = 255;
        return db_set(db_empty_name);
    }
    std::string upper = path;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    // A batch another handle has open on the file writes its pages first:
    // this handle reads the file.
    ndx_flush_others(upper);
    NdxIndex* x = nullptr;
    if (db_alloc_handle(handle, handle_index, &x) < 0) return engine_state().db_error;

    int fd = file_open(path, mode);
    if (fd < 0) return fail_open(handle, -1, db_open_failed);
    unsigned char raw[ndx_header_used];
    if (file_pread(fd, raw, sizeof raw, 0) != static_cast<long>(sizeof raw))
        return fail_open(handle, fd, db_read_failed);

    NdxHeader& h = x->header;
    h.root = get_i32le(raw + off_root);
    h.page_count = get_i32le(raw + off_page_count);
    h.key_length = get_u16le(raw + off_key_length);
    h.keys_per_page = get_u16le(raw + off_keys_per_page);
    h.key_type = get_u16le(raw + off_key_type);
    h.entry_size = get_u16le(raw + off_entry_size);

    if (h.key_length < 1 || h.key_length > ndx_max_key_length)
        return fail_open(handle, fd, db_bad_key_length);
    if (h.entry_size != entry_size_for(h.key_length))
        return fail_open(handle, fd, db_bad_entry_size);
    if (h.root < 1 || h.root > h.page_count) return fail_open(handle, fd, db_bad_root);
    // Fewer than 2 keys per page cannot form a tree (and would make the
    // depth bound endless); more than fit in 504 bytes would overrun a page.
    if (h.keys_per_page < 2 || h.keys_per_page * h.entry_size > ndx_entry_room)
        return fail_open(handle, fd, db_bad_keys_per_page);
    const char* stored = reinterpret_cast<const char*>(raw + off_expression);
    const void* nul = std::memchr(stored, 0, expression_field);
    if (!nul) return fail_open(handle, fd, db_key_expr_long);
    h.expression = without_blanks_upper(std::string(stored, static_cast<const char*>(nul)));
    if (h.key_type != ndx_character && h.key_type != ndx_numeric)
        return fail_open(handle, fd, db_bad_key_type);
    // Numeric keys are 8-byte doubles; any other length would make every
    // key copy run into the neighbouring entry.
    if (h.key_type == ndx_numeric && h.key_length != 8)
        return fail_open(handle, fd, db_bad_key_length);

    x->fd = fd;
    x->half = static_cast<uint8_t>(h.keys_per_page / 2);
    x->other_half = static_cast<uint8_t>(h.keys_per_page - x->half);
    x->cursor_depth = -1;
    int buffers = 0;
    try {
        x->path = upper;
        x->cursor.assign(static_cast<size_t>(depth_capacity(x->half)), NdxPathEntry{});
        x->cache_capacity = ndx_cache_capacity;
        buffers = ndx_cache_init(*x);
    } catch (const std::bad_alloc&) {
    }
    // Keep whatever buffers were had: three are enough to work.
    if (x->cursor.empty() || buffers < ndx_cache_minimum)
        return fail_open(handle, fd, db_no_memory);
    x->cache_count = static_cast<uint8_t>(buffers);

    int64_t length = file_length(fd);
    x->pages_damaged = length < int64_t{h.page_count} * ndx_page_size;
    if (length != int64_t{h.page_count} * ndx_page_size) return db_set(db_bad_length);
    return db_set(db_ok);
}

}  // namespace

int ndx_open(uint8_t* handle, const char* path) {
    return open_index_file(handle, path, open_read_write);
}

int ndx_open_read(uint8_t* handle, const char* path) {
    return open_index_file(handle, path, open_read);
}

int ndx_close(int handle) {
    NdxIndex* x = nullptr;
    if (db_check_handle(handle, handle_index, &x) < 0) return engine_state().db_error;
    // An open batch is written out first; a failure puts the file back as
    // the batch found it and is the close's status.
    int status = x->fd >= 0 ? ndx_batch_end_index(*x) : db_ok;
    if (x->fd >= 0 && file_close(x->fd) != 0 && status == db_ok) status = db_close_failed;
    x->fd = -1;
    db_release_handle(handle);
    return db_set(status);
}

int ndx_compare_keys(const NdxIndex& x, const unsigned char* a, const unsigned char* b) {
    return ndx_compare_stored(x, a, b);
}

void ndx_prepare_key(const NdxIndex& x, const void* key, unsigned char* out) {
    std::memset(out, 0, ndx_max_key_length);
    if (x.header.key_type == ndx_numeric) {
        double d;
        std::memcpy(&d, key, sizeof d);
        put_f64le(out, d);
        return;
    }
    const unsigned char* text = static_cast<const unsigned char*>(key);
    int n = 0;
    while (n < x.header.key_length && text[n]) {
        out[n] = text[n];
        ++n;
    }
    std::memset(out + n, ' ', static_cast<size_t>(x.header.key_length - n));
}

void ndx_export_key(const NdxIndex& x, const unsigned char* stored, void* out) {
    if (x.header.key_type == ndx_numeric) {
        double d = get_f64le(stored);
        std::memcpy(out, &d, sizeof d);
        return;
    }
    std::memcpy(out, stored, x.header.key_length);
}
