#include "fuzz_dir.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/statement_loop.hpp"

namespace fuzz {

namespace {

std::string& scratch_path() {
    static std::string path;  // one per fuzz process, set once
    return path;
}

void remove_scratch() {
    std::error_code ec;
    std::filesystem::remove_all(scratch_path(), ec);
}

std::FILE* null_file(const char* mode) {
    std::FILE* f = std::fopen("/dev/null", mode);
    if (f == nullptr) std::abort();
    return f;
}

}  // namespace

void enter_scratch_dir() {
    char buf[] = "/tmp/dorn-fuzz-XXXXXX";
    if (mkdtemp(buf) == nullptr || chdir(buf) != 0) std::abort();
    scratch_path() = buf;
    std::atexit(remove_scratch);
}

void clear_scratch_dir() {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(scratch_path(), ec))
        std::filesystem::remove_all(e.path(), ec);
}

std::map<std::string, std::string> read_scratch_files() {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(scratch_path())) {
        if (!e.is_regular_file()) continue;
        std::ifstream in(e.path(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        files[e.path().filename().string()] = ss.str();
    }
    return files;
}

void write_file(const std::string& name, const std::string& bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void fresh_session(Session& session) {
    // The reset closes the last input's statement-message stream; the
    // console is the caller's, so it is closed here.
    static std::FILE* console = nullptr;
    session_reset(session);
    if (console != nullptr) std::fclose(console);
    console = null_file("r");
    session.settings.query_output = null_file("w");
    session.settings.error_file_name = "errors.out";
    session.settings.copyout_name = "results.out";
    session.reader.console_input = console;
}

void run_text(const std::string& text) {
    // A null program path: the memory watchdog does not look, so it can
    // never restart the process under the fuzzer.
    const char* command = text.c_str();
    for (int i = 0; i < 16; ++i) {
        CycleEnd end = run_statement_cycle(command, nullptr);
        command = nullptr;
        if (end == cycle_end_program || end == cycle_end_failed) break;
    }
}

}  // namespace fuzz
