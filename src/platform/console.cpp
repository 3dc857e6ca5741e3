// The console: the screen stream, the bell and the one-key read.
//
// The program's text is bytes in code page 437.  A terminal that expects
// UTF-8 would show the box drawing of the banner and every accented letter
// as garbage, so when standard output is such a terminal the screen stream
// is a small cookie stream over descriptor 1 that writes each byte as its
// Unicode character.  Anywhere else (a pipe, a file, a terminal in another
// locale) the screen stream is stdout itself and the bytes pass unchanged.
#include "platform/console.hpp"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/interrupt.hpp"

namespace {

// Unicode code points of the upper half of code page 437 (0x80-0xFF).
constexpr char16_t cp437_upper[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// Writes all n bytes to fd, retrying short writes; false on failure.
bool write_all(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

ssize_t utf8_cookie_write(void* cookie, const char* buf, size_t size) {
    int fd = static_cast<int>(reinterpret_cast<intptr_t>(cookie));
    // Anything written to stdout directly comes first, so the two stay in order.
    std::fflush(stdout);
    char out[4096];
    size_t used = 0;
    for (size_t i = 0; i < size; ++i) {
        if (used + 4 > sizeof out) {
            if (!write_all(fd, out, used)) return -1;
            used = 0;
        }
        used += cp437_to_utf8(static_cast<unsigned char>(buf[i]), out + used);
    }
    if (used > 0 && !write_all(fd, out, used)) return -1;
    return static_cast<ssize_t>(size);
}

// True when the character-type locale of the environment is UTF-8.
bool environment_is_utf8() {
    const char* names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    for (const char* name : names) {
        const char* v = std::getenv(name);
        if (v == nullptr || *v == '\0') continue;
        std::string s(v);
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s.find("utf-8") != std::string::npos || s.find("utf8") != std::string::npos;
    }
    return false;
}

// A positive whole number held by environment variable name, else 0.
int environment_count(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr || *v == '\0') return 0;
    char* end = nullptr;
    long n = std::strtol(v, &end, 10);
    if (*end != '\0' || n <= 0 || n > 10000) return 0;
    return static_cast<int>(n);
}

}  // namespace

size_t cp437_to_utf8(unsigned char c, char* out) {
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    unsigned cp = cp437_upper[c - 0x80];
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
}

std::string cp437_to_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    char seq[4];
    for (char c : text) out.append(seq, cp437_to_utf8(static_cast<unsigned char>(c), seq));
    return out;
}

std::FILE* open_utf8_screen_stream(int fd) {
    cookie_io_functions_t io{};
    io.write = utf8_cookie_write;
    std::FILE* f = ::fopencookie(reinterpret_cast<void*>(static_cast<intptr_t>(fd)), "w", io);
    if (f != nullptr) std::setvbuf(f, nullptr, _IOLBF, 4096);
    return f;
}

std::FILE* screen() {
    // Made once for the process, not per session: it is the one stream over
    // descriptor 1, and every session writes to the same screen.
    static std::FILE* stream = [] {
        if (::isatty(1) && environment_is_utf8()) {
            std::FILE* f = open_utf8_screen_stream(1);
            if (f != nullptr) return f;
        }
        return stdout;
    }();
    return stream;
}

bool screen_is_utf8() { return screen() != stdout; }

void screen_write_utf8(std::string_view text) {
    std::fflush(stdout);
    std::fflush(screen());
    write_all(1, text.data(), text.size());
}

bool screen_is_terminal() { return ::isatty(0) && ::isatty(1); }

bool input_is_terminal() { return ::isatty(0) != 0; }

bool output_is_terminal() { return ::isatty(1) != 0; }

ScreenSize screen_size() {
    ScreenSize size;
    winsize ws{};
    if (::ioctl(1, TIOCGWINSZ, &ws) == 0) {
        if (ws.ws_col > 0) size.columns = ws.ws_col;
        if (ws.ws_row > 0) size.lines = ws.ws_row;
    }
    if (int n = environment_count("COLUMNS")) size.columns = n;
    if (int n = environment_count("LINES")) size.lines = n;
    return size;
}

void screen_bell() {
    std::fputc(7, screen());
    std::fflush(screen());
}

int screen_read_key() {
    std::fflush(stdout);
    std::fflush(screen());
    int fd = -1;
    bool own_fd = false;
    if (::isatty(0)) {
        fd = 0;
    } else if (::isatty(1)) {
        // Standard input is a file or pipe, but a person watches the
        // screen: ask the controlling terminal.
        fd = ::open("/dev/tty", O_RDONLY | O_CLOEXEC);
        if (fd < 0) return -1;
        own_fd = true;
    } else {
        return -1;
    }
    termios saved;
    if (::tcgetattr(fd, &saved) != 0) {
        if (own_fd) ::close(fd);
        return -1;
    }
    termios raw = saved;
    // Single keys without Enter and without the terminal's echo; signals
    // (Ctrl-C) still work.
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(fd, TCSANOW, &raw);
    unsigned char c = 0;
    // Ctrl-C ends the wait at once (no key: -1); the statement that paused
    // then stops.
    const int keys = open_terminal_reader(fd);
    int key = read_byte_or_interrupt(keys >= 0 ? keys : fd, &c) == 1 ? c : -1;
    if (keys >= 0) ::close(keys);
    bool from_sequence = false;
    if (key == 27) {
        // A lone ESC, or the start of a function or arrow key's sequence?
        // The sequence's bytes arrive together; a key of its own follows
        // no byte within a tenth of a second.
        raw.c_cc[VMIN] = 0;
        raw.c_cc[VTIME] = 1;
        ::tcsetattr(fd, TCSANOW, &raw);
        unsigned char next = 0;
        if (::read(fd, &next, 1) == 1) {
            key = next;
            from_sequence = true;
            while (::read(fd, &next, 1) == 1) {
            }
        }
    }
    ::tcsetattr(fd, TCSANOW, &saved);
    if (own_fd) ::close(fd);
    if (!from_sequence && key >= 32 && key < 127) {
        // The key is echoed, as the pause has always shown it.
        std::fputc(key, screen());
        std::fflush(screen());
    }
    return key;
}

bool console_closed(std::FILE* out) { return std::ferror(out) != 0 && errno == EPIPE; }
