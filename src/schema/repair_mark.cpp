// The repair marker beside a table (see repair_mark.hpp).  The marker is
// written to a work file and renamed into place, so that it is either
// there whole or not at all.
#include "schema/repair_mark.hpp"

#include "dbase/db.hpp"
#include "dbase/ndx.hpp"
#include "platform/files.hpp"
#include "schema/dictionary.hpp"

std::string repair_mark_file(std::string_view table_name) {
    return table_file_name(table_name, ".dmg");
}

bool table_needs_repair(std::string_view table_name) {
    return file_exists(repair_mark_file(table_name));
}

int mark_table_for_repair(std::string_view table_name, std::string_view reason) {
    const std::string path = repair_mark_file(table_name);
    if (file_exists(path)) return 1;
    std::string work;
    const int fd = file_create_work("&&" + std::string(table_name.substr(0, 8)), ".dmg", &work);
    if (fd < 0) return 0;
    const std::string line = std::string(reason) + "\n";
    bool written = file_write(fd, line.data(), line.size()) == static_cast<long>(line.size());
    if (file_close(fd) != 0) written = false;
    if (written && file_rename(work, path) == 0) return 1;
    file_delete(work);
    return 0;
}

void note_index_damage(std::string_view table_name, std::string_view index_name, int index_handle,
                       int status) {
    if (status != db_seek_failed) return;
    // The engine looks up no handle while its status is a failure.
    const int16_t saved = engine_state().db_error;
    db_clear_error();
    NdxIndex* x = nullptr;
    const bool open = db_check_handle(index_handle, handle_index, &x) >= 0 && x != nullptr;
    engine_state().db_error = saved;
    // The same status is how an index short of its counted pages refuses.
    if (!open || x->pages_damaged) return;
    mark_table_for_repair(
        table_name, "a change found the pages of index " + std::string(index_name) + " of table " +
                        std::string(table_name) + " leading nowhere or in circles");
}

int clear_repair_mark(std::string_view table_name) {
    const std::string path = repair_mark_file(table_name);
    if (!file_exists(path)) return 1;
    return file_delete(path) == 0 ? 1 : 0;
}
