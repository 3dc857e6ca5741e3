// Memory figures for the watchdog and the result buffers.
//
// The watchdog asks how many bytes the program holds now, to compare with
// what it held when the statement loop started.  The figure counts every
// block the program allocates through C++ (operator new, hence every
// std::string, std::vector and std::unique_ptr), exactly, block by block:
// the C library's own caches of freed blocks do not blur it, so a
// statement that frees what it allocated leaves the figure where it was.
// The C library's stream buffers (an open script, the COPYALL log, the
// query output file) are not counted; they live as long as their streams
// by design.
//
// "Free memory for large blocks" is what a result buffer may take: the
// memory the host reports available, capped by a setting.
#pragma once

#include <cstdint>

// Bytes held now through the program's allocator.
int64_t memory_held();

// Memory a large block may take now: the host's available memory
// (MemAvailable), at most the cap.  The cap is the environment variable
// DORN_MAX_RESULT_MEMORY (bytes, or with a K, M or G suffix), default
// 256 MiB.
int64_t memory_free_for_large_blocks();
// The cap as configured (for the figure above and for messages).
int64_t memory_large_block_cap();
