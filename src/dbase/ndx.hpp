// Index file (.ndx): layout, page cache, exact search, insertion and deletion.
//
// An index is a B-tree of 512-byte pages holding one (key, record number)
// entry per table record.  Page 0 is the header; pages 1 and up are tree
// pages.  Keys are either character keys of 1 to 100 bytes (blank-filled,
// compared as unsigned bytes) or 8-byte doubles (numbers, and the day numbers
// of dates).  The engine never evaluates the key expression: it stores the
// text for the statement code, which builds every key itself.
//
// Every open index owns a page cache kept in least-recently-used order, and
// a cursor (a path from the root to a leaf) that the search sets and that
// insertion and deletion consume.  Outside a batch every insertion or
// deletion has written what it changed when it returns; in a batch (a
// statement changing many keys) the changed pages are written once, when
// the batch is flushed.  An insertion or deletion, or a change made of
// several, or a batch, whose write fails puts the file back as it found it
// (NdxUndo).  All operations follow the
// engine's status convention (db.hpp).
//
// The code is split over ndx.cpp (header, open, create, close), ndx_cache.cpp
// (page cache), ndx_search.cpp (search and cursor), ndx_update.cpp
// (insertion, deletion, compaction) and ndx_build.cpp (a whole index
// written from its sorted entries).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "limits.hpp"

// Page size of an index file, and the room for entries in a tree page:
// 512 bytes less the 4-byte key count, less the 4-byte child field that
// follows the last key of an interior page.
constexpr int ndx_page_size = 512;
constexpr int ndx_entry_room = 504;
// Bytes of the header page that are kept in memory (up to the end of the
// key expression).
constexpr int ndx_header_used = 245;

// Key types stored in the header.
enum NdxKeyType : uint16_t {
    ndx_character = 0,
    ndx_numeric = 1,  // numbers and dates (day numbers)
};

// The header page fields, decoded.  Offsets in the file:
//   0 root (i32), 4 page count (i32), 8 reserved, 12 key length (u16),
//   14 keys per page (u16), 16 key type (u16), 18 entry size (u16),
//   20 reserved, 24 key expression (221 bytes, NUL-terminated).
struct NdxHeader {
    int32_t root = 1;
    int32_t page_count = 2;  // pages in the file; number of the next new page
    uint16_t key_length = 0;
    uint16_t keys_per_page = 0;
    uint16_t key_type = 0;
    uint16_t entry_size = 0;  // key length rounded up to 4, plus 8
    std::string expression;   // upper case, no blanks
};

// One page buffer of the cache.  The buffer stays where it is for as long
// as the index is open (slots are reused, never moved), so a pointer to a
// cached page holds until that page leaves the cache.
struct NdxCacheSlot {
    int32_t page = 0;    // 0 while the slot holds no page
    bool dirty = false;  // changed since it was last written
    int32_t newer = -1;  // neighbours in the order of use (slot numbers)
    int32_t older = -1;
    unsigned char* buffer = nullptr;
};

// The page cache of an open index: slots in least-recently-used order,
// found by page number.  Outside a batch it holds a few pages and every
// operation writes the pages it changed before it returns; in a batch
// (ndx_batch_begin) it grows up to the batch limit and changed pages stay
// in it until the batch is flushed or the cache must make room.
struct NdxCache {
    std::vector<NdxCacheSlot> slots;
    std::vector<std::unique_ptr<unsigned char[]>> chunks;  // the buffers
    std::vector<int32_t> slot_of;                          // by page number: its slot, or -1
    std::vector<int32_t> free_slots;                       // slots with a buffer and no page
    int32_t newest = -1;                                   // most recently used slot
    int32_t oldest = -1;
    int32_t in_use = 0;         // slots holding a page
    int32_t limit = 0;          // slots the cache may hold now
    int32_t dirty = 0;          // slots holding a changed page
    bool header_dirty = false;  // root or page count not yet written
};

// One level of the cursor path.  At the cursor's own level index is the
// current entry (-1: before the first); above it, the child slot followed
// minus one.
struct NdxPathEntry {
    int8_t index = -1;
    int32_t page = 0;
};

// The image a page had in the file before the running insertion or
// deletion first changed it.
struct NdxPageImage {
    int32_t page = 0;
    std::array<unsigned char, ndx_page_size> bytes{};
};

// What an insertion or deletion keeps while it runs, so that when one of
// its writes fails the file can be put back as the operation found it: a
// half-done split or merge would leave a tree that loses or repeats
// entries.  The root and page count it started from, and the first image
// of every page it overwrote or cut off; pages it added go with the count.
struct NdxUndo {
    bool active = false;
    int32_t root = 0;
    int32_t page_count = 0;
    std::vector<NdxPageImage> pages;
    std::vector<bool> kept;  // by page number: an image is in pages
};

// The same for a change made in a batch, where the pages live in the
// cache: the images are the cached contents before the change first
// overwrote or dropped them, and taking the change back puts them into the
// cache again (to be written with the batch).
struct NdxChange {
    bool active = false;
    int32_t root = 0;
    int32_t page_count = 0;
    std::vector<NdxPageImage> pages;
};

// The handle record of an open index.
struct NdxIndex {
    int fd = -1;
    std::string path;  // upper-cased copy
    NdxHeader header;
    uint8_t half = 0;            // keys per page / 2: least fill of a non-root page
    uint8_t other_half = 0;      // keys per page - half
    uint8_t cache_count = 0;     // page buffers outside a batch (3 to 5)
    uint8_t cache_capacity = 0;  // 5
    int8_t cursor_depth = -1;    // level of the cursor's page; -1: no cursor
    NdxCache cache;
    std::vector<NdxPathEntry> cursor;  // one entry per tree level
    // The page count claims pages the file does not have.  The pages it
    // has can be read; insertion and deletion are refused, since a new page
    // would be written at the claimed end (growing the file by that much)
    // and freed pages cut to it.
    bool pages_damaged = false;
    NdxUndo undo;
    NdxChange change;
    // A batch is open (ndx_batch_begin): undo then covers the whole batch.
    bool batch = false;
    // A write of the batch failed: the file was put back as the batch found
    // it, and the batch refuses everything until it ends (the status).
    int batch_failure = 0;
    // Pages were cut off the end (the page count went down): the file is
    // cut to the page count when the pages are next written.
    bool cut_pending = false;
    // Counters of page transfers, for measurements only.
    uint64_t pages_read = 0;
    uint64_t pages_written = 0;
    uint64_t header_writes = 0;
};

// Creates an index file: type 'C' (either case) gives a character index of
// key_length bytes (1 to 100), 'N' or 'D' a numeric index of 8-byte keys
// whatever key_length says.  The blanks of expression are removed in place;
// the stored expression is upper-cased.  The file holds the header and an
// empty root leaf.  0, or -21, -14, -7, -22, -23, -8, -1.
int ndx_create(const char* path, char type, char* expression, int key_length);

// Opens an index file for reading and writing.  0, or 7 when the file length
// disagrees with the page count (the index can be read; see pages_damaged
// for when it can be changed); on failure a negative status and
// *handle = 255.
int ndx_open(uint8_t* handle, const char* path);
// The same for reading only: searches and scans work, nothing may be
// inserted or deleted.  The query engine's index paths open so, which lets
// a read-only index serve a query.
int ndx_open_read(uint8_t* handle, const char* path);

// Closes an index and releases its slot even when the system refuses the
// close.  An open batch is flushed and ended first.  0, -11, or the status
// of a batch write that failed (the file is then as the batch found it).
int ndx_close(int handle);

// Makes page the most recently used cache entry (position 0), reading it
// when it is not cached.  0, -4 (page not in 1..page count - 1), -2.
int ndx_load_page(int handle, int32_t page);

// Writes the cached page to the file; the cache order does not change.
// 0, -4, -9 (cache empty), -10 (page not cached), -1.
int ndx_write_page(int handle, int32_t page);

// Exact search for (key, *record).  key holds key-length bytes: a NUL-ended
// text (blank-filled here) or an 8-byte double.  Results: 0 the entry exists
// and is copied back into key and *record; 4 it does not (the cursor stands
// on the last entry before it, or at -1 in the leaf where it belongs); 2 the
// index is empty; negative on failure.  key must have room for key-length
// bytes: a found or stepped-to entry is copied into it without a NUL.
int ndx_seek(int handle, void* key, int32_t* record);

// Steps the cursor to the next entry and copies it out: 0, or 3 when there
// is none (the cursor is then on the last entry, which is copied out).
int ndx_next(int handle, void* key, int32_t* record);

// Places the cursor on the last entry of the index and copies it out: 3.
int ndx_last(int handle, void* key, int32_t* record);

// Counts the entries of the index into *count, a leaf at a time: 0, or a
// negative status (-4 for a tree that leads nowhere or in circles).  Leaves
// no cursor.
int ndx_count(int handle, int64_t* count);

// Adds the entry (key, record); an entry that exists already is not added
// again (0).  key as for ndx_seek (read only).  Leaves no cursor.  -4 for
// an index whose pages are damaged.  When a write fails the file is put
// back as the insertion found it (or as the open change began).
int ndx_insert(int handle, const void* key, int32_t record);

// Removes the entry (key, record): 0; 4 when there is no such entry, 2 when
// the index is empty (both change nothing).  Freed pages are cut from the
// file before it returns.  Leaves no cursor.  -4 for an index whose pages
// are damaged.  A failed write is taken back as for ndx_insert.
int ndx_delete(int handle, const void* key, int32_t record);

// Makes the insertions and deletions that follow, up to ndx_end_change,
// one change of the index (the move of a key from one value to another):
// when one of them fails, or ndx_undo_change is called, the file is put
// back byte for byte as it was at ndx_begin_change.  0, or -13.
int ndx_begin_change(int handle);
// Takes back the open change; nothing when there is none.  0, or -13.
int ndx_undo_change(int handle);
// Ends the open change, keeping what it did.  0, or -13.
int ndx_end_change(int handle);

// ---- batches -----------------------------------------------------------
// A statement that changes many keys of an index opens a batch: from then
// on the pages it changes stay in the cache, which may grow up to
// ndx_batch_cache_pages (DORN_INDEX_CACHE_PAGES in the environment sets
// another limit, down to the few pages an operation needs), and are
// written when the cache must make room for others or when the batch is
// flushed.  Every write of the batch goes through one place, new pages
// before the pages that lead to them, the header last.  When a write
// fails the file is put back as the batch found it and the batch refuses
// every further change with that status.  Another open of the same file
// (a look-up the statement makes) flushes the batch first, so that it
// reads what the batch has done.  0, or -13; -4 while a change is open.
int ndx_batch_begin(int handle);
// Writes every changed page, the file length and the header.  The batch
// stays open and can still be taken back.  0, or the status of the failed
// write (the file is then as the batch found it), or -13.
int ndx_batch_flush(int handle);
// Flushes and goes on with the batch from here: a later undo puts the
// file back as it is now.  As ndx_batch_flush.
int ndx_batch_commit(int handle);
// Puts the file back as the batch found it (also after a flush) and ends
// the batch.  0, or -13.
int ndx_batch_undo(int handle);
// Flushes and ends the batch.  ndx_close ends an open batch so too.
int ndx_batch_end(int handle);

// The cached pages, most recently used first (for tests).
std::vector<int32_t> ndx_cached_pages(const NdxIndex& x);

// ---- bulk build (ndx_build.cpp) --------------------------------------------
// The entries of a whole index gathered before it is written: key-length
// bytes of stored key per entry (blank-filled text, or a little-endian
// double), in the order they were added, beside their record numbers.
struct NdxBuildKeys {
    char type = 'C';  // the type letter as ndx_create takes it
    uint16_t key_type = ndx_character;
    uint16_t key_length = 0;
    std::vector<unsigned char> keys;
    std::vector<int32_t> records;
};

// Readies keys for an index of the type letter and key length ndx_create
// would be given: 0, or -22, -23 for what ndx_create refuses.
int ndx_build_start(NdxBuildKeys& keys, char type, int key_length);

// Adds the entry (key, record); key in the caller's form, as for
// ndx_insert.  0, or -3 when there is no memory for it.
int ndx_build_add(NdxBuildKeys& keys, const void* key, int32_t record);

// Creates the index file at path (as ndx_create, with the same statuses)
// holding every gathered entry: the entries are sorted once, by key and
// within equal keys by record number, and the tree is written bottom-up,
// leaves first and the root last, each level's pages filled as evenly as
// the fewest pages allow.  The file satisfies every invariant insertion
// keeps, and an entry added twice is held once.  On failure the file is
// removed.  keys is emptied.  0, or ndx_create's statuses, -1 (a tree page
// not written), -3, -5 (the new file cannot be opened again), -11.
int ndx_build(const char* path, char* expression, NdxBuildKeys& keys);

// Three-way order of two stored keys of the index (-1, 0, 1).
int ndx_compare_keys(const NdxIndex& x, const unsigned char* a, const unsigned char* b);
