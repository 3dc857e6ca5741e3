// The rollback journal: a statement that changes files changes all of them
// or none.
//
// While a changing statement runs, the journal beside its table (the
// table's name with the extension .dj) holds what is needed to put every
// file it touches back as it was: for each file opened for writing its
// length before the statement, the original bytes of every 512-byte block
// below that length before the block is first overwritten, the names of
// the files the statement creates, and backups (hard links named .dj1,
// .dj2, ...) of the files it deletes, replaces or renames.  The host
// layer's write, truncate, create, rename and delete calls (files.hpp)
// consult it, so no change reaches a file before the entry that undoes it
// is in the journal and synced.
//
// The statement ends in a commit (the files are synced, then the journal
// is deleted: from that moment the statement has happened, and the backups
// are removed) or a roll-back (the files are put back, then the journal is
// deleted).  A run that dies in between leaves the journal: the next run
// that opens the table finds it, sees that no live process holds it (the
// journal is locked for as long as its statement runs), undoes it and says
// so.
//
// The file is a header of 8 bytes and a sequence of entries, each
// [payload length u32][kind u8][payload][check u32], numbers little-endian;
// the check is FNV-1a over kind and payload.  Kinds: 'F' a covered file
// (id u32, original length i64, name), 'D' original bytes (id u32, offset
// i64, bytes), 'C' a name the statement creates, 'B' a backup (name, 0,
// backup name).  Reading stops at the first entry that is torn or fails
// its check: every change follows the sync of the entries before it, so
// nothing after a torn entry was ever done.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The bytes of a block are saved once per statement.
constexpr int64_t journal_block_size = 512;

// One file the statement writes, creates or renames.
struct JournalFile {
    std::string path;  // the name this run opened it by
    unsigned long long device = 0;
    unsigned long long inode = 0;
    uint32_t id = 0;              // its 'F' entry's number (files that existed)
    int64_t original_length = 0;  // its length when the statement first opened it
    bool created = false;         // made by the statement: nothing of it is saved
    // Its header and last block are saved (at its first change).
    bool recorded = false;
    // Its 'F' entry is synced: a write past original_length needs no more.
    bool entry_synced = false;
    bool changed = false;          // written or cut: synced at the commit
    std::vector<uint64_t> saved;   // one bit per block below original_length
    std::vector<int> descriptors;  // its descriptors open now
    // Blocks saved around the next write that needs saving: it doubles
    // with every such write, so that a statement that rewrites much of a
    // file needs few syncs while one that touches a record or two saves
    // little more than those.
    int64_t window = 1;
};

// The journal's state during a run.  Part of the host layer's record
// (HostState), reset at every statement's end.
struct JournalState {
    bool armed = false;              // a changing statement runs
    bool sync_off = false;           // DORN_SYNC=off: nothing is synced (the journal is still kept)
    bool busy = false;               // the journal's own file calls pass the checks by
    bool broken = false;             // a journal write failed: no further change is let through
    std::string dir;                 // the journal's directory ("" until it is named)
    std::string stem;                // the table it is named after
    std::string path;                // the journal's file name
    bool named_after_table = false;  // by journal_name_from
    int fd = -1;                     // -1 until the first change
    int64_t end = 0;                 // where the next entry goes
    bool unsynced = false;           // entries written or buffered since the last sync
    bool names_changed = false;      // names made or removed: the directory is synced
    int failures_at_arm = 0;         // HostState::change_failures when armed
    std::string failed_path;         // the file of the first failed change
    int faults_at_arm = 0;           // the seam's count of failed calls when armed
    std::vector<unsigned char> buffer;      // entries not yet written
    std::vector<JournalFile> files;         // the files it covers
    std::vector<std::string> backups;       // removed at the commit
    std::vector<std::string> renamed_into;  // names other files were renamed to
    // Tables whose unfinished statement an opening undid, for the warning.
    std::vector<std::string> recovered;
    // What one directory read found beside the table last looked at while
    // armed (the journal's and the first backup's names as on the disk):
    // naming the journal, looking for a foreign one and for leftover
    // backups then read the directory once per table, not once each.
    // Forgotten whenever the journal makes or removes a name.
    std::string looked_table;    // its directory and stem, "" when nothing is remembered
    std::string looked_journal;  // the journal's name, found or to be made
    bool looked_journal_there = false;
    std::string looked_backup;       // the first backup's name, "" when none
    unsigned looked_generation = 0;  // HostState::listings_generation then
};

// The journal of the active session (inside host_state()).
JournalState& journal_state();

// ---- the statement's side -------------------------------------------------------

// A changing statement begins: from now on the files it opens for writing,
// creates, renames or deletes are covered.  Reads DORN_SYNC.
void journal_arm();
// Names the journal after the table file path (the first table the
// statement locks for itself), unless it is named after a table already or
// made.
void journal_name_from(std::string_view table_path);
// Saves the original bytes of the blocks [offset, offset + n) of fd's file
// that are not saved yet, without syncing: a caller that knows what it
// will change saves it all and syncs once (journal_sync), instead of one
// sync per block.  0, or -1 when the journal cannot be written.
int journal_save(int fd, int64_t offset, int64_t n);
// Writes and syncs what journal_save gathered.  0 or -1.
int journal_sync();
// The statement succeeded: every changed file is synced, the journal
// deleted, the backups removed.  0; 1 when a file could not be synced
// (*failed_file names it; the statement stands, as the disk may not hold
// it yet); -1 when the journal was broken or could not be deleted (the
// caller then rolls back).
int journal_commit(std::string* failed_file);
// The statement failed (or its commit did): every covered file is put back
// as it was and the journal deleted.  A journal that cannot be undone in
// full is left for the next run.
void journal_roll_back();
// Looks for a journal beside the table file table_path that no live
// process holds, and undoes it.  1 when it undid or removed one (the
// table's stem is added to recovered when it undid changes), 0 when there
// is none (or its holder lives), -1 when it could not be undone.
int journal_recover_beside(std::string_view table_path);
// A journal (live or not) lies beside the table file table_path.
bool journal_left_beside(std::string_view table_path);
// Removes the backups a committed statement's run left beside the table
// file table_path when it died before removing them all (there is no
// journal beside it then, or they would be needed).
void journal_remove_leftovers(std::string_view table_path);
// journal_left_beside, and when it is false journal_remove_leftovers, with
// one look at the directory.
bool journal_tidy_beside(std::string_view table_path);
// Undoes the journal file at path if no live process holds it; as above.
int journal_recover(const std::string& path);

// A file operation that was to change a file failed since journal_arm (or
// the journal itself could not be written): the statement is to be undone
// even when it ended in a refusal of its own.
bool journal_failure_seen();
// The failure seam failed a call (any kind) since journal_arm.
bool journal_fault_fired();
// The file of the first such failure ("" when unknown).
const std::string& journal_failed_file();
// A change through fd failed: its file is the one to name.
void journal_failed_on(int fd);

// ---- the host layer's checks (files.cpp) ---------------------------------------
// Each returns 0 to let the call go on, -1 to fail it (errno set).

// fd was opened for writing under path: the file is covered from now on.
void journal_opened(int fd, const std::string& path);
// path is about to be created (replace: an existing file of that name is
// to be replaced; otherwise the open fails when it exists).
int journal_before_create(const std::string& path, bool replace);
// fd is the file just created under path.
void journal_created(int fd, const std::string& path);
// n bytes are about to be written at offset of fd (offset -1: the current
// position).
int journal_before_write(int fd, int64_t offset, size_t n);
// fd is about to be cut or extended to length.
int journal_before_truncate(int fd, int64_t length);
// The caller has just read n bytes at offset through fd: the whole blocks
// among them that are not saved yet are saved from those bytes (they are
// the original ones, as nothing wrote them since the statement began), so
// that a write there later reads nothing and adds no entry of its own.
void journal_offer(int fd, int64_t offset, const unsigned char* bytes, size_t n);
// fd is being closed.
void journal_closed(int fd);
// path is about to be deleted.
int journal_before_delete(const std::string& path);
// from is about to be renamed to to.
int journal_before_rename(const std::string& from, const std::string& to);
