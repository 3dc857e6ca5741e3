// Result rows on disk: the work files of a spilling buffer, reading them
// back (merging sorted runs) and sorting rows that do not fit in memory;
// see result_buffer.hpp.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "limits.hpp"
#include "platform/files.hpp"
#include "platform/interrupt.hpp"
#include "query/result_buffer.hpp"
#include "query/sort.hpp"
#include "session/error_codes.hpp"
#include "session/errors.hpp"

SpillFile::~SpillFile() {
    if (fd >= 0) file_close(fd);
    if (!name.empty()) file_delete(name);
}

int64_t ResultSpill::rows() const {
    int64_t n = 0;
    for (const SpillRun& r : runs) n += r.rows;
    return n;
}

namespace {

constexpr size_t io_block = spill_io_block;
constexpr size_t merge_fan_in = spill_merge_fan_in;

std::unique_ptr<SpillFile> new_spill_file() {
    auto f = std::make_unique<SpillFile>();
    f->fd = file_create_work("&&rows", ".tmp", &f->name);
    if (f->fd < 0) {
        f->name.clear();
        set_error(err::result_too_large);
        return nullptr;
    }
    return f;
}

// Appends n rows of width w to the file.  A short or failed write (a full
// disk) is error 59; the rows counted are those written whole.
int write_rows(SpillFile& f, const char* data, int64_t n, int32_t w) {
    const int64_t bytes = n * w;
    int64_t done = 0;
    while (done < bytes) {
        const size_t part = static_cast<size_t>(std::min<int64_t>(bytes - done, 1 << 24));
        long wrote = file_pwrite(f.fd, data + done, part, f.rows * w + done);
        if (wrote <= 0) return set_error(err::result_too_large);
        done += wrote;
    }
    f.rows += n;
    return 1;
}

// Rows gathered and appended to a work file a block at a time.
struct RowWriter {
    SpillFile* file = nullptr;
    int32_t width = 0;
    int64_t rows = 0;  // rows put, written or not
    std::vector<char> block;

    int put(const char* row) {
        block.insert(block.end(), row, row + width);
        ++rows;
        return block.size() >= io_block ? flush() : 1;
    }
    int flush() {
        const int64_t n = static_cast<int64_t>(block.size()) / width;
        int ok = n == 0 || write_rows(*file, block.data(), n, width);
        block.clear();
        return ok;
    }
};

// The rows of one run read back, a block at a time.
struct RowReader {
    const SpillFile* file = nullptr;
    int32_t width = 0;
    int64_t next_row = 0, end_row = 0;  // the file's rows still to read
    std::vector<char> block;
    size_t at = 0, have = 0;  // rows of the block read, rows in it
    const char* row = nullptr;

    RowReader(const SpillFile* f, SpillRun run, int32_t w, size_t block_bytes)
        : file(f), width(w), next_row(run.first), end_row(run.first + run.rows) {
        const size_t rows = std::max<size_t>(1, block_bytes / static_cast<size_t>(w));
        block.resize(rows * static_cast<size_t>(w));
    }
    // 1 with row set to the next row, 0 at the end, -1 when the read fails.
    int advance() {
        if (at == have) {
            const int64_t left = end_row - next_row;
            if (left <= 0) return 0;
            const size_t rows = static_cast<size_t>(std::min<int64_t>(left, block.size() / width));
            const size_t bytes = rows * static_cast<size_t>(width);
            long got = file_pread(file->fd, block.data(), bytes, next_row * width);
            if (got != static_cast<long>(bytes)) return -1;
            next_row += static_cast<int64_t>(rows);
            have = rows;
            at = 0;
        }
        row = block.data() + at * static_cast<size_t>(width);
        ++at;
        return 1;
    }
};

int read_failed() { return set_error(err::result_too_large); }

// The block of each of k runs merged at once: together within half the
// buffer's spill limit.
size_t merge_block(const ResultBuffer& buffer, size_t runs) {
    const int64_t budget = buffer.spill_limit > 0 ? buffer.spill_limit / 2
                                                  : static_cast<int64_t>(io_block * merge_fan_in);
    const size_t each = static_cast<size_t>(budget) / std::max<size_t>(runs, 1);
    return std::clamp(each, static_cast<size_t>(buffer.row_width), io_block);
}

// The runs, one after another.
int visit_in_turn(const ResultSpill& spill, int32_t w, const RowVisitor& visit, bool* stopped) {
    for (const SpillRun& run : spill.runs) {
        RowReader r(spill.file.get(), run, w, io_block);
        for (;;) {
            int got = r.advance();
            if (got < 0) return read_failed();
            if (got == 0) break;
            if (!visit(r.row, false)) {
                *stopped = true;
                return 1;
            }
        }
    }
    return 1;
}

// The runs merged: a heap of the runs by their current rows, equal rows
// taken from the earlier run first.
int merge_runs(const ResultBuffer& layout, const ResultSpill& spill,
               const std::vector<SpillRun>& runs, const RowVisitor& visit, bool* stopped) {
    const int32_t w = layout.row_width;
    const size_t block = merge_block(layout, runs.size());
    std::vector<RowReader> readers;
    std::vector<RowKeyValues> heads(runs.size());
    readers.reserve(runs.size());
    std::vector<size_t> heap;
    for (size_t i = 0; i < runs.size(); ++i) {
        readers.emplace_back(spill.file.get(), runs[i], w, block);
        int got = readers[i].advance();
        if (got < 0) return read_failed();
        if (got == 0) continue;
        read_key_values(layout.columns, spill.keys, readers[i].row, &heads[i]);
        heap.push_back(i);
    }
    // std heaps keep the greatest on top: "after" puts the row that comes
    // first there.
    auto after = [&](size_t a, size_t b) {
        int r = compare_rows_by_keys(layout.columns, spill.keys, spill.exact_ties, readers[a].row,
                                     heads[a], readers[b].row, heads[b]);
        return r != 0 ? r > 0 : a > b;
    };
    std::make_heap(heap.begin(), heap.end(), after);
    while (!heap.empty()) {
        std::pop_heap(heap.begin(), heap.end(), after);
        const size_t top = heap.back();
        if (!visit(readers[top].row, false)) {
            *stopped = true;
            return 1;
        }
        int got = readers[top].advance();
        if (got < 0) return read_failed();
        if (got == 0) {
            heap.pop_back();
            continue;
        }
        read_key_values(layout.columns, spill.keys, readers[top].row, &heads[top]);
        std::push_heap(heap.begin(), heap.end(), after);
    }
    return 1;
}

// Merges the runs merge_fan_in at a time into longer runs of a new work
// file, until no more than merge_fan_in are left.
int reduce_runs(const ResultBuffer& layout, ResultSpill& spill) {
    while (spill.runs.size() > merge_fan_in) {
        if (interrupt_requested()) return set_interrupted(0);
        auto out = new_spill_file();
        if (!out) return 0;
        RowWriter writer;
        writer.file = out.get();
        writer.width = layout.row_width;
        std::vector<SpillRun> longer;
        for (size_t i = 0; i < spill.runs.size(); i += merge_fan_in) {
            const size_t end = std::min(spill.runs.size(), i + merge_fan_in);
            const std::vector<SpillRun> part(spill.runs.begin() + i, spill.runs.begin() + end);
            SpillRun run;
            run.first = writer.rows;
            bool ok = true, stopped = false;
            int read = merge_runs(
                layout, spill, part,
                [&](const char* row, bool) { return ok = writer.put(row) != 0; }, &stopped);
            if (!read || !ok) return 0;
            run.rows = writer.rows - run.first;
            longer.push_back(run);
        }
        if (!writer.flush()) return 0;
        spill.file = std::move(out);
        spill.runs = std::move(longer);
    }
    return 1;
}

}  // namespace

int64_t select_spill_limit() { return select_buffer_capacity() / 2; }

void reset_spilling_buffer(ResultBuffer& buffer) {
    // One reading of the host's memory serves both figures.
    const int64_t capacity = select_buffer_capacity();
    reset_result_buffer(buffer, capacity);
    buffer.spill_limit = capacity / 2;
}

int64_t spill_row_cost(int32_t w) { return static_cast<int64_t>(w) + spill_row_overhead; }

void reset_like(ResultBuffer& fresh, const ResultBuffer& model) {
    ResultBuffer b;
    b.capacity = model.capacity;
    b.columns = model.columns;
    b.group_columns = model.group_columns;
    b.spill_limit = model.spill_limit;
    b.row_width = model.row_width;
    fresh = std::move(b);
}

int spill_memory_rows(ResultBuffer& buffer) {
    const int32_t n = buffer.row_count();
    if (!buffer.spill) {
        auto f = new_spill_file();
        if (!f) return 0;
        buffer.spill = std::make_shared<ResultSpill>();
        buffer.spill->file = std::move(f);
        buffer.spill->runs.push_back(SpillRun());
    }
    // Rows go on after the file's rows in order: only a fill (never a
    // sorted result) spills.
    ResultSpill& spill = *buffer.spill;
    if (n > 0) {
        // Rows on disk are never hidden: a hidden row is left out.
        const int32_t w = buffer.row_width;
        int32_t run = 0;
        for (int32_t i = 0; i <= n; ++i) {
            if (i < n && !buffer.hidden[i]) continue;
            if (i > run && !write_rows(*spill.file, buffer.row(run), i - run, w)) return 0;
            run = i + 1;
        }
        spill.runs.back().rows = spill.file->rows;
    }
    buffer.rows.clear();
    buffer.hidden.clear();
    return 1;
}

int finish_result_fill(ResultBuffer& buffer) {
    if (!buffer.spill || buffer.row_count() == 0) return 1;
    // Rows that cannot follow the others to disk (it is full) stay where
    // they are, in memory, which held them already: the fill has reported
    // what stopped it, and a pass that needs the disk will report again.
    const int pending = error_state().pending_error;
    if (!spill_memory_rows(buffer)) {
        error_state().pending_error = pending;
        return 1;
    }
    std::vector<char>().swap(buffer.rows);
    std::vector<uint8_t>().swap(buffer.hidden);
    return 1;
}

int for_each_result_row(const ResultBuffer& buffer, const RowVisitor& visit) {
    bool stopped = false;
    if (buffer.spill) {
        const ResultSpill& spill = *buffer.spill;
        int ok = spill.keys.empty() ? visit_in_turn(spill, buffer.row_width, visit, &stopped)
                                    : merge_runs(buffer, spill, spill.runs, visit, &stopped);
        if (!ok) return 0;
        if (stopped) return 1;
    }
    const int32_t n = buffer.row_count();
    for (int32_t i = 0; i < n; ++i)
        if (!visit(buffer.row(i), buffer.hidden[i] != 0)) break;
    return 1;
}

int for_each_visible_row(const ResultBuffer& buffer,
                         const std::function<bool(const char*)>& visit) {
    return for_each_result_row(
        buffer, [&](const char* row, bool hidden) { return hidden ? true : visit(row); });
}

int drain_result_rows(ResultBuffer& buffer, const RowVisitor& visit) {
    ResultBuffer old = std::move(buffer);
    reset_like(buffer, old);
    return for_each_result_row(old, visit);
}

// Sorting rows on disk: the rows are read in chunks that fit the spill
// limit, each chunk is sorted in memory and written as a run, and the runs
// are merged when the rows are read.  Chunks follow the rows' order and
// equal rows are merged in run order, so the sort is as stable as the one
// in memory.  When every row fits in one chunk the result stays in memory.
int sort_spilled_rows(ResultBuffer& buffer, const std::vector<SortKey>& keys, bool exact_ties) {
    const int32_t w = buffer.row_width;
    const int64_t per_chunk = std::max<int64_t>(1, buffer.spill_limit / spill_row_cost(w));
    ResultBuffer chunk;
    reset_like(chunk, buffer);
    chunk.spill_limit = 0;
    chunk.capacity = INT64_MAX;
    chunk.rows.reserve(static_cast<size_t>(std::min(per_chunk, buffer.total_rows()) * w));
    auto spill = std::make_shared<ResultSpill>();
    spill->keys = keys;
    spill->exact_ties = exact_ties;
    auto write_run = [&]() {
        sort_result_rows(chunk, keys, exact_ties);
        if (!spill->file && !(spill->file = new_spill_file())) return 0;
        spill->runs.push_back({spill->file->rows, chunk.row_count()});
        if (!write_rows(*spill->file, chunk.rows.data(), chunk.row_count(), w)) return 0;
        chunk.rows.clear();
        chunk.hidden.clear();
        return 1;
    };
    int ok = 1;
    int read = drain_result_rows(buffer, [&](const char* row, bool hidden) {
        if (hidden) return true;
        if (!append_result_row(chunk, row, w)) return (ok = 0), false;
        if (chunk.row_count() < per_chunk) return true;
        if (interrupt_requested()) return (ok = set_interrupted(0)), false;
        if (!write_run()) return (ok = 0), false;
        return true;
    });
    if (!read || !ok) return 0;
    if (spill->runs.empty()) {
        sort_result_rows(chunk, keys, exact_ties);
        buffer.rows = std::move(chunk.rows);
        buffer.hidden = std::move(chunk.hidden);
        return 1;
    }
    if (chunk.row_count() > 0 && !write_run()) return 0;
    std::vector<char>().swap(chunk.rows);
    if (!reduce_runs(buffer, *spill)) return 0;
    buffer.spill = std::move(spill);
    return 1;
}
