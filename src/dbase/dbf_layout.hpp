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

// The text of memo field f of the read buffer, at most limit bytes of it,
// without padding (what dbf_show_field shows, whole): "" for no memo.
void dbf_memo_text(DbfTable& t, const FieldDesc& f, size_t limit, std::string& text);

// True when every field is of a kind the engine writes (C, N, F, D, L and
// the 10-character memo number).
bool dbf_fields_writable(const DbfVersion& v, const std::vector<FieldDesc>& fields);

// The code page a language-driver id (header byte 29) names; 437 for 0
// and for an id the engine does not know.
int dbf_code_page_of_driver(uint8_t driver);

// The code page the text of a .cpg file names ("1252", "CP1252",
// "ISO-8859-1", "LATIN1", "UTF-8" ...); 0 when it names none the engine knows.
int dbf_code_page_of_name(std::string_view text);
