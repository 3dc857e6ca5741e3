// What the session looks after between statements: the memory watchdog's
// decision and restart, and the statement's temporary-file list.
#include "session/watchdog.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/files.hpp"
#include "platform/memory.hpp"
#include "session/settings.hpp"

namespace {

TEST(Watchdog, Decision) {
    struct Case {
        int64_t start, now;
        bool problem;
    } cases[] = {
        {10000, 10000, false}, {10000, 9000, false}, {10000, 12000, false}, {10000, 12001, true},
        {10000, 500000, true}, {0, 2000, false},     {0, 2001, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(memory_problem(c.start, c.now), c.problem) << c.start << " " << c.now;
}

TEST(Watchdog, QuietWhenNothingWasLeft) {
    ::testing::internal::CaptureStdout();
    check_memory(memory_held(), "dorn");
    check_memory(memory_held() - 1500, "dorn");
    std::fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST(Watchdog, BoxAndRestartWhenMemoryWasLeft) {
    // In a child: the watchdog finds 5000 bytes more than its reference,
    // shows the box and replaces the process with a new run of this very
    // executable.  The new run is this test program again, told by its
    // environment to run no test, so it announces its filter and ends.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::dup2(fds[1], 1);
        ::close(fds[0]);
        ::close(fds[1]);
        ::setenv("GTEST_FILTER", "NoTestAtAll", 1);
        check_memory(memory_held() - 5000, "unit_session");
        std::printf("restart failed\n");
        std::fflush(stdout);
        _exit(3);
    }
    ::close(fds[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    const std::string box =
        "\a**********************************************\n"
        "* Memory problem!!!                          *\n"
        "* It was probably caused by the last command *\n"
        "* Re-initializing memory.                    *\n"
        "**********************************************\n";
    EXPECT_EQ(out.substr(0, box.size()), box);
    EXPECT_NE(out.find("NoTestAtAll"), std::string::npos) << out;
    EXPECT_EQ(out.find("restart failed"), std::string::npos);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(TempFiles, BothFilesOfEveryEntryDeleted) {
    char tmpl[] = "/tmp/dorn-temp-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    std::string d = tmpl;
    for (const char* name : {"/V1.DBF", "/V1.SQD", "/V2.dbf", "/V2.sqd", "/KEEP.DBF"}) {
        std::FILE* f = std::fopen((d + name).c_str(), "w");
        std::fclose(f);
    }
    add_temp_files(d + "/v1.dbf", d + "/v1.sqd");
    add_temp_files(d + "/V2.dbf", d + "/V2.sqd");
    delete_temp_files();
    for (const char* name : {"/V1.DBF", "/V1.SQD", "/V2.dbf", "/V2.sqd"})
        EXPECT_FALSE(file_exists(d + name)) << name;
    EXPECT_TRUE(file_exists(d + "/KEEP.DBF"));
    // The list is empty afterwards: a second call deletes nothing.
    std::FILE* f = std::fopen((d + "/V1.DBF").c_str(), "w");
    std::fclose(f);
    delete_temp_files();
    EXPECT_TRUE(file_exists(d + "/V1.DBF"));
    std::remove((d + "/V1.DBF").c_str());
    std::remove((d + "/KEEP.DBF").c_str());
    ::rmdir(tmpl);
}

}  // namespace
