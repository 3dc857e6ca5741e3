// Host files: names matched without regard to letter case.
#include "platform/files.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/locks.hpp"

namespace {

TEST(Files, NamesMatchWithoutRegardToCase) {
    char dir[] = "/tmp/dorn-files-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    std::string d = dir;
    std::FILE* f = std::fopen((d + "/DornEng.Err").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("text", f);
    std::fclose(f);

    EXPECT_EQ(file_resolve(d + "/DORNENG.ERR"), d + "/DornEng.Err");
    EXPECT_EQ(file_resolve(d + "/dorneng.err"), d + "/DornEng.Err");
    EXPECT_TRUE(file_exists(d + "/dorneng.ERR"));
    std::FILE* g = file_fopen(d + "/DORNENG.ERR", "rb");
    ASSERT_NE(g, nullptr);
    char buf[8] = {};
    EXPECT_EQ(std::fread(buf, 1, 4, g), 4u);
    std::fclose(g);
    EXPECT_STREQ(buf, "text");

    // No match: the name as given, so a new file gets the caller's spelling.
    EXPECT_EQ(file_resolve(d + "/Missing.Sql"), d + "/Missing.Sql");
    EXPECT_FALSE(file_exists(d + "/missing.sql"));
    EXPECT_EQ(file_open(d + "/missing.sql", open_read), -1);
    EXPECT_EQ(file_last_failure(), file_missing);

    EXPECT_EQ(file_delete(d + "/DORNENG.ERR"), 0);
    EXPECT_FALSE(file_exists(d + "/DornEng.Err"));
    ::rmdir(dir);
}

TEST(Files, NamesWithAnExtensionAreListedInAnyCase) {
    char dir[] = "/tmp/dorn-files-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    std::string d = dir;
    for (const char* n : {"a.sqd", "B.SQD", "c.dbf", ".sqd"}) {
        std::FILE* f = std::fopen((d + "/" + n).c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    std::vector<std::string> names = file_names_with_extension(d, ".sqd");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"B.SQD", "a.sqd"}));
    for (const char* n : {"a.sqd", "B.SQD", "c.dbf", ".sqd"}) ::unlink((d + "/" + n).c_str());
    ::rmdir(dir);
}

TEST(Files, ADirectoryIsRefusedAsAStream) {
    char dir[] = "/tmp/dorn-files-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    std::string sub = std::string(dir) + "/Scripts";
    ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
    EXPECT_EQ(file_fopen(std::string(dir) + "/scripts", "r"), nullptr);
    EXPECT_EQ(file_last_failure(), file_refused);
    ::rmdir(sub.c_str());
    ::rmdir(dir);
}

TEST(Files, AskingWhetherAFileIsWritableLeavesNoTrace) {
    char dir[] = "/tmp/dorn-files-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    std::string d = dir;
    // A new name: writable, and not created by asking.
    EXPECT_TRUE(file_writable(d + "/new.txt"));
    EXPECT_FALSE(file_exists(d + "/new.txt"));
    // An existing file (any letter case) keeps its contents.
    std::FILE* f = std::fopen((d + "/Old.Txt").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("kept", f);
    std::fclose(f);
    EXPECT_TRUE(file_writable(d + "/OLD.TXT"));
    f = std::fopen((d + "/Old.Txt").c_str(), "r");
    ASSERT_NE(f, nullptr);
    char buf[8] = {};
    EXPECT_EQ(std::fread(buf, 1, sizeof buf - 1, f), 4u);
    std::fclose(f);
    EXPECT_STREQ(buf, "kept");
    // A directory, or a name in a directory that does not exist, is not.
    EXPECT_FALSE(file_writable(d));
    EXPECT_FALSE(file_writable(d + "/nodir/x.txt"));
    ::unlink((d + "/Old.Txt").c_str());
    ::rmdir(dir);
}

// During a statement a directory is read once for the names not spelled as
// on the disk; what this process changes, and what others may have changed
// before it took a lock, is seen at once.
TEST(Files, AStatementReadsADirectoryOnceAndSeesItsOwnChanges) {
    char dir[] = "/tmp/dorn-files-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string d = dir;
    auto make = [&](const char* name) {
        std::FILE* f = std::fopen((d + "/" + name).c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    };
    make("Tab.Dbf");
    file_listings_begin();
    EXPECT_EQ(file_resolve(d + "/TAB.DBF"), d + "/Tab.Dbf");
    // Made behind the layer's back: seen as spelled, not yet in other case.
    make("Other.Ndx");
    EXPECT_TRUE(file_exists(d + "/Other.Ndx"));
    EXPECT_FALSE(file_exists(d + "/OTHER.NDX"));
    // Names the process makes, renames and removes are seen at once.
    const int fd = file_open(d + "/New.Txt", open_create);
    ASSERT_GE(fd, 0);
    file_close(fd);
    EXPECT_TRUE(file_exists(d + "/NEW.TXT"));
    EXPECT_TRUE(file_exists(d + "/OTHER.NDX"));
    make("Late.Txt");
    ASSERT_EQ(file_rename(d + "/new.txt", d + "/Moved.Txt"), 0);
    EXPECT_FALSE(file_exists(d + "/NEW.TXT"));
    EXPECT_TRUE(file_exists(d + "/MOVED.TXT"));
    EXPECT_TRUE(file_exists(d + "/LATE.TXT"));
    make("Later.Txt");
    ASSERT_EQ(file_delete(d + "/MOVED.TXT"), 0);
    EXPECT_FALSE(file_exists(d + "/moved.txt"));
    EXPECT_TRUE(file_exists(d + "/LATER.TXT"));
    // Taking a lock reads a directory again that changed since it was read
    // (its times set back first, so that the change shows in them however
    // coarse the clock of the file system).
    file_listings_forget();
    const timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, dir, past, 0), 0);
    EXPECT_FALSE(file_exists(d + "/LOCKED.TXT"));
    make("Locked.Txt");
    FileLock lock;
    ASSERT_EQ(file_lock_acquire(d + "/tab.dbf", true, 0, lock), file_lock_taken);
    EXPECT_TRUE(file_exists(d + "/LOCKED.TXT"));
    file_lock_release(lock);
    // Outside a statement every look reads the directory.
    make("After.Txt");
    file_listings_end();
    EXPECT_TRUE(file_exists(d + "/AFTER.TXT"));
    for (const char* n :
         {"Tab.Dbf", "Other.Ndx", "Late.Txt", "Later.Txt", "Locked.Txt", "After.Txt"})
        ::unlink((d + "/" + n).c_str());
    EXPECT_EQ(::rmdir(dir), 0);
}

TEST(Files, WorkFilesAreNewAndEachRunsOwn) {
    char dir[] = "/tmp/dorn-files-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    std::string d = dir;
    const std::string pid = std::to_string(::getpid());
    // A leftover of an earlier run of this process id, in another case, is
    // passed over and kept.
    std::FILE* f = std::fopen((d + "/&&T-" + pid + "-1.DBF").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("old", f);
    std::fclose(f);

    std::string first, second;
    int a = file_create_work(d + "/&&t", ".dbf", &first);
    int b = file_create_work(d + "/&&t", ".dbf", &second);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_EQ(first, d + "/&&t-" + pid + "-2.dbf");
    EXPECT_EQ(second, d + "/&&t-" + pid + "-3.dbf");
    struct stat st;
    ASSERT_EQ(::fstat(a, &st), 0);
    EXPECT_EQ(st.st_size, 0);
    file_close(a);
    file_close(b);
    std::FILE* g = std::fopen((d + "/&&T-" + pid + "-1.DBF").c_str(), "r");
    ASSERT_NE(g, nullptr);
    char buf[8] = {};
    EXPECT_EQ(std::fread(buf, 1, sizeof buf, g), 3u);
    std::fclose(g);

    // An existing name is never opened by the exclusive mode.
    EXPECT_EQ(file_open(first, open_create_new), -1);
    // No directory to make it in: no work file.
    std::string none;
    EXPECT_EQ(file_create_work(d + "/missing/&&t", ".dbf", &none), -1);
    EXPECT_EQ(none, "");
    for (const std::string& n : {first, second, d + "/&&T-" + pid + "-1.DBF"}) ::unlink(n.c_str());
    ::rmdir(dir);
}

TEST(Files, TheSeamFailsTheNthOperationOfItsKind) {
    char dir[] = "/tmp/dorn-files-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    std::string d = dir;
    int fd = file_open(d + "/a", open_create);
    ASSERT_GE(fd, 0);
    file_fail_from_text("write:3,rename:2,other:1");
    // Writes of both kinds count; only the third fails, as on a full disk.
    EXPECT_EQ(file_write(fd, "ab", 2), 2);
    EXPECT_EQ(file_pwrite(fd, "cd", 2, 2), 2);
    EXPECT_EQ(file_pwrite(fd, "ef", 2, 4), -1);
    EXPECT_EQ(file_last_failure(), file_other);
    EXPECT_EQ(file_pwrite(fd, "gh", 2, 4), 2);
    EXPECT_EQ(file_length(fd), 6);
    file_close(fd);
    EXPECT_EQ(file_rename(d + "/a", d + "/b"), 0);
    EXPECT_EQ(file_rename(d + "/b", d + "/c"), -1);
    EXPECT_TRUE(file_exists(d + "/b"));
    EXPECT_EQ(file_rename(d + "/b", d + "/c"), 0);
    // Armed again, the count starts over; 0 disarms.
    file_fail_nth(file_op_rename, 1);
    file_fail_nth(file_op_rename, 0);
    EXPECT_EQ(file_rename(d + "/c", d + "/a"), 0);
    ::unlink((d + "/a").c_str());
    ::rmdir(dir);
}

// One run of a fixed sequence of file operations with the seam armed from
// a text: how each step ended ('.' done, 'x' failed as the seam or a bad
// descriptor makes it fail, 'm' failed for a missing file) and what the
// file holds at the end.
struct SeamRun {
    std::string outcomes;
    std::string content;
};

SeamRun run_seam_sequence(const std::string& d, const char* faults) {
    SeamRun run;
    auto note = [&](bool ok) {
        run.outcomes += ok ? '.' : (file_last_failure() == file_missing ? 'm' : 'x');
    };
    file_fail_from_text(faults);
    int fd = file_open(d + "/a", open_create);  // open 1
    note(fd >= 0);
    note(file_write(fd, "ab", 2) == 2);      // write 1: "ab", lengthens
    note(file_pwrite(fd, "cd", 2, 2) == 2);  // write 2: "abcd", lengthens
    note(file_pwrite(fd, "xy", 2, 0) == 2);  // write 3: "xycd", in place
    note(file_truncate(fd, 3) == 0);         // truncate 1: "xyc"
    note(file_pwrite(fd, "ef", 2, 3) == 2);  // write 4: "xycef", lengthens
    file_close(fd);
    note(file_rename(d + "/a", d + "/b") == 0);  // rename 1
    note(file_rename(d + "/b", d + "/c") == 0);  // rename 2
    fd = file_open(d + "/c", open_read_write);   // open 2
    note(fd >= 0);
    note(file_pwrite(fd, "z", 1, 0) == 1);  // write 5: "zycef", in place
    note(file_truncate(fd, 4) == 0);        // truncate 2: "zyce"
    if (fd >= 0) file_close(fd);
    file_fail_from_text("write:0,rename:0,truncate:0,open:0,full:0");
    for (const char* name : {"a", "b", "c"}) {
        std::FILE* f = std::fopen((d + "/" + name).c_str(), "rb");
        if (!f) continue;
        char buf[16];
        size_t got = std::fread(buf, 1, sizeof buf, f);
        std::fclose(f);
        run.content = std::string(name) + ":" + std::string(buf, got);
        ::unlink((d + "/" + name).c_str());
    }
    return run;
}

TEST(Files, TheSeamFailsWhatItsTextNames) {
    using namespace std::string_literals;
    const struct {
        const char* faults;
        const char* outcomes;  // open, 4 writes, truncate, renames, open, write, truncate
        std::string content;
    } cases[] = {
        {"", "...........", "c:zyce"},
        // One call fails; the ones before and after it are done.
        {"write:2", "..x........", "c:zy\0e"s},
        {"write:3", "...x.......", "c:zbce"},
        {"truncate:1", "....x......", "c:zyce"},
        {"truncate:2", "..........x", "c:zycef"},
        {"write:4,truncate:2", ".....x....x", "c:zyc"},
        // The table's name stays where the rename failed; nothing opens "c".
        {"rename:2", ".......xmxx", "b:xycef"},
        {"open:1", "xxxxxxmmmxx", ""},
        {"open:2", "........xxx", "c:xycef"},
        // A full disk: no write makes a file longer, writes in place go on,
        // and truncations (which need no room) are done.
        {"full:1", ".xxx.x.....", "c:z\0\0\0"s},
        {"full:3", ".....x.....", "c:zyc\0"s},
        {"full:5", "...........", "c:zyce"},
        // 0, a count that is no number and unknown kinds arm nothing.
        {"write:0,open:x,disk:1,full", "...........", "c:zyce"},
    };
    char dir[] = "/tmp/dorn-files-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.faults);
        SeamRun run = run_seam_sequence(dir, c.faults);
        EXPECT_EQ(run.outcomes, c.outcomes);
        EXPECT_EQ(run.content, c.content);
    }
    ::rmdir(dir);
}

TEST(Files, TheSeamFailsAsTheHostWould) {
    char dir[] = "/tmp/dorn-files-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    std::string d = dir;
    const struct {
        FileOperation op;
        int error;
    } kinds[] = {{file_op_write, ENOSPC},
                 {file_op_rename, ENOSPC},
                 {file_op_truncate, EIO},
                 {file_op_open, EMFILE}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.op);
        int fd = file_open(d + "/a", open_create);
        ASSERT_GE(fd, 0);
        file_fail_nth(k.op, 1);
        errno = 0;
        long result = 0;
        if (k.op == file_op_write) result = file_pwrite(fd, "a", 1, 0);
        if (k.op == file_op_rename) result = file_rename(d + "/a", d + "/b");
        if (k.op == file_op_truncate) result = file_truncate(fd, 5);
        if (k.op == file_op_open) result = file_open(d + "/a", open_read);
        EXPECT_EQ(result, -1);
        EXPECT_EQ(errno, k.error);
        EXPECT_EQ(file_last_failure(), file_other);
        EXPECT_EQ(file_length(fd), 0);
        file_fail_nth(k.op, 0);
        file_close(fd);
    }
    // A work file is opened through the seam too.
    file_fail_nth(file_op_open, 1);
    std::string work;
    EXPECT_EQ(file_create_work(d + "/&&w", ".dbf", &work), -1);
    EXPECT_EQ(file_names_with_extension(d, ".dbf"), std::vector<std::string>{});
    ::unlink((d + "/a").c_str());
    ::rmdir(dir);
}

}  // namespace
