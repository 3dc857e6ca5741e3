// Ctrl-C's note: the handler notes each key until it is cleared, a third
// unanswered key ends the program, and a wait for a key gives way to
// Ctrl-C whether it comes during the wait or came just before it.  Also
// the line editor's one piece that needs no terminal.
#include "platform/interrupt.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/line_editor.hpp"

namespace {

class InterruptTest : public ::testing::Test {
  protected:
    void SetUp() override {
        interrupt_install();
        interrupt_clear();
        ASSERT_EQ(::pipe2(fds_, O_NONBLOCK), 0);
    }
    void TearDown() override {
        ::close(fds_[0]);
        if (fds_[1] >= 0) ::close(fds_[1]);
        interrupt_clear();
        std::signal(SIGINT, SIG_DFL);
    }
    int fds_[2] = {-1, -1};
};

TEST_F(InterruptTest, KeysAreNotedUntilCleared) {
    EXPECT_FALSE(interrupt_requested());
    std::raise(SIGINT);
    EXPECT_TRUE(interrupt_requested());
    std::raise(SIGINT);
    interrupt_clear();
    EXPECT_FALSE(interrupt_requested());
    // Noted by the program itself, as the reader does.
    interrupt_request();
    EXPECT_TRUE(interrupt_requested());
}

TEST_F(InterruptTest, ThirdUnansweredKeyEndsTheProgram) {
    EXPECT_EXIT(
        {
            std::raise(SIGINT);
            std::raise(SIGINT);
            std::raise(SIGINT);
            std::exit(0);
        },
        ::testing::KilledBySignal(SIGINT), "");
    // Two, answered in between, leave it running.
    EXPECT_EXIT(
        {
            std::raise(SIGINT);
            std::raise(SIGINT);
            interrupt_clear();
            std::raise(SIGINT);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(InterruptTest, ReadGivesWayToCtrlC) {
    unsigned char byte = 0;
    // A key waiting is read, and the end of the input is told apart.
    ASSERT_EQ(::write(fds_[1], "k", 1), 1);
    EXPECT_EQ(read_byte_or_interrupt(fds_[0], &byte), 1);
    EXPECT_EQ(byte, 'k');
    // Ctrl-C pressed before the wait began: no wait at all, and the key
    // typed meanwhile stays for the next read.
    ASSERT_EQ(::write(fds_[1], "z", 1), 1);
    interrupt_request();
    EXPECT_EQ(read_byte_or_interrupt(fds_[0], &byte), read_interrupted);
    interrupt_clear();
    EXPECT_EQ(read_byte_or_interrupt(fds_[0], &byte), 1);
    EXPECT_EQ(byte, 'z');
    // Ctrl-C while waiting, with nothing typed: the wait ends.
    const pthread_t reader = ::pthread_self();
    std::thread presser([reader] {
        ::usleep(50 * 1000);
        ::pthread_kill(reader, SIGINT);
    });
    EXPECT_EQ(read_byte_or_interrupt(fds_[0], &byte), read_interrupted);
    presser.join();
    EXPECT_TRUE(interrupt_requested());
    interrupt_clear();
    ::close(fds_[1]);
    fds_[1] = -1;
    EXPECT_EQ(read_byte_or_interrupt(fds_[0], &byte), 0);
}

TEST(CommonPrefix, LongestTextAllWordsBeginWith) {
    struct Case {
        std::vector<std::string> words;
        const char* prefix;
    } cases[] = {
        {{}, ""},
        {{"select"}, "select"},
        {{"set", "select"}, "se"},
        {{"stopscreen", "struct", "sum"}, "s"},
        {{"CUST", "cust"}, ""},
        {{"ab", "abc", "a"}, "a"},
    };
    for (const Case& c : cases) EXPECT_EQ(common_prefix(c.words), c.prefix);
}

}  // namespace
