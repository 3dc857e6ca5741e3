// Index search and cursor.
//
// The cursor of an open index is a path from the root to a leaf: at each
// level the page and an index (at the leaf the current entry, -1 for "before
// the first"; above it the child slot followed, minus one).  ndx_seek finds
// the exact place of a (key, record number) entry; ndx_next and ndx_last
// move the cursor.  Entries are ordered by key and, within equal keys, by
// record number; every interior key is the highest key of its child's
// subtree, so a search for a key equal to a separator goes left and then
// walks the leaves of that key.  The interior record-number fields hold
// nothing, so the searches of insertion and deletion find their place in
// a long run of one key by probing the highest entry of the children whose
// separator is the key, a binary search over them at each level.
//
// A damaged file must not make these loop: descending is bounded by the
// depth of the cursor path (a cycle of child pages ends there with -4), and
// the steps a search takes across leaves are bounded by the pages in the file.
#include <array>
#include <cstring>
#include <vector>

#include "dbase/db.hpp"
#include "dbase/ndx.hpp"
#include "dbase/ndx_internal.hpp"
#include "platform/files.hpp"

namespace {

// Copies the entry at slot i of page out to the caller's buffers.
void copy_out(const NdxIndex& x, const unsigned char* page, int i, void* out_key,
              int32_t* out_record) {
    if (out_key) ndx_export_key(x, ndx_key(x, page, i), out_key);
    if (out_record) *out_record = ndx_record(x, page, i);
}

// Adds a level to the cursor path for child, loading it.  -4 when the path
// is full (the file has a cycle or is deeper than any real index).
int descend(NdxIndex& x, int32_t child) {
    if (x.cursor_depth + 1 >= static_cast<int>(x.cursor.size())) return db_seek_failed;
    int status = ndx_cache_load(x, child);
    if (status < 0) return status;
    ++x.cursor_depth;
    x.cursor[static_cast<size_t>(x.cursor_depth)] = NdxPathEntry{-1, child};
    return db_ok;
}

// Loads the page at the cursor depth and returns its checked key count
// (negative status when it cannot be read or is damaged).
int load_cursor_page(NdxIndex& x) {
    int status = ndx_cache_load(x, x.cursor[static_cast<size_t>(x.cursor_depth)].page);
    if (status < 0) return status;
    int n = ndx_checked_keys(x, ndx_cache_front(x));
    return n < 0 ? db_read_failed : n;
}

// A search steps through a run of leaves at most once each, so it can take
// no more steps than the file has pages; a damaged tree that shares pages
// between subtrees would otherwise make it wander for very long.
int64_t steps_allowed(const NdxIndex& x) {
    // The pages of a batch may not have reached the file yet.
    if (x.batch) return x.header.page_count;
    int64_t pages = file_length(x.fd) / ndx_page_size;
    return pages >= 0 && pages < x.header.page_count ? pages : x.header.page_count;
}

// The highest entry below child: its rightmost leaf's last entry, whose
// key goes to *key and record number to *record.  Descending is bounded as
// the search's is.  0, or a negative status.
int highest_below(NdxIndex& x, int32_t child, const unsigned char** key, int32_t* record) {
    for (size_t hops = 0; hops < x.cursor.size(); ++hops) {
        int status = ndx_cache_load(x, child);
        if (status < 0) return status;
        const unsigned char* page = ndx_cache_front(x);
        int n = ndx_checked_keys(x, page);
        if (n <= 0) return db_read_failed;  // only the root may be empty
        if (ndx_is_leaf(x, page)) {
            *key = ndx_key(x, page, n - 1);
            *record = ndx_record(x, page, n - 1);
            return db_ok;
        }
        child = ndx_child(x, page, n);
    }
    return db_seek_failed;
}

// The child slot of the cursor's interior page to follow for (key, record)
// when the separators of slots first to last all equal key: the entries of
// that key stand in record-number order, so the entry's place is below the
// first of those children whose highest record reaches record, or below
// the child after them.  A binary search over the children, each probed
// at its highest entry, costs a few descents instead of a walk along every
// leaf of the key.  *slot receives the slot; -1 when the probes find the
// key's entries out of record order (an index another program wrote may
// keep them so), and the caller walks the leaves instead.
int slot_for_record(NdxIndex& x, int first, int last, const unsigned char* key, int32_t record,
                    int* slot) {
    *slot = -1;
    const int32_t page_no = x.cursor[static_cast<size_t>(x.cursor_depth)].page;
    int status = ndx_cache_load(x, page_no);
    if (status < 0) return status;
    std::array<int32_t, ndx_page_size / 8> children{};
    for (int s = first; s <= last; ++s)
        children[static_cast<size_t>(s - first)] = ndx_child(x, ndx_cache_front(x), s);
    struct Probe {
        int slot;
        int32_t record;
    };
    std::array<Probe, 16> probes{};
    size_t probed = 0;
    int low = first, high = last + 1;
    bool ordered = true;
    while (ordered && low < high) {
        const int middle = (low + high) / 2;
        const unsigned char* top = nullptr;
        int32_t r = 0;
        status = highest_below(x, children[static_cast<size_t>(middle - first)], &top, &r);
        if (status < 0) return status;
        // A separator that is not its subtree's highest key tells nothing.
        ordered = ndx_compare_stored(x, top, key) == 0;
        for (size_t i = 0; ordered && i < probed; ++i)
            ordered = (probes[i].slot < middle) == (probes[i].record < r);
        if (probed < probes.size()) probes[probed++] = Probe{middle, r};
        if (r >= record)
            high = middle;
        else
            low = middle + 1;
    }
    if (ordered) *slot = low;
    // The search goes on in the page it came from.
    return ndx_cache_load(x, page_no);
}

// In the cursor's interior page of n keys, whose path index stands before
// the first slot with a separator not below key: when separators equal to
// key follow, moves the path index to the slot slot_for_record finds, or
// clears *by_record when the run is out of record order (the search then
// walks the leaves from the first of them).  The page is at the front of
// the cache again on return.  0, or a negative status.
int follow_record_order(NdxIndex& x, int n, const unsigned char* key, int32_t record,
                        bool* by_record) {
    NdxPathEntry& at = x.cursor[static_cast<size_t>(x.cursor_depth)];
    const unsigned char* page = ndx_cache_front(x);
    const int first = at.index + 1;
    int last = first - 1;
    while (last + 1 < n && ndx_compare_stored(x, key, ndx_key(x, page, last + 1)) == 0) ++last;
    if (last < first) return db_ok;
    int slot = -1;
    int status = slot_for_record(x, first, last, key, record, &slot);
    if (status < 0) return status;
    if (slot < 0)
        *by_record = false;
    else
        at.index = static_cast<int8_t>(slot - 1);
    return db_ok;
}

}  // namespace

int ndx_last_stored(NdxIndex& x, void* out_key, int32_t* out_record) {
    x.cursor_depth = -1;
    int status = ndx_cache_load(x, x.header.root);
    if (status < 0) return status;
    x.cursor_depth = 0;
    x.cursor[0] = NdxPathEntry{-1, x.header.root};
    for (;;) {
        const unsigned char* page = ndx_cache_front(x);
        int n = ndx_checked_keys(x, page);
        if (n < 0) return db_read_failed;
        x.cursor[static_cast<size_t>(x.cursor_depth)].index = static_cast<int8_t>(n - 1);
        if (ndx_is_leaf(x, page)) {
            // Only a root leaf can be empty: there is no last entry.
            if (n == 0) return db_index_empty;
            copy_out(x, page, n - 1, out_key, out_record);
            return db_no_next;
        }
        status = descend(x, ndx_child(x, page, n));
        if (status < 0) return status;
    }
}

int ndx_next_stored(NdxIndex& x, void* out_key, int32_t* out_record) {
    if (x.cursor_depth < 0) return db_seek_failed;  // no cursor
    int n = load_cursor_page(x);
    if (n < 0) return n;
    NdxPathEntry& leaf = x.cursor[static_cast<size_t>(x.cursor_depth)];
    if (leaf.index + 1 < n) {
        ++leaf.index;
        copy_out(x, ndx_cache_front(x), leaf.index, out_key, out_record);
        return db_ok;
    }
    leaf.index = static_cast<int8_t>(n);
    for (;;) {
        --x.cursor_depth;
        if (x.cursor_depth < 0) return ndx_last_stored(x, out_key, out_record);
        n = load_cursor_page(x);
        if (n < 0) return n;
        NdxPathEntry& level = x.cursor[static_cast<size_t>(x.cursor_depth)];
        ++level.index;
        if (level.index >= n) continue;
        // A next child exists: go down into it and then always leftmost.
        int32_t child = ndx_child(x, ndx_cache_front(x), level.index + 1);
        for (;;) {
            int status = descend(x, child);
            if (status < 0) return status;
            const unsigned char* page = ndx_cache_front(x);
            if (ndx_is_leaf(x, page)) break;
            child = ndx_child(x, page, 0);
        }
        int keys = ndx_checked_keys(x, ndx_cache_front(x));
        if (keys <= 0) return db_read_failed;  // a non-root leaf is never empty
        x.cursor[static_cast<size_t>(x.cursor_depth)].index = 0;
        copy_out(x, ndx_cache_front(x), 0, out_key, out_record);
        return db_ok;
    }
}

int ndx_seek_stored(NdxIndex& x, const unsigned char* key, int32_t record, void* out_key,
                    int32_t* out_record, bool by_record) {
    x.cursor_depth = -1;
    int status = ndx_cache_load(x, x.header.root);
    if (status < 0) return status;
    x.cursor_depth = 0;
    x.cursor[0] = NdxPathEntry{-1, x.header.root};
    int n = ndx_checked_keys(x, ndx_cache_front(x));
    if (n < 0) return db_read_failed;
    if (n == 0) return db_index_empty;

    int64_t steps = 0, step_limit = 0;
    int result = 0;
    for (;;) {
        n = load_cursor_page(x);
        if (n < 0) return n;
        if (n == 0) return db_read_failed;  // only the root may be empty
        const unsigned char* page = ndx_cache_front(x);
        NdxPathEntry& at = x.cursor[static_cast<size_t>(x.cursor_depth)];
        int low = 0, high = n - 1;
        result = 0;
        while (low <= high) {
            int middle = (low + high) / 2;
            at.index = static_cast<int8_t>(middle);
            result = ndx_compare_stored(x, key, ndx_key(x, page, middle));
            if (result == 0) {
                if (ndx_child(x, page, middle + 1) != 0) {
                    result = -1;  // interior: the subtree whose highest key this is
                } else {
                    int32_t r = ndx_record(x, page, middle);
                    result = r > record ? -1 : (r < record ? 1 : 0);
                }
            }
            if (result <= 0) high = middle - 1;
            if (result >= 0) low = middle + 1;
        }
        if (result == 0 && ndx_child(x, page, at.index + 1) != 0) result = -1;
        if (result < 0) --at.index;
        if (by_record && ndx_child(x, page, at.index + 1) != 0) {
            status = follow_record_order(x, n, key, record, &by_record);
            if (status < 0) return status;
            page = ndx_cache_front(x);
        }

        if (result > 0 && ndx_is_leaf(x, page) && at.index == n - 1) {
            // The entry belongs after this leaf, perhaps in the next one
            // (a run of equal keys may continue there).
            if (steps == 0) step_limit = steps_allowed(x);
            if (++steps > step_limit) return db_seek_failed;
            status = ndx_next_stored(x, out_key, out_record);
            if (status < 0) return status;
            if (status == db_no_next) return db_not_found;
            continue;
        }
        int32_t child = ndx_child(x, page, at.index + 1);
        if (child == 0) break;
        status = descend(x, child);
        if (status < 0) return status;
    }
    return result == 0 ? db_ok : db_not_found;
}

namespace {

// The tree seen in one piece (changed pages are written first, so the file
// is current) and walked from the root: every leaf's keys are counted from its
// header, no key is decoded.  The file is mapped rather than read, since a
// query pays this walk before it may trust the index and a copy of a large
// index into a fresh buffer cost more than the lookup itself; when it cannot
// be mapped it is read.  A child outside the file, a path deeper than the
// cursor can hold or more pages visited than the file has (a cycle) is a
// damaged tree.
int count_stored(NdxIndex& x, int64_t* count) {
    *count = 0;
    const int64_t pages = steps_allowed(x);
    if (x.header.root < 1 || x.header.root >= pages) return db_seek_failed;
    const size_t bytes = static_cast<size_t>(pages) * ndx_page_size;
    FileMap map;
    std::vector<unsigned char> copy;
    const unsigned char* file_data = nullptr;
    if (file_map(x.fd, bytes, &map) == 0) {
        file_data = map.data;
    } else {
        copy.resize(bytes);
        if (file_pread(x.fd, copy.data(), bytes, 0) != static_cast<long>(bytes))
            return db_read_failed;
        file_data = copy.data();
    }
    struct Visit {
        int32_t page;
        size_t depth;
    };
    std::vector<Visit> pending{{x.header.root, 0}};
    for (int64_t visited = 0; !pending.empty(); ++visited) {
        const Visit v = pending.back();
        pending.pop_back();
        if (visited >= pages || v.depth >= x.cursor.size()) return db_seek_failed;
        const unsigned char* page = file_data + static_cast<size_t>(v.page) * ndx_page_size;
        const int n = ndx_checked_keys(x, page);
        if (n < 0) return db_read_failed;
        if (ndx_is_leaf(x, page)) {
            *count += n;
            continue;
        }
        for (int slot = 0; slot <= n; ++slot) {
            const int32_t child = ndx_child(x, page, slot);
            if (child < 1 || child >= pages) return db_seek_failed;
            pending.push_back({child, v.depth + 1});
        }
    }
    return db_ok;
}

}  // namespace

int ndx_count(int handle, int64_t* count) {
    NdxIndex* x = nullptr;
    if (db_check_handle(handle, handle_index, &x) < 0) return engine_state().db_error;
    if (!count) return db_set(db_no_pointer);
    int status = ndx_flush(*x);
    if (status == db_ok) status = count_stored(*x, count);
    x->cursor_depth = -1;
    return db_set(status);
}

int ndx_seek(int handle, void* key, int32_t* record) {
    NdxIndex* x = nullptr;
    if (db_check_handle(handle, handle_index, &x) < 0) return engine_state().db_error;
    if (!key || !record) return db_set(db_no_pointer);
    unsigned char k[ndx_max_key_length];
    ndx_prepare_key(*x, key, k);
    int status = ndx_seek_stored(*x, k, *record, key, record, false);
    if (status == db_ok) {
        const NdxPathEntry& at = x->cursor[static_cast<size_t>(x->cursor_depth)];
        status = ndx_cache_load(*x, at.page);
        if (status == db_ok) {
            const unsigned char* page = ndx_cache_front(*x);
            copy_out(*x, page, at.index, key, record);
        }
    }
    return db_set(status);
}

int ndx_next(int handle, void* key, int32_t* record) {
    NdxIndex* x = nullptr;
    if (db_check_handle(handle, handle_index, &x) < 0) return engine_state().db_error;
    if (!key || !record) return db_set(db_no_pointer);
    return db_set(ndx_next_stored(*x, key, record));
}

int ndx_last(int handle, void* key, int32_t* record) {
    NdxIndex* x = nullptr;
    if (db_check_handle(handle, handle_index, &x) < 0) return engine_state().db_error;
    if (!key || !record) return db_set(db_no_pointer);
    return db_set(ndx_last_stored(*x, key, record));
}
