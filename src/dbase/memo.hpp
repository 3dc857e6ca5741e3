// Memo files (.dbt, .fpt): the text a table's memo fields point to.
//
// A memo field holds a block number; the text lives in a file beside the
// table, cut into blocks.  Three layouts are read:
//   dBASE III .dbt: 512-byte blocks; a text runs from the start of its
//     block over as many blocks as it needs and ends at the byte 0x1A
//     (dBASE writes two of them).
//   dBASE IV .dbt: block size at offset 20 of the file header (u16; 512
//     when 0); a block starts FF FF 08 00 + u32 length, the length counting
//     those 8 bytes.
//   FoxPro .fpt: big-endian block size at offset 6 of the 512-byte header;
//     a block starts with a big-endian u32 type (1 text, 0 picture, 2
//     object) and a big-endian u32 length of the data that follows.
// Every number taken from a memo file is checked against the file's
// length before it is used: a damaged memo file gives a status, never a
// read outside the file or a runaway loop.
//
// Writing only appends: a new text goes into new blocks after the last
// one in use, and the header's next-free-block number (offset 0: u32
// little-endian in a .dbt, big-endian in an .fpt) moves past them.  A
// text that replaces another leaves the old blocks where they are, as
// the other programs do; nothing in the file ever points at them again.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

enum MemoKind : uint8_t { memo_none = 0, memo_dbase3 = 1, memo_dbase4 = 2, memo_foxpro = 3 };

// An open memo file.
struct MemoFile {
    int fd = -1;
    MemoKind kind = memo_none;
    uint32_t block_size = 512;
    int64_t length = 0;     // of the file when it was opened, or after the last append
    std::string path;       // as opened, for opening it anew for writing
    bool writable = false;  // fd is open for reading and writing
};

// The memo file's extension for a kind: ".dbt" or ".fpt".
const char* memo_extension(MemoKind kind);

// Opens the memo file of kind at path for reading and checks its header.
// 0, or -5 (no such file, or it cannot be opened), -2 (header too short or
// a block size of 0).  On failure m.fd is -1.
int memo_open(MemoFile& m, const std::string& path, MemoKind kind);

// Opens an open memo file anew for reading and writing (0 when it is
// already).  0, or -5 (it cannot be opened for writing; it stays open for
// reading).
int memo_make_writable(MemoFile& m);

// Creates (or empties) the dBASE III memo file at path: its 512-byte
// header block alone, the next free block 1.  0, or -8 (it cannot be
// made), -1 (the header cannot be written; the file is removed).
int memo_create_dbase3(const std::string& path);

// Closes the memo file if it is open.
void memo_close(MemoFile& m);

// Reads the memo at block (1 up) into out: at most limit bytes of it are
// kept; *type receives the FoxPro block type (1 for the text of a .dbt).
// 0, or -4 (block number beyond the file), -2 (a block header that is not
// one, or a length reaching beyond the file).
int memo_read(const MemoFile& m, uint32_t block, size_t limit, std::string& out, uint32_t* type);

// Appends text as a new memo and gives the number of its first block in
// *block.  The blocks are whole: the last one is filled to the block size
// (with zero bytes after the two 0x1A of a dBASE III text), so that the
// file always ends on a block boundary.  The blocks start at the header's
// next-free-block number, or after the end of the file when that number
// lags behind it (a pointer that is wrong must not let a new text
// overwrite an old one).  The blocks are written first, the header's
// number after them: a failure of either cuts the file back to its
// length before, with the header as it was.
// 0, or -5 (not open for writing), -2 (the header cannot be read), -33
// (a dBASE III text holding the byte 0x1A, which would end it early; a
// text too long for a block count), -1 (a write failed).
int memo_append(MemoFile& m, std::string_view text, uint32_t* block);
