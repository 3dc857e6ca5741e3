// The data dictionary and table definitions: encoding of the .sqd file,
// reading it, building and creating a new table, reading the rows of an
// open table in order, and ending one use of a table.  The definition
// cache that open and release share lives in schema/open_table.cpp.
#include "schema/dictionary.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dbase/db.hpp"
#include "dbase/dbf.hpp"
#include "platform/files.hpp"
#include "schema/open_table.hpp"
#include "schema/repair_mark.hpp"
#include "session/error_codes.hpp"
#include "session/errors.hpp"
#include "session/settings.hpp"

namespace {

// The ends of the program for an earlier-format dictionary: everything
// open is closed first so that no table or index is left half-written.
[[noreturn]] void refuse_old_dictionary() {
    std::FILE* out = settings().query_output ? settings().query_output : stdout;
    std::fputs("NEED TO RUN CONVERT PROGRAM FOR OLD \"SQD\" FILES!\n", out);
    std::fputs("See the READ.ME file\n", out);
    db_shutdown();
    delete_temp_files();
    std::fflush(nullptr);
    std::exit(1);
}

}  // namespace

bool same_name(std::string_view a, std::string_view b) {
    a = a.substr(0, max_name_length);
    b = b.substr(0, max_name_length);
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

void decode_dictionary(const unsigned char* bytes, size_t count, SqdImage& out) {
    for (int i = 0; i < max_table_columns; ++i) out[i] = SqdColumn{};
    unsigned char full[sqd_file_size] = {};
    std::memcpy(full, bytes, std::min(count, static_cast<size_t>(sqd_file_size)));
    for (int i = 0; i < max_table_columns; ++i) {
        const unsigned char* r = full + i * sqd_record_size;
        out[i].not_null = r[0];
        std::memcpy(out[i].index_name, r + 1, sqd_index_name_size);
        out[i].unique_group = r[1 + sqd_index_name_size];
    }
}

void encode_dictionary(const SqdImage& image, unsigned char* bytes) {
    for (int i = 0; i < max_table_columns; ++i) {
        unsigned char* r = bytes + i * sqd_record_size;
        r[0] = image[i].not_null;
        std::memcpy(r + 1, image[i].index_name, sqd_index_name_size);
        r[1 + sqd_index_name_size] = image[i].unique_group;
    }
}

int column_offset(const TableDef& def, int k) {
    int offset = 1;
    for (int i = 0; i < k && i < static_cast<int>(def.columns.size()); ++i)
        offset += def.columns[i].width;
    return offset;
}

std::string make_file_name(std::string_view name, std::string_view ext) {
    std::string path(name.substr(0, max_name_length));
    // A name taken from a file may hold a NUL before its tenth character.
    path.resize(std::strlen(path.c_str()));
    path += ext;
    return path;
}

std::string table_file_name(std::string_view table_name, std::string_view ext) {
    std::string path(table_name);
    path.resize(std::strlen(path.c_str()));
    path += ext;
    return path;
}

bool is_plain_name(std::string_view name) {
    if (name.empty() || name.size() > static_cast<size_t>(max_name_length)) return false;
    for (char ch : name) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (!(c >= 65 || (c >= '0' && c <= '9') || c == '#')) return false;
    }
    return true;
}

std::string_view sqd_index_name(const SqdColumn& rec) {
    size_t n = 0;
    while (n < sizeof rec.index_name && rec.index_name[n] != '\0') ++n;
    return std::string_view(rec.index_name, n);
}

int check_index_names(const SqdImage& image) {
    for (const SqdColumn& rec : image) {
        std::string_view name = sqd_index_name(rec);
        if (name.empty() || is_plain_name(name)) continue;
        std::string shown;
        for (char ch : name) {
            unsigned char c = static_cast<unsigned char>(ch);
            shown += (c < 32 || c == 127) ? '?' : ch;
        }
        set_error_text(shown);
        return set_error(err::table_index_unusable);
    }
    return 1;
}

int read_dictionary(std::string_view table_name, SqdImage& image, int* fd) {
    std::string path = table_file_name(table_name, ".sqd");
    *fd = file_open(path, open_read_write);
    // A dictionary that may not be written is still read.
    if (*fd < 0 && file_last_failure() == file_refused) *fd = file_open(path, open_read);
    if (*fd < 0) {
        for (SqdColumn& rec : image) rec.not_null = 1;
        // No dictionary is a table another program made; one that is there
        // but cannot be read would leave the indexes it names without keys.
        return file_last_failure() == file_missing ? 1 : 0;
    }
    // The length of the file tells its state; a longer file than a current
    // dictionary is no dictionary either.
    int64_t length = file_length(*fd);
    unsigned char bytes[sqd_file_size] = {};
    long got = file_pread(*fd, bytes, sizeof bytes, 0);
    if (got < 0) got = 0;
    if (length == sqd_old_format_size) {
        file_close(*fd);
        *fd = -1;
        refuse_old_dictionary();
    }
    decode_dictionary(bytes, static_cast<size_t>(got), image);
    if (length != 0 && length != sqd_file_size) return 0;
    if (got != length) return 0;
    return check_index_names(image);
}

int write_dictionary(int fd, const SqdImage& image) {
    unsigned char bytes[sqd_file_size];
    encode_dictionary(image, bytes);
    if (file_pwrite(fd, bytes, sizeof bytes, 0) != static_cast<long>(sizeof bytes)) return 0;
    return 1;
}

std::unique_ptr<TableDef> new_table_def(std::string_view name) {
    std::string path = make_file_name(name, ".DBF");
    // What a run that died while making (or dropping) the table left is
    // undone before its name is looked at.
    journal_recover_beside(path);
    report_recovered_tables();
    if (file_exists(path)) {
        set_error(err::table_exists);
        return nullptr;
    }
    auto def = std::make_unique<TableDef>();
    def->name.assign(name.substr(0, max_name_length));
    return def;
}

int add_column_def(TableDef& def, std::string_view name, int type, int width, int decimals,
                   int not_null, int unique_group) {
    if ((type == 'N' || (type >= type_numeric && type <= type_integer)) &&
        width > max_numeric_width)
        return set_error(err::numeric_too_wide);
    return add_copied_column_def(def, name, type, width, decimals, not_null, unique_group);
}

int add_copied_column_def(TableDef& def, std::string_view name, int type, int width, int decimals,
                          int not_null, int unique_group) {
    name = name.substr(0, max_name_length);
    for (const ColumnDef& col : def.columns)
        if (same_name(col.name, name)) return set_error(err::duplicate_column_name);
    if (def.columns.size() >= static_cast<size_t>(max_table_columns))
        return set_error(err::too_many_columns);
    ColumnDef col;
    col.name.assign(name);
    switch (type) {
        case type_character:
            col.type = 'C';
            break;
        case type_date:
            col.type = 'D';
            break;
        case type_logical:
            col.type = 'L';
            break;
        default:
            if (type >= type_numeric && type <= type_integer)
                col.type = 'N';
            else
                col.type = static_cast<uint8_t>(type);
    }
    col.width = static_cast<uint8_t>(width);
    col.decimals = static_cast<uint8_t>(decimals);
    col.not_null = static_cast<uint8_t>(not_null);
    col.unique_group = static_cast<uint8_t>(unique_group);
    def.columns.push_back(std::move(col));
    def.record_width += width;
    return 1;
}

// The error number for a table file the engine refused to create: a
// numeric field too narrow for its decimals (a FLOAT narrower than its
// nine) is the scale error of a column definition; any other refused
// definition (CHAR(0), a record of more than 4000 bytes) is an invalid
// table definition; a file that cannot be made or written, the table file
// error.
static int create_failure_error(int status) {
    switch (status) {
        case db_bad_decimals:
            return 36;
        case db_bad_field_count:
        case db_bad_field_name:
        case db_bad_field_length:
        case db_bad_field_type:
        case db_bad_record_length:
            return err::invalid_table_definition;
        default:
            return err::file_not_written;
    }
}

int create_table_files(TableDef& def, FieldWidths widths) {
    std::vector<FieldSpec> specs(max_table_columns);
    SqdImage image{};
    std::string table_path = make_file_name(def.name, ".dbf");
    int count = 0;
    for (const ColumnDef& col : def.columns) {
        if (count >= max_table_columns) break;
        FieldSpec& field_spec = specs[count];
        std::memset(field_spec.name, 0, sizeof field_spec.name);
        std::memcpy(field_spec.name, col.name.data(),
                    std::min(col.name.size(), sizeof field_spec.name - 1));
        field_spec.type = static_cast<char>(col.type);
        field_spec.length = static_cast<uint8_t>(col.width);
        field_spec.decimals = col.decimals;
        image[count].not_null = col.not_null;
        image[count].unique_group = col.unique_group;
        ++count;
    }
    db_clear_error();
    int status = widths == copied_widths
                     ? dbf_create_copied(table_path.c_str(), count, specs.data())
                     : dbf_create(table_path.c_str(), count, specs.data());
    db_clear_error();
    if (status != 0) {
        // The engine refused the definition (a FLOAT narrower than its nine
        // decimals, CHAR(0), a record of more than 4000 bytes): nothing was
        // created, and so no dictionary may be written either.
        int error = create_failure_error(status);
        if (error == err::file_not_written) set_error_text(table_path);
        return set_error(error);
    }
    std::string dict_path = make_file_name(def.name, ".sqd");
    // The memo file the engine made beside a table with memo columns goes
    // with the table when the dictionary cannot be written.
    const bool has_memo = std::any_of(def.columns.begin(), def.columns.end(),
                                      [](const ColumnDef& c) { return c.type == 'M'; });
    auto remove_table = [&]() {
        file_delete(table_path);
        if (has_memo) file_delete(make_file_name(def.name, ".dbt"));
    };
    int fd = file_open(dict_path, open_create);
    if (fd < 0) {
        remove_table();
        return set_error(err::dictionary_not_written);
    }
    int ok = write_dictionary(fd, image);
    if (file_close(fd) != 0) ok = 0;
    if (!ok) {
        // A table whose dictionary is missing or short would read as all
        // NOT NULL or not at all: take both away.
        file_delete(dict_path);
        remove_table();
        return set_error(err::dictionary_not_written);
    }
    // A repair mark left by a table of this name that is gone (its files
    // deleted by hand) does not belong to the new one.
    clear_repair_mark(def.name);
    return 1;
}

void free_table_def(std::unique_ptr<TableDef>& def) { def.reset(); }

namespace {

// fetch_row for a table whose row is its record after the flag byte: one
// copy straight from the table file's read-ahead block.
int fetch_plain_row(OpenTable& table, int32_t n) {
    const TableDef& def = *table.def;
    const size_t width = static_cast<size_t>(def.record_width);
    for (;;) {
        db_clear_error();
        const unsigned char* record = nullptr;
        int status = dbf_view_record(def.dbf, n, &record);
        if (status == db_deleted_record) {
            ++table.cursor;
            ++n;
            continue;
        }
        db_clear_error();
        if (status != 0) return 0;
        if (width + 2 <= table.row.size()) {
            std::memcpy(table.row.data() + 1, record + 1, width);
            dbf_blank_absent_values(def.dbf, table.row.data() + 1);
        }
        table.row.back() = '\0';
        table.row_recno = n;
        return 1;
    }
}

}  // namespace

// Puts the text of memo field k of the current record into the row at
// offset, blank-filled to width.  0 when the engine refuses the field.
static int fetch_memo_text(int handle, int k, OpenTable& table, int offset, int width) {
    std::string& text = table.memo_text;
    if (dbf_get_memo_text(handle, k, static_cast<size_t>(width), text) < 0) {
        db_clear_error();
        return 0;
    }
    if (offset + width + 1 > static_cast<int>(table.row.size())) return 1;
    char* out = table.row.data() + offset;
    std::memset(out, ' ', static_cast<size_t>(width));
    std::memcpy(out, text.data(), std::min(text.size(), static_cast<size_t>(width)));
    return 1;
}

int fetch_row(OpenTable& table, int32_t n) {
    TableDef& def = *table.def;
    if (def.plain_rows) return fetch_plain_row(table, n);
    char field[max_column_width + 2];
    for (;;) {
        db_clear_error();
        int status = dbf_read_record(def.dbf, n);
        if (status == db_deleted_record) {
            ++table.cursor;
            ++n;
            continue;
        }
        if (status != 0) {
            db_clear_error();
            return 0;
        }
        int offset = 1;
        for (size_t k = 0; k < def.columns.size(); ++k) {
            int width = def.columns[k].width;
            if (def.columns[k].memo) {
                // The whole memo text, which may be wider than a field.
                if (!fetch_memo_text(def.dbf, static_cast<int>(k), table, offset, width)) return 0;
                offset += width;
                continue;
            }
            std::memset(field, ' ', sizeof field);
            if (dbf_get_field_text(def.dbf, static_cast<int>(k), field) < 0) {
                db_clear_error();
                return 0;
            }
            if (offset + width + 1 <= static_cast<int>(table.row.size()))
                std::memcpy(table.row.data() + offset, field, static_cast<size_t>(width));
            offset += width;
        }
        table.row.back() = '\0';
        table.row_recno = n;
        DbfTable* file = nullptr;
        if (!def.memo_warned && db_check_handle(def.dbf, handle_table, &file) >= 0 &&
            file->memo_fault)
            warn_memo_fault(def);
        db_clear_error();
        return 1;
    }
}

int fetch_next_row(OpenTable& table) {
    if (!fetch_row(table, table.cursor + 1)) return 0;
    ++table.cursor;
    return 1;
}
