// Whole-file advisory locks: which locks exclude which, conversion, and a
// file replaced while a lock on it was waited for.
#include "platform/locks.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

namespace {

class Locks : public ::testing::Test {
  protected:
    void SetUp() override {
        char dir[] = "/tmp/dorn-locks-XXXXXX";
        ASSERT_NE(::mkdtemp(dir), nullptr);
        dir_ = dir;
        path_ = dir_ + "/T.DBF";
        write(path_, "one");
    }
    void TearDown() override {
        std::remove(path_.c_str());
        std::remove((dir_ + "/new.dbf").c_str());
        ::rmdir(dir_.c_str());
    }
    static void write(const std::string& path, const char* text) {
        std::FILE* f = std::fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(text, f);
        std::fclose(f);
    }
    std::string dir_, path_;
};

TEST_F(Locks, ExclusiveExcludesAllAndSharedOnlyExclusive) {
    // Each case: the lock held, the lock then asked for (no wait), granted?
    const struct {
        bool held_exclusive, asked_exclusive, granted;
    } cases[] = {
        {false, false, true},
        {false, true, false},
        {true, false, false},
        {true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.held_exclusive) + std::to_string(c.asked_exclusive));
        FileLock held, asked;
        // Named in another letter case: the same file.
        ASSERT_EQ(file_lock_acquire(dir_ + "/t.dbf", c.held_exclusive, 0, held), file_lock_taken);
        EXPECT_EQ(held.exclusive, c.held_exclusive);
        EXPECT_EQ(file_lock_acquire(path_, c.asked_exclusive, 0, asked),
                  c.granted ? file_lock_taken : file_lock_busy);
        EXPECT_EQ(asked.fd >= 0, c.granted);
        file_lock_release(asked);
        file_lock_release(held);
        EXPECT_EQ(held.fd, -1);
    }
    FileLock none;
    EXPECT_EQ(file_lock_acquire(dir_ + "/nosuch.dbf", true, 0, none), file_lock_missing);
}

TEST_F(Locks, ASharedLockIsConvertedWhenNobodyElseShares) {
    FileLock mine, other;
    ASSERT_EQ(file_lock_acquire(path_, false, 0, mine), file_lock_taken);
    ASSERT_EQ(file_lock_acquire(path_, false, 0, other), file_lock_taken);
    EXPECT_EQ(file_lock_upgrade(mine, 0), file_lock_busy);
    EXPECT_FALSE(mine.exclusive);
    file_lock_release(other);
    EXPECT_EQ(file_lock_upgrade(mine, 0), file_lock_taken);
    EXPECT_TRUE(mine.exclusive);
    EXPECT_EQ(file_lock_acquire(path_, false, 0, other), file_lock_busy);
    file_lock_release(mine);
}

TEST_F(Locks, AFileReplacedWhileWaitedForIsLockedUnderItsName) {
    FileLock holder;
    ASSERT_EQ(file_lock_acquire(path_, true, 0, holder), file_lock_taken);
    // The holder replaces the file (as a pack does) and then lets go; the
    // waiter must end up holding the file the name now names.
    std::thread replacer([&] {
        ::usleep(50 * 1000);
        write(dir_ + "/new.dbf", "two");
        ASSERT_EQ(::rename((dir_ + "/new.dbf").c_str(), path_.c_str()), 0);
        file_lock_release(holder);
    });
    FileLock waiter;
    const FileLockResult got = file_lock_acquire(path_, true, 60 * 1000, waiter);
    replacer.join();
    ASSERT_EQ(got, file_lock_taken);
    struct stat now {
    }, locked{};
    ASSERT_EQ(::stat(path_.c_str(), &now), 0);
    ASSERT_EQ(::fstat(waiter.fd, &locked), 0);
    EXPECT_EQ(locked.st_ino, now.st_ino);
    EXPECT_EQ(waiter.inode, static_cast<unsigned long long>(now.st_ino));
    file_lock_release(waiter);
}

}  // namespace
