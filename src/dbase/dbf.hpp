// Table file (.dbf): layout, create, open, close, records and fields.
//
// A table is a dBASE III file: a 32-byte header, one 32-byte descriptor per
// field, the terminator 0x0D, then fixed-length records (a deletion flag
// byte followed by the field texts) and one end-of-file byte 0x1A.  This
// module owns the on-disk layout, the handle record of an open table
// (DbfTable), the record buffers, and the conversion of field values
// between record text and the values the statements work with.
//
// The files other programs write are read too: dBASE III with memo (0x83),
// dBASE IV (0x8B, 0x8E), FoxPro (0xF5, 0xFB) and Visual FoxPro (0x30, 0x31,
// 0x32), whose header may carry a 263-byte backlink after the terminator
// and whose records may hold binary fields (I, B, Y, T, a 4-byte M) and a
// hidden _NullFlags field.  dbf_get_columns and dbf_get_field_text show
// every field as the text of a C, N, D or L field, which is all the
// statements know; dbf_put_field_text stores such text back in the
// field's own encoding, memo text included.
//
// Every operation follows the engine's status convention (db.hpp): the
// result is also left in db_error, and a pending negative status blocks the
// operation.  Writes go straight to the file; reads are served from a small
// read-ahead block of records that every write through the engine keeps in
// step, so a later read always sees what was written.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dbase/memo.hpp"

// Sizes of the layout.
constexpr int dbf_header_size = 32;      // fixed header at offset 0
constexpr int dbf_descriptor_size = 32;  // one per field, after the header
constexpr int dbf_name_size = 11;        // field name area, NUL-terminated
constexpr unsigned char dbf_header_end = 0x0D;
constexpr unsigned char dbf_file_end = 0x1A;
constexpr int dbf_driver_offset = 29;             // language-driver byte of the header
constexpr unsigned char dbf_driver_cp437 = 0x01;  // the driver id of code page 437

// Modes of dbf_write_record and directions of dbf_copy_buffer.
enum DbfWriteMode { dbf_rewrite = 1, dbf_append = 2 };
enum DbfCopyDirection { dbf_read_to_write = 1, dbf_write_to_read = 2 };

// How a caller describes a field: input of dbf_create, output of
// dbf_get_structure.
struct FieldSpec {
    char name[dbf_name_size] = {};  // NUL-terminated, at most 10 characters
    char type = 0;                  // 'C', 'N', 'D', 'L', 'M' ('F' when read)
    uint8_t length = 0;
    uint8_t decimals = 0;
};

// A field descriptor of an open table.  In the file: 0 name (11 bytes),
// 11 type, 12 reserved (4), 16 length, 17 decimals, 18 reserved (14).  In
// memory the reserved areas carry the field's offset within the record and,
// for numeric fields, the largest value the field can show.
struct FieldDesc {
    char name[dbf_name_size] = {};  // upper case, NUL-terminated
    char type = 0;                  // upper case letter
    int32_t offset = 0;             // in the record; the first field is at 1
    uint8_t length = 0;
    uint8_t decimals = 0;
    double largest = 0;          // "N" and "F": length nines, point placed by decimals
    uint8_t flags = 0;           // FoxPro descriptor byte 18: 0x02 the field may be NULL
    int16_t null_bit = -1;       // bit of _NullFlags set when the field is NULL
    int16_t varlength_bit = -1;  // "V": bit set when the last byte holds the length
    // How dbf_get_field_text shows the field: type 'C', 'N', 'D' or 'L',
    // width and decimals of that text.
    char shown_type = 0;
    uint8_t shown_length = 0;
    uint8_t shown_decimals = 0;
};

// The 32-byte table header, decoded.
//   0 version, 1 year - 1900 (mod 256), 2 month, 3 day of the last update,
//   4 record count (i32), 8 header length (u16), 10 record length (u16),
//   12 reserved (20 bytes; 28 is the multiple-index flag of later versions,
//   29 the language driver, the code page of the text).
struct DbfHeader {
    uint8_t version = 0x03;  // 0x03, or 0x83 with memo fields
    uint8_t year = 0;
    uint8_t month = 0;
    uint8_t day = 0;
    int32_t record_count = 0;
    uint16_t header_length = 0;  // 32 x fields + 33 (one more byte is accepted)
    uint16_t record_length = 0;  // 1 + sum of field lengths
    std::array<unsigned char, 20> reserved{};
};

void dbf_decode_header(const unsigned char* bytes, DbfHeader& header);
void dbf_encode_header(const DbfHeader& header, unsigned char* bytes);

// A memo text waiting for its record to be written: the field (index
// into fields) and the text.
struct PendingMemo {
    int field = 0;
    std::string text;
};

// The handle record of an open table (handle kind 1).  Callers outside the
// engine may read fd, header (record count, header and record length),
// field_count, fields and write_buffer.  Reading records through fd is
// fine; a caller that wrote to fd itself would have to clear block_count,
// since only writes made through the engine keep the block in step.
struct DbfTable {
    int fd = -1;       // binary; for reading only while read_only is set
    DbfHeader header;  // in step with the file; authoritative for the record count
    std::string path;  // as given to dbf_open, upper-cased
    uint8_t widest_field = 0;
    uint16_t field_count = 0;    // 0 to 2046 (what a header length can describe)
    bool modified = false;       // a record was written or deleted since the open
    int32_t current_record = 0;  // record held in read_buffer, 0 when none
    // The header's record count is negative or claims records the file does
    // not hold.  header.record_count then gives the whole records the file
    // holds, which is what reading goes by; writing and deleting records
    // are refused, since the count is no guide to where records end.
    bool count_damaged = false;
    std::vector<FieldDesc> fields;
    std::vector<unsigned char> read_buffer;   // record_length bytes
    std::vector<unsigned char> write_buffer;  // record_length bytes
    // Read-ahead block: images of records block_first .. block_first +
    // block_count - 1 exactly as they are in the file.
    std::vector<unsigned char> block;
    int32_t block_first = 0;
    int32_t block_count = 0;
    std::string identity;  // resolved name, to keep other handles on the same file in step
    // The engine writes records of the layouts and field types it knows how
    // to encode (dbf_change_refusal says which); for other tables writing
    // and deleting records are refused.
    bool writable = true;
    // The file was opened for reading only (dbf_open_read): a statement
    // that only reads works on read-only files and media.  dbf_make_writable
    // opens it for writing before anything is changed.
    bool read_only = false;
    std::string given_path;  // as given to dbf_open, for opening it anew
    bool foxpro = false;     // a FoxPro or Visual FoxPro table
    // The hidden _NullFlags field of Visual FoxPro, not one of fields.
    int32_t null_flags_offset = 0;
    uint8_t null_flags_length = 0;
    MemoFile memo;  // open when the table has memo fields and the file reads
    // The leading fields whose shown text is their stored bytes (C, N, F, D
    // and L without a NULL bit), back to back from offset 1: their texts
    // are the record's bytes after the flag, as they lie.
    uint16_t plain_fields = 0;
    // Memo texts stored into the write buffer, appended to the memo file
    // by the next record write (dbf_write_record).
    std::vector<PendingMemo> pending_memos;
    // The table has memo fields but its memo file is missing, its header is
    // damaged, or a memo could not be read: those memos read as blanks.
    bool memo_fault = false;
    // The code page of the table's text: a .cpg file beside the table names
    // it, else the language-driver byte (29) of the header; 437 when
    // neither says.  The engine never converts text; this is for the edges.
    int code_page = 437;
    // Rewrites held back (dbf_hold_rewrites): the images of records
    // run_first .. run_first + run_count - 1, one after another, written
    // with one write when the run ends.  run_status keeps the failure of
    // such a write for the next rewrite or dbf_write_held to report.
    bool hold_rewrites = false;
    std::vector<unsigned char> run;
    int32_t run_first = 0;
    int32_t run_count = 0;
    int16_t run_status = 0;
};

// What dbf_open found wrong with a table it refused for its version or a
// field's type (-18, -31): the version byte, and the field's name and type.
struct DbfRefusal {
    uint8_t version = 0;
    char field[dbf_name_size] = {};
    char type = 0;
};

// What a version byte stands for ("dBASE III", "Visual FoxPro" ...);
// "unknown" for a byte no dBASE program writes.
const char* dbf_version_name(uint8_t version);

// Creates a table file with count fields (1 to 128) described by specs.
// Names and type letters in specs are upper-cased and lengths and decimals
// forced as the type requires.  A memo field (M, length 10) makes the
// table dBASE III with memo (0x83) and creates its empty .dbt beside it;
// a failure leaves neither file.  The table is not opened.
// 0, or -21, -27, -14, -28, -29, -30, -31, -32, -8, -1.
int dbf_create(const char* path, int count, FieldSpec* specs);

// The same, for the fields of a table copied from an existing one: a field
// may be as wide as any table file holds it -- a character or numeric
// field of up to 255 characters, numeric decimals up to length - 2 with no
// further limit -- which other programs write (a numeric field of 24
// characters and 15 decimals is common).  Status as dbf_create.
int dbf_create_copied(const char* path, int count, FieldSpec* specs);

// Makes the file at path (which must exist; it is cut to its new length)
// an empty table with the layout of the open table: its header and field
// descriptors byte for byte, with a record count of 0.  A copy made this
// way takes the table's records as they are, whatever its fields are.
// 0, or -13, -21, -14, -8 (path cannot be opened), -2 (the table's header
// cannot be read), -1 (write failed).
int dbf_create_like(int handle, const char* path);

// Opens a table for reading and writing.  0, or 7 when the file length
// disagrees with the header (the table can be read; count_damaged tells
// whether it can be changed); on failure a negative status and
// *handle = 255: -21, -14, -8, -5, -2 (file too short), -18
// (version, or memo without the flag), -19, -20 (month or day; any year
// byte is accepted, below 80 meaning 2000 onward), -35, -27 (header of 0 or
// more than 128 fields), -28 (name without terminator), -31, -29 (field of
// length 0), -32 (record length disagrees with the fields).
int dbf_open(uint8_t* handle, const char* path);
// The same; a refusal for the version or a field type is described in *why.
// A table with memo fields opens its memo file too: when that is missing
// or damaged the table opens all the same, with memo_fault set.
int dbf_open(uint8_t* handle, const char* path, DbfRefusal* why);
// The same, opening the file for reading only: every operation that reads
// works, and nothing is written (a close never stamps the date).
int dbf_open_read(uint8_t* handle, const char* path, DbfRefusal* why);

// Makes a table opened with dbf_open_read writable: the file is opened
// anew for reading and writing in place of the read-only descriptor.  0 (a
// table opened for writing already is left as it is), or -13, or -5 when
// the file cannot be opened for writing -- file_last_failure then tells a
// read-only file (file_refused) from other failures; the table stays open
// for reading.
int dbf_make_writable(int handle);

// Closes a table, stamping today's date in the header when a record was
// written or deleted.  0, -11 (the handle stays open), or -4/-1 from the
// stamp (the table is closed all the same).
int dbf_close(int handle);

// Copies the description of every field into specs (room for field_count
// entries) and stores the widest field length.  0, -13, -21.
int dbf_get_structure(int handle, int16_t* widest, FieldSpec* specs);
// The same into specs, which is given one entry per field of the file.  A
// table whose header holds a field without a name has more fields than the
// columns a definition takes from it: size by the file, never by those.
int dbf_get_structure(int handle, int16_t* widest, std::vector<FieldSpec>& specs);

// The fields as dbf_get_field_text shows them (shown type, length and
// decimals), one entry per field.  0, -13.
int dbf_get_columns(int handle, std::vector<FieldSpec>& specs);

// Fetches the field of the read buffer as its shown text: shown_length
// characters and a NUL (out has room for shown_length + 1).  Text fields
// are given as they are; binary numbers as right-aligned digits; a
// datetime as YYYY-MM-DD HH:MM:SS; a memo as the first shown_length bytes
// of its text, blank-filled; a general or picture field as a marker; a
// NULL (the _NullFlags bit, or an empty memo) as blanks.  0, -21, -27.
int dbf_get_field_text(int handle, int field, char* out);

// The text of memo field field of the read buffer, at most limit bytes of
// it and without padding: "" for none (no memo, a NULL, an unreadable one).
// 0, -21, -27.
int dbf_get_memo_text(int handle, int field, size_t limit, std::string& text);

// The length of the longest text of memo field field over every record
// (deleted ones too), counted up to limit.  Reads the records, so the read
// buffer holds another record afterwards.  0, -21, -27, or a read failure.
int dbf_longest_memo(int handle, int field, size_t limit, size_t* longest);

// Reads record n (1 to the record count) into the read buffer.  0 active,
// 1 marked deleted, -4 out of range, -2 short read.  Reading the current
// record again costs nothing.
int dbf_read_record(int handle, int32_t n);

// Record n as the file holds it (the flag byte first), without a copy into
// the read buffer: *record points into the read-ahead block (or at the read
// buffer when n is its record) and stays valid until the next operation on
// the table.  Status as dbf_read_record.  The read buffer keeps its bytes;
// it stays the current record only when that is n, so a later
// dbf_read_record of another record reads it anew.
int dbf_view_record(int handle, int32_t n, const unsigned char** record);

// The same, always from the read-ahead block (the file's bytes, rewrites
// held back included), also for the current record, whose read buffer
// keeps the image it was read with after the record is rewritten.  The
// read buffer and the current record are left as they are.
int dbf_view_stored_record(int handle, int32_t n, const unsigned char** record);

// The numbers of the records marked deleted, ascending, as reads would
// find them.  0, or -21, -2.
int dbf_deleted_records(int handle, std::vector<int32_t>& out);

// How many of the first fields show their stored bytes, back to back from
// the record's second byte (plain_fields); -21 for a bad handle.
int dbf_plain_fields(int handle);
// In a row copied from dbf_view_record (fields: the copy of the record's
// second byte on), blanks what other tools write for no value, as a field
// read one by one shows it (dbf_layout.hpp dbf_blank_absent_values).
void dbf_blank_absent_values(int handle, char* fields);

// Writes the write buffer as a record (its flag byte becomes a blank).
// Mode 1 rewrites the current record, mode 2 appends a new one and writes
// the new record count to the file; *n receives the record's number.
// 0, or -21, -4 (also for a table whose count is damaged), -12, -36 (a
// layout the engine does not write), -1 (a failed append is cut off the
// file again).  The read buffer is not touched.
int dbf_write_record(int handle, int32_t* n, int mode);

// While on, a rewrite (mode 1) of the record after the last one rewritten
// joins the run of rewrites held back instead of being written at once;
// the run goes to the file in one write when it is broken or full, before
// the engine reads from or writes to the file otherwise, and when holding
// ends.  The read-ahead blocks see held records at once.  Turning it off
// writes what is held: 0, or -1 when this or an earlier write of a run
// failed (a rewrite reports such a failure as well).
int dbf_hold_rewrites(int handle, bool on);

// Marks record n deleted in the file ('*').  0, -4 (also for a table whose
// count is damaged), -36, -2, -1.
int dbf_delete_record(int handle, int32_t n);

// Marks the records numbered in recnos deleted, recnos ascending: the
// records that lie close together are read and written back as one span,
// with only their flag bytes changed, instead of a read and a write each.
// A failed write leaves the spans before it marked.  0, or as
// dbf_delete_record.
int dbf_delete_records(int handle, const std::vector<int32_t>& recnos);

// Appends count records, laid out one after another in records (their flag
// bytes as given), with one write for the records and one for the new
// count.  0, or as dbf_write_record's append (a failed append is cut off).
int dbf_append_records(int handle, const unsigned char* records, int32_t count);

// Copies one record buffer into the other: 1 read to write, 2 write to
// read.  0 or -12.
int dbf_copy_buffer(int handle, int direction);

// Fetches field (index 0 .. field_count - 1) of the read buffer, converted
// by its type: "C" length + 1 bytes of text; "D" 9 bytes MM/DD/YY; "N", "F"
// a double; "L" one character; "M" an int32_t.  0, -21, -27, -15.
int dbf_get_field(int handle, int field, void* out);

// Fetches the field's characters, NUL-terminated (length + 1 bytes), for
// every type.  0, -21, -27.
int dbf_get_field_raw(int handle, int field, char* out);

// Stores value into the field of the write buffer, converted by its type:
// "C" text (5 when cut); "D" MM/DD/YY or MM/DD/YYYY text (-15); "N", "F" a
// double (6 rounded, -33 does not fit); "L" text starting F, N, T or Y
// (-33 otherwise); "M" an int32_t (-33 when negative).  A failed put leaves
// the field as it was.
int dbf_put_field(int handle, int field, const void* value);

// Stores text into the field as if it were of type "C" (5 when cut).
int dbf_put_field_raw(int handle, int field, const char* text);

// Stores text -- the value as dbf_get_field_text shows it -- into a field
// of a type with no dBASE III text form, encoded as the field holds it:
// "M" keeps the text for the memo file until the record is written by
// dbf_write_record, which appends it and stores its block number (10
// digits or, in Visual FoxPro, 4 binary bytes; blank text: no memo); "I",
// "B", "Y" binary numbers from number text; "T" a datetime from
// YYYY-MM-DD[ HH:MM[:SS]]; "V" a varchar (5 when cut).  0, 5, or -21,
// -27, -31 (another type), -36 (no memo file), -5 (one that may only be
// read), -33, -15.
int dbf_put_field_text(int handle, int field, std::string_view text);
// True for the types dbf_put_field_text stores: M, I, B, Y, T, V.
bool dbf_stores_encoded(char type);

// Marks the field NULL (or not) in the hidden _NullFlags of the write
// buffer, for a field that may be NULL; a NULL field's bytes are blanked
// too.  A NULL date is made blank in every table but the engine's own
// dBASE III (0x03), which marks it 19000000.  0, -21, -27.
int dbf_put_null(int handle, int field, bool null);

// Why the table's records cannot be changed safely, as the words that
// complete "cannot change it safely: ..." (a layout or field type the
// engine does not write, a production index it would leave behind, a
// missing or damaged memo file); nullptr when they can.
const char* dbf_change_refusal(const DbfTable& t);
