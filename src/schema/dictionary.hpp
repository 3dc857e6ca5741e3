// Table definitions and the data dictionary.
//
// A dBASE table header knows each field's name, type letter, width and
// decimals, and nothing of SQL.  Whether a column admits NULL, whether it
// takes part in a uniqueness rule and which index file serves it are kept
// in a dictionary file beside the table: the table name with ".sqd",
// 128 records of 13 bytes, record i for field i of the table.
//
// This header holds the records through which every statement sees a
// table -- TableDef (the loaded or to-be-created definition), ColumnDef
// (one column), OpenTable (one use of a table by a statement, with its own
// cursor and row buffer), SqdColumn (one dictionary record) -- and the
// operations that read the dictionary, build and create a new table, read
// the rows of an open table in order and end a use of a table.  Opening a
// table by name (the definition cache) is in schema/open_table.hpp.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "limits.hpp"

// Column type codes of a ColumnDef.  A definition loaded from a table file
// holds 2 to 5; 6 to 11 occur while CREATE TABLE parses a type (and 11
// marks a COUNT result).  Every code from 5 up is numeric, 4 or less is not.
// A definition being built for a new table holds the dBASE type letter
// ('C', 'N', 'D', 'L') instead.
enum ColumnTypeCode : uint8_t {
    type_char = 1,
    type_logical = 2,
    type_date = 3,
    type_character = 4,
    type_numeric = 5,
    type_decimal = 6,
    type_double = 7,
    type_float = 8,
    type_real = 9,
    type_smallint = 10,
    type_integer = 11,
};

// True for the numeric type codes of a loaded definition (5 and up).
inline bool is_numeric_type(int type) { return type >= type_numeric; }

// One record of the dictionary file, as decoded from its 13 bytes:
// 1 byte not_null + 11 bytes index_name (NUL-terminated) + 1 byte unique_group.
struct SqdColumn {
    uint8_t not_null = 0;                       // 1: declared NOT NULL
    char index_name[sqd_index_name_size] = {};  // index file name without extension; "" = none
    uint8_t unique_group = 0;  // 0 none, 99 UNIQUE on the column, 1..n position in UNIQUE (...)
};

// The index name of a record as text: up to its NUL, all 11 bytes when it
// has none (which no plain name fills); "" when the column has no index.
std::string_view sqd_index_name(const SqdColumn& rec);

// The whole dictionary: one record per possible field of the table.
using SqdImage = std::array<SqdColumn, max_table_columns>;

// Decodes a dictionary image from 1664 bytes (or fewer: the rest reads as zero).
void decode_dictionary(const unsigned char* bytes, size_t count, SqdImage& out);
// Encodes a dictionary image into exactly sqd_file_size bytes.
void encode_dictionary(const SqdImage& image, unsigned char* bytes);

// One column of a table definition.
struct ColumnDef {
    std::string name;          // at most 10 characters (names count in their first 10)
    uint8_t type = 0;          // type code (loaded) or type letter (being built)
    uint16_t width = 0;        // field width in characters (a memo's may pass 255)
    uint8_t decimals = 0;      // decimal places
    uint8_t not_null = 0;      // 1 for a NOT NULL column
    uint8_t unique_group = 0;  // as in the dictionary record
    std::string index_name;    // index serving the column ("" = none; loaded definitions only)
    uint8_t index_handle = 0;  // engine handle of that index while the query engine has it open
    int code_page = 437;       // code page of the table's text (loaded definitions only)
    bool memo = false;         // a memo field: its stored text may be longer than width
};

// The in-memory definition of one table.  A loaded definition lives in the
// definition cache (schema/open_table.hpp) and is shared by every
// OpenTable of that name in the statement; a definition built for a new
// table is owned by CREATE TABLE or CREATE CLONE.
struct TableDef {
    std::string name;                // at most 10 characters, or a quoted file name
    int32_t rows_inserted = 0;       // rows CREATE CLONE appended to the new table
    int32_t record_width = 0;        // sum of the widths of all columns
    uint8_t dbf = bad_handle;        // engine handle of the open table file (loaded only)
    int32_t use_count = 0;           // OpenTable records sharing this definition
    bool memo_warned = false;        // the missing or damaged memo file was reported
    std::vector<ColumnDef> columns;  // in table-header order; not changed once loaded
    // Every column shows its field's bytes as stored, the fields back to
    // back from the record's second byte: a row is the record after its
    // flag byte, copied whole (loaded definitions only).
    bool plain_rows = false;
    // The dictionary as the opening read it, and read_dictionary's verdict
    // on it (loaded definitions only): a statement appending rows keys its
    // indexes from it rather than reading the file again under its lock.
    SqdImage dictionary{};
    int dictionary_sound = 0;
};

// One use of a table by a statement.  Several OpenTables of one name share
// one TableDef (and so one table-file handle); each has its own cursor and
// row buffer, and every fetch positions the table file anew.
struct OpenTable {
    TableDef* def = nullptr;  // the shared definition (owned by the cache)
    int32_t cursor = 0;       // record last delivered by fetch_next_row; 0 = before the first
    int32_t row_recno = 0;    // record whose values are in the row buffer
    // record_width + 2 bytes: byte 0 unused, then each column's stored
    // characters back to back in column order, then a NUL.  Column k starts
    // at 1 + the widths of the columns before it (see column_offset).
    std::string row;
    std::string memo_text;  // room for one memo's text while a row is fetched

    OpenTable() = default;
    OpenTable(const OpenTable&) = delete;
    OpenTable& operator=(const OpenTable&) = delete;
    // Ends this use of the definition if release_open_table has not (so a
    // use dropped on an error path is still counted down).
    ~OpenTable();
};

// Offset of column k (from 0) in an OpenTable row buffer: 1 + the widths
// of the columns before it.
int column_offset(const TableDef& def, int k);

// True when two names agree in their first 10 characters, ASCII letters
// compared without regard to case (bytes from 128 up compare as they are).
bool same_name(std::string_view a, std::string_view b);

// File name from a table or index name: the first 10 characters of name
// followed by ext (".dbf", ".sqd", ".ndx", ".vie" ...).
std::string make_file_name(std::string_view name, std::string_view ext);
// The same for the name of an existing table, kept whole: a table named by
// its quoted file name ("naturalearth_cities") may have a longer one.
std::string table_file_name(std::string_view table_name, std::string_view ext);

// True when name may safely become a file name: 1 to 10 characters, each
// one an identifier may hold (letters and codes from 65 up, digits, '#').
// Dictionary index names pass this test before any file is opened,
// rebuilt or deleted under them.
bool is_plain_name(std::string_view name);

// Records error 174 (with the name, made printable, in error_text) and
// returns 0 if any record of the image names an index that is not a plain
// name; returns 1 otherwise.
int check_index_names(const SqdImage& image);

// Reads the dictionary of a table.  The caller passes a zeroed image.  The
// file is opened for reading and writing and left open in *fd for the
// caller, who may rewrite it with write_dictionary and must close it.
// - no dictionary file: *fd = -1, every not_null set to 1, result 1;
// - a dictionary file that cannot be opened: the same, but result 0
//   without an error number (one that may only be read is opened for
//   reading);
// - 1664 bytes, or an empty file: result 1;
// - 256 bytes (the earlier format): the two-line notice goes to
//   query_output and the program ends with exit status 1;
// - any other length: result 0 without an error number;
// - an index name that is not a plain name: error 174, result 0.
int read_dictionary(std::string_view table_name, SqdImage& image, int* fd);

// Rewrites the whole 1664-byte image at the start of an open dictionary
// file.  Returns 1, or 0 when the write fails (no error recorded).
int write_dictionary(int fd, const SqdImage& image);

// Builds an empty definition for a table about to be created.  Error 137
// when the table file exists (any letter case), error 1 without memory;
// nullptr on failure.
std::unique_ptr<TableDef> new_table_def(std::string_view name);

// Appends a column to a definition being built.  type is a type code (2 to
// 11) or a letter; it is stored as the letter.  Errors 84 (numeric of
// width 20 or more), 10 (duplicate name, 10 characters, any case), 12 (a
// 129th column), 1.  Returns 1 or 0.
int add_column_def(TableDef& def, std::string_view name, int type, int width, int decimals,
                   int not_null, int unique_group);
// The same for a column that copies a column of an existing table: it keeps
// that column's width, which another program may have made wider than a
// definition may declare, so the numeric width limit (84) does not apply.
int add_copied_column_def(TableDef& def, std::string_view name, int type, int width, int decimals,
                          int not_null, int unique_group);

// The widths the fields of a new table may have: as a definition declares
// them, or as fields copied from existing tables already have them.
enum FieldWidths { declared_widths, copied_widths };

// Creates the table file and its dictionary for a definition built with
// new_table_def and add_column_def.  Returns 1, or 0 after set_error: 36
// (a numeric field narrower than its decimals allow, as FLOAT(10)), 13
// (any other definition the engine refuses), 7 (the table file cannot be
// written), 133 (the dictionary cannot be).  On failure neither file is
// left behind.  With copied_widths the fields may be as wide as any table
// file holds them (dbf_create_copied).
int create_table_files(TableDef& def, FieldWidths widths = declared_widths);

// Frees a definition built for creation.
void free_table_def(std::unique_ptr<TableDef>& def);

// Loads record n into the row buffer, passing over deleted records (each
// one passed over advances cursor).  Returns 1 when a row was loaded, 0 at
// the end of the table or on a read error.
int fetch_row(OpenTable& table, int32_t n);
// Loads the record after cursor and advances cursor to it.  1 or 0.
int fetch_next_row(OpenTable& table);

// Ends one use of a table: the definition's use_count drops, and with the
// last use the table file is closed and the definition leaves the cache.
void release_open_table(std::unique_ptr<OpenTable> table);
