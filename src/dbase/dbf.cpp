// Table file (.dbf).
#include "dbase/dbf.hpp"

#include "dbase/db.hpp"
#include "platform/files.hpp"

int dbf_close(int handle) {
    DbfTable* t = nullptr;
    if (db_check_handle(handle, handle_table, &t) < 0) return db_error;
    if (t->fd >= 0) file_close(t->fd);
    db_release_handle(handle);
    return db_set(db_ok);
}
