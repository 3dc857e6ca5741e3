// The statement loop's own pieces: the watchdog's decision and restart,
// the banner's layout, and the temporary-file list.
#include "app/statement_loop.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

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
        check_memory(memory_held() - 5000, "unit_sql");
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

TEST(Banner, TenBoxedLinesOf78) {
    char* text = nullptr;
    size_t size = 0;
    std::FILE* f = ::open_memstream(&text, &size);
    print_banner(f);
    std::fclose(f);
    std::string all(text, size);
    std::free(text);
    std::vector<std::string> lines;
    std::istringstream in(all);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 10u);
    for (const std::string& l : lines) EXPECT_EQ(l.size(), 78u) << l;
    EXPECT_EQ(all.back(), '\n');
    auto frame = [&](int i, char left, char right) {
        EXPECT_EQ(lines[i].front(), left) << i;
        EXPECT_EQ(lines[i].back(), right) << i;
    };
    // Double box: corners, edges; then the single box.
    frame(0, '\xC9', '\xBB');
    frame(4, '\xC8', '\xBC');
    EXPECT_EQ(lines[0].substr(1, 76), std::string(76, '\xCD'));
    EXPECT_EQ(lines[4].substr(1, 76), std::string(76, '\xCD'));
    for (int i = 1; i <= 3; ++i) frame(i, '\xBA', '\xBA');
    frame(5, '\xDA', '\xBF');
    frame(9, '\xC0', '\xD9');
    EXPECT_EQ(lines[5].substr(1, 76), std::string(76, '\xC4'));
    for (int i = 6; i <= 8; ++i) frame(i, '\xB3', '\xB3');
    // Text lines: edge, blank, text, blanks to the edge.
    EXPECT_EQ(lines[1].substr(0, 62),
              "\xBA DORN VERSION FOR 3.X - SQL-based Relational Database System ");
    for (int i : {1, 2, 3, 7, 8}) {
        EXPECT_EQ(lines[i][1], ' ') << i;
        EXPECT_NE(lines[i][2], ' ') << i;
    }
    // The distributor's line is centred.
    const std::string& d = lines[6];
    size_t first = d.find_first_not_of(' ', 1);
    size_t last = d.find_last_not_of(' ', 76);
    EXPECT_LE(static_cast<long>(first - 1) - static_cast<long>(76 - last), 1);
    EXPECT_GE(static_cast<long>(first - 1) - static_cast<long>(76 - last), -1);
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

TEST(MessageFilePath, OverrideAndProgramDirectory) {
    ::setenv("DORN_MESSAGE_FILE", "/x/fixture.err", 1);
    EXPECT_EQ(message_file_path("whatever"), "/x/fixture.err");
    ::unsetenv("DORN_MESSAGE_FILE");
    std::string p = message_file_path("relative/dorn");
    ASSERT_GE(p.size(), 12u);
    EXPECT_EQ(p.substr(p.size() - 12), "/DORNENG.ERR");
    EXPECT_EQ(p[0], '/');
}

}  // namespace
