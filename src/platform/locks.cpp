// Whole-file advisory locks (see locks.hpp).
//
// The wait polls a non-blocking lock call: a blocking one cannot be given
// a time limit without a signal, and a signal would interrupt whatever
// else the process is doing.
#include "platform/locks.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/files.hpp"

namespace {

// Time between two tries while another process holds the lock.
constexpr long lock_poll_ns = 5L * 1000 * 1000;  // 5 ms

long long now_ms() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// One try: 0 taken, 1 held by another, -1 refused.
int try_lock(int fd, bool exclusive) {
    struct flock fl {};
    fl.l_type = exclusive ? F_WRLCK : F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;  // to the end of the file, however it grows
    fl.l_pid = 0;  // required of open-file-description locks
    if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) return 0;
    return errno == EAGAIN || errno == EACCES ? 1 : -1;
}

FileLockResult lock_waiting(int fd, bool exclusive, int wait_ms) {
    const long long deadline = now_ms() + (wait_ms > 0 ? wait_ms : 0);
    for (;;) {
        const int r = try_lock(fd, exclusive);
        if (r == 0) return file_lock_taken;
        if (r < 0) return file_lock_failed;
        if (now_ms() >= deadline) return file_lock_busy;
        timespec pause{0, lock_poll_ns};
        ::nanosleep(&pause, nullptr);
    }
}

}  // namespace

bool file_identity(std::string_view path, unsigned long long& device, unsigned long long& inode) {
    struct stat st {};
    if (::stat(file_resolve(path).c_str(), &st) != 0) return false;
    device = static_cast<unsigned long long>(st.st_dev);
    inode = static_cast<unsigned long long>(st.st_ino);
    return true;
}

FileLockResult file_lock_acquire(std::string_view path, bool exclusive, int wait_ms,
                                 FileLock& lock) {
    const long long deadline = now_ms() + (wait_ms > 0 ? wait_ms : 0);
    for (;;) {
        const std::string name = file_resolve(path);
        bool writable = true;
        int fd = ::open(name.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0 && (errno == EACCES || errno == EROFS)) {
            writable = false;
            fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
        }
        if (fd < 0) return errno == ENOENT ? file_lock_missing : file_lock_failed;
        const bool want = exclusive && writable;
        const long long left = deadline - now_ms();
        FileLockResult r = lock_waiting(fd, want, left > 0 ? static_cast<int>(left) : 0);
        struct stat held {};
        if (r == file_lock_taken && ::fstat(fd, &held) != 0) r = file_lock_failed;
        if (r != file_lock_taken) {
            ::close(fd);
            return r;
        }
        // The holder before us may have replaced the file: the lock then
        // guards a file nobody opens any more, and the name is locked again.
        struct stat named {};
        if (::stat(name.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
            named.st_ino == held.st_ino) {
            const auto device = static_cast<unsigned long long>(held.st_dev);
            const auto inode = static_cast<unsigned long long>(held.st_ino);
            // Other runs may have changed the directory before the lock
            // was ours.
            file_listings_recheck();
            lock.fd = fd;
            lock.device = device;
            lock.inode = inode;
            lock.exclusive = want;
            return file_lock_taken;
        }
        ::close(fd);
        if (now_ms() >= deadline) return file_lock_busy;
    }
}

FileLockResult file_lock_upgrade(FileLock& lock, int wait_ms) {
    if (lock.exclusive || lock.fd < 0) return file_lock_taken;
    // A descriptor that can only read cannot hold an exclusive lock; such
    // a file cannot be changed through this process either.
    if ((::fcntl(lock.fd, F_GETFL) & O_ACCMODE) == O_RDONLY) return file_lock_taken;
    FileLockResult r = lock_waiting(lock.fd, true, wait_ms);
    if (r == file_lock_taken) {
        lock.exclusive = true;
        file_listings_recheck();
    }
    return r;
}

void file_lock_release(FileLock& lock) {
    if (lock.fd >= 0) ::close(lock.fd);
    lock = FileLock{};
}
