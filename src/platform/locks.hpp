// Advisory locks on whole files, shared between processes.
//
// A lock is an open-file-description lock (fcntl F_OFD_SETLK) over the
// whole file, held on a descriptor of its own that this module opens: it
// lasts until that descriptor is closed, whatever other descriptors of the
// same file are opened or closed meanwhile.  Two such locks conflict even
// inside one process, so a caller keeps one lock per file and converts it
// (shared to exclusive) rather than taking a second.
#pragma once

#include <string_view>

// What file_lock_acquire found.
enum FileLockResult {
    file_lock_taken = 0,    // the lock is held
    file_lock_busy = 1,     // another holder kept the file locked past the wait
    file_lock_missing = 2,  // no file of that name
    file_lock_failed = 3,   // the file or the lock call refused for another reason
};

// One held lock: its descriptor and the file's identity.
struct FileLock {
    int fd = -1;
    unsigned long long device = 0;
    unsigned long long inode = 0;
    bool exclusive = false;
};

// Locks path (resolved without regard to letter case), exclusive or
// shared, waiting up to wait_ms milliseconds for other holders.  A file
// that was replaced (renamed over) while this waited is locked afresh
// under its name, so the lock always covers the file the name now names.
// On success lock holds it; a file that can only be read is locked shared.
FileLockResult file_lock_acquire(std::string_view path, bool exclusive, int wait_ms,
                                 FileLock& lock);

// The identity of the file a name names now: false when there is none.
bool file_identity(std::string_view path, unsigned long long& device, unsigned long long& inode);

// Converts a held shared lock to an exclusive one, waiting as above.
FileLockResult file_lock_upgrade(FileLock& lock, int wait_ms);

// Gives the lock up and closes its descriptor.
void file_lock_release(FileLock& lock);
