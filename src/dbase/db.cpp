// Engine state and the handle table: start and end of the engine's life,
// the validation of handles, and the taking and freeing of slots.  The
// table and index modules own what their records hold; this module owns the
// slots and the records' lifetime.
#include "dbase/db.hpp"

#include <cstdlib>

#include "dbase/dbf.hpp"
#include "dbase/ndx.hpp"
#include "platform/files.hpp"
#include "platform/locks.hpp"

// The functions here work on the record that engine_state_binding points at, so a record must be
// bound before the first call. db_init sizes the slots, db_alloc_handle fills a free one,
// db_check_handle turns a handle number back into its record, and db_release_handle empties the
// slot for reuse. A negative db_error makes the handle checks refuse until it is cleared. Locks
// live apart from handles: db_close_files keeps them, while db_init and db_shutdown give them up.
EngineState* engine_state_binding = nullptr;

// Defined here because destroying the unique_ptr members needs DbfTable and NdxIndex complete, and
// db.hpp only declares them.
HandleSlot::HandleSlot() = default;
HandleSlot::~HandleSlot() = default;
HandleSlot::HandleSlot(HandleSlot&&) noexcept = default;
HandleSlot& HandleSlot::operator=(HandleSlot&&) noexcept = default;

int db_init(int count) {
    // Records still held (an init without a shutdown before it) are
    // forgotten without a date stamp; their descriptors are closed so that
    // none leaks.
    for (HandleSlot& s : engine_state().slots) {
        if (s.table && s.table->fd >= 0) file_close(s.table->fd);
        if (s.index && s.index->fd >= 0) file_close(s.index->fd);
    }
    // Destroys the records, so it has to follow the loop that reads their descriptors.
    engine_state().slots.clear();
    for (FileLock& lock : engine_state().locks) file_lock_release(lock);
    engine_state().locks.clear();
    engine_state().lock_exclusive = false;
    engine_state().slot_count = 0;
    engine_state().open_count = 0;
    // The low byte is read as signed: 20 gives 20 slots, 200 becomes -56 and is refused, 256
    // becomes 0 and succeeds with no slots. The old state is already gone by now, even when the
    // count is refused.
    int8_t n = static_cast<int8_t>(count & 0xFF);
    if (n < 0) return db_set(db_bad_handle);
    engine_state().slots.resize(static_cast<size_t>(n));
    engine_state().slot_count = n;
    return db_set(db_ok);
}

int db_close_files() {
    for (int h = 0; h < static_cast<int>(engine_state().slots.size()); ++h) {
        HandleKind kind = engine_state().slots[h].kind;
        if (kind == handle_free) continue;
        // A negative status left by earlier work, or by the previous close in this loop, would
        // make db_check_handle refuse inside the close.
        db_clear_error();
        if (kind == handle_table)
            dbf_close(h);
        else if (kind == handle_index)
            ndx_close(h);
        // A close that failed still gives up its slot.
        if (engine_state().slots[h].kind != handle_free) db_release_handle(h);
    }
    db_clear_error();
    return 0;
}

int db_shutdown() {
    // Closing comes before the locks go, because dbf_close may still write held-back rewrites and
    // the date stamp.
    db_close_files();
    engine_state().slots.clear();
    for (FileLock& lock : engine_state().locks) file_lock_release(lock);
    engine_state().locks.clear();
    engine_state().lock_exclusive = false;
    engine_state().slot_count = 0;
    engine_state().open_count = 0;
    db_clear_error();
    return 0;
}

namespace {

HandleSlot* checked_slot(int handle, HandleKind kind) {
    // An earlier failure stays in db_error unchanged, so the first cause is what gets reported.
    if (engine_state().db_error < 0) return nullptr;
    // The failure mark 255 becomes -1 here and is refused like any number out of range.
    int8_t h = static_cast<int8_t>(handle & 0xFF);
    if (h < 0 || h >= engine_state().slot_count ||
        static_cast<size_t>(h) >= engine_state().slots.size()) {
        engine_state().db_error = db_bad_handle;
        return nullptr;
    }
    HandleSlot& s = engine_state().slots[static_cast<size_t>(h)];
    bool has_record = kind == handle_table ? s.table != nullptr : s.index != nullptr;
    if (s.kind != kind || !has_record) {
        engine_state().db_error = db_bad_handle;
        return nullptr;
    }
    // Drops a positive remark of the previous operation, such as db_deleted_record.
    db_clear_error();
    return &s;
}

// The lowest free slot wins, so a released number is soon used again. db_init allows at most 127
// slots, which keeps a real handle from ever being 255.
int take_slot(uint8_t* handle, HandleKind kind) {
    for (size_t i = 0; i < engine_state().slots.size(); ++i) {
        HandleSlot& s = engine_state().slots[i];
        if (s.kind != handle_free) continue;
        if (kind == handle_table)
            s.table = std::make_unique<DbfTable>();
        else
            s.index = std::make_unique<NdxIndex>();
        // Set only once the record exists: if make_unique throws, the slot still counts as free.
        s.kind = kind;
        ++engine_state().open_count;
        *handle = static_cast<uint8_t>(i);
        db_clear_error();
        return static_cast<int>(i);
    }
    *handle = 255;
    engine_state().db_error = db_no_slot;
    return -1;
}

}  // namespace

int db_check_handle(int handle, HandleKind kind, DbfTable** table) {
    // A pending failure takes precedence over the missing pointer.
    if (!table)
        return db_set(engine_state().db_error < 0 ? int{engine_state().db_error}
                                                  : int{db_no_pointer});
    HandleSlot* s = kind == handle_table ? checked_slot(handle, kind) : nullptr;
    if (!s) {
        // A kind that does not fit this overload skips checked_slot, so db_error may still be 0 or
        // positive; returned as it is, that would look like success with *table unset.
        if (engine_state().db_error >= 0) engine_state().db_error = db_bad_handle;
        return engine_state().db_error;
    }
    *table = s->table.get();
    return 0;
}

int db_check_handle(int handle, HandleKind kind, NdxIndex** index) {
    if (!index)
        return db_set(engine_state().db_error < 0 ? int{engine_state().db_error}
                                                  : int{db_no_pointer});
    HandleSlot* s = kind == handle_index ? checked_slot(handle, kind) : nullptr;
    if (!s) {
        if (engine_state().db_error >= 0) engine_state().db_error = db_bad_handle;
        return engine_state().db_error;
    }
    *index = s->index.get();
    return 0;
}

// The slot keeps ownership; *table is valid until the slot is released. A sticky status is not
// tested here and success clears it, so open_table_file tests it beforehand.
int db_alloc_handle(uint8_t* handle, HandleKind kind, DbfTable** table) {
    if (!handle || !table) return db_set(db_no_pointer);
    int i = kind == handle_table ? take_slot(handle, kind) : -1;
    if (i < 0) {
        *handle = 255;
        return db_set(db_no_slot);
    }
    *table = engine_state().slots[static_cast<size_t>(i)].table.get();
    return 0;
}

int db_alloc_handle(uint8_t* handle, HandleKind kind, NdxIndex** index) {
    if (!handle || !index) return db_set(db_no_pointer);
    int i = kind == handle_index ? take_slot(handle, kind) : -1;
    if (i < 0) {
        *handle = 255;
        return db_set(db_no_slot);
    }
    *index = engine_state().slots[static_cast<size_t>(i)].index.get();
    return 0;
}

// Takes the whole int, not its low byte, so dbf_close masks the handle first. db_error is left
// alone, and callers close the descriptor before this.
void db_release_handle(int handle) {
    if (handle < 0 || static_cast<size_t>(handle) >= engine_state().slots.size()) return;
    HandleSlot& s = engine_state().slots[static_cast<size_t>(handle)];
    // A second release stops here and cannot lower open_count twice.
    if (s.kind == handle_free) return;
    s.table.reset();
    s.index.reset();
    s.kind = handle_free;
    if (engine_state().open_count > 0) --engine_state().open_count;
}

void reset_record(EngineState& state) {
    // Shuts down the bound record, which must be state itself; assigning first would discard open
    // tables before they are closed.
    db_shutdown();
    state = EngineState{};
}

namespace {

// How long a statement waits for a table another process holds: the
// environment's DORN_LOCK_TIMEOUT in seconds (fractions allowed), 5 s
// without it.
int lock_wait_ms() {
    constexpr double default_wait_s = 5.0;
    double seconds = default_wait_s;
    if (const char* text = std::getenv("DORN_LOCK_TIMEOUT"); text != nullptr && *text != '\0') {
        char* end = nullptr;
        const double v = std::strtod(text, &end);
        // The whole text must be a number in range: "2.5" gives 2500 ms and "0" no wait, while
        // "5s", "-1" and "86400" keep the default 5000. The upper bound also keeps the product
        // within int.
        if (end != text && *end == '\0' && v >= 0 && v < 86400) seconds = v;
    }
    return static_cast<int>(seconds * 1000);
}

}  // namespace

namespace {

int lock_table_file(const char* path) {
    const bool exclusive = engine_state().lock_exclusive;
    unsigned long long device = 0, inode = 0;
    // Files are compared by device and inode, so two paths to one file share a lock.
    if (!engine_state().locks.empty() && file_identity(path, device, inode)) {
        for (FileLock& held : engine_state().locks) {
            if (held.device != device || held.inode != inode) continue;
            // A lock already held, shared or exclusive, is enough for a shared request.
            if (!exclusive) return db_set(db_ok);
            return db_set(file_lock_upgrade(held, lock_wait_ms()) == file_lock_busy ? db_locked
                                                                                    : db_ok);
        }
    }
    FileLock lock;
    switch (file_lock_acquire(path, exclusive, lock_wait_ms(), lock)) {
        case file_lock_taken:
            // Remembered so that later opens find it and db_shutdown releases it.
            engine_state().locks.push_back(lock);
            return db_set(db_ok);
        case file_lock_busy:
            return db_set(db_locked);
        case file_lock_missing:
        case file_lock_failed:
            break;
    }
    // A missing file is no error here; open_table_file reports it when file_open fails.
    return db_set(db_ok);
}

}  // namespace

int db_lock_table(const char* path) {
    if (lock_table_file(path) < 0) return engine_state().db_error;
    // The journal of a statement that changes the table is named after it;
    // one a run that died left behind is undone before the table is read.
    if (engine_state().lock_exclusive) journal_name_from(path);
    if (!journal_tidy_beside(path)) return db_set(db_ok);
    // Putting the files back is a change: no reader may look meanwhile.
    unsigned long long device = 0, inode = 0;
    // A shared lock on this file is raised to exclusive before recovery; if another process keeps
    // it busy, the call ends with -37 and the files are not touched.
    if (file_identity(path, device, inode)) {
        for (FileLock& held : engine_state().locks)
            if (held.device == device && held.inode == inode && !held.exclusive &&
                file_lock_upgrade(held, lock_wait_ms()) == file_lock_busy)
                return db_set(db_locked);
    }
    journal_recover_beside(path);
    return db_set(db_ok);
}
