// The rollback journal (see journal.hpp).
#include "platform/journal.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

#include "platform/files.hpp"

namespace {

constexpr char journal_magic[8] = {'D', 'O', 'R', 'N', 'J', 'N', 'L', '1'};
constexpr size_t magic_size = sizeof journal_magic;
constexpr const char* journal_extension = ".dj";
// Original bytes go into entries of at most this many bytes, so that one
// entry never needs a buffer the size of the table.
constexpr int64_t max_saved_run = 64 * 1024;
// The largest window saved around a write (512 KiB).
constexpr int64_t max_window_blocks = 1024;
// Backups beside one table: far more than one statement ever makes.
constexpr int max_backups = 10000;

enum EntryKind : unsigned char {
    entry_file = 'F',
    entry_data = 'D',
    entry_created = 'C',
    entry_backup = 'B',
};

// The journal's own calls pass the checks by while one lives.
struct Busy {
    bool was;
    Busy() : was(journal_state().busy) { journal_state().busy = true; }
    ~Busy() { journal_state().busy = was; }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;
};

uint32_t check_of(const unsigned char* p, size_t n) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
    return h;
}

void put_u32(std::vector<unsigned char>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
void put_i64(std::vector<unsigned char>& out, int64_t v) {
    const uint64_t u = static_cast<uint64_t>(v);
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<unsigned char>(u >> (8 * i)));
}
uint32_t get_u32(const unsigned char* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
int64_t get_i64(const unsigned char* p) {
    uint64_t u = 0;
    for (int i = 7; i >= 0; --i) u = u << 8 | p[i];
    return static_cast<int64_t>(u);
}

// Appends an entry of kind with payload to the buffer.
void add_entry(EntryKind kind, const std::vector<unsigned char>& payload) {
    std::vector<unsigned char>& out = journal_state().buffer;
    put_u32(out, static_cast<uint32_t>(payload.size()));
    const size_t start = out.size();
    out.push_back(kind);
    out.insert(out.end(), payload.begin(), payload.end());
    put_u32(out, check_of(out.data() + start, out.size() - start));
    journal_state().unsynced = true;
}

std::string dir_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}
std::string base_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
std::string joined(const std::string& dir, const std::string& name) {
    if (!name.empty() && name[0] == '/') return name;
    return dir == "." ? name : dir + (dir == "/" ? "" : "/") + name;
}

// The name an entry records for path: relative in the journal's own
// directory, absolute elsewhere.
std::string recorded_name(const std::string& path) {
    const std::string dir = dir_of(path);
    if (dir == journal_state().dir) return base_of(path);
    char real[PATH_MAX];
    if (::realpath(dir.c_str(), real) == nullptr) return path;
    return std::string(real) + "/" + base_of(path);
}

JournalFile* file_by_identity(unsigned long long device, unsigned long long inode) {
    for (JournalFile& f : journal_state().files)
        if (f.device == device && f.inode == inode) return &f;
    return nullptr;
}
JournalFile* file_by_descriptor(int fd) {
    for (JournalFile& f : journal_state().files)
        for (int d : f.descriptors)
            if (d == fd) return &f;
    return nullptr;
}

std::string stem_of(const std::string& path) {
    std::string stem = base_of(path);
    const size_t point = stem.rfind('.');
    if (point != std::string::npos && point > 0) stem.resize(point);
    return stem;
}

// The journal and the first backup beside a table, as named on the disk.
struct Beside {
    std::string journal;  // found, or the name it would be made under
    bool journal_there = false;
    std::string backup;  // "" when there is none
};

// The journal makes, removes and renames names of its own: what was read
// of the directory is read again.
void forget_looked() {
    journal_state().looked_table.clear();
    file_listings_forget();
}

// Finds both names in any letter case (the directory read once per
// statement, and not at all when both are there as named).
Beside look_beside(const std::string& table) {
    JournalState& j = journal_state();
    const std::string dir = dir_of(table);
    // A table's files share their stem: its view file finds what its table
    // file would.
    const std::string key = joined(dir, stem_of(table));
    if (j.armed && !j.looked_table.empty() && j.looked_table == key &&
        j.looked_generation == host_state().listings_generation)
        return Beside{j.looked_journal, j.looked_journal_there, j.looked_backup};
    const std::string want_journal = stem_of(table) + journal_extension;
    const std::string want_backup = want_journal + "1";
    Beside b;
    b.journal_there = file_find(joined(dir, want_journal), &b.journal);
    std::string backup;
    if (file_find(joined(dir, want_backup), &backup)) b.backup = backup;
    if (j.armed) {
        j.looked_generation = host_state().listings_generation;
        j.looked_table = key;
        j.looked_journal = b.journal;
        j.looked_journal_there = b.journal_there;
        j.looked_backup = b.backup;
    }
    return b;
}

// Names the journal after path.  The name taken from the first file the
// statement touches gives way to the one of the table it locks, until the
// journal is made: a statement that first checks an index file it may
// write keeps its journal beside the table, where the next run looks.
void name_journal(const std::string& table_path, bool after_table = false) {
    JournalState& j = journal_state();
    if (!j.path.empty() && (!after_table || j.named_after_table || j.fd >= 0)) return;
    if (after_table) j.named_after_table = true;
    j.dir = dir_of(table_path);
    j.stem = stem_of(table_path);
    j.path = look_beside(table_path).journal;
}

// Takes the journal's lock: true when no one else holds it.
bool lock_journal(int fd) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_pid = 0;
    return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

bool same_file(const std::string& a, const std::string& b) {
    struct stat x {
    }, y{};
    return ::stat(a.c_str(), &x) == 0 && ::stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev &&
           x.st_ino == y.st_ino;
}

// The descriptor still names the file path names.
bool still_named(int fd, const std::string& path) {
    struct stat a {
    }, b{};
    return ::fstat(fd, &a) == 0 && ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

int fail_journal() {
    journal_state().broken = true;
    if (errno == 0) errno = EIO;
    return -1;
}

// Creates the journal file at the first change.
int open_journal() {
    JournalState& j = journal_state();
    if (j.fd >= 0) return 0;
    if (j.broken) return fail_journal();
    for (int attempt = 0; attempt < 2; ++attempt) {
        // j.path is the name found in any case, or the one to make.
        const int fd = file_open(j.path, open_create_named);
        forget_looked();
        if (fd >= 0) {
            if (!lock_journal(fd) || !still_named(fd, j.path)) {
                file_close(fd);
                errno = EBUSY;
                return fail_journal();
            }
            j.fd = fd;
            j.end = 0;
            j.buffer.insert(j.buffer.begin(), journal_magic, journal_magic + magic_size);
            return 0;
        }
        // A journal of a run that died: undone first, then ours is made.
        if (errno != EEXIST || journal_recover(j.path) != 1) break;
    }
    return fail_journal();
}

// Writes the buffered entries.
int flush_journal() {
    JournalState& j = journal_state();
    if (j.broken) return fail_journal();
    if (j.buffer.empty()) return 0;
    if (open_journal() != 0) return -1;
    const long n = file_pwrite(j.fd, j.buffer.data(), j.buffer.size(), j.end);
    if (n != static_cast<long>(j.buffer.size())) return fail_journal();
    j.end += n;
    j.buffer.clear();
    return 0;
}

// Everything recorded so far is on the disk.
int sync_journal() {
    JournalState& j = journal_state();
    if (!j.unsynced) return j.broken ? fail_journal() : 0;
    Busy busy;
    if (flush_journal() != 0) return -1;
    if (!j.sync_off && file_sync(j.fd) != 0) return fail_journal();
    j.unsynced = false;
    for (JournalFile& f : j.files) f.entry_synced = true;
    return 0;
}

bool block_saved(const JournalFile& f, int64_t block) {
    return (f.saved[static_cast<size_t>(block / 64)] >> (block % 64) & 1) != 0;
}
void mark_saved(JournalFile& f, int64_t block) {
    f.saved[static_cast<size_t>(block / 64)] |= uint64_t{1} << (block % 64);
}

// Every block of [from, to) below f's original length is saved.
bool range_saved(const JournalFile& f, int64_t from, int64_t to) {
    to = std::min(to, f.original_length);
    for (int64_t b = std::max<int64_t>(from, 0) / journal_block_size; b * journal_block_size < to;
         ++b)
        if (!block_saved(f, b)) return false;
    return true;
}

// Adds a 'D' entry with the present bytes of [from, to) of f, read via fd.
int save_run(JournalFile& f, int fd, int64_t from, int64_t to) {
    std::vector<unsigned char> payload;
    put_u32(payload, f.id);
    put_i64(payload, from);
    const size_t head = payload.size();
    payload.resize(head + static_cast<size_t>(to - from));
    const long got = file_pread(fd, payload.data() + head, static_cast<size_t>(to - from), from);
    if (got < 0) return fail_journal();
    // A file already cut below its original length had those bytes saved
    // before the cut; what is not there reads as nothing to put back.
    payload.resize(head + static_cast<size_t>(got));
    add_entry(entry_data, payload);
    return 0;
}

// Saves the blocks of [from, to) below f's original length not saved yet.
int save_range(JournalFile& f, int fd, int64_t from, int64_t to) {
    to = std::min(to, f.original_length);
    if (from < 0) from = 0;
    if (from >= to) return 0;
    int64_t block = from / journal_block_size;
    const int64_t last = (to - 1) / journal_block_size;
    while (block <= last) {
        if (block_saved(f, block)) {
            ++block;
            continue;
        }
        const int64_t first = block;
        while (block <= last && !block_saved(f, block) &&
               (block - first + 1) * journal_block_size <= max_saved_run) {
            mark_saved(f, block);
            ++block;
        }
        const int64_t start = first * journal_block_size;
        const int64_t stop = std::min(block * journal_block_size, f.original_length);
        if (save_run(f, fd, start, stop) != 0) return -1;
    }
    return 0;
}

// Saves f's header block and last block: they are what nearly every
// change writes (a record count, a root page, a record appended over the
// end mark), so they go with the first sync instead of one sync each.
int record_file(JournalFile& f, int fd) {
    f.recorded = true;
    if (save_range(f, fd, 0, journal_block_size) != 0) return -1;
    return save_range(f, fd, f.original_length - 1, f.original_length);
}

// The file a change through fd touches, when it is one to save: null for
// descriptors the journal does not cover and for files the statement made.
JournalFile* covered(int fd) {
    JournalState& j = journal_state();
    if (!j.armed || j.busy || fd == j.fd) return nullptr;
    JournalFile* f = file_by_descriptor(fd);
    if (!f || f->created) {
        if (f) f->changed = true;
        return nullptr;
    }
    if (!f->recorded && !j.broken) {
        Busy busy;
        if (record_file(*f, fd) != 0) j.broken = true;
    }
    return f;
}

// A free backup name beside path.
std::string backup_name(const std::string& path) {
    const JournalState& j = journal_state();
    const std::string dir = dir_of(path);
    const std::string stem = dir == j.dir ? j.stem : base_of(path);
    for (int n = 1; n <= max_backups; ++n) {
        const std::string name = joined(dir, stem + journal_extension + std::to_string(n));
        struct stat st {};
        if (::lstat(name.c_str(), &st) != 0 &&
            std::find(j.backups.begin(), j.backups.end(), name) == j.backups.end())
            return name;
    }
    return std::string();
}

// Records a backup of path (which exists and is not the statement's own)
// and returns its name, to be linked once the entry is synced.
std::string record_backup(const std::string& path) {
    const std::string backup = backup_name(path);
    if (backup.empty()) return backup;
    std::vector<unsigned char> payload;
    const std::string name = recorded_name(path);
    payload.insert(payload.end(), name.begin(), name.end());
    payload.push_back(0);
    const std::string kept = recorded_name(backup);
    payload.insert(payload.end(), kept.begin(), kept.end());
    add_entry(entry_backup, payload);
    journal_state().backups.push_back(backup);
    journal_state().names_changed = true;
    return backup;
}

void record_created(const std::string& path) {
    const std::string name = recorded_name(path);
    add_entry(entry_created, std::vector<unsigned char>(name.begin(), name.end()));
    journal_state().names_changed = true;
}

// The file path names exists and is not one the statement made.
bool is_original(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return false;
    const JournalFile* f = file_by_identity(static_cast<unsigned long long>(st.st_dev),
                                            static_cast<unsigned long long>(st.st_ino));
    return !(f && f->created);
}

// Links backup to path once its entry is synced.
int keep_backup(const std::string& path, const std::string& backup) {
    if (backup.empty()) {
        errno = EEXIST;
        return fail_journal();
    }
    if (sync_journal() != 0) return -1;
    forget_looked();
    if (::link(path.c_str(), backup.c_str()) != 0) return fail_journal();
    return 0;
}

// One entry read back from a journal.
struct Entry {
    unsigned char kind;
    const unsigned char* payload;
    size_t size;
};

// The entries of a journal's bytes, up to the first torn or damaged one;
// none when the header is not there in full.
std::vector<Entry> read_entries(const std::vector<unsigned char>& data) {
    std::vector<Entry> entries;
    if (data.size() < magic_size || std::memcmp(data.data(), journal_magic, magic_size) != 0)
        return entries;
    size_t pos = magic_size;
    while (data.size() - pos >= 9) {
        const size_t size = get_u32(data.data() + pos);
        if (size > data.size() - pos - 9) break;
        const unsigned char* kind = data.data() + pos + 4;
        if (check_of(kind, size + 1) != get_u32(kind + 1 + size)) break;
        entries.push_back(Entry{*kind, kind + 1, size});
        pos += 9 + size;
    }
    return entries;
}

std::string text_of(const unsigned char* p, size_t n) {
    return std::string(reinterpret_cast<const char*>(p), n);
}

// Puts the names back, newest change first: created names are removed,
// backups go back under their names.
int undo_names(const std::vector<Entry>& entries, const std::string& dir) {
    int status = 0;
    for (size_t i = entries.size(); i-- > 0;) {
        const Entry& e = entries[i];
        if (e.kind == entry_created) {
            const std::string path = joined(dir, text_of(e.payload, e.size));
            if (::unlink(path.c_str()) != 0 && errno != ENOENT) status = -1;
        } else if (e.kind == entry_backup) {
            const size_t zero = strnlen(reinterpret_cast<const char*>(e.payload), e.size);
            if (zero >= e.size) continue;
            const std::string path = joined(dir, text_of(e.payload, zero));
            const std::string backup =
                joined(dir, text_of(e.payload + zero + 1, e.size - zero - 1));
            struct stat st {};
            if (::lstat(backup.c_str(), &st) != 0) continue;  // never made
            // Renaming a link over its own file does nothing: drop it.
            const int r = same_file(backup, path) ? ::unlink(backup.c_str())
                                                  : ::rename(backup.c_str(), path.c_str());
            if (r != 0) status = -1;
        }
    }
    return status;
}

// Writes the saved bytes back and cuts every file to its original length.
int undo_bytes(const std::vector<Entry>& entries, const std::string& dir, bool sync_off) {
    std::map<uint32_t, std::pair<std::string, int64_t>> files;
    for (const Entry& e : entries)
        if (e.kind == entry_file && e.size >= 12)
            files[get_u32(e.payload)] = {joined(dir, text_of(e.payload + 12, e.size - 12)),
                                         get_i64(e.payload + 4)};
    std::map<uint32_t, int> open;
    auto descriptor = [&](uint32_t id) {
        auto known = open.find(id);
        if (known != open.end()) return known->second;
        const auto f = files.find(id);
        const int fd = f == files.end() ? -1 : ::open(f->second.first.c_str(), O_RDWR | O_CLOEXEC);
        open[id] = fd;
        return fd;
    };
    int status = 0;
    // Every file gets its original length first, so that putting back the
    // bytes of a part that was cut never needs room the disk may lack.
    // Only what differs is written: most saved blocks were never changed,
    // and writing nothing needs no room at all.
    for (const auto& [id, file] : files) {
        const int fd = descriptor(id);
        if (fd >= 0 && file_length(fd) != file.second && file_truncate(fd, file.second) != 0)
            status = -1;
    }
    std::vector<unsigned char> present;
    for (const Entry& e : entries) {
        if (e.kind != entry_data || e.size < 12) continue;
        const int fd = descriptor(get_u32(e.payload));
        const size_t n = e.size - 12;
        const int64_t at = get_i64(e.payload + 4);
        present.resize(n);
        if (fd >= 0 && file_pread(fd, present.data(), n, at) == static_cast<long>(n) &&
            std::memcmp(present.data(), e.payload + 12, n) == 0)
            continue;
        if (fd < 0 || file_pwrite(fd, e.payload + 12, n, at) != static_cast<long>(n)) status = -1;
    }
    for (const auto& [id, fd] : open) {
        if (fd < 0) continue;
        if (!sync_off && file_sync(fd) != 0) status = -1;
        ::close(fd);
    }
    return status;
}

// Undoes the journal open on fd whose files lie in dir.  1 when it undid
// entries, 0 when it held none, -1 when something could not be put back.
int undo_journal(int fd, const std::string& dir, bool sync_off) {
    const int64_t length = file_length(fd);
    if (length < 0) return -1;
    std::vector<unsigned char> data(static_cast<size_t>(length));
    if (file_pread(fd, data.data(), data.size(), 0) != length) return -1;
    const std::vector<Entry> entries = read_entries(data);
    if (entries.empty()) return 0;
    int status = undo_names(entries, dir);
    if (undo_bytes(entries, dir, sync_off) != 0) status = -1;
    if (!sync_off && file_sync_directory(dir) != 0) status = -1;
    return status < 0 ? -1 : 1;
}

// Back to no statement, keeping the tables still to be warned about.
void reset_journal() {
    JournalState& j = journal_state();
    std::vector<std::string> recovered = std::move(j.recovered);
    j = JournalState{};
    j.recovered = std::move(recovered);
    // A commit or an undo removed and renamed names.
    file_listings_forget();
}

// Syncs the file path names, if it is there; false when the sync failed.
bool synced(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return true;  // removed since
    const bool ok = file_sync(fd) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

JournalState& journal_state() { return host_state().journal; }

void journal_arm() {
    reset_journal();
    JournalState& j = journal_state();
    j.armed = true;
    j.failures_at_arm = host_state().change_failures;
    j.faults_at_arm = host_state().faults.fired;
    const char* sync = std::getenv("DORN_SYNC");
    j.sync_off = sync != nullptr && ::strcasecmp(sync, "off") == 0;
}

void journal_name_from(std::string_view table_path) {
    if (journal_state().armed) name_journal(std::string(table_path), true);
}

int journal_save(int fd, int64_t offset, int64_t n) {
    JournalFile* f = covered(fd);
    if (!f) return 0;
    if (journal_state().broken) return fail_journal();
    Busy busy;
    return save_range(*f, fd, offset, offset + n);
}

bool journal_failure_seen() {
    const JournalState& j = journal_state();
    return j.armed && (j.broken || host_state().change_failures != j.failures_at_arm);
}

bool journal_fault_fired() {
    const JournalState& j = journal_state();
    return j.armed && host_state().faults.fired != j.faults_at_arm;
}

const std::string& journal_failed_file() { return journal_state().failed_path; }

void journal_failed_on(int fd) {
    JournalState& j = journal_state();
    if (!j.armed || j.busy || !j.failed_path.empty()) return;
    if (const JournalFile* f = file_by_descriptor(fd)) j.failed_path = f->path;
}

int journal_sync() {
    if (!journal_state().armed) return 0;
    return sync_journal();
}

namespace {

// Whether a descriptor just opened or created starts a file the journal
// must enter: false when the journal is idle or cannot tell the file, and
// when it knows the file already (the descriptor is then added to it).  st
// receives the file's status.
bool file_is_new(int fd, struct stat& st) {
    const JournalState& j = journal_state();
    if (!j.armed || j.busy) return false;
    if (::fstat(fd, &st) != 0) return false;
    JournalFile* known = file_by_identity(static_cast<unsigned long long>(st.st_dev),
                                          static_cast<unsigned long long>(st.st_ino));
    if (known) known->descriptors.push_back(fd);
    return known == nullptr;
}

}  // namespace

void journal_opened(int fd, const std::string& path) {
    struct stat st {};
    if (!file_is_new(fd, st)) return;
    JournalState& j = journal_state();
    name_journal(path);
    JournalFile f;
    f.path = path;
    f.device = static_cast<unsigned long long>(st.st_dev);
    f.inode = static_cast<unsigned long long>(st.st_ino);
    f.original_length = static_cast<int64_t>(st.st_size);
    f.id = static_cast<uint32_t>(j.files.size());
    const int64_t blocks = (f.original_length + journal_block_size - 1) / journal_block_size;
    f.saved.assign(static_cast<size_t>(blocks / 64 + 1), 0);
    f.descriptors.push_back(fd);
    // Its name and length go with the next sync.
    std::vector<unsigned char> payload;
    put_u32(payload, f.id);
    put_i64(payload, f.original_length);
    const std::string name = recorded_name(path);
    payload.insert(payload.end(), name.begin(), name.end());
    add_entry(entry_file, payload);
    j.files.push_back(std::move(f));
    // Its header and last block go with the first sync too: saved later,
    // they would cost syncs of their own in the statements that write it.
    Busy busy;
    if (record_file(j.files.back(), fd) != 0) j.broken = true;
}

int journal_before_create(const std::string& path, bool replace) {
    JournalState& j = journal_state();
    if (!j.armed || j.busy) return 0;
    Busy busy;
    forget_looked();
    name_journal(path);
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        // An exclusive create fails on its own; replacing the statement's
        // own file needs nothing kept.
        if (!replace || !is_original(path)) return 0;
        const std::string backup = record_backup(path);
        if (keep_backup(path, backup) != 0) return -1;
        // The new file gets an inode of its own, the backup keeps the old.
        if (::unlink(path.c_str()) != 0) return fail_journal();
        return 0;
    }
    record_created(path);
    return sync_journal();
}

void journal_created(int fd, const std::string& path) {
    struct stat st {};
    if (!file_is_new(fd, st)) return;
    JournalState& j = journal_state();
    JournalFile f;
    f.path = path;
    f.device = static_cast<unsigned long long>(st.st_dev);
    f.inode = static_cast<unsigned long long>(st.st_ino);
    f.created = true;
    f.changed = true;
    f.descriptors.push_back(fd);
    j.files.push_back(std::move(f));
}

int journal_before_write(int fd, int64_t offset, size_t n) {
    JournalFile* f = covered(fd);
    if (!f) return 0;
    if (journal_state().broken) return fail_journal();
    Busy busy;
    if (offset < 0) offset = static_cast<int64_t>(::lseek(fd, 0, SEEK_CUR));
    const int64_t end = offset + static_cast<int64_t>(n);
    if (!range_saved(*f, offset, end)) {
        const int64_t span = f->window * journal_block_size;
        const int64_t start = offset / span * span;
        if (save_range(*f, fd, std::min(offset, start), std::max(end, start + span)) != 0)
            return -1;
        f->window = std::min(f->window * 2, max_window_blocks);
    }
    // Bytes past the original end need only the file's synced length: the
    // blocks saved meanwhile go with the next sync that a write needs.
    const bool appends = offset >= f->original_length && f->entry_synced;
    if (!appends && sync_journal() != 0) return -1;
    f->changed = true;
    return 0;
}

void journal_offer(int fd, int64_t offset, const unsigned char* bytes, size_t n) {
    JournalFile* f = covered(fd);
    if (!f || journal_state().broken || offset < 0) return;
    Busy busy;
    const int64_t end = std::min(offset + static_cast<int64_t>(n), f->original_length);
    // Whole blocks only: the first block that starts inside, up to the
    // last that ends inside (or at the original end).
    int64_t block = (offset + journal_block_size - 1) / journal_block_size;
    while (block * journal_block_size < end) {
        const int64_t first = block;
        while (block * journal_block_size < end &&
               std::min((block + 1) * journal_block_size, f->original_length) <= end &&
               !block_saved(*f, block))
            ++block;
        if (block == first) {
            ++block;
            continue;
        }
        // Not saved, so not written since the statement began: the bytes
        // just read are the original ones.
        const int64_t start = first * journal_block_size;
        const int64_t stop = std::min(block * journal_block_size, f->original_length);
        std::vector<unsigned char> payload;
        put_u32(payload, f->id);
        put_i64(payload, start);
        payload.insert(payload.end(), bytes + (start - offset), bytes + (stop - offset));
        add_entry(entry_data, payload);
        for (int64_t b = first; b < block; ++b) mark_saved(*f, b);
    }
}

int journal_before_truncate(int fd, int64_t length) {
    JournalFile* f = covered(fd);
    if (!f) return 0;
    if (journal_state().broken) return fail_journal();
    Busy busy;
    if (save_range(*f, fd, length, f->original_length) != 0) return -1;
    if (sync_journal() != 0) return -1;
    f->changed = true;
    return 0;
}

void journal_closed(int fd) {
    JournalState& j = journal_state();
    if (!j.armed || fd == j.fd) return;
    for (JournalFile& f : j.files)
        f.descriptors.erase(std::remove(f.descriptors.begin(), f.descriptors.end(), fd),
                            f.descriptors.end());
}

int journal_before_delete(const std::string& path) {
    JournalState& j = journal_state();
    if (!j.armed || j.busy || !is_original(path)) return 0;
    Busy busy;
    forget_looked();
    name_journal(path);
    if (keep_backup(path, record_backup(path)) == 0) return 0;
    if (j.failed_path.empty()) j.failed_path = path;
    return -1;
}

int journal_before_rename(const std::string& from, const std::string& to) {
    JournalState& j = journal_state();
    if (!j.armed || j.busy) return 0;
    Busy busy;
    forget_looked();
    name_journal(to);
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0) return 0;
    const bool keep_from = is_original(from);
    const bool to_exists = ::lstat(to.c_str(), &st) == 0;
    const bool keep_to = to_exists && is_original(to) && !same_file(from, to);
    const std::string from_backup = keep_from ? record_backup(from) : std::string();
    const std::string to_backup = keep_to ? record_backup(to) : std::string();
    if (!to_exists) record_created(to);
    if (keep_from && keep_backup(from, from_backup) != 0) return -1;
    if (keep_to && keep_backup(to, to_backup) != 0) return -1;
    if (sync_journal() != 0) return -1;
    j.renamed_into.push_back(to);
    return 0;
}

int journal_commit(std::string* failed_file) {
    JournalState& j = journal_state();
    if (!j.armed) return 0;
    if (j.broken) return -1;
    if (j.fd < 0) {
        reset_journal();
        return 0;
    }
    Busy busy;
    // A file the disk would not confirm is still whole as the statement
    // left it; undoing would need that very disk, so the statement stands
    // and the caller reports the file.
    int status = 0;
    if (!j.sync_off) {
        std::vector<std::string> paths = j.renamed_into;
        for (const JournalFile& f : j.files)
            if (f.changed) paths.push_back(f.path);
        for (const std::string& path : paths) {
            if (synced(path) || status != 0) continue;
            if (failed_file) *failed_file = path;
            status = 1;
        }
        if (j.names_changed && file_sync_directory(j.dir) != 0 && status == 0) {
            if (failed_file) *failed_file = j.dir;
            status = 1;
        }
    }
    // The commit point: without the journal nothing can undo the statement.
    if (::unlink(j.path.c_str()) != 0) return -1;
    ::close(j.fd);
    // The last first: a run that dies meanwhile leaves the first ones,
    // which the next run finds and removes (journal_remove_leftovers).
    for (auto backup = j.backups.rbegin(); backup != j.backups.rend(); ++backup)
        ::unlink(backup->c_str());
    reset_journal();
    return status;
}

void journal_roll_back() {
    JournalState& j = journal_state();
    if (!j.armed) return;
    if (j.fd >= 0) {
        Busy busy;
        // Buffered entries describe nothing done yet.
        if (undo_journal(j.fd, j.dir, j.sync_off) >= 0) ::unlink(j.path.c_str());
        ::close(j.fd);
    }
    reset_journal();
}

int journal_recover(const std::string& path) {
    Busy busy;
    forget_looked();
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return 0;
    if (!lock_journal(fd) || !still_named(fd, path)) {
        ::close(fd);
        return 0;
    }
    const char* sync = std::getenv("DORN_SYNC");
    const bool sync_off = sync != nullptr && ::strcasecmp(sync, "off") == 0;
    const int undone = undo_journal(fd, dir_of(path), sync_off);
    if (undone >= 0) ::unlink(path.c_str());
    ::close(fd);
    forget_looked();
    if (undone < 0) return -1;
    if (undone > 0) {
        std::string stem = base_of(path);
        stem.resize(stem.size() - std::strlen(journal_extension));
        journal_state().recovered.push_back(stem);
    }
    return 1;
}

namespace {

// The journal beside a table that is not this statement's own, or "".
std::string foreign_journal(const Beside& beside) {
    const JournalState& j = journal_state();
    if (!beside.journal_there || (j.fd >= 0 && beside.journal == j.path)) return std::string();
    return beside.journal;
}
std::string foreign_journal(std::string_view table_path) {
    return foreign_journal(look_beside(std::string(table_path)));
}

// Removes the backups beside table, the first of which is found.  With a
// journal there (this statement's own, or one to be undone) they are still
// needed.
void remove_leftovers(const std::string& table, const Beside& beside) {
    if (beside.journal_there || beside.backup.empty()) return;
    forget_looked();
    if (::unlink(beside.backup.c_str()) != 0) return;
    const std::string stem = stem_of(table);
    for (int n = 2; n <= max_backups; ++n) {
        const std::string backup =
            file_resolve(joined(dir_of(table), stem + journal_extension + std::to_string(n)));
        if (::unlink(backup.c_str()) != 0) break;
        file_listings_forget();
    }
}

}  // namespace

void journal_remove_leftovers(std::string_view table_path) {
    const std::string table(table_path);
    remove_leftovers(table, look_beside(table));
}

bool journal_left_beside(std::string_view table_path) {
    return !foreign_journal(table_path).empty();
}

bool journal_tidy_beside(std::string_view table_path) {
    const std::string table(table_path);
    const Beside beside = look_beside(table);
    if (!foreign_journal(beside).empty()) return true;
    remove_leftovers(table, beside);
    return false;
}

int journal_recover_beside(std::string_view table_path) {
    const std::string path = foreign_journal(table_path);
    return path.empty() ? 0 : journal_recover(path);
}
