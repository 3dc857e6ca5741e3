// Bulk building of a whole index from its entries.
//
// Inserting the entries of a table one by one costs a search and a page
// write per entry, and with many equal keys each search walks the leaves
// of the key before it finds its record's place.  ndx_build instead sorts
// the entries once and writes every page once, level by level: the leaves
// in index order, then each interior level over the one below, the root
// last.
//
// The pages of a level share its entries as evenly as the fewest pages
// allow, so every page is nearly full and none falls below half: with n
// entries over p = ceil(n / M) pages, each page takes n / p rounded down or
// up, and n > (p - 1) x M makes that at least M / 2 (for the children of an
// interior page, with M + 1 in place of M, at least M / 2 + 1).  The file is
// then just what insertion would keep: interior keys the highest key of
// their child's subtree with record number 0, unused bytes zero, no page
// out of use.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "dbase/db.hpp"
#include "dbase/ndx.hpp"
#include "platform/bytes.hpp"
#include "platform/files.hpp"

namespace {

// Pages gathered before one write to the file.
constexpr size_t pages_per_write = 64;

int entry_size_for(int key_length) { return ((key_length + 3) & ~3) + 8; }

// Stored form of a caller's key, as ndx_prepare_key makes it for an open
// index: text blank-filled at its NUL, numbers little-endian.
void stored_key(const NdxBuildKeys& keys, const void* key, unsigned char* out) {
    if (keys.key_type == ndx_numeric) {
        double d;
        std::memcpy(&d, key, sizeof d);
        put_f64le(out, d);
        return;
    }
    const unsigned char* text = static_cast<const unsigned char*>(key);
    int n = 0;
    while (n < keys.key_length && text[n]) {
        out[n] = text[n];
        ++n;
    }
    std::memset(out + n, ' ', static_cast<size_t>(keys.key_length - n));
}

// The entries' positions in index order, equal (key, record) pairs kept
// once.  Numbers compare as the index compares them; a NaN, which equals
// nothing there, is put after every number so that the order stays a strict
// one.
std::vector<uint32_t> sorted_order(const NdxBuildKeys& keys) {
    const size_t n = keys.records.size();
    const size_t len = keys.key_length;
    std::vector<uint32_t> order(n);
    for (size_t i = 0; i < n; ++i) order[i] = static_cast<uint32_t>(i);
    const std::vector<int32_t>& rec = keys.records;
    if (keys.key_type == ndx_numeric) {
        std::vector<double> value(n);
        for (size_t i = 0; i < n; ++i) value[i] = get_f64le(keys.keys.data() + i * len);
        auto before = [&](uint32_t a, uint32_t b) {
            double x = value[a], y = value[b];
            if (x < y) return true;
            if (x > y) return false;
            bool xn = std::isnan(x), yn = std::isnan(y);
            if (xn != yn) return yn;
            return rec[a] < rec[b];
        };
        std::sort(order.begin(), order.end(), before);
        auto same = [&](uint32_t a, uint32_t b) { return !before(a, b) && !before(b, a); };
        order.erase(std::unique(order.begin(), order.end(), same), order.end());
    } else {
        const unsigned char* k = keys.keys.data();
        auto three_way = [&](uint32_t a, uint32_t b) {
            int c = std::memcmp(k + a * len, k + b * len, len);
            if (c != 0) return c;
            return rec[a] < rec[b] ? -1 : (rec[a] > rec[b] ? 1 : 0);
        };
        std::sort(order.begin(), order.end(),
                  [&](uint32_t a, uint32_t b) { return three_way(a, b) < 0; });
        order.erase(std::unique(order.begin(), order.end(),
                                [&](uint32_t a, uint32_t b) { return three_way(a, b) == 0; }),
                    order.end());
    }
    return order;
}

// Pages of the level over count items (entries or children), at most per
// page each.
size_t pages_for(size_t count, size_t per_page) { return (count + per_page - 1) / per_page; }

// Items of page i of a level that shares count items over pages pages.
size_t share_of(size_t count, size_t pages, size_t i) {
    return count / pages + (i < count % pages ? 1 : 0);
}

// Writes the tree's pages in order from page 1, a batch at a time.
struct PageWriter {
    int fd = -1;
    int32_t next_page = 1;  // number of the page the next take() gives
    int32_t first_page = 1;
    std::vector<unsigned char> batch;
    int status = db_ok;

    unsigned char* take() {
        if (batch.size() / ndx_page_size >= pages_per_write) flush();
        batch.resize(batch.size() + ndx_page_size, 0);
        ++next_page;
        return batch.data() + batch.size() - ndx_page_size;
    }
    void flush() {
        if (status == db_ok && !batch.empty() &&
            file_pwrite(fd, batch.data(), batch.size(), int64_t{first_page} * ndx_page_size) !=
                static_cast<long>(batch.size()))
            status = db_write_failed;
        first_page = next_page;
        batch.clear();
    }
};

void put_entry(unsigned char* slot, int32_t child, int32_t record, const unsigned char* key,
               size_t key_length) {
    put_i32le(slot, child);
    put_i32le(slot + 4, record);
    std::memcpy(slot + 8, key, key_length);
}

// Writes the leaves and the interior levels over them; *root receives the
// root's page number.  The highest entry of each page of the level being
// built is kept (as its place in order) for the level above.
int write_tree(const NdxBuildKeys& keys, const std::vector<uint32_t>& order, int fd,
               int32_t* root) {
    const size_t len = keys.key_length;
    const int entry = entry_size_for(keys.key_length);
    const size_t per_page = static_cast<size_t>(ndx_entry_room / entry);
    auto key_at = [&](uint32_t i) { return keys.keys.data() + size_t{i} * len; };
    PageWriter out;
    out.fd = fd;

    const size_t leaves = pages_for(order.size(), per_page);
    std::vector<uint32_t> highest(leaves);
    size_t at = 0;
    for (size_t p = 0; p < leaves; ++p) {
        const size_t count = share_of(order.size(), leaves, p);
        unsigned char* page = out.take();
        put_i32le(page, static_cast<int32_t>(count));
        for (size_t s = 0; s < count; ++s, ++at)
            put_entry(page + 4 + s * entry, 0, keys.records[order[at]], key_at(order[at]), len);
        highest[p] = order[at - 1];
    }
    int32_t level_first = 1;  // page number of the level's first page
    while (highest.size() > 1) {
        const size_t children = highest.size();
        const size_t pages = pages_for(children, per_page + 1);
        std::vector<uint32_t> above(pages);
        const int32_t next_first = out.next_page;
        size_t child = 0;
        for (size_t p = 0; p < pages; ++p) {
            const size_t count = share_of(children, pages, p);  // children of this page
            unsigned char* page = out.take();
            put_i32le(page, static_cast<int32_t>(count - 1));
            for (size_t s = 0; s + 1 < count; ++s, ++child)
                put_entry(page + 4 + s * entry, level_first + static_cast<int32_t>(child), 0,
                          key_at(highest[child]), len);
            put_i32le(page + 4 + (count - 1) * entry, level_first + static_cast<int32_t>(child));
            above[p] = highest[child];
            ++child;
        }
        highest.swap(above);
        level_first = next_first;
    }
    out.flush();
    *root = level_first;
    if (out.status != db_ok) return out.status;
    unsigned char head[8];
    put_i32le(head, *root);
    put_i32le(head + 4, out.next_page);
    if (file_pwrite(fd, head, sizeof head, 0) != static_cast<long>(sizeof head))
        return db_write_failed;
    return db_ok;
}

int fill_index(const char* path, NdxBuildKeys& keys) {
    std::vector<uint32_t> order;
    try {
        order = sorted_order(keys);
    } catch (const std::bad_alloc&) {
        return db_no_memory;
    }
    int fd = file_open(path, open_read_write);
    if (fd < 0) return db_open_failed;
    int32_t root = 1;
    int status = db_ok;
    try {
        status = write_tree(keys, order, fd, &root);
    } catch (const std::bad_alloc&) {
        status = db_no_memory;
    }
    if (file_close(fd) != 0 && status == db_ok) status = db_close_failed;
    return status;
}

}  // namespace

int ndx_build_start(NdxBuildKeys& keys, char type, int key_length) {
    keys.keys.clear();
    keys.records.clear();
    keys.type = type;
    if (type == 'C' || type == 'c') {
        if (key_length < 1 || key_length > ndx_max_key_length) return db_set(db_bad_key_length);
        keys.key_type = ndx_character;
    } else if (type == 'N' || type == 'n' || type == 'D' || type == 'd') {
        keys.key_type = ndx_numeric;
        key_length = 8;
    } else {
        return db_set(db_bad_key_type);
    }
    keys.key_length = static_cast<uint16_t>(key_length);
    return db_set(db_ok);
}

int ndx_build_add(NdxBuildKeys& keys, const void* key, int32_t record) {
    if (!key) return db_set(db_no_pointer);
    if (keys.key_length < 1) return db_set(db_bad_key_length);
    unsigned char stored[ndx_max_key_length];
    stored_key(keys, key, stored);
    try {
        keys.keys.insert(keys.keys.end(), stored, stored + keys.key_length);
        keys.records.push_back(record);
    } catch (const std::bad_alloc&) {
        keys.keys.resize(keys.records.size() * keys.key_length);
        return db_set(db_no_memory);
    }
    return db_set(db_ok);
}

int ndx_build(const char* path, char* expression, NdxBuildKeys& keys) {
    if (engine_state().db_error < 0) return engine_state().db_error;
    int status = ndx_create(path, keys.type, expression, keys.key_length);
    if (status != db_ok) return status;
    if (!keys.records.empty()) {
        status = fill_index(path, keys);
        if (status != db_ok) file_delete(path);
    }
    keys.keys = std::vector<unsigned char>();
    keys.records = std::vector<int32_t>();
    return db_set(status);
}
