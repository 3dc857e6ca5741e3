// Index keys and index building, shared by CREATE INDEX, INSERT, UPDATE and
// DELETE.
//
// Every statement that puts a key into an index makes it here, so that an
// index built over existing rows and one maintained row by row hold the
// same key for the same value: a date column's key is the day number of its
// stored YYYYMMDD (NULL and unreadable dates get null_date_key, which sorts
// before every real date), a numeric column's key is its value as a double,
// and any other column's key is its stored text.
#pragma once

#include <string>
#include <string_view>

#include "schema/dictionary.hpp"

// Room for any key: a character key is at most 100 bytes and a number 8;
// the buffer also holds a whole field of up to 254 characters and its NUL,
// so a key made from a wide field is never cut short of the index's length.
constexpr int index_key_room = 256;

// Key of every date that has no day number (the NULL date 19000000, a blank
// or damaged field).  Day numbers of real dates (years 0 to 9999) are all
// above 1721000, so this key sorts before all of them.
constexpr double null_date_key = 0.0;

struct IndexKey {
    unsigned char bytes[index_key_room] = {};
};

// The key of a field's stored characters (width of them, or up to a NUL),
// by the field's type letter: 'D' a day number, 'N' and 'F' a double, any
// other letter the text itself.  Leaves db_error as it found it.
void make_index_key(char type, const char* stored, int width, IndexKey& key);

// The key of field (0-based) of the record in the table's read buffer.
// Returns 0, or the engine's status when the field cannot be fetched.
int record_index_key(int table, int field, char type, IndexKey& key);

// Records the error of an index file that refused a change with the
// engine's status: 7 when a write failed (a full disk), other_error for
// anything else; the file name goes into error_text.  Returns 0.
int index_write_error(const std::string& file_name, int status, int other_error);

// Creates the index file (a name with ".ndx") for the field and enters the
// key of every active record of the table.  Errors 158 (the index file
// cannot be created, also for a logical column or a character column wider
// than 100), 159 (it cannot be opened, or a key cannot be entered) and 7
// (a write failed).  A file that was made but could not be completed is
// removed.  The reports name shown_name when one is given (the index a
// work file is built for), else file_name.  With stoppable, Ctrl-C stops
// the building before the next record (error 189, and the file is
// removed); an index rebuilt for a statement that has changed its table is
// always completed.  Returns 1 or 0.
int build_index(const std::string& file_name, char type, std::string_view column_name,
                int key_length, int table, int field, std::string_view shown_name = {},
                bool stoppable = false);

// 1 when every index file that the dictionary names for one of the first
// field_count columns either does not exist or can be opened for writing.
// Otherwise error 174 with the file name in error_text: a statement checks
// this before it changes the table, so that no index it cannot write is
// left without the table's change.
int index_files_writable(const SqdImage& image, int field_count);

// As index_files_writable, and also error 174 for an index file whose
// header claims pages the file does not have: a key added to it could make
// a page at the claimed end.  INSERT checks it before it appends a row.
int index_files_take_keys(const SqdImage& image, int field_count);
