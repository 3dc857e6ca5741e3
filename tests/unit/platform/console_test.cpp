// The console layer: code page 437 shown as UTF-8, and the key read that
// never blocks without a terminal.
#include "platform/console.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <set>
#include <string>

namespace {

std::string utf8_of(unsigned char c) {
    char buf[4];
    return std::string(buf, cp437_to_utf8(c, buf));
}

// Decodes one UTF-8 sequence; -1 when it is malformed.
long decode(const std::string& s) {
    auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    if (s.size() == 1 && b(0) < 0x80) return b(0);
    if (s.size() == 2 && (b(0) & 0xE0) == 0xC0 && (b(1) & 0xC0) == 0x80)
        return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    if (s.size() == 3 && (b(0) & 0xF0) == 0xE0 && (b(1) & 0xC0) == 0x80 && (b(2) & 0xC0) == 0x80)
        return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    return -1;
}

TEST(Cp437, KnownCharacters) {
    struct Case {
        unsigned char cp437;
        const char* utf8;
    } cases[] = {
        {0xC9, "\u2554"}, {0xCD, "\u2550"}, {0xBB, "\u2557"}, {0xBA, "\u2551"}, {0xC8, "\u255A"},
        {0xBC, "\u255D"}, {0xDA, "\u250C"}, {0xC4, "\u2500"}, {0xBF, "\u2510"}, {0xB3, "\u2502"},
        {0xC0, "\u2514"}, {0xD9, "\u2518"}, {0x80, "\u00C7"}, {0x81, "\u00FC"}, {0x9E, "\u20A7"},
        {0x9F, "\u0192"}, {0xA9, "\u2310"}, {0xB0, "\u2591"}, {0xDB, "\u2588"}, {0xE1, "\u00DF"},
        {0xE6, "\u00B5"}, {0xEC, "\u221E"}, {0xF9, "\u2219"}, {0xFA, "\u00B7"}, {0xFC, "\u207F"},
        {0xFE, "\u25A0"}, {0xFF, "\u00A0"},
    };
    for (const Case& c : cases) EXPECT_EQ(utf8_of(c.cp437), c.utf8) << std::hex << int(c.cp437);
}

TEST(Cp437, LowerHalfPassesUnchangedUpperHalfIsDistinctUnicode) {
    for (int c = 0; c < 128; ++c)
        EXPECT_EQ(utf8_of(static_cast<unsigned char>(c)), std::string(1, char(c)));
    std::set<long> seen;
    for (int c = 128; c < 256; ++c) {
        long cp = decode(utf8_of(static_cast<unsigned char>(c)));
        EXPECT_GE(cp, 0xA0) << c;
        seen.insert(cp);
    }
    EXPECT_EQ(seen.size(), 128u);
}

TEST(Cp437, WholeTextAndStreamOverDescriptor) {
    std::string text = "a\xC9\xCD\xBB\n\x84z";
    std::string want = "a\u2554\u2550\u2557\n\u00E4z";
    EXPECT_EQ(cp437_to_utf8(text), want);

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::FILE* f = open_utf8_screen_stream(fds[1]);
    ASSERT_NE(f, nullptr);
    // Longer than the stream's conversion buffer, to cross its boundary.
    std::string big;
    for (int i = 0; i < 3000; ++i) big += '\xB3';
    std::fputs(text.c_str(), f);
    std::fputs(big.c_str(), f);
    std::fclose(f);
    ::close(fds[1]);
    std::string got;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    EXPECT_EQ(got, want + cp437_to_utf8(big));
    EXPECT_EQ(got.size(), want.size() + 3 * 3000);
}

TEST(ScreenReadKey, ReturnsAtOnceWithoutTerminal) {
    // In a child whose standard streams are no terminal (and which has no
    // controlling terminal), the read must not wait.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::setsid();
        int null_fd = ::open("/dev/null", O_RDWR);
        ::dup2(null_fd, 0);
        ::dup2(null_fd, 1);
        ::alarm(5);  // a blocking read would be killed here
        _exit(screen_read_key() == -1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "the key read blocked";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Runs screen_read_key in a child whose terminal is a pseudo-terminal,
// types keys into it, and returns the key the child read (-2 when it
// failed or hung) and what it echoed.
std::pair<int, std::string> read_key_typed(const std::string& keys) {
    int master = -1;
    pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) return {-2, ""};
    if (pid == 0) {
        ::alarm(5);
        int key = screen_read_key();
        std::fprintf(stdout, "[%d]", key);
        std::fflush(stdout);
        _exit(0);
    }
    // Wait until the child has switched its terminal to single keys, as a
    // person typing after the pause prompt would (the master side reports
    // the terminal's modes).
    for (int i = 0; i < 1000; ++i) {
        termios t;
        if (::tcgetattr(master, &t) == 0 && !(t.c_lflag & ICANON)) break;
        ::usleep(5 * 1000);
    }
    if (::write(master, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
        return {-2, ""};
    std::string out;
    char buf[256];
    for (;;) {
        ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
        if (out.find(']') != std::string::npos) break;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(master);
    size_t open = out.rfind('[');
    if (open == std::string::npos || !WIFEXITED(status)) return {-2, out};
    return {std::atoi(out.c_str() + open + 1), out.substr(0, open)};
}

TEST(ScreenReadKey, OneKeyFromTerminalWithoutEnter) {
    auto [key, echo] = read_key_typed("x");
    EXPECT_EQ(key, 'x');
    EXPECT_EQ(echo, "x");
    auto [esc, esc_echo] = read_key_typed("\x1b");
    EXPECT_EQ(esc, 27);
    EXPECT_EQ(esc_echo, "");
    // An arrow key's sequence starts with ESC but is not ESC.
    auto [arrow, arrow_echo] = read_key_typed("\x1b[A");
    EXPECT_NE(arrow, 27);
    EXPECT_GT(arrow, 0);
    EXPECT_EQ(arrow_echo, "");
}

}  // namespace
