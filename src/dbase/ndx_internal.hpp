// Index internals shared by the index source files: page layout accessors,
// the page cache working on an NdxIndex directly, the search and cursor
// moves without handle checks, and the key preparation.
//
// None of these touch db_error: they return a status, and the public entry
// points in the ndx_*.cpp files validate the handle and store the result.
// Keys inside the engine are always in stored form: key-length bytes, with
// numbers as little-endian doubles.
#pragma once

#include <cstdint>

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

// ---- page cache (ndx_cache.cpp) -----------------------------------------
int ndx_cache_load(NdxIndex& x, int32_t page);   // page to position 0
int ndx_cache_write(NdxIndex& x, int32_t page);  // write a cached page
// Buffer at position 0 (valid after a successful load).
inline unsigned char* ndx_cache_front(NdxIndex& x) { return x.cache[0].buffer.data(); }
// Takes a new page at the end of the file: its number goes to *page, the page
// count grows (written to the header at once), and a zero-filled cache entry
// for it stands at position 0.
int ndx_cache_new_page(NdxIndex& x, int32_t* page);
// A cache entry for page at position 0 without reading it (the caller is
// about to overwrite the whole buffer).  Returns the buffer.
unsigned char* ndx_cache_take(NdxIndex& x, int32_t page);
// Forgets a cached page (freed or moved away); no effect when not cached.
void ndx_cache_drop(NdxIndex& x, int32_t page);
// Writes root and/or page count from the header copy into the header page.
int ndx_write_root(NdxIndex& x);
int ndx_write_page_count(NdxIndex& x);
int ndx_write_root_and_count(NdxIndex& x);

// ---- undo of one insertion or deletion (ndx_cache.cpp) -------------------
// Starts keeping what the operation changes (see NdxUndo).
void ndx_undo_begin(NdxIndex& x);
// Keeps the image page has in the file, once per operation and only for a
// page the file had when the operation began; called before the page is
// overwritten or cut off.  0, or -2 when the page cannot be read (it must
// then not be changed).
int ndx_undo_keep(NdxIndex& x, int32_t page);
// Puts the file back as the operation found it (length, kept pages, root
// and page count), empties the cache and stops keeping.
void ndx_undo_rollback(NdxIndex& x);
// Stops keeping: the operation is done.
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
