// dbftool: a small command-line front to the table engine, for the interop
// checks that compare our tables with other dBASE readers and writers.
//
//   dbftool create PATH < script   creates and fills a table
//   dbftool dump PATH              prints a table as text
//
// The script has one command per line, fields separated by tabs:
//   field NAME TYPE LENGTH DECIMALS    a field of the new table
//   row V1 V2 ...                      a record, one value per field
//   delete N                           marks record N deleted
// A value is put by the field's type (numbers as doubles, dates as typed
// MM/DD/YYYY text, logicals as text); a value written "=text" is put raw.
// Fields come first; the table is created at the first other line.
//
// The dump prints "open STATUS", the header figures (version, count,
// header, reclen, widest), one "field" line per field, then per record a
// "record N FLAG" line, the tab-separated raw texts, and a "value" line of
// the converted values (%.17g for numbers).
// Bytes are written as they are (code page 437 text stays intact).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "dbase/date.hpp"
#include "dbase/db.hpp"
#include "dbase/dbf.hpp"
#include "limits.hpp"
#include "platform/files.hpp"

namespace {

std::vector<std::string> split_tabs(const std::string& line) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t tab = line.find('\t', start);
        out.push_back(
            line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) break;
        start = tab + 1;
    }
    return out;
}

int fail(const char* what, int status) {
    std::fprintf(stderr, "dbftool: %s: status %d\n", what, status);
    return 2;
}

int create(const char* path) {
    std::vector<FieldSpec> specs;
    uint8_t h = bad_handle;
    bool created = false;
    std::string line;
    int line_no = 0;
    while (std::getline(std::cin, line)) {
        ++line_no;
        if (line.empty()) continue;
        std::vector<std::string> w = split_tabs(line);
        if (w[0] == "field") {
            if (created || w.size() != 5) return fail("bad field line", line_no);
            FieldSpec f{};
            std::strncpy(f.name, w[1].c_str(), sizeof f.name - 1);
            f.type = w[2].empty() ? '?' : w[2][0];
            f.length = static_cast<uint8_t>(std::atoi(w[3].c_str()));
            f.decimals = static_cast<uint8_t>(std::atoi(w[4].c_str()));
            specs.push_back(f);
            continue;
        }
        if (!created) {
            int st = dbf_create(path, static_cast<int>(specs.size()), specs.data());
            if (st != 0) return fail("create", st);
            st = dbf_open(&h, path);
            if (st != 0) return fail("open", st);
            created = true;
        }
        if (w[0] == "row") {
            if (w.size() != specs.size() + 1) return fail("bad row line", line_no);
            for (size_t i = 0; i < specs.size(); ++i) {
                const std::string& v = w[i + 1];
                int field = static_cast<int>(i);
                int st;
                if (!v.empty() && v[0] == '=') {
                    st = dbf_put_field_raw(h, field, v.c_str() + 1);
                } else if (specs[i].type == 'N') {
                    double d = std::strtod(v.c_str(), nullptr);
                    st = dbf_put_field(h, field, &d);
                } else if (specs[i].type == 'M') {
                    int32_t n = std::atoi(v.c_str());
                    st = dbf_put_field(h, field, &n);
                } else {
                    st = dbf_put_field(h, field, v.c_str());
                }
                if (st < 0) return fail(("put at line " + std::to_string(line_no)).c_str(), st);
                db_clear_error();
            }
            int32_t n = 0;
            int st = dbf_write_record(h, &n, dbf_append);
            if (st != 0) return fail("append", st);
        } else if (w[0] == "delete" && w.size() == 2) {
            int st = dbf_delete_record(h, std::atoi(w[1].c_str()));
            if (st != 0) return fail("delete", st);
        } else {
            return fail("unknown line", line_no);
        }
    }
    if (!created) {
        int st = dbf_create(path, static_cast<int>(specs.size()), specs.data());
        if (st != 0) return fail("create", st);
        return 0;
    }
    int st = dbf_close(h);
    return st == 0 ? 0 : fail("close", st);
}

int dump(const char* path) {
    uint8_t h = bad_handle;
    int st = dbf_open(&h, path);
    std::printf("open %d\n", st);
    if (st < 0) return 1;
    DbfTable* t = nullptr;
    db_check_handle(h, handle_table, &t);
    std::printf("version %d\ncount %d\nheader %d\nreclen %d\n", t->header.version,
                t->header.record_count, t->header.header_length, t->header.record_length);
    std::vector<FieldSpec> specs(t->field_count);
    int16_t widest = 0;
    dbf_get_structure(h, &widest, specs.data());
    std::printf("widest %d\n", widest);
    for (const FieldSpec& f : specs)
        std::printf("field %s %c %d %d\n", f.name, f.type, f.length, f.decimals);
    std::vector<char> text(256);
    for (int32_t n = 1; n <= t->header.record_count; ++n) {
        st = dbf_read_record(h, n);
        if (st < 0) return fail("read", st);
        std::printf("record %d %d\n", n, st);
        std::string raw, value;
        for (int i = 0; i < t->field_count; ++i) {
            dbf_get_field_raw(h, i, text.data());
            raw += (i ? "\t" : "") + std::string(text.data());
            char buf[64];
            switch (specs[static_cast<size_t>(i)].type) {
                case 'N':
                case 'F': {
                    double d = 0;
                    dbf_get_field(h, i, &d);
                    std::snprintf(buf, sizeof buf, "%.17g", d);
                    break;
                }
                case 'M': {
                    int32_t m = 0;
                    dbf_get_field(h, i, &m);
                    std::snprintf(buf, sizeof buf, "%d", m);
                    break;
                }
                case 'L': {
                    char c = 0;
                    dbf_get_field(h, i, &c);
                    buf[0] = c;
                    buf[1] = '\0';
                    break;
                }
                case 'D':
                    dbf_get_field(h, i, buf);
                    break;
                default:
                    buf[0] = '\0';  // characters: the raw text says it all
            }
            if (engine_state().db_error < 0) return fail("get", engine_state().db_error);
            value += (i ? "\t" : "") + std::string(buf);
        }
        std::fwrite(raw.data(), 1, raw.size(), stdout);
        std::printf("\nvalue %s\n", value.c_str());
    }
    st = dbf_close(h);
    return st == 0 ? 0 : fail("close", st);
}

}  // namespace

int main(int argc, char** argv) {
    // The host's and the engine's records, bound as a session binds them.
    HostState host;
    EngineState engine;
    host_state_binding = &host;
    engine_state_binding = &engine;
    if (argc != 3) {
        std::fprintf(stderr, "usage: dbftool create|dump PATH\n");
        return 2;
    }
    db_init(engine_handle_slots);
    int rc = 2;
    if (std::strcmp(argv[1], "create") == 0)
        rc = create(argv[2]);
    else if (std::strcmp(argv[1], "dump") == 0)
        rc = dump(argv[2]);
    db_shutdown();
    return rc;
}
