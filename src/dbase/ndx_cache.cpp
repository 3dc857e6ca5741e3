// Index page cache.
//
// The cache of an open index is a set of slots whose buffers never move: a
// slot is found by page number (among the few slots outside a batch, through
// a table indexed by page in one), and the slots in use are linked in order
// of use, so that a hit costs a few link changes, no page is copied, and the
// least recently used page is the one that gives up its slot.  A changed page is marked dirty and
// written later, all of them in one place (write_slots): outside a batch when the operation that
// changed it ends, in a batch when the batch is flushed, and in either when its slot must take
// another page.  Root and page count are kept the same way and written after the pages.
//
// Undo has two levels.  The file level (NdxUndo) keeps the image a page had
// in the file before it is first overwritten or cut off, and puts the file
// back from those images: an operation outside a batch, or a change of
// several, is taken back so when one of its writes fails, and a batch when
// any of its writes fails.  Inside a batch an operation whose own step fails
// (a damaged page, say) is taken back in the cache instead (NdxChange):
// the images there are the cached contents as the operation found them.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "dbase/db.hpp"
#include "dbase/ndx.hpp"
#include "dbase/ndx_internal.hpp"
#include "platform/files.hpp"

namespace {

constexpr int32_t chunk_pages = 64;  // buffers allocated together
constexpr int32_t no_slot = -1;

bool in_file(const NdxIndex& x, int32_t page) { return page >= 1 && page < x.header.page_count; }

// The slot holding page.  A cache of a few pages (outside a batch) is
// searched; a batch's cache has a table by page number, which it builds
// when it begins (an index opened for one look-up should not pay for a
// table as long as its file).
int32_t slot_of(const NdxIndex& x, int32_t page) {
    const std::vector<int32_t>& at = x.cache.slot_of;
    if (at.empty()) {
        for (size_t s = 0; s < x.cache.slots.size(); ++s)
            if (x.cache.slots[s].page == page && page != 0) return static_cast<int32_t>(s);
        return no_slot;
    }
    return page >= 0 && static_cast<size_t>(page) < at.size() ? at[static_cast<size_t>(page)]
                                                              : no_slot;
}

void build_page_table(NdxCache& c, int32_t page_count) {
    c.slot_of.assign(static_cast<size_t>(std::max(page_count, 1)), no_slot);
    for (size_t s = 0; s < c.slots.size(); ++s) {
        const int32_t page = c.slots[s].page;
        if (page == 0) continue;
        if (static_cast<size_t>(page) >= c.slot_of.size())
            c.slot_of.resize(static_cast<size_t>(page) + 1, no_slot);
        c.slot_of[static_cast<size_t>(page)] = static_cast<int32_t>(s);
    }
}

void unlink_slot(NdxCache& c, int32_t s) {
    NdxCacheSlot& e = c.slots[static_cast<size_t>(s)];
    if (e.newer != no_slot) c.slots[static_cast<size_t>(e.newer)].older = e.older;
    if (e.older != no_slot) c.slots[static_cast<size_t>(e.older)].newer = e.newer;
    if (c.newest == s) c.newest = e.older;
    if (c.oldest == s) c.oldest = e.newer;
    e.newer = e.older = no_slot;
}

void link_newest(NdxCache& c, int32_t s) {
    NdxCacheSlot& e = c.slots[static_cast<size_t>(s)];
    e.older = c.newest;
    e.newer = no_slot;
    if (c.newest != no_slot) c.slots[static_cast<size_t>(c.newest)].newer = s;
    c.newest = s;
    if (c.oldest == no_slot) c.oldest = s;
}

void touch(NdxCache& c, int32_t s) {
    if (c.newest == s) return;
    unlink_slot(c, s);
    link_newest(c, s);
}

// Gives the page up; the slot joins the free ones.
void release_slot(NdxIndex& x, int32_t s) {
    NdxCache& c = x.cache;
    NdxCacheSlot& e = c.slots[static_cast<size_t>(s)];
    if (e.page == 0) return;
    if (!c.slot_of.empty()) c.slot_of[static_cast<size_t>(e.page)] = no_slot;
    if (e.dirty) --c.dirty;
    e.dirty = false;
    e.page = 0;
    --c.in_use;
    unlink_slot(c, s);
    c.free_slots.push_back(s);
}

void assign_page(NdxIndex& x, int32_t s, int32_t page) {
    NdxCache& c = x.cache;
    if (!c.slot_of.empty()) {
        if (static_cast<size_t>(page) >= c.slot_of.size())
            c.slot_of.resize(std::max(static_cast<size_t>(page) + 1, c.slot_of.size() * 2),
                             no_slot);
        c.slot_of[static_cast<size_t>(page)] = s;
    }
    c.slots[static_cast<size_t>(s)].page = page;
    ++c.in_use;
    link_newest(c, s);
}

// A free slot with a buffer of its own; false when there is no memory for
// one (the cache then works with the slots it has).
bool add_slot(NdxCache& c) {
    try {
        const size_t n = c.slots.size();
        if (n % chunk_pages == 0)
            c.chunks.push_back(std::make_unique_for_overwrite<unsigned char[]>(size_t{chunk_pages} *
                                                                               ndx_page_size));
        NdxCacheSlot e;
        e.buffer = c.chunks.back().get() + (n % chunk_pages) * ndx_page_size;
        c.slots.push_back(e);
        c.free_slots.push_back(static_cast<int32_t>(n));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

int put_bytes(NdxIndex& x, const void* bytes, size_t n, int64_t offset) {
    return file_pwrite(x.fd, bytes, n, offset) == static_cast<long>(n) ? db_ok : db_write_failed;
}

void batch_fail(NdxIndex& x, int status);

void offer_kept_image(const NdxIndex& x, int32_t page) {
    for (const NdxPageImage& kept : x.undo.pages)
        if (kept.page == page) {
            journal_offer(x.fd, int64_t{page} * ndx_page_size, kept.bytes.data(), ndx_page_size);
            return;
        }
}

// Every page write of an index goes through here: the given dirty slots,
// in the order given, each once, with the file image of every page kept
// first while a file-level undo runs.
int write_slots(NdxIndex& x, const int32_t* slots, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const NdxCacheSlot& e = x.cache.slots[static_cast<size_t>(slots[i])];
        if (int status = ndx_undo_keep(x, e.page); status < 0) return status;
        // Outside a batch the statement's journal takes the kept image too:
        // the pages of one operation then cost it one write, and no read.
        if (!x.batch) offer_kept_image(x, e.page);
    }
    for (size_t i = 0; i < n; ++i) {
        NdxCacheSlot& e = x.cache.slots[static_cast<size_t>(slots[i])];
        int status = put_bytes(x, e.buffer, ndx_page_size, int64_t{e.page} * ndx_page_size);
        if (status < 0) {
            if (x.batch) batch_fail(x, status);
            return status;
        }
        ++x.pages_written;
        e.dirty = false;
        --x.cache.dirty;
    }
    return db_ok;
}

// A slot for a page not cached: a free one while the cache may hold more
// pages (a new one while it may grow), else the least recently used, whose
// page is written first when it is dirty.  The slot is free and out of the
// order of use on return.
int obtain_slot(NdxIndex& x, int32_t* slot) {
    NdxCache& c = x.cache;
    if (c.in_use < c.limit && (!c.free_slots.empty() || add_slot(c))) {
        *slot = c.free_slots.back();
        c.free_slots.pop_back();
        return db_ok;
    }
    if (c.oldest == no_slot) return db_no_memory;
    const int32_t s = c.oldest;
    if (c.slots[static_cast<size_t>(s)].dirty) {
        if (int status = write_slots(x, &s, 1); status < 0) return status;
    }
    release_slot(x, s);
    c.free_slots.pop_back();
    *slot = s;
    return db_ok;
}

// Keeps, for the running change of a batch, the content page has before
// the change first overwrites or drops it: the cached buffer, or the file's
// page when it is not cached (the file is then current).
int change_keep(NdxIndex& x, int32_t page) {
    NdxChange& ch = x.change;
    if (!ch.active || page < 1 || page >= ch.page_count) return db_ok;
    for (const NdxPageImage& kept : ch.pages)
        if (kept.page == page) return db_ok;
    // The image is made in place: a change keeps a page or two, a batch
    // makes many changes.
    ch.pages.emplace_back();
    NdxPageImage& image = ch.pages.back();
    image.page = page;
    const int32_t s = slot_of(x, page);
    if (s != no_slot) {
        std::memcpy(image.bytes.data(), x.cache.slots[static_cast<size_t>(s)].buffer,
                    ndx_page_size);
    } else {
        long got =
            file_pread(x.fd, image.bytes.data(), ndx_page_size, int64_t{page} * ndx_page_size);
        if (got != ndx_page_size) {
            ch.pages.pop_back();
            return db_read_failed;
        }
    }
    return db_ok;
}

void drop_all(NdxIndex& x) {
    for (size_t s = 0; s < x.cache.slots.size(); ++s) release_slot(x, static_cast<int32_t>(s));
    x.cache.header_dirty = false;
}

void mark_dirty(NdxIndex& x, int32_t s) {
    NdxCacheSlot& e = x.cache.slots[static_cast<size_t>(s)];
    if (!e.dirty) ++x.cache.dirty;
    e.dirty = true;
}

// The cache's slot for page (touched), taken for it without reading when
// it is not cached.
int take_slot(NdxIndex& x, int32_t page, int32_t* slot) {
    int32_t s = slot_of(x, page);
    if (s != no_slot) {
        touch(x.cache, s);
    } else {
        if (int status = obtain_slot(x, &s); status < 0) return status;
        assign_page(x, s, page);
    }
    *slot = s;
    return db_ok;
}

// A write of the batch failed: the file goes back as the batch found it.
void batch_fail(NdxIndex& x, int status) {
    x.batch_failure = status;
    x.change.active = false;
    x.change.pages.clear();
    ndx_undo_rollback(x);
}

int cache_limit_for_batch() {
    int limit = ndx_batch_cache_pages;
    if (const char* text = std::getenv("DORN_INDEX_CACHE_PAGES"); text != nullptr && *text) {
        long n = std::strtol(text, nullptr, 10);
        if (n > 0 && n < limit) limit = static_cast<int>(n);
    }
    return std::max(limit, static_cast<int>(ndx_cache_capacity));
}

}  // namespace

int ndx_cache_init(NdxIndex& x) {
    x.cache = NdxCache{};
    x.cache.limit = 0;
    for (int i = 0; i < ndx_cache_capacity && add_slot(x.cache); ++i) ++x.cache.limit;
    return x.cache.limit;
}

unsigned char* ndx_cache_front(NdxIndex& x) {
    return x.cache.slots[static_cast<size_t>(x.cache.newest)].buffer;
}

namespace {

// An operation outside a batch keeps the file's image of every page it
// reads (the file still holds the page as the undo found it, or the page
// was written and kept already): the undo then needs no second read of a
// page the operation changes.
void keep_read_image(NdxIndex& x, int32_t page, const unsigned char* bytes) {
    NdxUndo& u = x.undo;
    if (!u.active || x.batch || page < 1 || page >= u.page_count) return;
    if (u.kept.size() < static_cast<size_t>(u.page_count)) u.kept.resize(u.page_count, false);
    if (u.kept[static_cast<size_t>(page)]) return;
    u.pages.emplace_back();
    u.pages.back().page = page;
    std::memcpy(u.pages.back().bytes.data(), bytes, ndx_page_size);
    u.kept[static_cast<size_t>(page)] = true;
}

}  // namespace

int ndx_cache_load(NdxIndex& x, int32_t page) {
    if (!in_file(x, page)) return db_seek_failed;
    int32_t s = slot_of(x, page);
    if (s != no_slot) {
        touch(x.cache, s);
        return db_ok;
    }
    if (int status = obtain_slot(x, &s); status < 0) return status;
    // The slot takes the page only once it is read: a failed read leaves
    // it free rather than holding a half-read page under some number.
    NdxCacheSlot& e = x.cache.slots[static_cast<size_t>(s)];
    long got = file_pread(x.fd, e.buffer, ndx_page_size, int64_t{page} * ndx_page_size);
    if (got != ndx_page_size) {
        x.cache.free_slots.push_back(s);
        return db_read_failed;
    }
    ++x.pages_read;
    keep_read_image(x, page, e.buffer);
    assign_page(x, s, page);
    return db_ok;
}

int ndx_cache_write(NdxIndex& x, int32_t page) {
    if (!in_file(x, page)) return db_seek_failed;
    if (x.cache.in_use == 0) return db_cache_empty;
    const int32_t s = slot_of(x, page);
    if (s == no_slot) return db_page_not_cached;
    mark_dirty(x, s);
    return db_ok;
}

int ndx_cache_take(NdxIndex& x, int32_t page, unsigned char** buffer) {
    if (int status = change_keep(x, page); status < 0) return status;
    int32_t s = no_slot;
    if (int status = take_slot(x, page, &s); status < 0) return status;
    *buffer = x.cache.slots[static_cast<size_t>(s)].buffer;
    return db_ok;
}

int ndx_cache_new_page(NdxIndex& x, int32_t* page) {
    if (x.header.page_count >= INT32_MAX) return db_seek_failed;
    int32_t number = x.header.page_count;
    ++x.header.page_count;
    unsigned char* buf = nullptr;
    int status = ndx_cache_take(x, number, &buf);
    if (status < 0) {
        --x.header.page_count;
        return status;
    }
    x.cache.header_dirty = true;
    std::memset(buf, 0, ndx_page_size);
    *page = number;
    return db_ok;
}

int ndx_cache_drop(NdxIndex& x, int32_t page) {
    const int32_t s = slot_of(x, page);
    if (s == no_slot) return db_ok;
    if (int status = change_keep(x, page); status < 0) return status;
    release_slot(x, s);
    return db_ok;
}

int ndx_cache_move(NdxIndex& x, int32_t from, int32_t to) {
    if (int status = change_keep(x, from); status < 0) return status;
    if (int status = ndx_cache_drop(x, to); status < 0) return status;
    if (int status = change_keep(x, to); status < 0) return status;
    if (int status = ndx_cache_load(x, from); status < 0) return status;
    const int32_t s = x.cache.newest;
    if (!x.cache.slot_of.empty()) x.cache.slot_of[static_cast<size_t>(from)] = no_slot;
    x.cache.slots[static_cast<size_t>(s)].page = 0;
    --x.cache.in_use;
    unlink_slot(x.cache, s);
    assign_page(x, s, to);
    mark_dirty(x, s);
    return db_ok;
}

int ndx_cache_cut_last(NdxIndex& x) {
    const int32_t last = x.header.page_count - 1;
    if (int status = change_keep(x, last); status < 0) return status;
    if (int status = ndx_undo_keep(x, last); status < 0) return status;
    --x.header.page_count;
    x.cache.header_dirty = true;
    // The cut is made at once, as the page leaves: pages added later grow
    // the file again from here.
    if (file_truncate(x.fd, int64_t{x.header.page_count} * ndx_page_size) != 0) {
        if (x.batch) batch_fail(x, db_write_failed);
        return db_write_failed;
    }
    return db_ok;
}

int ndx_flush(NdxIndex& x) {
    if (x.batch_failure < 0) return x.batch_failure;
    NdxCache& c = x.cache;
    if (c.dirty > 0) {
        // Pages added since the batch began go first, so that no page the
        // file holds leads to one it does not hold yet; then the others, in
        // file order.
        std::vector<int32_t> order;
        order.reserve(static_cast<size_t>(c.dirty));
        for (size_t s = 0; s < c.slots.size(); ++s)
            if (c.slots[s].dirty) order.push_back(static_cast<int32_t>(s));
        const int32_t base = x.undo.active ? x.undo.page_count : x.header.page_count;
        std::sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
            const int32_t pa = c.slots[static_cast<size_t>(a)].page;
            const int32_t pb = c.slots[static_cast<size_t>(b)].page;
            const bool na = pa >= base, nb = pb >= base;
            return na != nb ? na : pa < pb;
        });
        if (int status = write_slots(x, order.data(), order.size()); status < 0) return status;
    }
    if (x.cut_pending) {
        // Freed pages leave the file: their images are kept before the cut.
        const int64_t length = file_length(x.fd);
        for (int64_t p = x.header.page_count; p < length / ndx_page_size; ++p)
            if (int status = ndx_undo_keep(x, static_cast<int32_t>(p)); status < 0) return status;
        if (file_truncate(x.fd, int64_t{x.header.page_count} * ndx_page_size) != 0) {
            if (x.batch) batch_fail(x, db_write_failed);
            return db_write_failed;
        }
        x.cut_pending = false;
    }
    if (c.header_dirty) {
        unsigned char b[8];
        put_i32le(b, x.header.root);
        put_i32le(b + 4, x.header.page_count);
        if (put_bytes(x, b, sizeof b, 0) < 0) {
            if (x.batch) batch_fail(x, db_write_failed);
            return db_write_failed;
        }
        ++x.header_writes;
        c.header_dirty = false;
    }
    return db_ok;
}

void ndx_undo_begin(NdxIndex& x) {
    x.undo.active = true;
    x.undo.root = x.header.root;
    x.undo.page_count = x.header.page_count;
    x.undo.pages.clear();
    x.undo.kept.clear();
}

int ndx_undo_keep(NdxIndex& x, int32_t page) {
    NdxUndo& u = x.undo;
    if (!u.active || page < 1 || page >= u.page_count) return db_ok;
    if (u.kept.size() < static_cast<size_t>(u.page_count)) u.kept.resize(u.page_count, false);
    if (u.kept[static_cast<size_t>(page)]) return db_ok;
    // The file still holds the page as the undo found it: this is its
    // first write (or cut) since.
    NdxPageImage image;
    image.page = page;
    long got = file_pread(x.fd, image.bytes.data(), ndx_page_size, int64_t{page} * ndx_page_size);
    if (got != ndx_page_size) return db_read_failed;
    u.pages.push_back(image);
    u.kept[static_cast<size_t>(page)] = true;
    return db_ok;
}

void ndx_undo_rollback(NdxIndex& x) {
    NdxUndo& u = x.undo;
    u.active = false;
    // The length first: pages the operation added go, pages it cut off come
    // back (to be filled from their images).
    file_truncate(x.fd, int64_t{u.page_count} * ndx_page_size);
    for (const NdxPageImage& kept : u.pages)
        put_bytes(x, kept.bytes.data(), ndx_page_size, int64_t{kept.page} * ndx_page_size);
    x.header.root = u.root;
    x.header.page_count = u.page_count;
    unsigned char b[8];
    put_i32le(b, x.header.root);
    put_i32le(b + 4, x.header.page_count);
    put_bytes(x, b, sizeof b, 0);
    drop_all(x);
    x.cut_pending = false;
    u.pages.clear();
    u.kept.clear();
}

void ndx_undo_end(NdxIndex& x) {
    x.undo.active = false;
    x.undo.pages.clear();
    x.undo.kept.clear();
}

namespace {

void change_begin(NdxIndex& x) {
    x.change.active = true;
    x.change.root = x.header.root;
    x.change.page_count = x.header.page_count;
    x.change.pages.clear();
}

void change_end(NdxIndex& x) {
    x.change.active = false;
    x.change.pages.clear();
}

// Puts the cache back as the change found it: the kept contents return
// (dirty, to be written with the batch), pages the change added go.
int change_rollback(NdxIndex& x) {
    NdxChange& ch = x.change;
    ch.active = false;
    for (size_t s = 0; s < x.cache.slots.size(); ++s)
        if (x.cache.slots[s].page >= ch.page_count) release_slot(x, static_cast<int32_t>(s));
    x.header.root = ch.root;
    if (x.header.page_count != ch.page_count) x.cut_pending = true;
    x.header.page_count = ch.page_count;
    x.cache.header_dirty = true;
    int status = db_ok;
    for (const NdxPageImage& kept : ch.pages) {
        int32_t s = no_slot;
        status = take_slot(x, kept.page, &s);
        if (status < 0) break;
        std::memcpy(x.cache.slots[static_cast<size_t>(s)].buffer, kept.bytes.data(), ndx_page_size);
        mark_dirty(x, s);
    }
    ch.pages.clear();
    return status;
}

void end_batch(NdxIndex& x) {
    x.batch = false;
    x.batch_failure = 0;
    change_end(x);
    ndx_undo_end(x);
    // Back to the few buffers outside a batch; every page is clean here.
    NdxCache& c = x.cache;
    c.limit = x.cache_count;
    while (c.in_use > c.limit && c.oldest != no_slot) release_slot(x, c.oldest);
}

}  // namespace

bool ndx_op_begin(NdxIndex& x) {
    if (x.batch) {
        if (x.change.active) return false;
        change_begin(x);
        return true;
    }
    if (x.undo.active) return false;
    ndx_undo_begin(x);
    return true;
}

int ndx_op_end(NdxIndex& x, bool own, int status) {
    if (x.batch) {
        // A failed step of the operation takes back the change it belongs
        // to; the batch goes on without it.
        if (status < 0 && x.change.active && x.batch_failure == 0) change_rollback(x);
        if (x.batch_failure < 0) return x.batch_failure;
        if (own) change_end(x);
        return status;
    }
    if (status >= 0) {
        if (int flushed = ndx_flush(x); flushed < 0) status = flushed;
    }
    if (status < 0) ndx_undo_rollback(x);
    if (own) ndx_undo_end(x);
    return status;
}

int ndx_flush_others(const std::string& path) {
    EngineState& e = engine_state();
    for (HandleSlot& slot : e.slots) {
        if (slot.kind != handle_index || !slot.index) continue;
        NdxIndex& x = *slot.index;
        if (x.fd < 0 || !x.batch || x.path != path) continue;
        if (x.change.active) continue;  // a look-up in the middle of a change
        ndx_flush(x);
    }
    return db_ok;
}

int ndx_begin_change(int handle) {
    NdxIndex* x = nullptr;
    if (db_check_handle(handle, handle_index, &x) < 0) return engine_state().db_error;
    if (x->batch) {
        if (x->batch_failure < 0) return db_set(x->batch_failure);
        change_begin(*x);
    } else {
        ndx_undo_begin(*x);
    }
    return db_set(db_ok);
}

int ndx_undo_change(int handle) {
    NdxIndex* x = nullptr;
    if (db_check_handle(handle, handle_index, &x) < 0) return engine_state().db_error;
    if (x->batch) {
        if (x->change.active && x->batch_failure == 0) return db_set(change_rollback(*x));
        return db_set(db_ok);
    }
    if (x->undo.active) ndx_undo_rollback(*x);
    return db_set(db_ok);
}

int ndx_end_change(int handle) {
    NdxIndex* x = nullptr;
    if (db_check_handle(handle, handle_index, &x) < 0) return engine_state().db_error;
    if (x->batch)
        change_end(*x);
    else
        ndx_undo_end(*x);
    return db_set(db_ok);
}

int ndx_batch_begin(int handle) {
    NdxIndex* x = nullptr;
    if (db_check_handle(handle, handle_index, &x) < 0) return engine_state().db_error;
    if (x->batch) return db_set(db_ok);
    if (x->undo.active || x->change.active) return db_set(db_seek_failed);
    x->batch = true;
    x->batch_failure = 0;
    x->cache.limit = cache_limit_for_batch();
    build_page_table(x->cache, x->header.page_count);
    ndx_undo_begin(*x);
    return db_set(db_ok);
}

int ndx_batch_flush(int handle) {
    NdxIndex* x = nullptr;
    if (db_check_handle(handle, handle_index, &x) < 0) return engine_state().db_error;
    return db_set(ndx_flush(*x));
}

int ndx_batch_commit(int handle) {
    NdxIndex* x = nullptr;
    if (db_check_handle(handle, handle_index, &x) < 0) return engine_state().db_error;
    int status = ndx_flush(*x);
    if (status == db_ok && x->batch) ndx_undo_begin(*x);
    return db_set(status);
}

int ndx_batch_undo(int handle) {
    NdxIndex* x = nullptr;
    if (db_check_handle(handle, handle_index, &x) < 0) return engine_state().db_error;
    if (!x->batch) return db_set(db_ok);
    if (x->batch_failure == 0) ndx_undo_rollback(*x);
    end_batch(*x);
    return db_set(db_ok);
}

int ndx_batch_end_index(NdxIndex& x) {
    if (!x.batch) return db_ok;
    int status = ndx_flush(x);
    end_batch(x);
    return status;
}

int ndx_batch_end(int handle) {
    NdxIndex* x = nullptr;
    if (db_check_handle(handle, handle_index, &x) < 0) return engine_state().db_error;
    return db_set(ndx_batch_end_index(*x));
}

std::vector<int32_t> ndx_cached_pages(const NdxIndex& x) {
    std::vector<int32_t> pages;
    for (int32_t s = x.cache.newest; s != no_slot; s = x.cache.slots[static_cast<size_t>(s)].older)
        if (x.cache.slots[static_cast<size_t>(s)].page != 0)
            pages.push_back(x.cache.slots[static_cast<size_t>(s)].page);
    return pages;
}

int ndx_load_page(int handle, int32_t page) {
    NdxIndex* x = nullptr;
    if (db_check_handle(handle, handle_index, &x) < 0) return engine_state().db_error;
    return db_set(ndx_cache_load(*x, page));
}

int ndx_write_page(int handle, int32_t page) {
    NdxIndex* x = nullptr;
    if (db_check_handle(handle, handle_index, &x) < 0) return engine_state().db_error;
    int status = ndx_cache_write(*x, page);
    if (status == db_ok) {
        const int32_t s = slot_of(*x, page);
        status = write_slots(*x, &s, 1);
    }
    return db_set(status);
}
