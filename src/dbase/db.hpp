// Engine state, handles and status codes.
//
// The storage engine owns a fixed table of handle slots that stands for the
// open table and index files, and the engine-wide status db_error.  Every
// engine operation returns a signed status and leaves the same value in
// db_error: 0 success, positive success with a remark, negative failure.
// A negative status is sticky: handle operations refuse to run until
// db_init, db_shutdown or the caller clears db_error (db_clear_error).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/locks.hpp"

struct DbfTable;  // open table record (dbf.hpp)
struct NdxIndex;  // open index record (ndx.hpp)

// Status codes.
enum DbStatus : int16_t {
    db_ok = 0,
    db_deleted_record = 1,       // the record just read is marked deleted
    db_index_empty = 2,          // the index holds no entries
    db_no_next = 3,              // the cursor stands on the last entry
    db_not_found = 4,            // entry (key and record number) not found
    db_truncated = 5,            // character value longer than the field; cut
    db_rounded = 6,              // numeric value rounded to the field's decimals
    db_bad_length = 7,           // opened, but the file length disagrees with its header
    db_write_failed = -1,        // short write
    db_read_failed = -2,         // short read
    db_no_memory = -3,           // out of memory
    db_seek_failed = -4,         // seek failed, number out of range, or no current record
    db_open_failed = -5,         // file cannot be opened
    db_page_move = -6,           // a page cannot be moved while compacting the index
    db_key_expr_long = -7,       // index key expression longer than 220 characters
    db_no_slot = -8,             // no free handle slot, or file cannot be created
    db_cache_empty = -9,         // page cache holds no page
    db_page_not_cached = -10,    // page to be written is not in the cache
    db_close_failed = -11,       // close failed
    db_bad_mode = -12,           // bad mode or direction argument
    db_bad_handle = -13,         // bad handle, or negative slot count
    db_empty_name = -14,         // empty file name
    db_bad_date = -15,           // invalid date
    db_not_dbase = -18,          // not a dBASE table, or memo field without the memo flag
    db_bad_header_length = -19,  // header length not 32 x (fields + 1) + 1 or + 2
    db_bad_update_date = -20,    // last-update month or day in the header out of range
    db_no_pointer = -21,         // required pointer argument missing
    db_bad_key_type = -22,       // bad index key type
    db_bad_key_length = -23,     // bad index key length
    db_bad_entry_size = -24,     // index entry size does not match the key length
    db_bad_root = -25,           // index root page out of range
    db_bad_keys_per_page = -26,  // index keys per page do not fit a page
    db_bad_field_count = -27,    // bad field count or field index
    db_bad_field_name = -28,     // field name empty or longer than 10 characters
    db_bad_field_length = -29,   // bad field length
    db_bad_decimals = -30,       // bad number of decimals
    db_bad_field_type = -31,     // bad field type
    db_bad_record_length = -32,  // record longer than 4000 bytes, or disagrees with the fields
    db_value_too_big = -33,      // value does not fit the field
    db_bad_mdx_flag = -35,       // bad multiple-index flag in a table header
    db_read_only_layout = -36,   // the table's layout is one the engine reads but does not write
    db_locked = -37,             // another process kept the table locked past the wait
};

// Kinds of handle slot.
enum HandleKind : uint8_t {
    handle_free = 0,
    handle_table = 1,
    handle_index = 2,
};

// One entry of the handle table; owns the record of its open file.
struct HandleSlot {
    HandleKind kind = handle_free;
    std::unique_ptr<DbfTable> table;  // kind 1
    std::unique_ptr<NdxIndex> index;  // kind 2
    HandleSlot();
    ~HandleSlot();
    HandleSlot(HandleSlot&&) noexcept;
    HandleSlot& operator=(HandleSlot&&) noexcept;
};

// The engine's one state record; the Session (app/session.hpp) owns it.
struct EngineState {
    std::vector<HandleSlot> slots;  // the handle table
    int8_t slot_count = 0;          // 0 while uninitialised
    uint8_t open_count = 0;         // slots in use
    // Status of the last engine operation; callers may read and clear it.
    int16_t db_error = 0;
    // Month lengths, January first, for the date conversions (date.hpp).
    // February is rewritten by every validation, for the year validated.
    int date_month_lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The statement changes tables: every table it opens is locked
    // exclusively, not shared.  Set by the caller before the first open.
    bool lock_exclusive = false;
    // The table files locked so far, one lock per file; all are given up
    // by db_shutdown, at the end of the statement.
    std::vector<FileLock> locks;
};

// The record of the active session.  The binding only points at a record
// that a Session (or a test program's main) owns and binds; it holds no
// state of its own.
extern EngineState* engine_state_binding;
inline EngineState& engine_state() { return *engine_state_binding; }

// Back to the state a new session starts with: every open table and index
// closed (db_shutdown), no status, February as in a common year.  state is
// the active session's record.
void reset_record(EngineState& state);

// Prepares the handle table with count slots (low byte, signed).  0, -13, -3.
int db_init(int count);
// Locks the table file path for the rest of the statement, shared or (with
// lock_exclusive) exclusive, waiting for other processes up to the time
// DORN_LOCK_TIMEOUT gives in seconds (5 when it is not set).  A file
// already locked by this statement is not locked twice.  0 (also when there
// is no such file, or the file system cannot lock it) or -37.
int db_lock_table(const char* path);
// Closes every open table and index, gives up the statement's locks and
// releases the table.  Always 0.
int db_shutdown();
// Closes every open table and index but keeps the locks: the statement's
// changes are settled (journal.hpp) before another process may look.
// Always 0.
int db_close_files();
// Validates handle for kind; on success *table or *index (by kind) is set.
int db_check_handle(int handle, HandleKind kind, DbfTable** table);
int db_check_handle(int handle, HandleKind kind, NdxIndex** index);
// Takes the first free slot for an open operation and creates its record.
// On failure *handle is 255 and the status is -8.
int db_alloc_handle(uint8_t* handle, HandleKind kind, DbfTable** table);
int db_alloc_handle(uint8_t* handle, HandleKind kind, NdxIndex** index);
// Frees a slot taken by db_alloc_handle (its record is destroyed).  Used by
// the close operations and by a failed open.
void db_release_handle(int handle);
// Sets db_error and returns the status, for "return db_set(code);".
inline int db_set(int status) {
    engine_state().db_error = static_cast<int16_t>(status);
    return status;
}
// Clears the engine status: after a failure the caller has dealt with,
// handle operations run again.
inline void db_clear_error() { engine_state().db_error = db_ok; }
