// Index file (.ndx).
#include "dbase/ndx.hpp"

#include "dbase/db.hpp"
#include "platform/files.hpp"

int ndx_close(int handle) {
    NdxIndex* x = nullptr;
    if (db_check_handle(handle, handle_index, &x) < 0) return db_error;
    if (x->fd >= 0) file_close(x->fd);
    db_release_handle(handle);
    return db_set(db_ok);
}
