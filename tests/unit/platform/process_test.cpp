// Processes: the command interpreter, other programs, and the program's
// own location.
#include "platform/process.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

TEST(Process, ShellCommandRunsAndIsWaitedFor) {
    char dir[] = "/tmp/dorn-proc-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    std::string out = std::string(dir) + "/out";
    // The command's own quoting and ';' reach the shell untouched.
    EXPECT_EQ(run_shell_command("printf 'a;b' > '" + out + "'; exit 3"), 3);
    std::ifstream f(out);
    std::string got((std::istreambuf_iterator<char>(f)), {});
    EXPECT_EQ(got, "a;b");
    std::remove(out.c_str());
    ::rmdir(dir);
}

TEST(Process, InterruptBelongsToTheChildWhileItRuns) {
    // Ctrl-C during a command reaches the command, not the waiting
    // program; the command itself can still be interrupted.
    EXPECT_EQ(run_shell_command("kill -INT $PPID; exit 5"), 5);
    EXPECT_EQ(run_shell_command("kill -INT $$; sleep 1"), 128 + SIGINT);
}

TEST(Process, ProgramWithArgumentsAndStartFailure) {
    EXPECT_EQ(
        run_program("/bin/sh", {"sh", "-c", "test \"$0\" = zero && test \"$1\" = two && exit 4",
                                "zero", "two"}),
        4);
    EXPECT_EQ(run_program("/nonexistent/editor", {"editor", "run"}), -1);
}

TEST(Process, OwnPathAndDirectory) {
    std::string path = program_path();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(::access(path.c_str(), X_OK), 0);
    std::string dir = program_directory();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.back(), '/');
    EXPECT_EQ(path.rfind(dir, 0), 0u);
}

}  // namespace
