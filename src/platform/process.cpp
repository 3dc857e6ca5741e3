// Processes: spawning and waiting, and restarting this program.
#include "platform/process.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/console.hpp"
#include "platform/files.hpp"

extern char** environ;

namespace {

std::vector<char*> make_argv(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// Starts path (searched for on PATH when search_path is set and it holds
// no '/') with args and waits for it.
int spawn_and_wait(const char* path, const std::vector<std::string>& args,
                   bool search_path = false) {
    // What the screen shows so far must appear before the child's output.
    std::fflush(screen());
    std::fflush(stdout);
    std::vector<char*> argv = make_argv(args);
    // As the C library's system() does: while the child runs, Ctrl-C and
    // Ctrl-\ are the child's (an editor's, a command's), not ours; the
    // child itself starts with their default actions.
    struct sigaction ignore {};
    struct sigaction old_int {};
    struct sigaction old_quit {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGINT, &ignore, &old_int);
    ::sigaction(SIGQUIT, &ignore, &old_quit);
    posix_spawnattr_t attr;
    ::posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGQUIT);
    sigaddset(&defaults, SIGPIPE);  // ignored here (ignore_broken_pipe), not in other programs
    ::posix_spawnattr_setsigdefault(&attr, &defaults);
    ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    int spawned = search_path ? ::posix_spawnp(&pid, path, nullptr, &attr, argv.data(), environ)
                              : ::posix_spawn(&pid, path, nullptr, &attr, argv.data(), environ);
    ::posix_spawnattr_destroy(&attr);
    int status = 0;
    bool waited = false;
    if (spawned == 0) {
        while (!(waited = ::waitpid(pid, &status, 0) == pid) && errno == EINTR) {
        }
    }
    ::sigaction(SIGINT, &old_int, nullptr);
    ::sigaction(SIGQUIT, &old_quit, nullptr);
    // The program may have made or removed files.
    file_listings_forget();
    if (!waited) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

int run_shell_command(const std::string& command) {
    return spawn_and_wait("/bin/sh", {"sh", "-c", command});
}

int run_program(const std::string& path, const std::vector<std::string>& args) {
    if (args.empty()) return spawn_and_wait(path.c_str(), {path});
    return spawn_and_wait(path.c_str(), args);
}

int run_program_on_path(const std::string& name, const std::vector<std::string>& args) {
    if (args.empty()) return spawn_and_wait(name.c_str(), {name}, true);
    return spawn_and_wait(name.c_str(), args, true);
}

void restart_self(const std::vector<std::string>& args) {
    std::fflush(screen());
    std::fflush(nullptr);
    // Files the old run left open (scripts, logs, the message file) must
    // not pile up in the new run.
    if (DIR* d = ::opendir("/proc/self/fd")) {
        int own = ::dirfd(d);
        while (struct dirent* e = ::readdir(d)) {
            char* end = nullptr;
            long fd = std::strtol(e->d_name, &end, 10);
            if (end == e->d_name || *end != '\0' || fd <= 2 || fd == own) continue;
            int flags = ::fcntl(static_cast<int>(fd), F_GETFD);
            if (flags >= 0) ::fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC);
        }
        ::closedir(d);
    }
    std::vector<std::string> a = args.empty() ? std::vector<std::string>{"dorn"} : args;
    std::vector<char*> argv = make_argv(a);
    ::execv("/proc/self/exe", argv.data());
}

std::string program_path() {
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "";
    return std::string(buf, static_cast<size_t>(n));
}

std::string program_directory() {
    std::string path = program_path();
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return "";
    return path.substr(0, slash + 1);
}

void ignore_broken_pipe() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
}

unsigned process_id() { return static_cast<unsigned>(::getpid()); }

bool process_alive(unsigned id) { return ::kill(static_cast<pid_t>(id), 0) == 0 || errno == EPERM; }
