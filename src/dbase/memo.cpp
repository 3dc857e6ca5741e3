// Memo files: opening, header checks and reading one memo; see memo.hpp.
#include "dbase/memo.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "dbase/db.hpp"
#include "platform/bytes.hpp"
#include "platform/files.hpp"

namespace {

constexpr uint32_t memo_header_size = 512;  // every layout reserves one header block
// dBASE IV block header: FF FF, the text's offset 8 (u16), the length (u32).
constexpr uint32_t dbase4_block_header = 8;
// FoxPro block header: type (u32 big-endian) + data length (u32 big-endian).
constexpr uint32_t foxpro_block_header = 8;
// dBASE III texts are read in steps of this many bytes while looking for
// the 0x1A that ends them.
constexpr size_t dbase3_step = 512;

int read_dbase3(const MemoFile& m, int64_t at, size_t limit, std::string& out) {
    std::vector<unsigned char> chunk(dbase3_step);
    while (at < m.length) {
        long got = file_pread(m.fd, chunk.data(), chunk.size(), at);
        if (got <= 0) return db_read_failed;
        const unsigned char* end =
            static_cast<const unsigned char*>(std::memchr(chunk.data(), 0x1A, size_t(got)));
        size_t n = end ? size_t(end - chunk.data()) : size_t(got);
        out.append(reinterpret_cast<const char*>(chunk.data()), std::min(n, limit - out.size()));
        // Past the limit nothing more is kept, so there is nothing more to read.
        if (end || out.size() >= limit) return db_ok;
        at += got;
    }
    return db_ok;  // a text that runs to the end of the file ends there
}

// Reads length bytes of data at offset at (at most limit kept); the whole
// length must lie within the file.
int read_counted(const MemoFile& m, int64_t at, uint32_t length, size_t limit, std::string& out) {
    if (at + int64_t{length} > m.length) return db_read_failed;
    size_t keep = std::min<size_t>(length, limit);
    out.resize(keep);
    if (keep > 0 && file_pread(m.fd, out.data(), keep, at) != static_cast<long>(keep)) {
        out.clear();
        return db_read_failed;
    }
    return db_ok;
}

// The whole blocks of a new memo: its block header (none in dBASE III),
// the text, the end marks of dBASE III, zero bytes to the block boundary.
std::vector<unsigned char> memo_image(const MemoFile& m, std::string_view text) {
    std::vector<unsigned char> image;
    if (m.kind == memo_dbase4) {
        image.assign(dbase4_block_header, 0);
        image[0] = 0xFF;
        image[1] = 0xFF;
        put_u16le(image.data() + 2, dbase4_block_header);
        put_u32le(image.data() + 4, static_cast<uint32_t>(text.size() + dbase4_block_header));
    } else if (m.kind == memo_foxpro) {
        image.assign(foxpro_block_header, 0);
        put_u32be(image.data(), 1);  // text
        put_u32be(image.data() + 4, static_cast<uint32_t>(text.size()));
    }
    image.insert(image.end(), text.begin(), text.end());
    if (m.kind == memo_dbase3) image.insert(image.end(), {0x1A, 0x1A});
    const size_t rest = image.size() % m.block_size;
    if (rest != 0) image.resize(image.size() + (m.block_size - rest), 0);
    return image;
}

}  // namespace

const char* memo_extension(MemoKind kind) { return kind == memo_foxpro ? ".fpt" : ".dbt"; }

int memo_open(MemoFile& m, const std::string& path, MemoKind kind) {
    memo_close(m);
    m.kind = kind;
    m.path = path;
    m.writable = false;
    m.fd = file_open(path, open_read);
    if (m.fd < 0) return db_open_failed;
    m.length = file_length(m.fd);
    unsigned char header[memo_header_size] = {};
    long got = file_pread(m.fd, header, sizeof header, 0);
    m.block_size = 512;
    if (kind == memo_foxpro) {
        if (got != static_cast<long>(sizeof header))
            got = -1;
        else
            m.block_size = get_u16be(header + 6);
    } else if (kind == memo_dbase4) {
        // A file shorter than its header block still has its first 22 bytes
        // to say the block size; dBASE IV writes the whole block.
        if (got < 22)
            got = -1;
        else if (get_u16le(header + 20) != 0)
            m.block_size = get_u16le(header + 20);
    } else if (got < 4) {
        got = -1;
    }
    if (got < 0 || m.block_size == 0) {
        memo_close(m);
        return db_read_failed;
    }
    return db_ok;
}

int memo_make_writable(MemoFile& m) {
    if (m.fd < 0) return db_open_failed;
    if (m.writable) return db_ok;
    const int fd = file_open(m.path, open_read_write);
    if (fd < 0) return db_open_failed;
    file_close(m.fd);
    m.fd = fd;
    m.writable = true;
    return db_ok;
}

int memo_create_dbase3(const std::string& path) {
    // Byte 16 is the version dBASE III leaves there; the other readers
    // take the block size as 512 and look only at the next free block.
    unsigned char header[memo_header_size] = {};
    put_u32le(header, 1);
    header[16] = 0x03;
    const int fd = file_open(path, open_create);
    if (fd < 0) return db_no_slot;
    int status = db_ok;
    if (file_pwrite(fd, header, sizeof header, 0) != static_cast<long>(sizeof header))
        status = db_write_failed;
    if (file_close(fd) != 0 && status == db_ok) status = db_write_failed;
    if (status < 0) file_delete(path);
    return status;
}

void memo_close(MemoFile& m) {
    if (m.fd >= 0) file_close(m.fd);
    m.fd = -1;
    m.writable = false;
}

int memo_read(const MemoFile& m, uint32_t block, size_t limit, std::string& out, uint32_t* type) {
    out.clear();
    *type = 1;
    if (m.fd < 0) return db_read_failed;
    const int64_t at = int64_t{block} * m.block_size;
    if (block == 0 || at >= m.length) return db_seek_failed;
    if (m.kind == memo_dbase3) return read_dbase3(m, at, limit, out);

    unsigned char head[8];
    if (at + 8 > m.length || file_pread(m.fd, head, sizeof head, at) != 8) return db_read_failed;
    if (m.kind == memo_dbase4) {
        if (head[0] != 0xFF || head[1] != 0xFF) return db_read_failed;
        uint32_t length = get_u32le(head + 4);
        if (length < dbase4_block_header) return db_read_failed;
        return read_counted(m, at + dbase4_block_header, length - dbase4_block_header, limit, out);
    }
    *type = get_u32be(head);
    return read_counted(m, at + foxpro_block_header, get_u32be(head + 4), limit, out);
}

int memo_append(MemoFile& m, std::string_view text, uint32_t* block) {
    *block = 0;
    if (m.fd < 0 || !m.writable) return db_open_failed;
    if (m.kind == memo_dbase3 && text.find('\x1A') != std::string_view::npos)
        return db_value_too_big;
    // Room for the block header and the end marks without a length that
    // overflows the u32 of a block header.
    if (text.size() > UINT32_MAX - 2 * foxpro_block_header) return db_value_too_big;
    unsigned char head[4];
    if (file_pread(m.fd, head, sizeof head, 0) != static_cast<long>(sizeof head))
        return db_read_failed;
    const int64_t length = file_length(m.fd);
    if (length < 0) return db_read_failed;
    const int64_t size = m.block_size;
    // The header block (512 bytes) comes first whatever the block size.
    int64_t first = (int64_t{memo_header_size} + size - 1) / size;
    first = std::max(first, (length + size - 1) / size);
    first = std::max<int64_t>(first, m.kind == memo_foxpro ? get_u32be(head) : get_u32le(head));
    const std::vector<unsigned char> image = memo_image(m, text);
    const int64_t next = first + static_cast<int64_t>(image.size()) / size;
    if (next > int64_t{UINT32_MAX}) return db_value_too_big;

    if (file_pwrite(m.fd, image.data(), image.size(), first * size) !=
        static_cast<long>(image.size())) {
        file_truncate(m.fd, length);
        return db_write_failed;
    }
    unsigned char pointer[4];
    if (m.kind == memo_foxpro)
        put_u32be(pointer, static_cast<uint32_t>(next));
    else
        put_u32le(pointer, static_cast<uint32_t>(next));
    if (file_pwrite(m.fd, pointer, sizeof pointer, 0) != static_cast<long>(sizeof pointer)) {
        // The old number may be half overwritten: it goes back whole.
        file_pwrite(m.fd, head, sizeof head, 0);
        file_truncate(m.fd, length);
        return db_write_failed;
    }
    m.length = next * size;
    *block = static_cast<uint32_t>(first);
    return db_ok;
}
