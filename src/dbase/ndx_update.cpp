// Index insertion and deletion.
//
// ndx_insert adds one (key, record number) entry and ndx_delete removes
// one, keeping the B-tree balanced: a full page splits (the root grows a
// level), a page that falls below half full borrows from a sibling or merges
// with it (the root loses a level when it is left with one child), and the
// pages a deletion frees are cut from the file before it returns, the last
// page moving into a freed hole when needed.  After every operation every
// interior key is the highest key of its child's subtree, every page but the
// root holds between half and keys-per-page keys, and the file holds exactly
// the pages in use.
//
// Pages are decoded into a small node record, changed there and encoded
// back whole; the unused tail of a page is always zero.  Changed pages are
// marked in the page cache, which writes them when the operation ends (or,
// in a batch, when the batch is flushed).
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "dbase/db.hpp"
#include "dbase/ndx.hpp"
#include "dbase/ndx_internal.hpp"
#include "platform/files.hpp"

namespace {

// One key of a page with its record number (0 in interior pages).
struct Item {
    int32_t record = 0;
    std::array<unsigned char, ndx_max_key_length> key{};
};

// A decoded tree page: count keys and count + 1 child fields (all 0 in a
// leaf; in an interior page child[i] holds the keys up to item[i] and the
// last child those above the last key).
struct Node {
    std::vector<int32_t> child;
    std::vector<Item> item;
    int count() const { return static_cast<int>(item.size()); }
    bool leaf() const { return child[0] == 0; }
};

int key_field(const NdxIndex& x) { return x.header.entry_size - 8; }

int read_node(NdxIndex& x, int32_t page, Node& n) {
    int status = ndx_cache_load(x, page);
    if (status < 0) return status;
    const unsigned char* buf = ndx_cache_front(x);
    int c = ndx_checked_keys(x, buf);
    if (c < 0) return db_read_failed;
    n.child.resize(static_cast<size_t>(c) + 1);
    n.item.resize(static_cast<size_t>(c));
    for (int s = 0; s <= c; ++s) n.child[static_cast<size_t>(s)] = ndx_child(x, buf, s);
    for (int i = 0; i < c; ++i) {
        Item& it = n.item[static_cast<size_t>(i)];
        it.record = ndx_record(x, buf, i);
        std::memcpy(it.key.data(), ndx_key(x, buf, i), static_cast<size_t>(key_field(x)));
    }
    return db_ok;
}

int write_node(NdxIndex& x, int32_t page, const Node& n) {
    int c = n.count();
    // A page never holds more than keys-per-page keys; the last child field
    // then still ends inside the page (4 + 504 + 4 bytes).
    if (c > x.header.keys_per_page || n.child.size() != static_cast<size_t>(c) + 1)
        return db_seek_failed;
    if (page < 1 || page >= x.header.page_count) return db_seek_failed;
    unsigned char* buf = nullptr;
    if (int status = ndx_cache_take(x, page, &buf); status < 0) return status;
    std::memset(buf, 0, ndx_page_size);
    put_i32le(buf, c);
    for (int i = 0; i < c; ++i) {
        unsigned char* e = buf + ndx_slot_offset(x, i);
        const Item& it = n.item[static_cast<size_t>(i)];
        put_i32le(e, n.child[static_cast<size_t>(i)]);
        put_i32le(e + 4, it.record);
        std::memcpy(e + 8, it.key.data(), static_cast<size_t>(key_field(x)));
    }
    put_i32le(buf + ndx_slot_offset(x, c), n.child[static_cast<size_t>(c)]);
    return ndx_cache_write(x, page);
}

// ---- changes of a leaf in place --------------------------------------------
// Most insertions and deletions change one leaf and nothing else.  These
// shift the entries inside the cached page instead of decoding it, and leave
// exactly the bytes write_node would: every entry's child field as the node
// would hold it, the count, and a zero tail after the last child field.

// The child field of slot s.
unsigned char* child_field(const NdxIndex& x, unsigned char* page, int slot) {
    return page + ndx_slot_offset(x, slot);
}

void zero_tail(const NdxIndex& x, unsigned char* page, int count) {
    const int end = ndx_slot_offset(x, count) + 4;
    std::memset(page + end, 0, static_cast<size_t>(ndx_page_size - end));
}

// Inserts (key, record) at slot pos of the leaf page holding count keys
// (fewer than keys per page).  The child fields of the new entry and of the
// one after it become 0, as the node's insertion makes them.
int insert_in_leaf(NdxIndex& x, int32_t page, int pos, int count, const unsigned char* key,
                   int32_t record) {
    unsigned char* buf = nullptr;
    if (int status = ndx_cache_take(x, page, &buf); status < 0) return status;
    const int es = x.header.entry_size;
    std::memmove(child_field(x, buf, pos + 1), child_field(x, buf, pos),
                 static_cast<size_t>((count - pos) * es + 4));
    unsigned char* e = child_field(x, buf, pos);
    put_i32le(e, 0);
    put_i32le(e + 4, record);
    std::memcpy(e + 8, key, static_cast<size_t>(key_field(x)));
    put_i32le(child_field(x, buf, pos + 1), 0);
    put_i32le(buf, count + 1);
    zero_tail(x, buf, count + 1);
    return ndx_cache_write(x, page);
}

// Removes the entry at slot i of the page holding count keys; the slot
// keeps its child field (the node's deletion drops the field after it).
int remove_in_leaf(NdxIndex& x, int32_t page, int i, int count) {
    unsigned char* buf = nullptr;
    if (int status = ndx_cache_take(x, page, &buf); status < 0) return status;
    const int es = x.header.entry_size;
    const int32_t kept = get_i32le(child_field(x, buf, i));
    std::memmove(child_field(x, buf, i), child_field(x, buf, i + 1),
                 static_cast<size_t>((count - 1 - i) * es + 4));
    put_i32le(child_field(x, buf, i), kept);
    put_i32le(buf, count - 1);
    zero_tail(x, buf, count - 1);
    return ndx_cache_write(x, page);
}

// ---- insertion ---------------------------------------------------------

int insert_stored(NdxIndex& x, const unsigned char* key, int32_t record) {
    int status = ndx_seek_stored(x, key, record, nullptr, nullptr, true);
    if (status == db_ok) return db_ok;  // the entry is there already
    if (status < 0) return status;

    const int m = x.header.keys_per_page;
    const int r = x.other_half;
    int level = x.cursor_depth;
    int pos = x.cursor[static_cast<size_t>(level)].index + 1;
    // The entry carried to a level: from the leaf the new entry itself,
    // from a split below its separator with the two halves as children.
    Item carried;
    carried.record = record;
    std::memcpy(carried.key.data(), key, static_cast<size_t>(key_field(x)));
    int32_t left = 0, right = 0;

    {
        // A leaf with room takes the entry in place.
        const int32_t page = x.cursor[static_cast<size_t>(level)].page;
        status = ndx_cache_load(x, page);
        if (status < 0) return status;
        const unsigned char* buf = ndx_cache_front(x);
        const int c = ndx_checked_keys(x, buf);
        if (c < 0) return db_read_failed;
        if (pos < 0 || pos > c) return db_seek_failed;
        if (c < m && ndx_is_leaf(x, buf)) return insert_in_leaf(x, page, pos, c, key, record);
    }

    Node n;
    while (level >= 0) {
        int32_t page = x.cursor[static_cast<size_t>(level)].page;
        status = read_node(x, page, n);
        if (status < 0) return status;
        if (pos < 0 || pos > n.count()) return db_seek_failed;
        bool leaf = n.leaf();
        n.item.insert(n.item.begin() + pos, carried);
        n.child[static_cast<size_t>(pos)] = left;
        n.child.insert(n.child.begin() + pos + 1, right);
        if (n.count() <= m) return write_node(x, page, n);

        // Split: this page keeps the lower part, a new page takes the rest.
        int32_t q = 0;
        status = ndx_cache_new_page(x, &q);
        if (status < 0) return status;
        Node low, high;
        if (leaf) {
            // Keep r + 1 entries, pass m - r; the separator is the highest
            // key left here.
            low.item.assign(n.item.begin(), n.item.begin() + r + 1);
            high.item.assign(n.item.begin() + r + 1, n.item.end());
            low.child.assign(low.item.size() + 1, 0);
            high.child.assign(high.item.size() + 1, 0);
            carried = n.item[static_cast<size_t>(r)];
        } else {
            // Keep r keys and r + 1 children; key r moves up.
            low.item.assign(n.item.begin(), n.item.begin() + r);
            low.child.assign(n.child.begin(), n.child.begin() + r + 1);
            high.item.assign(n.item.begin() + r + 1, n.item.end());
            high.child.assign(n.child.begin() + r + 1, n.child.end());
            carried = n.item[static_cast<size_t>(r)];
        }
        carried.record = 0;
        status = write_node(x, q, high);
        if (status < 0) return status;
        status = write_node(x, page, low);
        if (status < 0) return status;
        left = page;
        right = q;
        --level;
        if (level >= 0) pos = x.cursor[static_cast<size_t>(level)].index + 1;
    }

    // The root split: a new root with one key over the two halves.
    int32_t root = 0;
    status = ndx_cache_new_page(x, &root);
    if (status < 0) return status;
    Node top;
    top.item.push_back(carried);
    top.child = {left, right};
    status = write_node(x, root, top);
    if (status < 0) return status;
    x.header.root = root;
    ndx_header_changed(x);
    return db_ok;
}

// ---- deletion ----------------------------------------------------------

// Pages given up by the running deletion, most recent last.  They are
// unreferenced from the moment they are freed and leave the file in
// compact() before the deletion returns.
struct Freed {
    std::vector<int32_t> pages;
};

int free_page(NdxIndex& x, Freed& freed, int32_t page) {
    if (page < 1 || page >= x.header.page_count) return db_seek_failed;
    if (int status = ndx_cache_drop(x, page); status < 0) return status;
    freed.pages.push_back(page);
    return db_ok;
}

// The last key of the leaf at level changed to last: the separator that
// bounds the leaf sits in the nearest ancestor whose path does not follow
// its last child.
int update_separators(NdxIndex& x, int level, const Item& last) {
    Node a;
    for (int up = level - 1; up >= 0; --up) {
        const NdxPathEntry& at = x.cursor[static_cast<size_t>(up)];
        int status = read_node(x, at.page, a);
        if (status < 0) return status;
        int s = at.index + 1;
        if (s >= 0 && s < a.count()) {
            a.item[static_cast<size_t>(s)].key = last.key;
            return write_node(x, at.page, a);
        }
    }
    return db_ok;
}

// Merge: the left page of the pair absorbs the right one, which is freed.
// n is the page at page, s its sibling at sibling, right whether s lies to
// the right; the parent's cursor entry up moves to the slot it must lose.
int merge_pair(NdxIndex& x, Freed& freed, Node& n, int32_t page, Node& s, int32_t sibling,
               const Node& parent, NdxPathEntry& up, bool right, bool leaf) {
    Node* dest = right ? &n : &s;
    Node* src = right ? &s : &n;
    int32_t dest_page = right ? page : sibling;
    int32_t src_page = right ? sibling : page;
    if (right) ++up.index;  // the parent loses the source's slot
    if (leaf) {
        dest->item.insert(dest->item.end(), src->item.begin(), src->item.end());
        dest->child.insert(dest->child.end(), src->child.begin() + 1, src->child.end());
    } else {
        // The separator between the two comes down over the
        // destination's last child.
        dest->item.push_back(parent.item[static_cast<size_t>(up.index)]);
        dest->item.insert(dest->item.end(), src->item.begin(), src->item.end());
        dest->child.insert(dest->child.end(), src->child.begin(), src->child.end());
    }
    int status = write_node(x, dest_page, *dest);
    if (status < 0) return status;
    return free_page(x, freed, src_page);
}

// Redistribute: the page n takes k entries from its sibling s so that it
// holds half the pair's keys, rounded down; the separator between them in
// parent (slot j + 1 of the parent's cursor entry j when s lies to the
// right, slot j when it lies to the left) follows.  Changes the three
// nodes only; the caller writes them.
int borrow_entries(Node& n, Node& s, Node& parent, int j, bool right, bool leaf) {
    int d = n.count();
    int e = s.count();
    int g = (d + e) / 2;
    int k = g - d;
    if (k < 1 || k > e) return db_seek_failed;
    if (!right) {
        Item& sep = parent.item[static_cast<size_t>(j)];  // the sibling's separator
        if (leaf) {
            n.item.insert(n.item.begin(), s.item.end() - k, s.item.end());
            n.child.insert(n.child.begin(), static_cast<size_t>(k), 0);
            s.item.resize(static_cast<size_t>(e - k));
            s.child.resize(static_cast<size_t>(e - k) + 1);
            sep.key = s.item.back().key;
        } else {
            std::vector<Item> moved(s.item.end() - (k - 1), s.item.end());
            moved.push_back(sep);
            n.item.insert(n.item.begin(), moved.begin(), moved.end());
            n.child.insert(n.child.begin(), s.child.end() - k, s.child.end());
            sep.key = s.item[static_cast<size_t>(e - k)].key;
            s.item.resize(static_cast<size_t>(e - k));
            s.child.resize(static_cast<size_t>(e - k) + 1);
        }
    } else {
        Item& sep = parent.item[static_cast<size_t>(j + 1)];  // this page's separator
        if (leaf) {
            n.item.insert(n.item.end(), s.item.begin(), s.item.begin() + k);
            n.child.insert(n.child.end(), static_cast<size_t>(k), 0);
            s.item.erase(s.item.begin(), s.item.begin() + k);
            s.child.erase(s.child.begin(), s.child.begin() + k);
            sep.key = n.item.back().key;
        } else {
            n.item.push_back(sep);
            n.item.insert(n.item.end(), s.item.begin(), s.item.begin() + (k - 1));
            n.child.insert(n.child.end(), s.child.begin(), s.child.begin() + k);
            sep.key = s.item[static_cast<size_t>(k - 1)].key;
            s.item.erase(s.item.begin(), s.item.begin() + k);
            s.child.erase(s.child.begin(), s.child.begin() + k);
        }
    }
    return db_ok;
}

// Removes the entry or separator at the cursor position of level.  *merged
// tells whether the page merged with a sibling, so that the parent must lose
// an entry too.
int remove_at(NdxIndex& x, int level, Freed& freed, bool* merged) {
    *merged = false;
    const int m = x.header.keys_per_page;
    NdxPathEntry& at = x.cursor[static_cast<size_t>(level)];
    int32_t page = at.page;
    int i = at.index;
    {
        // An entry that leaves a leaf neither empty of its last key nor
        // under half full goes in place.
        int status = ndx_cache_load(x, page);
        if (status < 0) return status;
        const unsigned char* buf = ndx_cache_front(x);
        const int c = ndx_checked_keys(x, buf);
        if (c < 0) return db_read_failed;
        if (i < 0 || i >= c) return db_seek_failed;
        const int d = c - 1;
        if (ndx_is_leaf(x, buf) && (level == 0 || (i != d && d >= x.half))) {
            if (i == d) --at.index;
            return remove_in_leaf(x, page, i, c);
        }
    }
    Node n;
    int status = read_node(x, page, n);
    if (status < 0) return status;
    if (i < 0 || i >= n.count()) return db_seek_failed;
    bool leaf = n.leaf();
    // The key i goes with the child slot after it: in an interior page the
    // child of slot i keeps its place.
    n.item.erase(n.item.begin() + i);
    n.child.erase(n.child.begin() + i + 1);
    int d = n.count();
    if (i == d) {
        --at.index;
        if (leaf && d > 0 && level > 0) {
            status = update_separators(x, level, n.item[static_cast<size_t>(d - 1)]);
            if (status < 0) return status;
        }
    }
    if (level == 0 || d >= x.half) return write_node(x, page, n);

    // Underflow: borrow from or merge with the next sibling, or the previous
    // one when this page is its parent's last child.
    NdxPathEntry& up = x.cursor[static_cast<size_t>(level - 1)];
    Node parent;
    status = read_node(x, up.page, parent);
    if (status < 0) return status;
    int j = up.index;
    int pc = parent.count();
    if (j < -1 || j >= pc || pc == 0) return db_seek_failed;
    bool right = j + 1 < pc;
    int32_t sibling =
        right ? parent.child[static_cast<size_t>(j + 2)] : parent.child[static_cast<size_t>(j)];
    Node s;
    status = read_node(x, sibling, s);
    if (status < 0) return status;
    int e = s.count();
    if (leaf && d == 0 && !right && e > 0) {
        // A leaf left empty (possible only with fewer than 4 keys per page)
        // has no last key; what bounds it now is its left sibling's last key.
        status = update_separators(x, level, s.item[static_cast<size_t>(e - 1)]);
        if (status < 0) return status;
    }

    if (d + e < m) {
        status = merge_pair(x, freed, n, page, s, sibling, parent, up, right, leaf);
        if (status < 0) return status;
        *merged = true;
        return db_ok;
    }
    status = borrow_entries(n, s, parent, j, right, leaf);
    if (status < 0) return status;
    status = write_node(x, sibling, s);
    if (status < 0) return status;
    status = write_node(x, up.page, parent);
    if (status < 0) return status;
    return write_node(x, page, n);
}

// Moves the page `from` (the last of the file, in use) into the freed page
// `to`, redirecting the one reference to it.
int move_page(NdxIndex& x, int32_t from, int32_t to) {
    int32_t parent = 0;
    int slot = -1;
    Node pn;
    if (from != x.header.root) {
        // The path to the first entry below `from` runs through it; the
        // level above holds the reference.
        Node cur;
        if (read_node(x, from, cur) < 0) return db_page_move;
        size_t hops = 0;
        while (!cur.leaf()) {
            if (++hops >= x.cursor.size()) return db_page_move;
            if (read_node(x, cur.child[0], cur) < 0) return db_page_move;
        }
        if (cur.count() == 0) return db_page_move;
        const Item first = cur.item[0];
        int found = ndx_seek_stored(x, first.key.data(), first.record, nullptr, nullptr, true);
        if (found == db_not_found)
            found = ndx_seek_stored(x, first.key.data(), first.record, nullptr, nullptr, false);
        if (found != db_ok) return db_page_move;
        int lv = x.cursor_depth;
        while (lv > 0 && x.cursor[static_cast<size_t>(lv)].page != from) --lv;
        if (lv <= 0) return db_page_move;
        parent = x.cursor[static_cast<size_t>(lv - 1)].page;
        slot = x.cursor[static_cast<size_t>(lv - 1)].index + 1;
        if (read_node(x, parent, pn) < 0) return db_page_move;
        if (slot < 0 || slot > pn.count() || pn.child[static_cast<size_t>(slot)] != from)
            return db_page_move;
    }
    // The cached copy of `from` becomes page `to`.  A write that fails (to
    // make room in the cache) is told as what it is (a full disk, say).
    if (int status = ndx_cache_move(x, from, to); status < 0)
        return status == db_write_failed ? status : db_page_move;
    if (from == x.header.root) {
        x.header.root = to;
        ndx_header_changed(x);
        return db_ok;
    }
    pn.child[static_cast<size_t>(slot)] = to;
    if (int status = write_node(x, parent, pn); status < 0)
        return status == db_write_failed ? status : db_page_move;
    return db_ok;
}

// Cuts the freed pages from the file: a freed last page is cut off, else the
// last page moves into the most recently freed one.  Root and page count
// are written with the pages.
int compact(NdxIndex& x, Freed& freed) {
    while (!freed.pages.empty()) {
        int32_t last = x.header.page_count - 1;
        if (last < 1) return db_page_move;
        auto it = std::find(freed.pages.begin(), freed.pages.end(), last);
        if (it != freed.pages.end()) {
            freed.pages.erase(it);
        } else {
            int32_t to = freed.pages.back();
            freed.pages.pop_back();
            int status = move_page(x, last, to);
            if (status < 0) return status;
        }
        if (int status = ndx_cache_drop(x, last); status < 0) return status;
        if (int status = ndx_cache_cut_last(x); status < 0) return status;
    }
    return db_ok;
}

int delete_stored(NdxIndex& x, const unsigned char* key, int32_t record) {
    int status = ndx_seek_stored(x, key, record, nullptr, nullptr, true);
    // An entry the descent by record number misses may still be there, in
    // an index another program wrote with equal keys in another order: the
    // walk along the leaves looks once more, as it always did.
    if (status == db_not_found) status = ndx_seek_stored(x, key, record, nullptr, nullptr, false);
    if (status != db_ok) return status;

    Freed freed;
    bool merged = true;
    for (int level = x.cursor_depth; merged && level >= 0; --level) {
        status = remove_at(x, level, freed, &merged);
        if (status < 0) return status;
    }

    // An interior root left with a single child hands the root over to it.
    status = ndx_cache_load(x, x.header.root);
    if (status < 0) return status;
    const unsigned char* root = ndx_cache_front(x);
    const int root_keys = ndx_checked_keys(x, root);
    if (root_keys < 0) return db_read_failed;
    if (root_keys == 0 && ndx_child(x, root, 0) != 0) {
        int32_t old = x.header.root;
        x.header.root = ndx_child(x, root, 0);
        status = free_page(x, freed, old);
        if (status < 0) return status;
        ndx_header_changed(x);
    }
    if (!freed.pages.empty()) return compact(x, freed);
    return db_ok;
}

}  // namespace

int ndx_insert(int handle, const void* key, int32_t record) {
    NdxIndex* x = nullptr;
    if (db_check_handle(handle, handle_index, &x) < 0) return engine_state().db_error;
    if (!key) return db_set(db_no_pointer);
    if (x->pages_damaged) return db_set(db_seek_failed);
    unsigned char k[ndx_max_key_length];
    ndx_prepare_key(*x, key, k);
    if (x->batch_failure < 0) return db_set(x->batch_failure);
    const bool own = ndx_op_begin(*x);  // false: part of an open change
    int status = ndx_op_end(*x, own, insert_stored(*x, k, record));
    x->cursor_depth = -1;
    return db_set(status);
}

int ndx_delete(int handle, const void* key, int32_t record) {
    NdxIndex* x = nullptr;
    if (db_check_handle(handle, handle_index, &x) < 0) return engine_state().db_error;
    if (!key) return db_set(db_no_pointer);
    if (x->pages_damaged) return db_set(db_seek_failed);
    unsigned char k[ndx_max_key_length];
    ndx_prepare_key(*x, key, k);
    if (x->batch_failure < 0) return db_set(x->batch_failure);
    const bool own = ndx_op_begin(*x);  // false: part of an open change
    int status = ndx_op_end(*x, own, delete_stored(*x, k, record));
    x->cursor_depth = -1;
    return db_set(status);
}
