// CREATE INDEX and the building of an index over the rows of a table.
//
// CREATE INDEX name ON table ( column ); creates a single-key index file,
// fills it with the key of every active record and records its name in the
// column's dictionary record, through which INSERT, UPDATE and DELETE
// maintain it from then on.  build_index is also DELETE's rebuild of every
// index after a pack renumbered the records.  The key rules of every index
// the system writes live here too (make_index_key).
#include "statements/create_index.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dbase/date.hpp"
#include "dbase/db.hpp"
#include "dbase/dbf.hpp"
#include "dbase/ndx.hpp"
#include "lexer/lexer.hpp"
#include "platform/bytes.hpp"
#include "platform/files.hpp"
#include "platform/interrupt.hpp"
#include "schema/dictionary.hpp"
#include "schema/open_table.hpp"
#include "session/error_codes.hpp"
#include "session/errors.hpp"
#include "session/settings.hpp"
#include "statements/handlers.hpp"

namespace {

// Length of a stored date: YYYYMMDD.
constexpr int stored_date_length = 8;

double date_key(const char* stored, int width) {
    char text[stored_date_length + 1] = {};
    int n = 0;
    while (n < stored_date_length && n < width && stored[n]) {
        text[n] = stored[n];
        ++n;
    }
    // A pending failure of the caller must not make a real date NULL, nor
    // a NULL date's failure linger for the caller.
    int16_t saved = engine_state().db_error;
    db_clear_error();
    double day = null_date_key;
    if (n != stored_date_length || date_to_julian(&day, text) != 0) day = null_date_key;
    engine_state().db_error = saved;
    return day;
}

}  // namespace

void make_index_key(char type, const char* stored, int width, IndexKey& key) {
    std::memset(key.bytes, 0, sizeof key.bytes);
    if (width < 0) width = 0;
    if (width > index_key_room - 1) width = index_key_room - 1;
    switch (type) {
        case 'D':
        case 'd': {
            double day = date_key(stored, width);
            std::memcpy(key.bytes, &day, sizeof day);
            return;
        }
        case 'N':
        case 'n':
        case 'F':
        case 'f': {
            // As the table file reads a number: a field without one is 0.
            char text[index_key_room] = {};
            int n = 0;
            while (n < width && stored[n]) {
                text[n] = stored[n];
                ++n;
            }
            // strtod reads what sscanf's %lf reads, at a fraction of the cost.
            char* end = nullptr;
            double value = std::strtod(text, &end);
            if (end == text) value = 0;
            std::memcpy(key.bytes, &value, sizeof value);
            return;
        }
        default: {
            int n = 0;
            while (n < width && stored[n]) {
                key.bytes[n] = static_cast<unsigned char>(stored[n]);
                ++n;
            }
            return;
        }
    }
}

int record_index_key(int table, int field, char type, IndexKey& key) {
    char raw[index_key_room + 1] = {};
    DbfTable* t = nullptr;
    if (db_check_handle(table, handle_table, &t) < 0) return engine_state().db_error;
    if (field < 0 || field >= t->field_count) return db_set(db_bad_field_count);
    // A field wider than the key buffer cannot be an index key anyway (the
    // widest character key is 100); it is cut to the buffer.
    const FieldDesc& f = t->fields[static_cast<size_t>(field)];
    int width = f.length < index_key_room - 1 ? f.length : index_key_room - 1;
    std::memcpy(raw, t->read_buffer.data() + f.offset, static_cast<size_t>(width));
    make_index_key(type, raw, width, key);
    return 0;
}

int index_write_error(const std::string& file_name, int status, int other_error) {
    set_error_text(file_name);
    return set_error(status == db_write_failed ? err::file_not_written : other_error);
}

namespace {

// What gather_keys returns when Ctrl-C stopped it.
constexpr int keys_interrupted = 1;

// Gathers the key of every active record of the table, in record order.
// 0, keys_interrupted when stoppable and Ctrl-C has been pressed before a
// record, or the engine's status of the read that failed.
int gather_keys(int table, int field, char type, bool stoppable, NdxBuildKeys& keys) {
    for (int32_t record = 1;; ++record) {
        if (stoppable && interrupt_requested()) return keys_interrupted;
        int status = dbf_read_record(table, record);
        if (status == db_deleted_record) continue;
        if (status == db_seek_failed) return 0;  // past the last record
        if (status < 0) return status;
        IndexKey key;
        status = record_index_key(table, field, type, key);
        if (status >= 0) status = ndx_build_add(keys, key.bytes, record);
        if (status < 0) return status;
    }
}

}  // namespace

int build_index(const std::string& file_name, char type, std::string_view column_name,
                int key_length, int table, int field, std::string_view shown_name, bool stoppable) {
    const std::string shown(shown_name.empty() ? std::string_view(file_name) : shown_name);
    char expression[ndx_max_expression + 1] = {};
    size_t n = column_name.size() < static_cast<size_t>(ndx_max_expression)
                   ? column_name.size()
                   : static_cast<size_t>(ndx_max_expression);
    std::memcpy(expression, column_name.data(), n);
    db_clear_error();
    // The keys are sorted and the pages written once each, rather than
    // inserted one by one: the file is the same tree, in a fraction of the
    // page writes.
    NdxBuildKeys keys;
    if (ndx_build_start(keys, type, key_length) != 0) {
        db_clear_error();
        return set_error(err::index_file_not_created);
    }
    // An index that lacks the key of a record it should hold would pass
    // for a complete one with every later statement: none is left, and the
    // failure reported.
    const int failure = gather_keys(table, field, type, stoppable, keys);
    if (failure == keys_interrupted) {
        db_clear_error();
        file_delete(file_name);
        return set_interrupted(0);
    }
    if (failure != 0) {
        db_clear_error();
        file_delete(file_name);
        return index_write_error(shown, failure, 159);
    }
    db_clear_error();
    int status = ndx_build(file_name.c_str(), expression, keys);
    db_clear_error();
    if (status == 0) return 1;
    // The engine removed the file it could not write in full.
    if (status == db_write_failed) return index_write_error(shown, status, 158);
    if (status == db_no_memory || status == db_open_failed || status == db_close_failed)
        return index_write_error(shown, status, 159);
    return set_error(err::index_file_not_created);
}

namespace {

// True when the index file's header claims more pages than the file holds.
bool index_pages_damaged(int fd) {
    unsigned char header[8];
    if (file_pread(fd, header, sizeof header, 0) != static_cast<long>(sizeof header)) return false;
    int64_t claimed = int64_t{get_i32le(header + 4)} * ndx_page_size;
    return file_length(fd) < claimed;
}

int check_index_files(const SqdImage& image, int field_count, bool keys_to_add) {
    for (int i = 0; i < max_table_columns && i < field_count; ++i) {
        const SqdColumn& rec = image[static_cast<size_t>(i)];
        if (rec.index_name[0] == '\0') continue;
        std::string file = make_file_name(sqd_index_name(rec), ".ndx");
        if (!file_exists(file)) continue;
        int fd = file_open(file, open_read_write);
        bool refused = fd < 0 || (keys_to_add && index_pages_damaged(fd));
        if (fd >= 0) file_close(fd);
        if (refused) {
            set_error_text(file);
            return set_error(err::table_index_unusable);
        }
    }
    return 1;
}

}  // namespace

int index_files_writable(const SqdImage& image, int field_count) {
    return check_index_files(image, field_count, false);
}

int index_files_take_keys(const SqdImage& image, int field_count) {
    return check_index_files(image, field_count, true);
}

// True when the dictionary of a table other than table_name names index_name
// (in any letter case) for one of its columns.  Building the index would
// truncate that table's index file and give it this table's keys, and every
// later INSERT into the other table would write its keys into it.
static bool index_name_used_elsewhere(std::string_view index_name, std::string_view table_name) {
    for (const std::string& name : file_names_with_extension(".", ".sqd")) {
        std::string_view stem = std::string_view(name).substr(0, name.size() - 4);
        if (same_name(stem, table_name)) continue;
        int fd = file_open(name, open_read);
        if (fd < 0) continue;
        unsigned char bytes[sqd_file_size] = {};
        long got = file_read(fd, bytes, sizeof bytes);
        int64_t length = file_length(fd);
        file_close(fd);
        // Only a dictionary of the current layout names index files.
        if (got != sqd_file_size || length != sqd_file_size) continue;
        SqdImage image{};
        decode_dictionary(bytes, sizeof bytes, image);
        for (const SqdColumn& rec : image)
            if (rec.index_name[0] != '\0' && same_name(sqd_index_name(rec), index_name))
                return true;
    }
    return false;
}

namespace {

// ( column ) ; after the table's name: field receives the column's field
// number among the table's count fields.
int parse_index_column(const FieldSpec* specs, int field_count, std::string& column_name,
                       int& field) {
    if (next_token() != tok_lparen) return set_error(err::index_lparen_missing);
    if (next_token() != tok_identifier) return set_error(err::index_column_missing);
    column_name = lexer_state().token_text;
    field = -1;
    for (int i = 0; i < field_count; ++i) {
        if (same_name(specs[i].name, column_name)) {
            field = i;
            break;
        }
    }
    if (field < 0) return set_error(err::index_column_unknown);
    if (next_token() != tok_rparen) return set_error(err::index_rparen_missing);
    if (next_token() != tok_semicolon) return set_error(err::index_end_missing);
    return 1;
}

// Names the index in the dictionary record of its column, and in no other.
void name_index_in_dictionary(SqdImage& image, int field, const std::string& index_name) {
    // The file was made anew for this column: a record of another column
    // that named it would now put its keys into this column's index.
    for (size_t i = 0; i < image.size(); ++i) {
        SqdColumn& other = image[i];
        if (static_cast<int>(i) == field || other.index_name[0] == '\0') continue;
        if (same_name(sqd_index_name(other), index_name))
            std::memset(other.index_name, 0, sizeof other.index_name);
    }
    SqdColumn& rec = image[static_cast<size_t>(field)];
    std::memset(rec.index_name, 0, sizeof rec.index_name);
    std::memcpy(rec.index_name, index_name.data(),
                index_name.size() < static_cast<size_t>(max_name_length)
                    ? index_name.size()
                    : static_cast<size_t>(max_name_length));
}

// A new, empty work file for building the index name, of this run's own
// (see file_create_work); "" when none can be made.
std::string reserve_index_work_file(std::string_view name) {
    std::string work;
    int fd = file_create_work("&&" + std::string(name), ".ndx", &work);
    if (fd < 0) return "";
    file_close(fd);
    return work;
}

// Puts the complete index built in work in place of index_file, after the
// dictionary open in fd (-1: none) was rewritten to name it.  When the
// rename fails the dictionary is given back its image before, so that it
// names the index it names as long as that index is there.  1, or 0 after
// the error.
int replace_index_file(const std::string& work, const std::string& index_file, int fd,
                       const SqdImage& before) {
    if (file_rename(work, index_file) == 0) return 1;
    file_delete(work);
    if (fd >= 0) write_dictionary(fd, before);
    set_error_text(index_file);
    return set_error(err::index_file_not_created);
}

// Gives a table another program wrote -- it has no dictionary -- one, so
// that the index about to be built is kept up to date by later INSERTs,
// UPDATEs and DELETEs: every column reads as before, NOT NULL and in no
// UNIQUE rule (the image read_dictionary gave for the missing file).  fd
// receives the new, empty file.  1, or 0 after error 7.
int create_missing_dictionary(std::string_view table_name, int* fd) {
    const std::string path = table_file_name(table_name, ".sqd");
    *fd = file_open(path, open_create_new);
    if (*fd >= 0) return 1;
    set_error_text(path);
    return set_error(err::file_not_written);
}

// Closes the dictionary fd after a failure; a dictionary the statement
// created is taken away again, so the table reads as before.
void close_after_failure(int fd, bool created, std::string_view table_name) {
    if (fd < 0) return;
    file_close(fd);
    if (created) file_delete(table_file_name(table_name, ".sqd"));
}

// Opens the table of the new index, for writing: the statement changes its
// dictionary, and the index must be kept by every later change.  The
// statement loop's engine shutdown closes the table on every early return
// of the statement.  1, or 0 after error 152, 180, 186 or 7.
int open_indexed_table(const std::string& table_name, uint8_t* table) {
    db_clear_error();
    std::string table_file = table_file_name(table_name, ".dbf");
    if (dbf_open_read(table, table_file.c_str(), nullptr) < 0) {
        const bool locked = engine_state().db_error == db_locked;
        db_clear_error();
        set_error_text(table_name);
        return set_error(locked ? err::table_locked : err::index_table_not_opened);
    }
    // An index over the fields of a layout DORN does not write would hold
    // keys of their stored bytes, not of their values.
    return refuse_unwritable_file(*table, table_name);
}

}  // namespace

int create_index_statement() {
    if (next_token() != tok_identifier) return set_error(err::create_name_missing);
    std::string index_name = lexer_state().token_text;
    if (next_token() != tok_on) return set_error(err::index_on_missing);
    std::string table_name;
    if (!next_table_name(table_name)) return set_error(err::create_name_missing);

    uint8_t table = bad_handle;
    if (!open_indexed_table(table_name, &table)) return 0;
    std::vector<FieldSpec> specs;
    int16_t widest = 0;
    dbf_get_structure(table, &widest, specs);
    DbfTable* t = nullptr;
    db_check_handle(table, handle_table, &t);
    int field_count = t ? t->field_count : 0;

    std::string column_name;
    int field = -1;
    if (!parse_index_column(specs.data(), field_count, column_name, field)) return 0;
    // A memo, or a field held in binary, has no text for a key to be made of.
    if (dbf_stores_encoded(specs[field].type)) {
        char text[max_error_text + 1];
        std::snprintf(text, sizeof text, "%s, an index of a field of type %c",
                      table_file_name(table_name, ".dbf").c_str(), specs[field].type);
        set_error_text(text);
        return set_error(err::table_not_writable);
    }

    // The dictionary is read before the index is built: one that cannot be
    // read fails the statement without leaving an index file nobody keeps.
    SqdImage image{};
    int fd = -1;
    int read_ok = read_dictionary(table_name, image, &fd);
    if (!read_ok) {
        if (fd >= 0) file_close(fd);
        return 0;
    }
    if (index_name_used_elsewhere(index_name, table_name)) {
        close_after_failure(fd, false, table_name);
        set_error_text(make_file_name(index_name, ".ndx"));
        return set_error(err::index_file_not_created);
    }
    const bool created = fd < 0;
    if (created && !create_missing_dictionary(table_name, &fd)) return 0;
    // The index is built in a work file, which takes the index's name only
    // when it is complete and the dictionary names it: until then an index
    // of that name stays as it was, and a failure leaves no new one.
    const std::string index_file = make_file_name(index_name, ".ndx");
    const std::string work = reserve_index_work_file(index_name);
    if (work.empty() || !build_index(work, specs[field].type, column_name, specs[field].length,
                                     table, field, index_file, true)) {
        close_after_failure(fd, created, table_name);
        if (!work.empty()) {
            file_delete(work);
            return 0;
        }
        set_error_text(index_file);
        return set_error(err::index_file_not_created);
    }
    const SqdImage before = image;
    name_index_in_dictionary(image, field, index_name);
    // Without its dictionary entry nothing would maintain the index:
    // the statement has failed, and the index stays as it was.
    if (!write_dictionary(fd, image)) {
        close_after_failure(fd, created, table_name);
        file_delete(work);
        set_error_text(table_file_name(table_name, ".sqd"));
        return set_error(err::file_not_written);
    }
    if (!replace_index_file(work, index_file, created ? -1 : fd, before)) {
        close_after_failure(fd, created, table_name);
        return 0;
    }
    file_close(fd);
    db_clear_error();
    dbf_close(table);
    db_clear_error();
    std::fputs("Index created\n", settings().query_output);
    return 1;
}
