// Table file (.dbf): layout, create, open, close, records and fields.
// (Being written; the record below grows with the table file code.)
#pragma once

#include <cstdint>

struct DbfTable {
    int fd = -1;
};

// Closes a table handle and releases its slot.
int dbf_close(int handle);
