// DROP TABLE and DROP INDEX.
//
// DROP TABLE deletes an empty table with its dictionary and every index
// file its dictionary names.  DROP INDEX deletes one index file and clears
// its name in the owning table's dictionary.  Index names come from the
// dictionary, a file that may have been written elsewhere: read_dictionary
// refuses one whose index names are not plain names before any of them
// becomes a file to delete.
#include <algorithm>
#include <cstdio>
#include <string>

#include "dbase/db.hpp"
#include "dbase/dbf.hpp"
#include "lexer/lexer.hpp"
#include "platform/files.hpp"
#include "platform/journal.hpp"
#include "schema/open_table.hpp"
#include "session/error_codes.hpp"
#include "session/errors.hpp"
#include "session/settings.hpp"
#include "statements/handlers.hpp"

namespace {

// True when the file can be opened for reading and writing.
bool can_open(const std::string& path) {
    int fd = file_open(path, open_read_write);
    if (fd < 0) return false;
    file_close(fd);
    return true;
}

// Deletes a file; when that fails, tells why on the statement-message
// stream and goes on.
void delete_reporting(const std::string& path) {
    if (file_delete(path) == 0) return;
    if (file_last_failure() == file_refused)
        std::fputs("Permission denied\n", settings().query_output);
    else
        std::fputs("Path or file name not found\n", settings().query_output);
}

}  // namespace

int drop_table_statement() {
    std::string name;
    if (!next_table_name(name, false)) return set_error(err::drop_or_view_name_missing);
    std::string table_path = make_file_name(name, ".dbf");
    if (!can_open(table_path)) {
        // A table that is there but may not be written is no missing one.
        if (file_last_failure() == file_refused && file_exists(table_path)) {
            set_error_text(table_file_name(name, ".dbf"));
            return set_error(err::table_read_only);
        }
        set_error_text(name);
        return set_error(err::drop_table_not_found);
    }
    std::unique_ptr<OpenTable> table = open_table(name);
    if (!table) return 0;
    // A count that cannot be trusted cannot tell whether the table is empty.
    if (!refuse_damaged_table(*table->def)) return 0;
    SqdImage image{};
    int fd = -1;
    int ok = read_dictionary(name, image, &fd);
    if (fd >= 0) file_close(fd);
    if (!ok) return 0;  // the table is released with its OpenTable

    // Only a table that holds no record at all, deleted ones included, may go.
    db_clear_error();
    int status = dbf_read_record(table->def->dbf, 1);
    db_clear_error();
    if (status != db_seek_failed) {
        release_open_table(std::move(table));
        set_error_text(name);
        return set_error(err::table_not_empty);
    }
    release_open_table(std::move(table));

    delete_reporting(table_path);
    delete_reporting(make_file_name(name, ".sqd"));
    for (const SqdColumn& rec : image) {
        std::string index(sqd_index_name(rec));
        if (!index.empty()) file_delete(make_file_name(index, ".ndx"));
    }
    // A delete the journal could not keep undoable did not happen: the
    // statement is undone as a whole, and says so.
    if (journal_failure_seen()) {
        set_error_text(journal_failed_file().empty() ? table_path : journal_failed_file());
        return set_error(err::file_not_written);
    }
    next_token();
    std::fputs("Table dropped\n", settings().query_output);
    return 1;
}

int drop_index_statement() {
    if (next_token() != tok_identifier) return set_error(err::drop_index_not_found);
    std::string index(std::string_view(lexer_state().token_text).substr(0, max_name_length));
    std::string index_path = make_file_name(index, ".ndx");
    if (!can_open(index_path)) {
        set_error_text(index);
        return set_error(err::drop_index_not_found);
    }
    if (next_token() != tok_on) return set_error(err::drop_index_on_missing);
    std::string table;
    if (!next_table_name(table, false)) return set_error(err::drop_index_table_missing);

    // The dictionary is the table's: it changes under the table's lock.
    db_clear_error();
    if (db_lock_table(make_file_name(table, ".dbf").c_str()) < 0) {
        db_clear_error();
        set_error_text(table);
        return set_error(err::table_locked);
    }
    SqdImage image{};
    int fd = -1;
    int ok = read_dictionary(table, image, &fd);
    if (!ok) {
        if (fd >= 0) file_close(fd);
        return 0;
    }
    bool found = false;
    for (SqdColumn& rec : image) {
        if (!same_name(sqd_index_name(rec), index)) continue;
        std::fill(std::begin(rec.index_name), std::end(rec.index_name), '\0');
        found = true;
        break;
    }
    // The dictionary is there and was read: one that cannot be written
    // back is a file that cannot be written, not one that cannot be made.
    if (found && fd >= 0 && !write_dictionary(fd, image)) {
        file_close(fd);
        set_error_text(make_file_name(table, ".sqd"));
        return set_error(err::file_not_written);
    }
    if (fd >= 0) file_close(fd);
    if (!found) return set_error(err::index_not_in_dictionary);
    if (file_delete(index_path) != 0) return set_error(err::index_file_not_deleted);
    if (peek_token() == ';') next_token();
    std::fputs("Index dropped\n", settings().query_output);
    return 1;
}
