// Host file access: case-insensitive names over POSIX descriptors.
#include "platform/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// The error each kind of operation fails with when the seam fails it: the
// likeliest cause on a real system (a write or rename finds no room, a
// truncation or a sync an I/O error, an open no descriptor left).
constexpr int injected_errno[file_operation_kinds] = {ENOSPC, ENOSPC, EIO, EMFILE, EIO};

void injected(int error) {
    ++host_state().faults.fired;
    errno = error;
    host_state().last_failure = file_other;
}

// True when this call of kind op is the one the seam is to fail; it then
// fails with that kind's error.
bool injected_failure(FileOperation op) {
    if (host_state().faults.pause_us > 0)
        ::usleep(static_cast<useconds_t>(host_state().faults.pause_us));
    int k = static_cast<int>(op);
    if (host_state().faults.fail_at[k] <= 0) return false;
    if (++host_state().faults.calls[k] != host_state().faults.fail_at[k]) return false;
    injected(injected_errno[k]);
    return true;
}

// True when the disk is full and a write of n bytes at offset (the current
// position when offset is -1) would make the file longer.  A full disk
// still overwrites the bytes a file has: only new room is refused.
bool disk_full_refuses(int fd, size_t n, int64_t offset) {
    if (host_state().faults.full_from <= 0) return false;
    if (host_state().faults.writes_toward_full < host_state().faults.full_from)
        ++host_state().faults.writes_toward_full;
    if (host_state().faults.writes_toward_full < host_state().faults.full_from) return false;
    struct stat st;
    if (offset < 0) offset = static_cast<int64_t>(::lseek(fd, 0, SEEK_CUR));
    if (::fstat(fd, &st) != 0 || offset < 0) return false;
    if (offset + static_cast<int64_t>(n) <= static_cast<int64_t>(st.st_size)) return false;
    injected(ENOSPC);
    return true;
}

// The checks of the seam before a write of n bytes at offset (-1: at the
// current position): true when the write is to fail.
bool write_refused(int fd, size_t n, int64_t offset) {
    // Both are asked, so that each counts every write.
    bool failed = injected_failure(file_op_write);
    if (disk_full_refuses(fd, n, offset)) failed = true;
    return failed;
}

int fail_from_errno();

// A call that was to change a file failed.
int change_failed() {
    ++host_state().change_failures;
    return fail_from_errno();
}

int fail_from_errno() {
    switch (errno) {
        case ENOENT:
        case ENOTDIR:
            host_state().last_failure = file_missing;
            break;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
            host_state().last_failure = file_refused;
            break;
        default:
            host_state().last_failure = file_other;
            break;
    }
    return -1;
}

}  // namespace

HostState* host_state_binding = nullptr;

void reset_record(HostState& state) { state = HostState{}; }

FileFailure file_last_failure() { return host_state().last_failure; }

namespace {

// The names in dir, read once while a statement runs (nullptr outside a
// statement, or when the directory cannot be read).
const std::vector<std::string>* listing_of(const std::string& dir) {
    HostState& h = host_state();
    if (!h.listings_on) return nullptr;
    for (const DirectoryListing& l : h.listings)
        if (l.dir == dir) return &l.names;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return nullptr;
    DirectoryListing listing{dir, {}, {}};
    if (::fstat(::dirfd(d), &listing.status) != 0) listing.status = {};
    while (const dirent* e = ::readdir(d)) listing.names.emplace_back(e->d_name);
    ::closedir(d);
    h.listings.push_back(std::move(listing));
    return &h.listings.back().names;
}

// The entry of dir whose name equals base without regard to letter case,
// "" when there is none.
std::string entry_like(const std::string& dir, const std::string& base) {
    if (const std::vector<std::string>* names = listing_of(dir)) {
        for (const std::string& name : *names)
            if (::strcasecmp(name.c_str(), base.c_str()) == 0) return name;
        return std::string();
    }
    DIR* d = ::opendir(dir.c_str());
    if (!d) return std::string();
    std::string found;
    while (const dirent* e = ::readdir(d)) {
        if (::strcasecmp(e->d_name, base.c_str()) == 0) {
            found = e->d_name;
            break;
        }
    }
    ::closedir(d);
    return found;
}

// Resolves path into *name; true when the file exists (a link followed),
// its status then in *st.
bool resolve_status(std::string_view path, std::string* name, struct stat* st) {
    std::string given(path);
    *name = given;
    if (given.empty()) return false;
    if (::lstat(given.c_str(), st) == 0)
        return !S_ISLNK(st->st_mode) || ::stat(given.c_str(), st) == 0;

    size_t slash = given.rfind('/');
    std::string dir = slash == std::string::npos ? std::string(".") : given.substr(0, slash);
    if (slash == 0) dir = "/";
    std::string base = slash == std::string::npos ? given : given.substr(slash + 1);
    if (base.empty()) return false;
    // The directory part may itself differ in case.
    if (slash != std::string::npos && slash != 0 && ::lstat(dir.c_str(), st) != 0) {
        dir = file_resolve(dir);
    }
    const std::string found = entry_like(dir, base);
    const std::string& entry = found.empty() ? base : found;
    if (slash != std::string::npos)
        *name = dir + (dir == "/" ? "" : "/") + entry;
    else
        *name = entry;
    return !found.empty() && ::stat(name->c_str(), st) == 0;
}

}  // namespace

void file_listings_begin() {
    file_listings_forget();
    host_state().listings_on = true;
}

void file_listings_end() {
    file_listings_forget();
    host_state().listings_on = false;
}

void file_listings_recheck() {
    HostState& h = host_state();
    std::vector<DirectoryListing> kept;
    for (DirectoryListing& l : h.listings) {
        struct stat now {};
        const struct stat& then = l.status;
        if (::stat(l.dir.c_str(), &now) == 0 && then.st_ino != 0 && now.st_ino == then.st_ino &&
            now.st_dev == then.st_dev && now.st_mtim.tv_sec == then.st_mtim.tv_sec &&
            now.st_mtim.tv_nsec == then.st_mtim.tv_nsec &&
            now.st_ctim.tv_sec == then.st_ctim.tv_sec &&
            now.st_ctim.tv_nsec == then.st_ctim.tv_nsec)
            kept.push_back(std::move(l));
    }
    h.listings = std::move(kept);
    ++h.listings_generation;
}

void file_listings_forget() {
    HostState& h = host_state();
    h.listings.clear();
    ++h.listings_generation;
}

std::string file_resolve(std::string_view path) {
    std::string name;
    struct stat st;
    resolve_status(path, &name, &st);
    return name;
}

std::vector<std::string> file_names_with_extension(std::string_view dir, std::string_view ext) {
    std::vector<std::string> names;
    DIR* d = ::opendir(std::string(dir).c_str());
    if (!d) return names;
    std::string want(ext);
    while (struct dirent* e = ::readdir(d)) {
        size_t n = std::strlen(e->d_name);
        if (n > want.size() && ::strcasecmp(e->d_name + n - want.size(), want.c_str()) == 0)
            names.emplace_back(e->d_name);
    }
    ::closedir(d);
    return names;
}

bool file_find(std::string_view path, std::string* name) {
    struct stat st;
    return resolve_status(path, name, &st);
}

bool file_exists(std::string_view path) {
    std::string name;
    struct stat st;
    return resolve_status(path, &name, &st);
}

bool file_is_regular(std::string_view path) {
    std::string name;
    struct stat st;
    return resolve_status(path, &name, &st) && S_ISREG(st.st_mode);
}

int file_open(std::string_view path, FileMode mode) {
    std::string name = mode == open_create_named ? std::string(path) : file_resolve(path);
    int flags = O_RDONLY;
    if (mode == open_read_write) flags = O_RDWR;
    if (mode == open_create) flags = O_RDWR | O_CREAT | O_TRUNC;
    if (mode == open_create_new || mode == open_create_named) flags = O_RDWR | O_CREAT | O_EXCL;
    const bool creates = mode != open_read && mode != open_read_write;
    if (injected_failure(file_op_open)) return creates ? change_failed() : -1;
    // A name the statement makes or replaces is in its journal first.
    if (creates && journal_before_create(name, mode == open_create) != 0) return change_failed();
    if (creates) file_listings_forget();
    int fd = ::open(name.c_str(), flags | O_CLOEXEC, 0644);
    if (fd < 0) return fail_from_errno();
    if (creates)
        journal_created(fd, name);
    else if (mode == open_read_write)
        journal_opened(fd, name);
    host_state().last_failure = file_ok;
    return fd;
}

long file_read(int fd, void* buf, size_t n) {
    size_t done = 0;
    while (done < n) {
        ssize_t r = ::read(fd, static_cast<char*>(buf) + done, n - done);
        if (r < 0) {
            if (errno == EINTR) continue;
            return fail_from_errno();
        }
        if (r == 0) break;
        done += static_cast<size_t>(r);
    }
    return static_cast<long>(done);
}

long file_write(int fd, const void* buf, size_t n) {
    // The bytes the write replaces are in the journal before it happens.
    if (journal_before_write(fd, -1, n) != 0 || write_refused(fd, n, -1)) {
        journal_failed_on(fd);
        return change_failed();
    }
    size_t done = 0;
    while (done < n) {
        ssize_t r = ::write(fd, static_cast<const char*>(buf) + done, n - done);
        if (r < 0) {
            if (errno == EINTR) continue;
            return change_failed();
        }
        done += static_cast<size_t>(r);
    }
    return static_cast<long>(done);
}

FileMap::~FileMap() {
    if (data) ::munmap(const_cast<unsigned char*>(data), size);
}

int file_map(int fd, size_t n, FileMap* map) {
    if (map->data) ::munmap(const_cast<unsigned char*>(map->data), map->size);
    map->data = nullptr;
    map->size = 0;
    if (n == 0) return -1;
    void* p = ::mmap(nullptr, n, PROT_READ, MAP_SHARED | MAP_POPULATE, fd, 0);
    if (p == MAP_FAILED) return fail_from_errno();
    map->data = static_cast<const unsigned char*>(p);
    map->size = n;
    return 0;
}

long file_pread(int fd, void* buf, size_t n, int64_t offset) {
    size_t done = 0;
    while (done < n) {
        ssize_t r = ::pread(fd, static_cast<char*>(buf) + done, n - done,
                            static_cast<off_t>(offset + static_cast<int64_t>(done)));
        if (r < 0) {
            if (errno == EINTR) continue;
            return fail_from_errno();
        }
        if (r == 0) break;
        done += static_cast<size_t>(r);
    }
    return static_cast<long>(done);
}

long file_pwrite(int fd, const void* buf, size_t n, int64_t offset) {
    if (journal_before_write(fd, offset, n) != 0 || write_refused(fd, n, offset)) {
        journal_failed_on(fd);
        return change_failed();
    }
    size_t done = 0;
    while (done < n) {
        ssize_t r = ::pwrite(fd, static_cast<const char*>(buf) + done, n - done,
                             static_cast<off_t>(offset + static_cast<int64_t>(done)));
        if (r < 0) {
            if (errno == EINTR) continue;
            return change_failed();
        }
        done += static_cast<size_t>(r);
    }
    return static_cast<long>(done);
}

int64_t file_length(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return fail_from_errno();
    return static_cast<int64_t>(st.st_size);
}

int file_truncate(int fd, int64_t length) {
    if (journal_before_truncate(fd, length) != 0 || injected_failure(file_op_truncate)) {
        journal_failed_on(fd);
        return change_failed();
    }
    if (::ftruncate(fd, static_cast<off_t>(length)) != 0) return change_failed();
    return 0;
}

int file_close(int fd) {
    journal_closed(fd);
    if (::close(fd) != 0) return fail_from_errno();
    return 0;
}

int file_sync(int fd) {
    if (injected_failure(file_op_sync)) return change_failed();
    if (::fdatasync(fd) != 0) return change_failed();
    return 0;
}

int file_sync_directory(std::string_view dir) {
    const int fd = ::open(std::string(dir).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return change_failed();
    int status = 0;
    if (injected_failure(file_op_sync)) {
        status = change_failed();
    } else if (::fsync(fd) != 0 && errno != EINVAL) {
        status = change_failed();
    }
    ::close(fd);
    return status;
}

bool file_writable(std::string_view path) {
    std::string name;
    struct stat st;
    if (resolve_status(path, &name, &st)) {
        // What opening it to append would say, without opening it.
        if (S_ISDIR(st.st_mode)) errno = EISDIR;
        if (S_ISDIR(st.st_mode) || ::faccessat(AT_FDCWD, name.c_str(), W_OK, AT_EACCESS) != 0) {
            fail_from_errno();
            return false;
        }
        return true;
    }
    // A new file: made to see that it can be, and removed again.
    std::FILE* f = file_fopen(path, "a");
    if (f == nullptr) return false;
    std::fclose(f);
    file_delete(path);
    return true;
}

int file_delete(std::string_view path) {
    const std::string name = file_resolve(path);
    if (host_state().faults.pause_us > 0)
        ::usleep(static_cast<useconds_t>(host_state().faults.pause_us));
    // A file the statement did not make is kept aside until its commit.
    if (journal_before_delete(name) != 0) return change_failed();
    file_listings_forget();
    if (::unlink(name.c_str()) != 0) return fail_from_errno();
    return 0;
}

int file_rename(std::string_view from, std::string_view to) {
    if (injected_failure(file_op_rename)) return change_failed();
    const std::string old_name = file_resolve(from), new_name = file_resolve(to);
    if (journal_before_rename(old_name, new_name) != 0) return change_failed();
    file_listings_forget();
    if (::rename(old_name.c_str(), new_name.c_str()) != 0) return change_failed();
    return 0;
}

int file_create_work(std::string_view stem, std::string_view extension, std::string* name) {
    // Far more numbers than leftovers of earlier runs of this process id
    // could ever take.
    constexpr int tries = 1000;
    const std::string prefix = std::string(stem) + "-" + std::to_string(::getpid()) + "-";
    for (int n = 1; n <= tries; ++n) {
        std::string candidate = prefix + std::to_string(n) + std::string(extension);
        int fd = file_open(candidate, open_create_new);
        if (fd >= 0) {
            if (name) *name = candidate;
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    return -1;
}

std::FILE* file_fopen(std::string_view path, const char* mode) {
    // Any mode but reading may make the name.
    if (mode[0] != 'r') file_listings_forget();
    std::FILE* f = std::fopen(file_resolve(path).c_str(), mode);
    if (!f) {
        fail_from_errno();
        return nullptr;
    }
    // A directory opens for reading here but reads as nothing: refuse it,
    // as the original system did, so that a script or data file named by
    // mistake after a directory is reported instead of read as empty.
    struct stat st;
    if (::fstat(::fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::fclose(f);
        host_state().last_failure = file_refused;
        return nullptr;
    }
    return f;
}

HostDate host_today() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&now, &tm);
    return HostDate{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

void file_fail_nth(FileOperation op, int n) {
    int k = static_cast<int>(op);
    host_state().faults.fail_at[k] = n > 0 ? n : 0;
    host_state().faults.calls[k] = 0;
}

void file_fill_disk_at(int n) {
    host_state().faults.full_from = n > 0 ? n : 0;
    host_state().faults.writes_toward_full = 0;
}

void file_fail_from_text(std::string_view text) {
    constexpr struct {
        const char* name;
        FileOperation op;
    } kinds[] = {{"write", file_op_write},
                 {"rename", file_op_rename},
                 {"truncate", file_op_truncate},
                 {"open", file_op_open},
                 {"sync", file_op_sync}};
    while (!text.empty()) {
        size_t comma = text.find(',');
        std::string item(text.substr(0, comma));
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        size_t colon = item.find(':');
        if (colon == std::string::npos) continue;
        std::string kind = item.substr(0, colon);
        int n = std::atoi(item.c_str() + colon + 1);
        for (const auto& k : kinds)
            if (kind == k.name) file_fail_nth(k.op, n);
        if (kind == "full") file_fill_disk_at(n);
        if (kind == "pause") host_state().faults.pause_us = n > 0 ? n : 0;
    }
}

int file_faults_fired() { return host_state().faults.fired; }
