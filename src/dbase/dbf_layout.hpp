// Table layouts of the dBASE family, inside the engine: what each version
// byte stands for, how a field descriptor of each layout decodes, and how
// a field's bytes are shown as text (dbf_get_field_text).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "dbase/dbf.hpp"

// What the engine knows of a version byte.
struct DbfVersion {
    const char* name = "unknown";
    bool readable = false;
    bool foxpro = false;  // FoxPro layout: the field list ends at 0x0D, a backlink may follow
    bool visual = false;  // Visual FoxPro: binary field types, 4-byte memo numbers, _NullFlags
    MemoKind memo = memo_none;  // the memo file a memo field of this version refers to
};

DbfVersion dbf_version_of(uint8_t version);

// Decodes descriptor d of a table of version v into f (all but its
// offset): name, type, width, flags and the shown type.  *hidden is set
// for the _NullFlags field, which is no column.  0, -28 (name without
// end), -29 (length 0, or one the type does not allow), -31 (a type the
// engine does not read), -18 (a memo field in a version without memo).
int dbf_decode_descriptor(const DbfVersion& v, const unsigned char* d, FieldDesc& f, bool* hidden);

// Gives each nullable field its bit of _NullFlags, and each "V" field the
// bit that says its length is stored in its last byte, in field order.
void dbf_assign_null_bits(std::vector<FieldDesc>& fields);

// Writes the shown text of field f of the read buffer into out
// (f.shown_length bytes and a NUL).
void dbf_show_field(DbfTable& t, const FieldDesc& f, char* out);

// Blanks, in a copy of the plain fields of a record (fields points at the
// copy of the record's second byte), the values the GIS tools write for
// none -- a number of asterisks only, the date 00000000 -- as
// dbf_show_field does, so that a row copied whole reads as one shown field
// by field.
void dbf_blank_absent_values(const DbfTable& t, char* fields);

// The text of memo field f of the read buffer, at most limit bytes of it,
// without padding (what dbf_show_field shows, whole): "" for no memo.
void dbf_memo_text(DbfTable& t, const FieldDesc& f, size_t limit, std::string& text);

// Why the engine does not write records of a table with header h and
// these fields, as the words that complete "cannot change it safely: ...";
// nullptr when it does.  Written are dBASE III (0x03, 0x83), dBASE IV
// (0x0B, 0x8B), FoxPro (0xF5) and Visual FoxPro (0x30, 0x31, 0x32)
// tables without a production index (header byte 28 bit 0: an .mdx or
// .cdx the engine would leave behind), of fields C, N, F, D, L, M and, in
// Visual FoxPro, I, B, Y, T and V; not a field that numbers itself, and
// not the pictures, OLE objects and binary data of G, P, Q, W and a
// dBASE binary B.
const char* dbf_unwritable_reason(const DbfHeader& h, const std::vector<FieldDesc>& fields);

// Stores text, the field as dbf_show_field shows it, into field f of the
// write buffer, encoded as the field holds it: I an int32, B a double, Y
// the currency's int64 (value x 10000, from the digits), T the julian day
// and milliseconds of YYYY-MM-DD[ HH:MM[:SS]], V its characters and
// length, M the text for the memo file, appended when the record is
// written (dbf_write_pending_memos).
// Blank text is the field's empty value.  0, 5 (V cut), -33 (a number
// the field cannot hold exactly, a dBASE III memo holding 0x1A), -15 (no
// datetime), -36 (a memo without its memo file), -5 (a memo file that may
// only be read).  A refused text leaves the field as it was.
int dbf_store_field(DbfTable& t, const FieldDesc& f, std::string_view text);

// Appends the texts of the memo fields stored since the last record
// write to the memo file, their block numbers into the write buffer.  0,
// or memo_append's status (the memos appended before it stay).
int dbf_write_pending_memos(DbfTable& t);

// Makes the write buffer the record of a new row that holds no value:
// blanks, binary fields zero, and every field that may be NULL marked
// NULL in _NullFlags (whose other bits are clear).
void dbf_blank_write_buffer(DbfTable& t);

// Sets or clears the _NullFlags bit of field f in the write buffer; a NULL
// field is also blanked (zeroed when binary).  Nothing for a field that
// has no bit.
void dbf_store_null(DbfTable& t, const FieldDesc& f, bool null);

// The code page a language-driver id (header byte 29) names; 437 for 0
// and for an id the engine does not know.
int dbf_code_page_of_driver(uint8_t driver);

// The code page the text of a .cpg file names ("1252", "CP1252",
// "ISO-8859-1", "LATIN1", "UTF-8" ...); 0 when it names none the engine knows.
int dbf_code_page_of_name(std::string_view text);
