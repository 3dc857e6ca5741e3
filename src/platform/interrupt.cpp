// The SIGINT handler and its note.
#include "platform/interrupt.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace {

// The count of Ctrl-C keys not yet taken notice of.  A signal handler may
// touch nothing but a variable of this type, so this one note is the only
// state of the module and lives at namespace scope: the handler has no
// other way to reach it.
volatile std::sig_atomic_t unanswered_interrupts = 0;

// After this many unanswered keys the program ends at once.
constexpr std::sig_atomic_t interrupts_before_default = 3;

void note_interrupt(int) {
    unanswered_interrupts = unanswered_interrupts + 1;
    if (unanswered_interrupts >= interrupts_before_default) {
        // Both calls are safe in a signal handler.
        ::signal(SIGINT, SIG_DFL);
        ::raise(SIGINT);
    }
}

}  // namespace

void interrupt_install() {
    struct sigaction action = {};
    action.sa_handler = note_interrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
}

bool interrupt_requested() { return unanswered_interrupts != 0; }

void interrupt_clear() { unanswered_interrupts = 0; }

void interrupt_request() {
    if (unanswered_interrupts == 0) unanswered_interrupts = 1;
}

int read_byte_or_interrupt(int fd, unsigned char* byte) {
    sigset_t hold;
    sigemptyset(&hold);
    sigaddset(&hold, SIGINT);
    sigset_t before;
    ::pthread_sigmask(SIG_BLOCK, &hold, &before);
    // While SIGINT is held back, the note cannot change unseen: a key
    // pressed after this look interrupts the wait below, which lets the
    // signal in only once it is waiting.
    sigset_t waiting = before;
    sigdelset(&waiting, SIGINT);
    int result = read_interrupted;
    while (!interrupt_requested()) {
        struct pollfd ready = {fd, POLLIN, 0};
        const int n = ::ppoll(&ready, 1, nullptr, &waiting);
        if (n < 0) {
            if (errno == EINTR) continue;
            result = -1;
            break;
        }
        const ssize_t got = ::read(fd, byte, 1);
        if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        result = got == 1 ? 1 : got == 0 ? 0 : -1;
        break;
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return result;
}

int open_terminal_reader(int fd) {
    const char* name = ::isatty(fd) ? ::ttyname(fd) : nullptr;
    if (name == nullptr) return -1;
    return ::open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}
