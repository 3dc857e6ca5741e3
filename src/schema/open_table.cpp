// Opening tables by name and the cache of loaded definitions.
//
// open_table_def turns a name into a TableDef built from the table file's
// field list and its dictionary, and keeps it in table_def_cache so that
// every use of the name in one statement shares one definition and one
// table-file handle.  open_table hands out one OpenTable per use; the last
// release (or reset_table_cache at the end of the statement) removes the
// definition again.
#include "schema/open_table.hpp"

#include <algorithm>
#include <cstdio>

#include "dbase/db.hpp"
#include "dbase/dbf.hpp"
#include "platform/files.hpp"
#include "platform/journal.hpp"
#include "schema/repair_mark.hpp"
#include "session/error_codes.hpp"
#include "session/errors.hpp"
#include "session/hooks.hpp"
#include "session/settings.hpp"

TableCache* table_cache_binding = nullptr;

void reset_record(TableCache& state) { state = TableCache{}; }

namespace {

// Type code of a loaded column from the field's type letter; 0 for a type
// the SQL layer cannot handle.
uint8_t type_code_of(char letter) {
    switch (letter) {
        case 'C':
        case 'c':
            return type_character;
        case 'N':
        case 'n':
            return type_numeric;
        case 'L':
        case 'l':
            return type_logical;
        case 'D':
        case 'd':
            return type_date;
        default:
            return 0;
    }
}

// A field whose width cannot be true of a table written by dBASE: the
// statements rely on dates being 8 characters, logicals 1, and on a
// numeric field holding its decimals, so such a file is refused.
bool field_width_is_sound(uint8_t code, const FieldSpec& field_spec) {
    if (field_spec.length == 0) return false;
    if (code == type_date) return field_spec.length == 8;
    if (code == type_logical) return field_spec.length == 1;
    if (code == type_numeric && field_spec.decimals != 0)
        return field_spec.decimals < field_spec.length;
    return true;
}

// True when two table names are the same in any letter case (ASCII).
bool same_table_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // same_name compares 10 characters: the names go by in pieces of 10.
    for (size_t i = 0; i < a.size(); i += static_cast<size_t>(max_name_length))
        if (!same_name(a.substr(i), b.substr(i))) return false;
    return true;
}

// Fails open_table_def with err after recording the name where the
// message shows it.
TableDef* fail_open(int err, std::string_view name) {
    if (err == err::table_not_found || err == err::table_is_script || err == err::table_locked)
        set_error_text(name);
    set_error(err);
    return nullptr;
}

// Fails open_table_def for a table file the engine refused for its
// version or for a field's type, naming the file and what was refused.
TableDef* fail_refused(int status, const DbfRefusal& why, std::string_view name) {
    char text[max_error_text + 1];
    std::string file = table_file_name(name, ".dbf");
    if (why.type != 0) {
        const bool memo = status == db_not_dbase;
        std::snprintf(text, sizeof text, "%s, field %s of type %c%s", file.c_str(), why.field,
                      why.type, memo ? " without memo file flag" : "");
        set_error_text(text);
        set_error(err::field_type_unreadable);
        return nullptr;
    }
    std::snprintf(text, sizeof text, "%s, version byte 0x%02X (%s)", file.c_str(), why.version,
                  dbf_version_name(why.version));
    set_error_text(text);
    set_error(err::table_version_unreadable);
    return nullptr;
}

// Fails after the table file was opened: the handle is closed again so
// that a refused table does not hold a slot for the rest of the statement.
TableDef* fail_opened(int err, std::string_view name, uint8_t handle) {
    db_clear_error();
    dbf_close(handle);
    db_clear_error();
    return fail_open(err, name);
}

// A memo column is as wide as the table's longest memo text, so that every
// statement sees the whole of every memo (up to memo_column_limit), and at
// least as wide as the engine shows a memo field.
void set_memo_width(uint8_t handle, int field, ColumnDef& col) {
    col.memo = true;
    size_t longest = 0;
    const int16_t saved = engine_state().db_error;
    db_clear_error();
    if (dbf_longest_memo(handle, field, memo_column_limit, &longest) < 0) longest = 0;
    db_clear_error();
    engine_state().db_error = saved;
    col.width = static_cast<uint16_t>(std::max<size_t>(col.width, longest));
}

}  // namespace

TableDef* open_table_def(std::string_view name) {
    // The name as given: a word holds at most 10 characters, and a quoted
    // file name is the whole file name, so two long names that agree in
    // their first 10 characters are two tables.
    std::string short_name(name);
    for (const auto& def : table_cache().defs)
        if (same_table_name(def->name, short_name)) return def.get();

    // The files that hold the table: a view's are those of the private
    // table it was built into.
    std::string stored_as = short_name;
    // A view file a run that died was making is taken back first.
    journal_recover_beside(table_file_name(short_name, ".vie"));
    if (hooks().view_materialiser && file_exists(table_file_name(short_name, ".vie"))) {
        if (!hooks().view_materialiser(short_name, &stored_as))
            return fail_open(err::view_not_built, short_name);
    }

    db_clear_error();
    uint8_t handle = bad_handle;
    DbfRefusal why;
    // Read only: a statement changes a table only after refuse_read_only_table
    // has opened it for writing, so reading works on read-only files.
    int status = dbf_open_read(&handle, table_file_name(stored_as, ".dbf").c_str(), &why);
    report_recovered_tables();
    if (status == db_bad_length) {
        std::fputs("WARNING! FILE LENGTH IS INCORRECT!\n",
                   settings().query_output ? settings().query_output : stdout);
        db_clear_error();
    } else if (status < 0 || handle == bad_handle) {
        db_clear_error();
        if (status == db_locked) return fail_open(err::table_locked, short_name);
        if (status == db_not_dbase || status == db_bad_field_type)
            return fail_refused(status, why, short_name);
        if (file_exists(table_file_name(short_name, ".SQL")))
            return fail_open(err::table_is_script, short_name);
        return fail_open(err::table_not_found, short_name);
    }

    DbfTable* table = nullptr;
    if (db_check_handle(handle, handle_table, &table) < 0 || !table)
        return fail_opened(err::table_not_found, short_name, handle);
    int field_count = table->field_count;
    const bool memo_fault = table->memo_fault;
    const int code_page = table->code_page;
    // Each field as the engine shows it: binary and memo fields of other
    // programs' tables come as character and numeric text.
    std::vector<FieldSpec> specs;
    db_clear_error();
    if (dbf_get_columns(handle, specs) < 0)
        return fail_opened(err::table_not_found, short_name, handle);

    SqdImage image{};
    int fd = -1;
    const int dictionary_sound = read_dictionary(stored_as, image, &fd);
    const bool has_dictionary = fd >= 0;
    if (fd >= 0) file_close(fd);
    // A dictionary that is there but cannot be read: the columns' rules and
    // indexes are unknown, and a change would pass the indexes by.
    if (fd < 0 && file_exists(table_file_name(stored_as, ".sqd")))
        return fail_opened(err::table_not_found, short_name, handle);
    // A dictionary of a wrong length is read as far as it goes; one that
    // names an index under anything but a plain name is refused.
    if (!check_index_names(image))
        return fail_opened(err::table_index_unusable, short_name, handle);

    auto def = std::make_unique<TableDef>();
    def->dbf = handle;
    def->dictionary = image;
    def->dictionary_sound = dictionary_sound;
    for (int i = 0; i < field_count; ++i) {
        const FieldSpec& field_spec = specs[static_cast<size_t>(i)];
        // A dictionary describes 128 columns; the fields after them (other
        // programs write up to 255 and more) read as a table without one.
        SqdColumn attributes;
        attributes.not_null = 1;
        if (i < max_table_columns) attributes = image[static_cast<size_t>(i)];
        // Without a dictionary, a field the table itself declares nullable
        // (Visual FoxPro's _NullFlags) admits NULL.
        if (!has_dictionary && table->fields[static_cast<size_t>(i)].null_bit >= 0)
            attributes.not_null = 0;
        if (field_spec.name[0] == '\0') break;
        uint8_t code = type_code_of(field_spec.type);
        if (code == 0) return fail_opened(err::unknown_field_type, short_name, handle);
        if (!field_width_is_sound(code, field_spec))
            return fail_opened(err::table_not_found, short_name, handle);
        ColumnDef col;
        size_t n = 0;
        while (n < static_cast<size_t>(max_name_length) && field_spec.name[n] != '\0') ++n;
        col.name.assign(field_spec.name, n);
        col.type = code;
        col.width = field_spec.length;
        col.decimals = field_spec.decimals;
        col.not_null = attributes.not_null;
        col.unique_group = attributes.unique_group;
        col.index_name = sqd_index_name(attributes);
        col.code_page = code_page;
        if (table->fields[static_cast<size_t>(i)].type == 'M') set_memo_width(handle, i, col);
        def->record_width += col.width;
        def->columns.push_back(std::move(col));
    }
    // A header whose first field has no name describes no usable table; a
    // header without fields is a table of no columns.
    if (def->columns.empty() && field_count > 0)
        return fail_opened(err::table_not_found, short_name, handle);
    def->plain_rows = dbf_plain_fields(handle) >= static_cast<int>(def->columns.size());
    db_clear_error();
    def->name = short_name;
    if (memo_fault) warn_memo_fault(*def);
    table_cache().defs.insert(table_cache().defs.begin(), std::move(def));
    return table_cache().defs.front().get();
}

std::unique_ptr<OpenTable> open_table(std::string_view name) {
    TableDef* def = open_table_def(name);
    if (!def) return nullptr;
    auto table = std::make_unique<OpenTable>();
    table->row.assign(static_cast<size_t>(def->record_width) + 2, '\0');
    table->def = def;
    ++def->use_count;
    return table;
}

// Drops one use of def; with the last one the file is closed and the
// definition leaves the cache.  A definition no longer in the cache (the
// statement's cache was reset) is left alone.
static void drop_use(TableDef* def) {
    auto it = std::find_if(table_cache().defs.begin(), table_cache().defs.end(),
                           [def](const std::unique_ptr<TableDef>& p) { return p.get() == def; });
    if (it == table_cache().defs.end()) return;
    if (--def->use_count > 0) return;
    int16_t saved = engine_state().db_error;
    db_clear_error();
    dbf_close(def->dbf);
    engine_state().db_error = saved;
    table_cache().defs.erase(it);
    if (table_cache().defs.empty())
        std::vector<std::unique_ptr<TableDef>>().swap(table_cache().defs);
}

OpenTable::~OpenTable() {
    if (def) drop_use(def);
}

void release_open_table(std::unique_ptr<OpenTable> table) {
    if (!table) return;
    TableDef* def = table->def;
    table->def = nullptr;
    if (def) drop_use(def);
}

int refuse_damaged_count(const TableDef& def) {
    DbfTable* table = nullptr;
    int16_t saved = engine_state().db_error;
    db_clear_error();
    bool damaged = db_check_handle(def.dbf, handle_table, &table) >= 0 && table->count_damaged;
    engine_state().db_error = saved;
    if (!damaged) return 1;
    set_error_text(table_file_name(def.name, ".dbf"));
    return set_error(err::damaged_table);
}

int refuse_damaged_table(const TableDef& def) {
    if (!refuse_damaged_count(def)) return 0;
    if (!table_needs_repair(def.name)) return 1;
    set_error_text(def.name);
    return set_error(err::table_needs_repair);
}

int refuse_unwritable_table(const TableDef& def) {
    return refuse_unwritable_file(def.dbf, def.name);
}

int refuse_unwritable_file(int handle, std::string_view name) {
    DbfTable* table = nullptr;
    int16_t saved = engine_state().db_error;
    db_clear_error();
    bool found = db_check_handle(handle, handle_table, &table) >= 0;
    engine_state().db_error = saved;
    if (!found) return 1;
    const char* layout = dbf_change_refusal(*table);
    if (!layout && table->field_count > max_table_columns) layout = "more than 128 fields";
    if (!layout) return refuse_read_only_file(handle, name);
    char text[max_error_text + 1];
    std::snprintf(text, sizeof text, "%s, %s", table_file_name(name, ".dbf").c_str(), layout);
    set_error_text(text);
    return set_error(err::table_not_writable);
}

int refuse_read_only_table(const TableDef& def) { return refuse_read_only_file(def.dbf, def.name); }

int refuse_read_only_file(int handle, std::string_view name) {
    int16_t saved = engine_state().db_error;
    db_clear_error();
    const int status = dbf_make_writable(handle);
    const bool refused = file_last_failure() == file_refused;
    db_clear_error();
    engine_state().db_error = saved;
    if (status != db_open_failed) return 1;
    set_error_text(table_file_name(name, ".dbf"));
    return set_error(refused ? err::table_read_only : err::file_not_written);
}

int refuse_read_only_index(const std::string& file) {
    if (!file_exists(file) || file_writable(file)) return 1;
    if (file_last_failure() != file_refused) return 1;
    set_error_text(file);
    return set_error(err::table_read_only);
}

int refuse_read_only_indexes(const TableDef& def) {
    for (const ColumnDef& column : def.columns)
        if (!column.index_name.empty() &&
            !refuse_read_only_index(make_file_name(column.index_name, ".ndx")))
            return 0;
    return 1;
}

void warn_memo_fault(TableDef& def) {
    if (def.memo_warned) return;
    def.memo_warned = true;
    std::FILE* out = settings().query_output ? settings().query_output : stdout;
    std::fprintf(out,
                 "WARNING! THE MEMO FILE OF %s IS MISSING OR DAMAGED; ITS MEMOS READ AS NULL!\n",
                 table_file_name(def.name, ".dbf").c_str());
}

void reset_table_cache() { std::vector<std::unique_ptr<TableDef>>().swap(table_cache().defs); }
