// SELECT workloads, run by dorn and by sqlite3 on the same data.
//
// The program generates a small database (deterministically: a fixed-seed
// generator), writes it once as dBASE table files for dorn and once as an
// SQL script that sqlite3 loads into a database of its own, and then times
// each workload as a whole process run of each system -- dorn in batch
// mode with its results going to a file, sqlite3 reading the same query
// from standard input -- taking the best of a few runs.  Loading is not
// timed.  It prints the figures and the ratio dorn / sqlite3, and the
// number of rows each system produced, so that a run doing less work than
// the other is seen at once.
//
// Usage: select_bench [DORN] [--rows N] [--runs R] [--keep]
//   DORN     the dorn executable (default: beside this program)
//   --rows   rows of the large table (default 100000); the join tables
//            keep their sizes of 2,000 and 20,000 rows
//   --runs   runs per system and workload, best one counts (default 3)
//   --keep   leave the work directory behind
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/bytes.hpp"

namespace {

// A fixed-seed generator, so every run builds the same data.
struct Lcg {
    uint64_t state = 0x2545F4914F6CDD1DULL;
    uint32_t next() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<uint32_t>(state >> 33);
    }
    uint32_t below(uint32_t n) { return next() % n; }
};

struct Field {
    std::string name;
    char type;  // 'C' or 'N'
    int width;
    int decimals;
};

// One generated table: its fields and its rows as field texts.
struct Table {
    std::string name;
    std::vector<Field> fields;
    std::vector<std::vector<std::string>> rows;  // numbers as their plain text
};

std::string field_text(const Field& f, const std::string& value) {
    std::string s;
    if (f.type == 'N') {
        double v = std::strtod(value.c_str(), nullptr);
        char buf[64];
        std::snprintf(buf, sizeof buf, "%*.*f", f.width, f.decimals, v);
        s = buf;
    } else {
        s = value;
    }
    s.resize(f.width, ' ');
    return s;
}

// Writes the table as a dBASE III table file: a 32-byte header, one
// 32-byte descriptor per field, the 0x0D terminator, the records (each a
// blank deletion flag and the fields' texts) and the 0x1A end mark.
bool write_dbf(const std::string& dir, const Table& t) {
    std::string path = dir + "/" + t.name + ".dbf";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    int record = 1;
    for (const Field& fd : t.fields) record += fd.width;
    unsigned char header[32] = {};
    header[0] = 0x03;
    header[1] = 126;  // last update 2026-01-01 (year - 1900)
    header[2] = 1;
    header[3] = 1;
    put_u32le(header + 4, static_cast<uint32_t>(t.rows.size()));
    put_u16le(header + 8, static_cast<uint16_t>(32 + 32 * t.fields.size() + 1));
    put_u16le(header + 10, static_cast<uint16_t>(record));
    std::fwrite(header, 1, sizeof header, f);
    for (const Field& fd : t.fields) {
        unsigned char d[32] = {};
        std::memcpy(d, fd.name.data(), std::min<size_t>(fd.name.size(), 10));
        d[11] = static_cast<unsigned char>(fd.type);
        d[16] = static_cast<unsigned char>(fd.width);
        d[17] = static_cast<unsigned char>(fd.decimals);
        std::fwrite(d, 1, sizeof d, f);
    }
    std::fputc(0x0D, f);
    std::string rec;
    for (const auto& row : t.rows) {
        rec = " ";
        for (size_t i = 0; i < t.fields.size(); ++i) rec += field_text(t.fields[i], row[i]);
        std::fwrite(rec.data(), 1, rec.size(), f);
    }
    std::fputc(0x1A, f);
    return std::fclose(f) == 0;
}

// The same table as SQL that sqlite3 loads.
void write_sql(std::ostream& out, const Table& t) {
    out << "CREATE TABLE " << t.name << "(";
    for (size_t i = 0; i < t.fields.size(); ++i)
        out << (i ? ", " : "") << t.fields[i].name
            << (t.fields[i].type == 'N' ? (t.fields[i].decimals ? " REAL" : " INTEGER") : " TEXT");
    out << ");\nBEGIN;\n";
    for (const auto& row : t.rows) {
        out << "INSERT INTO " << t.name << " VALUES(";
        for (size_t i = 0; i < row.size(); ++i) {
            out << (i ? "," : "");
            if (t.fields[i].type == 'N')
                out << row[i];
            else
                out << "'" << row[i] << "'";
        }
        out << ");\n";
    }
    out << "COMMIT;\n";
}

std::string word(Lcg& rng, int length) {
    std::string s;
    for (int i = 0; i < length; ++i) s += static_cast<char>('a' + rng.below(26));
    return s;
}

std::string money(Lcg& rng, int whole) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%u.%02u", rng.below(whole), rng.below(100));
    return buf;
}

std::vector<Table> generate(int rows) {
    Lcg rng;
    Table big{"big",
              {{"id", 'N', 7, 0}, {"grp", 'C', 8, 0}, {"amount", 'N', 9, 2}, {"name", 'C', 12, 0}},
              {}};
    for (int i = 1; i <= rows; ++i)
        big.rows.push_back({std::to_string(i), "g" + std::to_string(rng.below(100)),
                            money(rng, 1000), word(rng, 4 + static_cast<int>(rng.below(8)))});
    Table cust{"cust", {{"id", 'N', 5, 0}, {"name", 'C', 10, 0}}, {}};
    for (int i = 1; i <= 2000; ++i) cust.rows.push_back({std::to_string(i), word(rng, 8)});
    Table orders{"orders", {{"id", 'N', 6, 0}, {"cust", 'N', 5, 0}, {"amount", 'N', 8, 2}}, {}};
    for (int i = 1; i <= 20000; ++i)
        orders.rows.push_back(
            {std::to_string(i), std::to_string(1 + rng.below(2000)), money(rng, 500)});
    return {big, cust, orders};
}

double run_seconds(const std::string& command) {
    auto start = std::chrono::steady_clock::now();
    int rc = std::system(command.c_str());
    auto end = std::chrono::steady_clock::now();
    if (rc != 0) std::fprintf(stderr, "command failed (%d): %s\n", rc, command.c_str());
    return std::chrono::duration<double>(end - start).count();
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The row count dorn reported at the end of its result file.
long dorn_rows(const std::string& result) {
    size_t at = result.rfind(" row");
    if (at == std::string::npos) return result.find("no rows found") != std::string::npos ? 0 : -1;
    size_t begin = result.rfind('\n', at);
    return std::strtol(result.c_str() + (begin == std::string::npos ? 0 : begin + 1), nullptr, 10);
}

long count_lines(const std::string& text) {
    long n = 0;
    for (char c : text)
        if (c == '\n') ++n;
    return n;
}

std::string shell_quote(const std::string& s) { return "'" + s + "'"; }

std::string self_dir() {
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    std::string p(buf, n);
    return p.substr(0, p.rfind('/'));
}

}  // namespace

int main(int argc, char** argv) {
    std::string dorn = self_dir() + "/dorn";
    int rows = 100000, runs = 3;
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--rows" && i + 1 < argc)
            rows = std::atoi(argv[++i]);
        else if (a == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--keep")
            keep = true;
        else
            dorn = a;
    }
    // The runs start in the work directory, so a relative path would miss.
    if (char* full = ::realpath(dorn.c_str(), nullptr)) {
        dorn = full;
        std::free(full);
    }
    const char* sqlite = "/usr/bin/sqlite3";
    if (::access(dorn.c_str(), X_OK) != 0 || ::access(sqlite, X_OK) != 0) {
        std::fprintf(stderr, "need %s and %s\n", dorn.c_str(), sqlite);
        return 1;
    }
    char templ[] = "/tmp/dorn-select-bench-XXXXXX";
    if (!::mkdtemp(templ)) return 1;
    const std::string dir = templ;

    std::printf("generating %d rows (join tables 2000 x 20000) in %s\n", rows, dir.c_str());
    std::vector<Table> tables = generate(rows);
    {
        std::ofstream sql(dir + "/data.sql");
        for (const Table& t : tables) {
            if (!write_dbf(dir, t)) {
                std::fprintf(stderr, "cannot write %s.dbf\n", t.name.c_str());
                return 1;
            }
            write_sql(sql, t);
        }
    }
    tables.clear();
    run_seconds("cd " + shell_quote(dir) + " && " + sqlite + " bench.db < data.sql");

    struct Workload {
        const char* title;
        const char* query;
    };
    const Workload workloads[] = {
        {"scan with a filter", "SELECT id, name FROM big WHERE amount > 900"},
        {"join 2,000 x 20,000",
         "SELECT c.name, o.amount FROM cust c, orders o WHERE c.id = o.cust"},
        {"GROUP BY, SUM, COUNT", "SELECT grp, SUM(amount), COUNT(amount) FROM big GROUP BY grp"},
        {"ORDER BY", "SELECT id, amount FROM big ORDER BY amount DESC"},
        {"DISTINCT", "SELECT DISTINCT grp FROM big"},
    };

    std::printf("\n%-22s %10s %10s %8s %9s %9s\n", "workload", "dorn s", "sqlite3 s", "ratio",
                "dorn rows", "sq rows");
    for (const Workload& w : workloads) {
        {
            std::ofstream q(dir + "/q.sql");
            q << w.query << ";\n";
        }
        const std::string in_dir = "cd " + shell_quote(dir) + " && ";
        const std::string dorn_cmd = in_dir + "rm -f res.txt && " + shell_quote(dorn) +
                                     " ~ q.sql msgs.txt errs.txt res.txt > dorn_stdout.txt 2>&1";
        const std::string sqlite_cmd = in_dir + sqlite + " bench.db < q.sql > sq.txt";
        double best_dorn = 1e30, best_sqlite = 1e30;
        for (int r = 0; r < runs; ++r) {
            best_dorn = std::min(best_dorn, run_seconds(dorn_cmd));
            best_sqlite = std::min(best_sqlite, run_seconds(sqlite_cmd));
        }
        long dorn_count = dorn_rows(read_file(dir + "/res.txt"));
        long sqlite_count = count_lines(read_file(dir + "/sq.txt"));
        std::printf("%-22s %10.3f %10.3f %8.2f %9ld %9ld\n", w.title, best_dorn, best_sqlite,
                    best_dorn / best_sqlite, dorn_count, sqlite_count);
        std::fflush(stdout);
    }
    if (!keep) run_seconds("rm -rf " + shell_quote(dir));
    return 0;
}
