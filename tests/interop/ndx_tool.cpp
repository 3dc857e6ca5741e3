// ndx_tool: a small command-line front to the index engine, for the interop
// checks that read our index files with other dBASE index readers.
//
//   ndx_tool < script
//
// The script has one command per line, words separated by blanks:
//   create PATH TYPE LENGTH EXPRESSION   ndx_create (TYPE C, N or D)
//   open PATH                            ndx_open
//   ins KEY RECORD                       ndx_insert
//   del KEY RECORD                       ndx_delete
//   close                                ndx_close
//   gather TYPE LENGTH                   ndx_build_start (TYPE C, N or D)
//   add KEY RECORD                       ndx_build_add
//   build PATH EXPRESSION                ndx_build of the gathered entries
// A KEY is written h:HEX (character key bytes, hex), n:NUMBER (a double) or
// d:YYYYMMDD (a date, entered as its day number).  Each command prints one
// line: the command word and the status it returned.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "dbase/date.hpp"
#include "dbase/db.hpp"
#include "dbase/ndx.hpp"
#include "platform/files.hpp"

namespace {

// Decodes a key word into the buffer ndx_insert expects.  false when the
// word is malformed.
bool parse_key(const std::string& word, unsigned char* buf) {
    if (word.size() < 2 || word[1] != ':') return false;
    std::string v = word.substr(2);
    if (word[0] == 'h') {
        if (v.size() % 2 || v.size() / 2 > static_cast<size_t>(ndx_max_key_length)) return false;
        size_t n = v.size() / 2;
        for (size_t i = 0; i < n; ++i)
            buf[i] =
                static_cast<unsigned char>(std::strtoul(v.substr(2 * i, 2).c_str(), nullptr, 16));
        buf[n] = 0;
        return true;
    }
    double d = 0;
    if (word[0] == 'n') {
        d = std::strtod(v.c_str(), nullptr);
    } else if (word[0] == 'd') {
        if (date_to_julian(&d, v.c_str()) != 0) return false;
    } else {
        return false;
    }
    std::memcpy(buf, &d, sizeof d);
    return true;
}

}  // namespace

int main() {
    // The host's and the engine's records, bound as a session binds them.
    HostState host;
    EngineState engine;
    host_state_binding = &host;
    engine_state_binding = &engine;
    db_init(15);
    uint8_t handle = 255;
    NdxBuildKeys gathered;
    std::string line;
    int failures = 0;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string cmd;
        if (!(in >> cmd)) continue;
        int status = 0;
        db_clear_error();
        if (cmd == "create") {
            std::string path, type, expr;
            int length = 0;
            in >> path >> type >> length >> expr;
            status = ndx_create(path.c_str(), type.empty() ? '?' : type[0], expr.data(), length);
        } else if (cmd == "open") {
            std::string path;
            in >> path;
            status = ndx_open(&handle, path.c_str());
        } else if (cmd == "gather") {
            std::string type;
            int length = 0;
            in >> type >> length;
            status = ndx_build_start(gathered, type.empty() ? '?' : type[0], length);
        } else if (cmd == "build") {
            std::string path, expr;
            in >> path >> expr;
            status = ndx_build(path.c_str(), expr.data(), gathered);
        } else if (cmd == "ins" || cmd == "del" || cmd == "add") {
            std::string key;
            long record = 0;
            in >> key >> record;
            unsigned char buf[ndx_max_key_length + 1] = {};
            if (!parse_key(key, buf)) {
                std::printf("%s bad-key\n", cmd.c_str());
                ++failures;
                continue;
            }
            int32_t r = static_cast<int32_t>(record);
            if (cmd == "add")
                status = ndx_build_add(gathered, buf, r);
            else
                status = cmd == "ins" ? ndx_insert(handle, buf, r) : ndx_delete(handle, buf, r);
        } else if (cmd == "close") {
            status = ndx_close(handle);
            handle = 255;
        } else {
            std::printf("%s unknown\n", cmd.c_str());
            ++failures;
            continue;
        }
        std::printf("%s %d\n", cmd.c_str(), status);
    }
    db_shutdown();
    return failures ? 1 : 0;
}
