// Host file access.
//
// The system was written for a file system that ignores letter case, so
// every name that reaches this layer is matched against the directory
// without regard to case: CUSTOMERS.DBF, customers.dbf and Customers.Dbf
// name one file.  When no entry matches, the name is used as given (so a
// new file is created under the name the caller spelled).
//
// Byte-level access is a thin wrapper over POSIX descriptors; the status of
// a failed call is told apart as "missing" or "refused" for callers that
// report the two differently.  Text streams are plain FILE* opened on the
// resolved name.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/journal.hpp"

// Why the last failed call of this layer failed.
enum FileFailure {
    file_ok = 0,
    file_missing = 1,  // no such file or directory
    file_refused = 2,  // exists but access is refused
    file_other = 3,    // anything else (disk full, bad descriptor, ...)
};

// Failure kind of the most recent failed call made through this layer.
FileFailure file_last_failure();

// The name of the existing directory entry that matches path without
// regard to letter case in its last component, or path itself if none does.
std::string file_resolve(std::string_view path);

// While a statement runs, a name that is not there as spelled is looked up
// in one reading of its directory per statement, not one per lookup.  The
// reading is forgotten whenever this process makes, removes or renames a
// name; when it takes a table's lock, a directory whose entries changed
// since (other runs may have changed it before the lock was had) is read
// again.  A name there exactly as spelled is always seen at once.
void file_listings_begin();
void file_listings_end();
void file_listings_forget();
// After a lock is taken: keeps the readings of directories that show no
// change since, and makes every name looked up again.
void file_listings_recheck();

// Names of the entries of directory dir whose names end in ext, compared
// without regard to letter case (ext given with its point, e.g. ".sqd").
std::vector<std::string> file_names_with_extension(std::string_view dir, std::string_view ext);

// Resolves path into *name (as file_resolve); true when that file exists.
bool file_find(std::string_view path, std::string* name);
// True when a file of that name (any letter case) exists.
bool file_exists(std::string_view path);
// True when the name (any letter case) is an ordinary file: not a
// directory, a device or a pipe.
bool file_is_regular(std::string_view path);

// Open modes for file_open.
enum FileMode {
    open_read = 0,        // read only
    open_read_write = 1,  // read and write, file must exist
    open_create = 2,      // read and write, created or truncated
    open_create_new = 3,  // read and write, created; fails when the name exists
    // As open_create_new, under exactly the name given (no search for the
    // name in another letter case: the caller has looked already).
    open_create_named = 4,
};

// Opens path (resolved) and returns a descriptor, or -1.
int file_open(std::string_view path, FileMode mode);

// Reads up to n bytes at the current position; returns the count or -1.
long file_read(int fd, void* buf, size_t n);
// Writes n bytes at the current position; returns the count or -1.
long file_write(int fd, const void* buf, size_t n);
// Reads exactly n bytes at offset; returns the count read (short at end) or -1.
long file_pread(int fd, void* buf, size_t n, int64_t offset);
// The first n bytes of an open file, mapped read-only so that a reader of
// a whole file pays neither a copy nor a zeroed buffer; the mapping ends
// with the record.  data is null when the file could not be mapped (the
// caller then reads it).  Writes through the descriptor show in the map.
struct FileMap {
    const unsigned char* data = nullptr;
    size_t size = 0;
    FileMap() = default;
    FileMap(const FileMap&) = delete;
    FileMap& operator=(const FileMap&) = delete;
    ~FileMap();
};
// Maps n bytes from the start of fd into *map; 0, or -1 (map left empty).
int file_map(int fd, size_t n, FileMap* map);
// Writes n bytes at offset; returns the count written or -1.
long file_pwrite(int fd, const void* buf, size_t n, int64_t offset);
// Length of an open file, or -1.
int64_t file_length(int fd);
// Cuts or extends an open file to length; 0 or -1.
int file_truncate(int fd, int64_t length);
// Closes a descriptor; 0 or -1.
int file_close(int fd);
// Puts an open file's data on the disk (fdatasync); 0 or -1.
int file_sync(int fd);
// Puts a directory's entries on the disk: names made, renamed or removed
// in it survive a crash from then on.  0 or -1.
int file_sync_directory(std::string_view dir);

// True when path (resolved) can be opened for writing.  An existing file
// is left exactly as it was; a file the test had to create is removed
// again, so that asking leaves nothing behind.
bool file_writable(std::string_view path);

// Deletes a file (resolved); 0 or -1.
int file_delete(std::string_view path);
// Renames from over to (both resolved; to is replaced atomically when it
// exists); 0 or -1.
int file_rename(std::string_view from, std::string_view to);

// Creates a new, empty work file named stem-P-N plus extension, P being this
// process's id and N the first number from 1 up whose name (in any letter
// case) is free.  The file is created exclusively: two runs of the program
// working in one directory never share a work file, and a file left over
// by an earlier run is never reused.  Returns a descriptor and stores the
// name in *name, or -1.
int file_create_work(std::string_view stem, std::string_view extension, std::string* name);

// Opens a text/binary stream on the resolved name with a C mode string
// ("r", "w", "a+", "rb" ...); nullptr on failure.
std::FILE* file_fopen(std::string_view path, const char* mode);

// Today's date from the host clock.
struct HostDate {
    int year;   // four digits
    int month;  // 1-12
    int day;    // 1-31
};
HostDate host_today();

// The failure seam: tests make this layer's operations fail on purpose, so
// that the callers' failure paths run for real.  It sees every call made
// through a descriptor -- every table, index, dictionary and work file --
// but not the streams of file_fopen, whose writes stdio buffers and whose
// failures show at their flush or close.
//
// After file_fail_nth(op, n) the nth call of that kind from then on fails
// (-1, file_other): a write or rename with ENOSPC, a truncation with EIO,
// an open with EMFILE, a sync with EIO; the calls before and after it succeed.  Writes count
// file_write and file_pwrite calls, opens file_open calls (work files
// too), syncs file_sync and file_sync_directory calls.  n of 0 or less
// disarms that kind.
enum FileOperation {
    file_op_write = 0,
    file_op_rename = 1,
    file_op_truncate = 2,
    file_op_open = 3,
    file_op_sync = 4
};
constexpr int file_operation_kinds = 5;
void file_fail_nth(FileOperation op, int n);
// The disk is full from the nth write on (counted as for file_fail_nth):
// from then on every write that would make a file longer fails with
// ENOSPC, while writes within a file's present length still succeed, as
// they do on a real disk that has no room left.  n of 0 or less disarms it.
void file_fill_disk_at(int n);
// Arms the seam from the text a test hands the program in DORN_FILE_FAULTS:
// items "write:N", "rename:N", "truncate:N", "open:N", "sync:N" (file_fail_nth) and
// "full:N" (file_fill_disk_at), separated by commas, e.g. "write:3,open:1".
// "pause:N" makes every call the seam watches (and every delete) wait N
// microseconds first, so that a test that kills the program finds it
// between two of them even in a statement that makes only a few.
// Anything else in the text is passed over.
void file_fail_from_text(std::string_view text);
// How many calls the seam has failed since the program started: a test
// that fails the nth call for n = 1, 2, ... knows it has passed the last
// call of its statement when none failed.
int file_faults_fired();

// ---- the layer's state ---------------------------------------------------------
// The seam's counters: per kind of operation, the call that is to fail (0
// for none) and the calls counted since the seam was armed; the full disk;
// and how many calls it has failed.
struct FileFaults {
    int fail_at[file_operation_kinds] = {};
    int calls[file_operation_kinds] = {};
    int full_from = 0;           // the write from which the disk is full (0: never)
    int writes_toward_full = 0;  // writes counted toward full_from
    int fired = 0;               // calls the seam has failed
    int pause_us = 0;            // every watched call waits this long first
};

// What this layer remembers from one call to the next during a run: why
// the last failed call failed, the armed failure seam, and the rollback
// journal of the statement that runs (journal.hpp).  The Session
// (app/session.hpp) owns the record.  What the host holds for the whole
// process stays outside it: the allocator's count (memory.hpp) exists
// before any record and counts the records' own storage, and the screen
// stream (console.hpp) is the process's one stream over standard output.
// The names of one directory as read during the statement that runs.
struct DirectoryListing {
    std::string dir;
    std::vector<std::string> names;
    struct stat status;  // the directory's, when it was read
};

struct HostState {
    FileFailure last_failure = file_ok;
    bool listings_on = false;                // a statement runs
    unsigned listings_generation = 0;        // counts the readings forgotten
    std::vector<DirectoryListing> listings;  // read since then
    FileFaults faults;
    // Calls that failed to change a file (a write, cut, sync, rename or
    // create, or one the seam failed): a statement that met one is undone.
    int change_failures = 0;
    JournalState journal;
};

// The record of the active session.  The binding only points at a record
// that a Session (or a test program's main) owns and binds; it holds no
// state of its own.
extern HostState* host_state_binding;
inline HostState& host_state() { return *host_state_binding; }

// Back to the state a new session starts with: no failure remembered, the
// seam disarmed.
void reset_record(HostState& state);
