// DELETE and the packing of a table.
//
// DELETE FROM table [alias] {, table [alias]} [WHERE condition]; marks the
// qualifying records of the first table deleted, then packs the table --
// rewrites it without its marked records -- and rebuilds every index the
// data dictionary names, because packing renumbers the records.  The pack
// writes a work file of its own and renames it over the table file, so that
// at every moment either the old or the packed table is there under its
// name.
#include "statements/delete.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dbase/db.hpp"
#include "dbase/dbf.hpp"
#include "lexer/lexer.hpp"
#include "limits.hpp"
#include "platform/files.hpp"
#include "query/condition.hpp"
#include "query/iterate.hpp"
#include "query/query_block.hpp"
#include "schema/dictionary.hpp"
#include "schema/open_table.hpp"
#include "session/error_codes.hpp"
#include "session/errors.hpp"
#include "session/settings.hpp"
#include "statements/create_index.hpp"
#include "statements/handlers.hpp"
#include "statements/views.hpp"

namespace {

int fail_delete(QueryBlock* block) {
    if (block) free_query_block(block);
    return 0;
}

// Reserves a new, empty work file for a pack or a rebuild of name: "&&"
// (no name of a table or index has it) and the name, then what makes it
// this run's own.  "" when none can be made.
std::string reserve_work_file(std::string_view name, std::string_view extension) {
    std::string work;
    int fd = file_create_work("&&" + std::string(name), extension, &work);
    if (fd < 0) return "";
    file_close(fd);
    return work;
}

// Closes and removes the work file of a pack that did not finish.
void abandon_pack(uint8_t handle, const std::string& work) {
    int16_t saved = engine_state().db_error;
    db_clear_error();
    if (handle != bad_handle) dbf_close(handle);
    engine_state().db_error = saved;
    file_delete(work);
}

// Appends every record of source not marked deleted to the work table.
// Each record's bytes are read from the file itself: the read buffer may
// still hold the image of a record read before this statement marked it.
// The records are read a block at a time, and a block's live records are
// appended with one write.
int copy_live_records(const DbfTable& source, uint8_t handle) {
    const int32_t records = source.header.record_count;
    const int32_t length = source.header.record_length;
    const int64_t first = source.header.header_length;
    if (length < 1) return 0;
    const int32_t per_block = std::max<int32_t>(1, dbf_block_bytes / length);
    const size_t len = static_cast<size_t>(length);
    std::vector<unsigned char> block(static_cast<size_t>(per_block) * len);
    for (int32_t n = 1; n <= records; n += per_block) {
        const int32_t count = std::min(per_block, records - n + 1);
        const size_t bytes = static_cast<size_t>(count) * len;
        if (file_pread(source.fd, block.data(), bytes,
                       first + static_cast<int64_t>(n - 1) * length) != static_cast<long>(bytes))
            return 0;
        // The live records are moved together at the front of the block.
        int32_t kept = 0;
        for (int32_t i = 0; i < count; ++i) {
            const unsigned char* rec = block.data() + static_cast<size_t>(i) * len;
            if (rec[0] != ' ') continue;  // marked deleted
            if (kept != i) std::memmove(block.data() + static_cast<size_t>(kept) * len, rec, len);
            ++kept;
        }
        if (kept > 0 && dbf_append_records(handle, block.data(), kept) < 0) return 0;
    }
    return 1;
}

// Rebuilds every index the dictionary names over the table as it is, each
// into a work file that replaces the index only once it is complete: an
// index that cannot be rebuilt stays as it was, rather than go missing
// while the dictionary still names it.  The statement's error, and its
// absence, stay as they were: the index files are no part of what failed.
void refresh_indexes(const SqdImage& image, int table) {
    const int saved_error = error_state().pending_error;
    const std::string saved_text = error_state().error_text;
    std::vector<FieldSpec> specs;
    int16_t widest = 0;
    db_clear_error();
    if (dbf_get_structure(table, &widest, specs) < 0) specs.clear();
    for (size_t i = 0; i < specs.size() && i < image.size(); ++i) {
        const SqdColumn& rec = image[i];
        if (rec.index_name[0] == '\0') continue;
        std::string work = reserve_work_file(sqd_index_name(rec), ".ndx");
        if (work.empty()) continue;
        if (!build_index(work, specs[i].type, specs[i].name, specs[i].length, table,
                         static_cast<int>(i)) ||
            file_rename(work, make_file_name(sqd_index_name(rec), ".ndx")) != 0)
            file_delete(work);
    }
    db_clear_error();
    error_state().pending_error = saved_error;
    error_state().error_text = saved_text;
}

// After a failed pack or mark: the indexes are rebuilt over the table as it
// is (reopened when the pack had closed it), so that they list exactly the
// rows a reader sees.  The table is opened afresh: the read buffer of the
// statement's handle may still show a record it has marked as active.
void rebuild_unpacked(TableDef& def, std::string_view table_name, const SqdImage& image) {
    DbfTable* still = nullptr;
    db_clear_error();
    if (db_check_handle(def.dbf, handle_table, &still) >= 0) dbf_close(def.dbf);
    db_clear_error();
    def.dbf = bad_handle;
    uint8_t handle = bad_handle;
    if (dbf_open(&handle, table_file_name(table_name, ".dbf").c_str()) < 0) {
        db_clear_error();
        return;
    }
    def.dbf = handle;
    refresh_indexes(image, def.dbf);
}

// After a pack whose table cannot be opened again: the indexes cannot be
// rebuilt, and with the old record numbers they would point at wrong rows.
// They are removed, as an index whose rebuild fails is.
void remove_unbuilt_indexes(const SqdImage& image, int field_count) {
    for (int i = 0; i < max_table_columns && i < field_count; ++i) {
        const SqdColumn& rec = image[static_cast<size_t>(i)];
        if (rec.index_name[0] != '\0') file_delete(make_file_name(sqd_index_name(rec), ".ndx"));
    }
}

// Marks every row the block qualifies deleted; *counter receives how many
// qualified.  A statement whose condition runs a subquery marks each row as
// it is found, since the subquery reads the same table and must see the
// rows marked so far (and so does a statement over more than one table,
// which may name this one twice); otherwise the record numbers are
// collected and marked together, in file order, with few writes.  The rows
// collected before a failed read are marked all the same, as they would
// have been one by one.  0 when a mark could not be written.
int mark_qualifying_rows(QueryBlock& block, OpenTable& first, int32_t* counter) {
    const bool one_by_one = !block.subquery_links.empty() || block.from_list.size() > 1;
    std::vector<int32_t> found;
    db_clear_error();
    for (;;) {
        if (next_qualifying_row(block) != 1) break;
        ++*counter;
        if (one_by_one) {
            db_clear_error();
            if (dbf_delete_record(first.def->dbf, first.row_recno) < 0) return 0;
        } else {
            found.push_back(first.row_recno);
        }
    }
    if (found.empty()) return 1;
    const int saved = engine_state().db_error;
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    if (dbf_delete_records(first.def->dbf, found) < 0) return 0;
    engine_state().db_error = saved;
    return 1;
}

}  // namespace

int pack_table(int table, std::string_view table_name) {
    db_clear_error();
    DbfTable* source = nullptr;
    if (db_check_handle(table, handle_table, &source) < 0) return 0;
    // The work file is this run's own, so that packs of two runs in one
    // directory never write into each other's; it takes the table's own
    // header, so that any table the engine opens can be packed.
    const std::string work = reserve_work_file(table_name, ".dbf");
    if (work.empty()) return 0;
    uint8_t handle = bad_handle;
    if (dbf_create_like(table, work.c_str()) < 0 || dbf_open(&handle, work.c_str()) < 0) {
        db_clear_error();
        abandon_pack(handle, work);
        return 0;
    }
    DbfTable* target = nullptr;
    db_check_handle(handle, handle_table, &target);
    if (!target || target->header.record_length != source->header.record_length ||
        !copy_live_records(*source, handle)) {
        // The table is left as it was, its marks still in place.
        db_clear_error();
        abandon_pack(handle, work);
        return 0;
    }
    db_clear_error();
    if (dbf_close(handle) < 0) {
        db_clear_error();
        file_delete(work);
        return 0;
    }
    db_clear_error();
    dbf_close(table);
    db_clear_error();
    // One rename replaces the table: there is no moment without a table
    // file of that name.
    if (file_rename(work, table_file_name(table_name, ".dbf")) != 0) {
        file_delete(work);
        return 0;
    }
    return 1;
}

int rebuild_indexes(const SqdImage& image, int table) {
    std::vector<FieldSpec> specs;
    int16_t widest = 0;
    db_clear_error();
    if (dbf_get_structure(table, &widest, specs) < 0) return 0;
    const int field_count = static_cast<int>(specs.size());
    // Every index that can be rebuilt is, also after one has failed: an
    // index left with the old record numbers would point at wrong rows.
    int ok = 1;
    for (int i = 0; i < max_table_columns && i < field_count; ++i) {
        const SqdColumn& rec = image[static_cast<size_t>(i)];
        if (rec.index_name[0] == '\0') continue;
        std::string file = make_file_name(sqd_index_name(rec), ".ndx");
        // Built in a work file that the rename puts in place whole; without
        // one, in place.
        std::string work = reserve_work_file(sqd_index_name(rec), ".ndx");
        const std::string& target = work.empty() ? file : work;
        bool built =
            build_index(target, specs[i].type, specs[i].name, specs[i].length, table, i, file) != 0;
        if (built && !work.empty() && file_rename(work, file) != 0) {
            set_error_text(file);
            set_error(err::index_file_not_created);
            built = false;
        }
        if (!work.empty() && !built) file_delete(work);
        if (!built) {
            // An index left half built would miss rows without a sign; gone,
            // it makes INSERT and UPDATE report it, and the next DELETE
            // builds it again.
            file_delete(file);
            ok = 0;
        }
    }
    return ok;
}

int delete_statement() {
    QueryBlock* block = new_query_block();
    if (!block) return set_error(err::no_memory);
    if (!parse_from_list(*block) || !resolve_select_list(*block)) return fail_delete(block);
    if (peek_token() == tok_where) {
        next_token();
        if (!parse_condition(*block)) return fail_delete(block);
    } else if (peek_token() != tok_semicolon) {
        set_error(err::unexpected_after_from);
        return fail_delete(block);
    }
    if (block->from_list.empty()) return fail_delete(block);
    OpenTable& first = *block->from_list.front()->table;
    TableDef& def = *first.def;
    std::string table_name = def.name;
    if (!refuse_view_change(table_name)) return fail_delete(block);
    if (!refuse_unwritable_table(def)) return fail_delete(block);
    if (!refuse_read_only_indexes(def)) return fail_delete(block);
    if (!refuse_damaged_table(def)) return fail_delete(block);

    // The dictionary first: when it cannot be read, the indexes it names
    // could not be rebuilt, and no record is marked.
    SqdImage image{};
    int fd = -1;
    int read_ok = read_dictionary(table_name, image, &fd);
    if (fd >= 0) file_close(fd);
    if (!read_ok) return fail_delete(block);
    // Every index is rebuilt after the pack: one that exists but cannot be
    // written would keep the old record numbers, so nothing is changed.
    if (!index_files_writable(image, static_cast<int>(def.columns.size())))
        return fail_delete(block);

    int32_t counter = 0;
    if (!mark_qualifying_rows(*block, first, &counter)) {
        db_clear_error();
        if (!error_state().pending_error) set_error(err::delete_mark_failed);
    }
    // The rows marked before Ctrl-C are deleted: no statement reads them,
    // and the next DELETE packs them away.
    if (error_state().pending_error == err::statement_interrupted) set_interrupted(counter);
    if (error_state().pending_error) {
        // Some records are marked: the indexes are made to agree.
        if (counter > 0) rebuild_unpacked(def, table_name, image);
        return fail_delete(block);
    }

    if (!pack_table(def.dbf, table_name)) {
        // The table holds its marked records still; its indexes are rebuilt
        // over it where they can be, and are left as they were elsewhere.
        rebuild_unpacked(def, table_name, image);
        return fail_delete(block);
    }
    // The pack closed the table's handle; the definition takes the new one,
    // so that releasing the block closes the packed table.
    uint8_t handle = bad_handle;
    db_clear_error();
    if (dbf_open(&handle, table_file_name(table_name, ".dbf").c_str()) < 0) {
        db_clear_error();
        def.dbf = bad_handle;
        remove_unbuilt_indexes(image, static_cast<int>(def.columns.size()));
        return fail_delete(block);
    }
    def.dbf = handle;
    int rebuilt = rebuild_indexes(image, handle);
    free_query_block(block);
    if (!rebuilt) return 0;
    if (counter == 0)
        std::fputs(" none deleted \n", settings().query_output);
    else
        std::fprintf(settings().query_output, " %d deleted \n", static_cast<int>(counter));
    return 1;
}
