// Index file (.ndx): layout, page cache, search, insertion and deletion.
// (Being written; the record below grows with the index code.)
#pragma once

#include <cstdint>

struct NdxIndex {
    int fd = -1;
};

// Closes an index handle and releases its slot.
int ndx_close(int handle);
