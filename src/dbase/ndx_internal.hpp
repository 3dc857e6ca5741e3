// Index internals shared by the index source files: page layout accessors,
// the page cache working on an NdxIndex directly, the search and cursor
// moves without handle checks, and the key preparation.
//
// None of these touch db_error: they return a status, and the public entry
// points in the ndx_*.cpp files validate the handle and store the result.
// Keys inside the engine are always in stored form: key-length bytes, with
// numbers as little-endian doubles.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#include "dbase/ndx.hpp"
#include "platform/bytes.hpp"

// ---- page layout -----------------------------------------------------------
// A tree page: key count (i32) at 0, then slots of entry-size bytes from 4.
// Slot s: child page (i32), record number (i32), key (entry size - 8 bytes).
// In an interior page the child field of slot count is the last child.
inline int ndx_slot_offset(const NdxIndex& x, int slot) { return 4 + slot * x.header.entry_size; }
inline int32_t ndx_page_keys(const unsigned char* page) { return get_i32le(page); }
inline int32_t ndx_child(const NdxIndex& x, const unsigned char* page, int slot) {
    return get_i32le(page + ndx_slot_offset(x, slot));
}
inline int32_t ndx_record(const NdxIndex& x, const unsigned char* page, int slot) {
    return get_i32le(page + ndx_slot_offset(x, slot) + 4);
}
inline const unsigned char* ndx_key(const NdxIndex& x, const unsigned char* page, int slot) {
    return page + ndx_slot_offset(x, slot) + 8;
}
// A page is a leaf when the child field of its first slot is 0.
inline bool ndx_is_leaf(const NdxIndex& x, const unsigned char* page) {
    return ndx_child(x, page, 0) == 0;
}
// Key count of a page, or -1 when it cannot be a count of this index (a
// damaged page must never make the code read past the page).
inline int ndx_checked_keys(const NdxIndex& x, const unsigned char* page) {
    int32_t n = ndx_page_keys(page);
    return n < 0 || n > x.header.keys_per_page ? -1 : n;
}

// Three-way order of two stored keys (ndx_compare_keys, inline for the
// searches, which compare a key at every step).
inline double ndx_stored_number(const unsigned char* p) {
    // A little-endian host reads the double as it lies (one load, where the
    // byte-wise assembly costs eight).
    if constexpr (std::endian::native == std::endian::little) {
        double d;
        std::memcpy(&d, p, sizeof d);
        return d;
    } else {
        return get_f64le(p);
    }
}
inline int ndx_compare_stored(const NdxIndex& x, const unsigned char* a, const unsigned char* b) {
    if (x.header.key_type == ndx_numeric) {
        const double da = ndx_stored_number(a), db = ndx_stored_number(b);
        return da < db ? -1 : (da > db ? 1 : 0);
    }
    const int c = std::memcmp(a, b, x.header.key_length);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// ---- page cache (ndx_cache.cpp) -----------------------------------------
// The few buffers of an index outside a batch, at open; returns how many
// were had (fewer only when memory runs out).
int ndx_cache_init(NdxIndex& x);
int ndx_cache_load(NdxIndex& x, int32_t page);   // page becomes the most recently used
int ndx_cache_write(NdxIndex& x, int32_t page);  // marks a cached page changed
// Buffer of the most recently used page (valid after a successful load).
unsigned char* ndx_cache_front(NdxIndex& x);
// Takes a new page at the end of the file: its number goes to *page, the page
// count grows, and a zero-filled cache entry for it is the most recently used.
int ndx_cache_new_page(NdxIndex& x, int32_t* page);
// A cache entry for page, the most recently used, without reading it (the
// caller is about to overwrite the whole buffer): *buffer receives it.
int ndx_cache_take(NdxIndex& x, int32_t page, unsigned char** buffer);
// Forgets a cached page (freed or moved away), changes and all; no effect
// when not cached.
int ndx_cache_drop(NdxIndex& x, int32_t page);
// The cached page `from` becomes page `to` (changed), `from` leaves the
// cache: a page moving into a freed hole.
int ndx_cache_move(NdxIndex& x, int32_t from, int32_t to);
// The last page leaves the file: the count goes down and the file is cut.
// It must not be cached.  0, or -2, -1.
int ndx_cache_cut_last(NdxIndex& x);
// Root and page count changed: written with the pages.
inline void ndx_header_changed(NdxIndex& x) { x.cache.header_dirty = true; }
// Writes every changed page (pages new since the undo began first), cuts
// the file to the page count when a change taken back in the cache left
// pages beyond it, and writes the header.
// In a batch a failed write puts the file back as the batch found it.
int ndx_flush(NdxIndex& x);
// Flushes every batch open on the index file at path (upper case), so that
// another handle reads what the batches have done.
int ndx_flush_others(const std::string& path);
// Ends the batch of x, flushing it first (0 or the failed write's status).
int ndx_batch_end_index(NdxIndex& x);

// ---- operations: undo and writing (ndx_cache.cpp) --------------------------
// An insertion or deletion starts: true when it opens the undo (or, in a
// batch, the change) it is taken back by, false when a change is open.
bool ndx_op_begin(NdxIndex& x);
// It ends with status: outside a batch its pages are written (a failure
// puts the file back as the undo found it); in a batch a failed operation
// is taken back in the cache.  Returns the operation's status.
int ndx_op_end(NdxIndex& x, bool own, int status);
// Starts keeping what the file-level undo needs (see NdxUndo).
void ndx_undo_begin(NdxIndex& x);
// Keeps the image page has in the file, once per undo and only for a page
// the file had when the undo began; called before the page is overwritten
// or cut off.  0, or -2 when the page cannot be read (it must then not be
// changed).
int ndx_undo_keep(NdxIndex& x, int32_t page);
// Puts the file back as the undo found it (length, kept pages, root and
// page count), empties the cache and stops keeping.
void ndx_undo_rollback(NdxIndex& x);
// Stops keeping: the undo's work is done.
void ndx_undo_end(NdxIndex& x);

// ---- search (ndx_search.cpp) ----------------------------------------------
// Exact search for (key, record).  Stepped-to entries are copied to out_key
// and out_record when those are given (as the public search does); the found
// entry is left under the cursor.  by_record: in a run of equal keys the
// place is found on the way down by record number, a few descents instead
// of a walk along every leaf of the key; the search walks the leaves after
// all where the run turns out not to be in record order.  Either way it
// ends on the same place in an index whose equal keys are in record order;
// in one that is not, the walk can find entries the descent misses.
int ndx_seek_stored(NdxIndex& x, const unsigned char* key, int32_t record, void* out_key,
                    int32_t* out_record, bool by_record);
int ndx_next_stored(NdxIndex& x, void* out_key, int32_t* out_record);
int ndx_last_stored(NdxIndex& x, void* out_key, int32_t* out_record);
// Blank-filled (character) or little-endian (numeric) form of a caller's key;
// out has room for ndx_max_key_length bytes.
void ndx_prepare_key(const NdxIndex& x, const void* key, unsigned char* out);
// The caller's form of a stored key: key-length bytes or a native double.
void ndx_export_key(const NdxIndex& x, const unsigned char* stored, void* out);
