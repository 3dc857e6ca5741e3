// Index page cache.
//
// Each open index keeps up to five 512-byte page buffers in most-recently-
// used order: valid entries stand in front, newest first.  The cache is
// write-through (every changed page is written before the operation that
// changed it returns), so the least recently used page can be dropped
// without a write.  Insertion and deletion rely on the order: after three
// distinct pages have been loaded one after another they stand at
// positions 0, 1 and 2, newest first.
#include <algorithm>
#include <cstring>

#include "dbase/db.hpp"
#include "dbase/ndx.hpp"
#include "dbase/ndx_internal.hpp"
#include "platform/files.hpp"

namespace {

int valid_entries(const NdxIndex& x) {
    int n = 0;
    while (n < x.cache_count && x.cache[static_cast<size_t>(n)].valid) ++n;
    return n;
}

// Moves the entry at position i to the front; those before it move back.
void to_front(NdxIndex& x, int i) {
    std::rotate(x.cache.begin(), x.cache.begin() + i, x.cache.begin() + i + 1);
}

// The entry a page not yet cached goes to: the first invalid one, or the
// least recently used when all are valid.
int victim(const NdxIndex& x) {
    int n = valid_entries(x);
    return n < x.cache_count ? n : x.cache_count - 1;
}

bool in_file(const NdxIndex& x, int32_t page) { return page >= 1 && page < x.header.page_count; }

}  // namespace

int ndx_cache_load(NdxIndex& x, int32_t page) {
    if (!in_file(x, page)) return db_seek_failed;
    int n = valid_entries(x);
    for (int i = 0; i < n; ++i) {
        if (x.cache[static_cast<size_t>(i)].page == page) {
            if (i > 0) to_front(x, i);
            return db_ok;
        }
    }
    int v = victim(x);
    // The entry is given up before the read: a failed read leaves it empty
    // rather than holding a half-read page under some number.  It is the
    // last valid entry or the first invalid one, so the valid entries stay
    // in front either way.
    x.cache[static_cast<size_t>(v)].valid = 0;
    NdxCacheEntry& slot = x.cache[static_cast<size_t>(v)];
    long got = file_pread(x.fd, slot.buffer.data(), ndx_page_size, int64_t{page} * ndx_page_size);
    if (got != ndx_page_size) return db_read_failed;
    ++x.pages_read;
    slot.valid = ' ';
    slot.page = page;
    to_front(x, v);
    return db_ok;
}

int ndx_cache_write(NdxIndex& x, int32_t page) {
    if (!in_file(x, page)) return db_seek_failed;
    int n = valid_entries(x);
    if (n == 0) return db_cache_empty;
    for (int i = 0; i < n; ++i) {
        NdxCacheEntry& e = x.cache[static_cast<size_t>(i)];
        if (e.page != page) continue;
        if (int status = ndx_undo_keep(x, page); status < 0) return status;
        long put = file_pwrite(x.fd, e.buffer.data(), ndx_page_size, int64_t{page} * ndx_page_size);
        if (put != ndx_page_size) return db_write_failed;
        ++x.pages_written;
        return db_ok;
    }
    return db_page_not_cached;
}

unsigned char* ndx_cache_take(NdxIndex& x, int32_t page) {
    int n = valid_entries(x);
    for (int i = 0; i < n; ++i) {
        if (x.cache[static_cast<size_t>(i)].page == page) {
            if (i > 0) to_front(x, i);
            return ndx_cache_front(x);
        }
    }
    int v = victim(x);
    NdxCacheEntry& e = x.cache[static_cast<size_t>(v)];
    e.valid = ' ';
    e.page = page;
    to_front(x, v);
    return ndx_cache_front(x);
}

int ndx_cache_new_page(NdxIndex& x, int32_t* page) {
    if (x.header.page_count >= INT32_MAX) return db_seek_failed;
    int32_t number = x.header.page_count;
    ++x.header.page_count;
    int status = ndx_write_page_count(x);
    if (status < 0) {
        --x.header.page_count;
        return status;
    }
    unsigned char* buf = ndx_cache_take(x, number);
    std::memset(buf, 0, ndx_page_size);
    *page = number;
    return db_ok;
}

void ndx_cache_drop(NdxIndex& x, int32_t page) {
    int n = valid_entries(x);
    for (int i = 0; i < n; ++i) {
        if (x.cache[static_cast<size_t>(i)].page != page) continue;
        x.cache[static_cast<size_t>(i)].valid = 0;
        std::rotate(x.cache.begin() + i, x.cache.begin() + i + 1, x.cache.begin() + n);
        return;
    }
}

namespace {

int write_header_bytes(NdxIndex& x, int offset, const unsigned char* bytes, size_t n) {
    if (file_pwrite(x.fd, bytes, n, offset) != static_cast<long>(n)) return db_write_failed;
    ++x.header_writes;
    return db_ok;
}

}  // namespace

int ndx_write_root(NdxIndex& x) {
    unsigned char b[4];
    put_i32le(b, x.header.root);
    return write_header_bytes(x, 0, b, sizeof b);
}

int ndx_write_page_count(NdxIndex& x) {
    unsigned char b[4];
    put_i32le(b, x.header.page_count);
    return write_header_bytes(x, 4, b, sizeof b);
}

int ndx_write_root_and_count(NdxIndex& x) {
    unsigned char b[8];
    put_i32le(b, x.header.root);
    put_i32le(b + 4, x.header.page_count);
    return write_header_bytes(x, 0, b, sizeof b);
}

void ndx_undo_begin(NdxIndex& x) {
    x.undo.active = true;
    x.undo.root = x.header.root;
    x.undo.page_count = x.header.page_count;
    x.undo.pages.clear();
}

int ndx_undo_keep(NdxIndex& x, int32_t page) {
    NdxUndo& u = x.undo;
    if (!u.active || page < 1 || page >= u.page_count) return db_ok;
    for (const NdxPageImage& kept : u.pages)
        if (kept.page == page) return db_ok;
    // The file still holds the page as the operation found it: the cache
    // writes every change through, and this is the page's first write.
    NdxPageImage image;
    image.page = page;
    long got = file_pread(x.fd, image.bytes.data(), ndx_page_size, int64_t{page} * ndx_page_size);
    if (got != ndx_page_size) return db_read_failed;
    u.pages.push_back(image);
    return db_ok;
}

void ndx_undo_rollback(NdxIndex& x) {
    NdxUndo& u = x.undo;
    u.active = false;
    // The length first: pages the operation added go, pages it cut off come
    // back (to be filled from their images).
    file_truncate(x.fd, int64_t{u.page_count} * ndx_page_size);
    for (const NdxPageImage& kept : u.pages)
        file_pwrite(x.fd, kept.bytes.data(), ndx_page_size, int64_t{kept.page} * ndx_page_size);
    x.header.root = u.root;
    x.header.page_count = u.page_count;
    ndx_write_root_and_count(x);
    for (NdxCacheEntry& e : x.cache) e.valid = 0;
    u.pages.clear();
}

void ndx_undo_end(NdxIndex& x) {
    x.undo.active = false;
    x.undo.pages.clear();
}

int ndx_begin_change(int handle) {
    NdxIndex* x = nullptr;
    if (db_check_handle(handle, handle_index, &x) < 0) return engine_state().db_error;
    ndx_undo_begin(*x);
    return db_set(db_ok);
}

int ndx_undo_change(int handle) {
    NdxIndex* x = nullptr;
    if (db_check_handle(handle, handle_index, &x) < 0) return engine_state().db_error;
    if (x->undo.active) ndx_undo_rollback(*x);
    return db_set(db_ok);
}

int ndx_end_change(int handle) {
    NdxIndex* x = nullptr;
    if (db_check_handle(handle, handle_index, &x) < 0) return engine_state().db_error;
    ndx_undo_end(*x);
    return db_set(db_ok);
}

int ndx_load_page(int handle, int32_t page) {
    NdxIndex* x = nullptr;
    if (db_check_handle(handle, handle_index, &x) < 0) return engine_state().db_error;
    return db_set(ndx_cache_load(*x, page));
}

int ndx_write_page(int handle, int32_t page) {
    NdxIndex* x = nullptr;
    if (db_check_handle(handle, handle_index, &x) < 0) return engine_state().db_error;
    return db_set(ndx_cache_write(*x, page));
}
