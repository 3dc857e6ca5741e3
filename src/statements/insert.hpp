// Storing rows: values into fields, the uniqueness rule, appending a row
// and entering its keys into every index the dictionary names.
//
// INSERT, UPDATE and IMPORT all store a value into the write buffer of a
// table through store_field_value, which converts it by the field's type
// and refuses what the table file cannot hold (an invalid date among
// them).  check_unique_values compares the row in the write buffer with
// the stored rows that could hold its values (those an index of a rule
// column lists under the same key, or else every row); append_row appends
// it and keeps the indexes in step.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dbase/dbf.hpp"
#include "schema/dictionary.hpp"
#include "statements/create_index.hpp"

// Converts text by the type of the field named name (10 characters, any
// letter case) among the count specs and puts it into the table's write
// buffer.  The empty text is NULL for every type (blanks, the NULL date,
// the numeric NULL, a blank logical).  A name no field has stores nothing
// and succeeds.  Errors 145
// (the table refuses the value, or a date is not a real date; the field
// name in error_text) and 146 (a logical value other than y, n, t, f, ?).
// An unknown type letter writes "unrecognized data type in file" and fails
// without an error number.  Returns 1 or 0.
int store_field_value(const FieldSpec* specs, int count, std::string_view name,
                      std::string_view text, int table);

// 1 when the row in the table's write buffer breaks no uniqueness rule of
// def: no active record other than own_record (0 for a new row) holds the
// same values in all columns with a unique_group.  Values compare as a
// condition compares them: text without its trailing blanks, numbers by
// value, and a blank or NULL value matches nothing.  When the dictionary
// names an index for a rule column, only the records filed there under the
// new value's key are compared; an index that cannot be opened, is not the
// column's, or fails a search leaves the comparison with every record.
// Error 94 otherwise.
int check_unique_values(const TableDef& def, int table, int32_t own_record);

// What a statement that tests many rows against the uniqueness rule keeps
// from one row to the next, so that a row costs a look-up instead of a
// read of the table.  An index of a rule column is searched through the
// handle the statement has open on it (statement_indexes, which the
// caller fills before the first row: a batch shows its pages before they
// are written), or through one the guard opens at the first row.  Without
// a usable index the rule's values of the active records are kept by a
// hash of their values, read from the table once, when a row first needs
// them, and kept up to date by unique_guard_wrote for every row the
// statement writes.  The records a look-up names are compared in full, as
// the table's records are, so a row is refused exactly when a reading of
// the whole table would refuse it.
struct UniqueGuard {
    struct Index {
        int field = 0;
        uint8_t handle = 255;  // 255: none could be had
        bool own = false;      // opened by the guard, closed by end_unique_guard
        bool trusted = false;  // its file length agreed with its pages
    };
    std::vector<uint8_t> statement_indexes;
    bool started = false;
    std::vector<int> fields;                             // the rule's fields, in order
    std::vector<Index> indexes;                          // of the rule's fields that name one
    bool hashed = false;                                 // holders lists every active record
    bool hash_failed = false;                            // the table could not be read for it
    std::unordered_multimap<uint64_t, int32_t> holders;  // values' hash -> record
};
// check_unique_values for one row of the guard's statement.
int check_unique_values(const TableDef& def, int table, int32_t own_record, UniqueGuard& guard);
// Record record of the table was written with the write buffer's bytes;
// before is its image until then (nullptr for a new record).
void unique_guard_wrote(UniqueGuard& guard, int table, int32_t record, const unsigned char* before);
// Closes the indexes the guard opened and forgets what it kept.
void end_unique_guard(UniqueGuard& guard);

// The uniqueness probe, then the append of the write buffer, then its key
// into every index the dictionary names.  A missing index file is error
// 174 after the record was appended and every other index was given its
// key.  Returns 1 or 0 (a failed append records no error number).
int append_row(const TableDef& def, int table);

// A statement that appends many rows (INSERT ... SELECT, IMPORT) opens the
// table's indexes once, in a batch (ndx_batch_begin), rather than for each
// row: their pages are written when the statement ends.  The batch is not
// opened (and append_row works row by row) when the dictionary cannot be
// read or an index cannot be opened, so that every refusal stays what it
// is for a single row.
struct AppendBatch {
    struct Index {
        int field = 0;
        uint8_t handle = 0;
        std::string file;
    };
    bool active = false;
    int table = 0;
    std::vector<FieldSpec> specs;
    std::vector<Index> indexes;
    int32_t first_record = 0;  // first record appended in the batch (0: none)
    int32_t last_record = 0;
    UniqueGuard unique;  // the uniqueness rule, through the batch's indexes
};
void begin_append_batch(const TableDef& def, int table, AppendBatch& batch);
// append_row through the batch's open indexes (as append_row when the
// batch is not active).
int append_row(const TableDef& def, int table, AppendBatch& batch);
// Writes the indexes' pages and closes them.  When a write fails, every
// index goes back as the batch found it and the rows appended in the batch
// are marked deleted, so that the indexes list exactly the live records;
// error 167 (naming the index) or 174 unless an error is pending already.
// 1, or 0 after such a failure.
int end_append_batch(AppendBatch& batch);

// The key of field i of record (read back from the table) into the open
// index.  Returns the engine status of the read or the insertion (0 on
// success).
int add_index_key(int table, int index, const FieldSpec* specs, int field, int32_t record);

// A date value in its stored form YYYYMMDD: typed MM/DD/YY, MM/DD/YYYY
// (and the one-digit forms) are converted, a text of that form is kept;
// anything else comes back unchanged, for store_field_value to refuse.
std::string date_as_stored(std::string_view text);

// The key of field (0-based) of the table's write buffer.
void write_buffer_key(int table, int field, char type, IndexKey& key);

struct ResultColumn;

// The type code of the values a result slot holds: a number for an
// aggregate (the COUNT of a character column included), except MIN and
// MAX over a character, date or logical column, which give a value of
// that column's type; the column's own type for any other item.
int result_value_type(const ResultColumn& c);

// The text of a result slot as a value: a COUNT of 0, which the aggregate
// pass leaves blank, is the number 0, not a NULL; a number shown as stars
// (a division by zero, an overflow) is NULL, the empty text.
std::string result_value_text(const ResultColumn& c, std::string text);
