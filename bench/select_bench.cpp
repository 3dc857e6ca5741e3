// The workload benchmark: dorn beside sqlite3 on the same rows, in one run.
//
// For each table size the program generates a database (deterministically:
// a fixed-seed generator), writes it once as dBASE table files for dorn and
// once as SQL that sqlite3 loads into a database of its own, gives both the
// same indexes (big.id, unique keys, and big.k, 1,000 distinct values), and
// then times every workload as a whole process run of each system -- dorn
// in batch mode with its results going to a file, sqlite3 reading the same
// statements from standard input -- taking the median of a few runs.
// Loading and restoring files between runs are not timed.  A workload that
// changes the table runs on a fresh copy of the files every time.
//
// It prints, for each workload and size, dorn's median, sqlite3's median,
// the ratio dorn / sqlite3 and the rows each produced (so that a run doing
// less work than the other is seen at once); then the growth of each
// workload from the first size to the second (x4 rows by default); and the
// floor of the printing scan: a plain C loop over the table file that
// writes the same rows.  Both systems run without syncing to the disk
// (sqlite3's synchronous=OFF, dorn's DORN_SYNC=off), so that the figures
// compare the work and not the disk; --sync runs both as they are by
// default, syncing (sqlite3 FULL, dorn's journal and commit syncs).
// Without sqlite3 its columns
// are left out, with a message; the benchmark never fails for that.
//
// Usage: select_bench [DORN] [--sizes N,M] [--lookup-size L] [--runs R]
//                     [--timeout S] [--only WORD] [--sync] [--keep]
//   DORN           the dorn executable (default: beside this program)
//   --sizes        table sizes (default 100000,400000); the join tables
//                  are a fiftieth and a fifth of it (2,000 x 20,000)
//   --lookup-size  a further size run for the point and range lookups
//                  only (default 1000000; 0: none)
//   --runs         runs per system and workload, median counts (default 3)
//   --timeout      seconds a single run may take before it is given up
//                  (default 600); its figure is then shown as a bound
//   --only         run only the workloads whose title holds WORD
//   --sync         let both systems sync their writes to the disk
//   --keep         leave the work directory behind
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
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
    s.resize(static_cast<size_t>(f.width), ' ');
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
    if (std::fclose(f) != 0) return false;
    // An empty dictionary beside it (every column nullable, no index yet),
    // so that CREATE INDEX records its index and every change keeps it:
    // 128 records of 13 bytes.
    const std::string dictionary(128 * 13, '\0');
    std::FILE* d = std::fopen((dir + "/" + t.name + ".sqd").c_str(), "wb");
    if (!d) return false;
    std::fwrite(dictionary.data(), 1, dictionary.size(), d);
    return std::fclose(d) == 0;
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
    std::snprintf(buf, sizeof buf, "%u.%02u", rng.below(static_cast<uint32_t>(whole)),
                  rng.below(100));
    return buf;
}

// big: rows records (id 1..rows, 100 groups, amounts below 1000, names of
// 4 to 11 letters, k of 1,000 values); cust and orders: a fiftieth and a
// fifth of that, every order's customer one of cust.
std::vector<Table> generate(int rows) {
    Lcg rng;
    Table big{"big",
              {{"id", 'N', 7, 0},
               {"grp", 'C', 8, 0},
               {"amount", 'N', 9, 2},
               {"name", 'C', 12, 0},
               {"k", 'N', 6, 0}},
              {}};
    for (int i = 1; i <= rows; ++i)
        big.rows.push_back({std::to_string(i), "g" + std::to_string(rng.below(100)),
                            money(rng, 1000), word(rng, 4 + static_cast<int>(rng.below(8))),
                            std::to_string(rng.below(1000))});
    const int customers = std::max(1, rows / 50), orders_count = std::max(1, rows / 5);
    Table cust{"cust", {{"id", 'N', 6, 0}, {"name", 'C', 10, 0}}, {}};
    for (int i = 1; i <= customers; ++i) cust.rows.push_back({std::to_string(i), word(rng, 8)});
    Table orders{"orders", {{"id", 'N', 7, 0}, {"cust", 'N', 6, 0}, {"amount", 'N', 8, 2}}, {}};
    for (int i = 1; i <= orders_count; ++i)
        orders.rows.push_back({std::to_string(i),
                               std::to_string(1 + rng.below(static_cast<uint32_t>(customers))),
                               money(rng, 500)});
    return {big, cust, orders};
}

// The text as one word of the shell, whatever it holds.
std::string shell_quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Wall seconds of a shell command; *timed_out when it ran out of time.
double run_seconds(const std::string& command, int timeout, bool* timed_out = nullptr) {
    const std::string limited =
        "timeout " + std::to_string(timeout) + " sh -c " + shell_quote(command);
    auto start = std::chrono::steady_clock::now();
    int rc = std::system(limited.c_str());
    auto end = std::chrono::steady_clock::now();
    const bool out_of_time = WIFEXITED(rc) && WEXITSTATUS(rc) == 124;
    if (timed_out) *timed_out = out_of_time;
    if (rc != 0 && !out_of_time)
        std::fprintf(stderr, "command failed (%d): %s\n", rc, command.c_str());
    return std::chrono::duration<double>(end - start).count();
}

int run_quiet(const std::string& command) { return std::system(command.c_str()); }

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// The result rows in dorn's copy of its results: the lines after the
// first line of dashes under the headings, blank ones aside.
long dorn_rows(const std::string& result) {
    std::stringstream in(result);
    std::string line;
    long rows = -1;
    while (std::getline(in, line)) {
        const bool dashes = !line.empty() && line.find_first_not_of("- ") == std::string::npos;
        if (rows < 0) {
            if (dashes) rows = 0;
        } else if (!dashes && line.find_first_not_of(' ') != std::string::npos) {
            ++rows;
        }
    }
    return rows;
}

long count_lines(const std::string& text) {
    return static_cast<long>(std::count(text.begin(), text.end(), '\n'));
}

std::string self_dir() {
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    std::string p(buf, static_cast<size_t>(n));
    return p.substr(0, p.rfind('/'));
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

namespace {

// What one run of the benchmark works with.
struct Options {
    std::string dorn;
    std::string sqlite;  // "" when there is none
    std::vector<int> sizes{100000, 400000};
    int lookup_size = 1000000;
    int runs = 3;
    int timeout = 600;
    std::string only;  // "" = every workload
    bool keep = false;
    bool sync = false;  // both systems sync their writes
};

// Which files a workload starts from, restored before every run.
enum Start {
    start_shared,    // the indexed database, left as it is (the workload only reads)
    start_indexed,   // a fresh copy of the indexed database
    start_unindexed  // a fresh copy of the database before its indexes were made
};

// One workload: a statement text for each system (sqlite3's "" = dorn's).
struct Workload {
    std::string title;
    std::string dorn_sql;
    std::string sqlite_sql;
    Start start = start_shared;
    bool lookup = false;  // also run at the lookup size
    bool counts = true;   // compare the result rows
};

// The figures of one workload at one size.
struct Figure {
    double dorn = 0, sqlite = -1;
    bool dorn_timed_out = false, sqlite_timed_out = false;
    long dorn_rows = -1, sqlite_rows = -1;
};

std::vector<Workload> workloads(int rows) {
    const std::string half = std::to_string(rows / 2);
    const std::string range_end = std::to_string(rows / 2 + std::max(1, rows / 100) - 1);
    std::string inserts;
    for (int i = 1; i <= 10000; ++i) {
        char line[160];
        std::snprintf(line, sizeof line,
                      "INSERT INTO big VALUES (%d, 'g%d', %d.%02d, 'new%d', %d);\n", rows + i,
                      i % 100, i % 1000, i % 100, i, (i * 7919) % 1000);
        inserts += line;
    }
    return {
        {"scan with a filter", "SELECT id, name FROM big WHERE amount > 500;", ""},
        {"join 2k x 20k", "SELECT c.name, o.amount FROM cust c, orders o WHERE c.id = o.cust;", ""},
        {"join through an index", "SELECT c.name, b.name FROM cust c, big b WHERE c.id = b.id;",
         ""},
        {"GROUP BY, SUM, COUNT", "SELECT grp, SUM(amount), COUNT(amount) FROM big GROUP BY grp;",
         ""},
        {"ORDER BY", "SELECT id, amount FROM big ORDER BY amount DESC;", ""},
        {"DISTINCT", "SELECT DISTINCT grp FROM big;", ""},
        {"LIKE count", "SELECT COUNT(*) FROM big WHERE name LIKE '%ab%';", ""},
        {"point lookup", "SELECT id, name FROM big WHERE id = " + half + ";", "", start_shared,
         true},
        {"1% range",
         "SELECT id, name FROM big WHERE id BETWEEN " + half + " AND " + range_end + ";", "",
         start_shared, true},
        {"CREATE INDEX unique", "CREATE INDEX bid ON big (id);", "", start_unindexed, false, false},
        {"CREATE INDEX 1000 keys", "CREATE INDEX bk ON big (k);", "", start_unindexed, false,
         false},
        {"UPDATE indexed column", "UPDATE big SET k = k + 1;", "", start_indexed, false, false},
        {"DELETE half the rows", "DELETE FROM big WHERE id > " + half + ";", "", start_indexed,
         false, false},
        {"10k INSERTs", inserts, "", start_indexed, false, false},
    };
}

}  // namespace

namespace {

// The directories of one size: base holds the indexed database (both
// systems'), plain the one before CREATE INDEX, run the copy a changing
// workload works on.
struct Place {
    std::string base, plain, run;
};

// Generates the rows of one size, loads them into both systems and makes
// the indexes.  False when a file cannot be written.
bool build_database(const Options& o, const std::string& dir, int rows, Place& place) {
    place = {dir + "/base", dir + "/plain", dir + "/run"};
    run_quiet("mkdir -p " + shell_quote(place.base) + " " + shell_quote(place.plain) + " " +
              shell_quote(place.run));
    std::vector<Table> tables = generate(rows);
    {
        std::ofstream sql(place.plain + "/data.sql");
        for (const Table& t : tables) {
            if (!write_dbf(place.plain, t)) {
                std::fprintf(stderr, "cannot write %s.dbf\n", t.name.c_str());
                return false;
            }
            write_sql(sql, t);
        }
    }
    tables.clear();
    const std::string indexes = "CREATE INDEX bid ON big (id);\nCREATE INDEX bk ON big (k);\n";
    const std::string in_plain = "cd " + shell_quote(place.plain) + " && ";
    if (!o.sqlite.empty()) {
        run_quiet(in_plain + o.sqlite + " bench.db < data.sql");
        run_quiet("cp " + shell_quote(place.plain + "/bench.db") + " " + shell_quote(place.base));
        write_file(place.base + "/idx.sql", indexes);
        run_quiet("cd " + shell_quote(place.base) + " && " + o.sqlite + " bench.db < idx.sql");
    }
    run_quiet("rm -f " + shell_quote(place.plain + "/data.sql"));
    run_quiet("cp " + shell_quote(place.plain) + "/*.dbf " + shell_quote(place.plain) + "/*.sqd " +
              shell_quote(place.base));
    write_file(place.base + "/idx.sql", indexes);
    run_quiet("cd " + shell_quote(place.base) + " && " + shell_quote(o.dorn) +
              " ~ idx.sql msgs.txt errs.txt '' 1 > /dev/null 2>&1");
    const std::string errors = read_file(place.base + "/errs.txt");
    if (!errors.empty()) std::fprintf(stderr, "dorn, making the indexes:\n%s", errors.c_str());
    return true;
}

// The directory a run of the workload starts in, made ready.
std::string prepare_run(const Place& place, Start start) {
    if (start == start_shared) return place.base;
    const std::string from = start == start_indexed ? place.base : place.plain;
    run_quiet("rm -rf " + shell_quote(place.run) + " && cp -r " + shell_quote(from) + " " +
              shell_quote(place.run));
    return place.run;
}

// One system's runs of a workload; the rows of the last run.
void time_system(const Options& o, const Place& place, const Workload& w, bool dorn, double* med,
                 bool* timed_out, long* rows) {
    std::vector<double> times;
    *timed_out = false;
    for (int r = 0; r < o.runs && !*timed_out; ++r) {
        const std::string dir = prepare_run(place, w.start);
        const std::string in_dir = "cd " + shell_quote(dir) + " && ";
        std::string cmd;
        if (dorn) {
            write_file(dir + "/q.sql", w.dorn_sql + "\n");
            cmd = in_dir + "rm -f res.txt errs.txt && " + (o.sync ? "" : "DORN_SYNC=off ") +
                  shell_quote(o.dorn) +
                  " ~ q.sql msgs.txt errs.txt res.txt 1 > dorn_stdout.txt 2>&1";
        } else {
            write_file(dir + "/q.sql", std::string(o.sync ? "" : "pragma synchronous=off;\n") +
                                           (w.sqlite_sql.empty() ? w.dorn_sql : w.sqlite_sql) +
                                           "\n");
            cmd = in_dir + o.sqlite + " bench.db < q.sql > sq.txt";
        }
        times.push_back(run_seconds(cmd, o.timeout, timed_out));
        if (dorn) {
            const std::string errors = read_file(dir + "/errs.txt");
            if (!errors.empty())
                std::fprintf(stderr, "dorn reported, for %s:\n%s", w.title.c_str(), errors.c_str());
            *rows = dorn_rows(read_file(dir + "/res.txt"));
        } else {
            *rows = count_lines(read_file(dir + "/sq.txt"));
        }
    }
    *med = median(times);
}

Figure measure(const Options& o, const Place& place, const Workload& w) {
    Figure f;
    time_system(o, place, w, true, &f.dorn, &f.dorn_timed_out, &f.dorn_rows);
    if (!o.sqlite.empty())
        time_system(o, place, w, false, &f.sqlite, &f.sqlite_timed_out, &f.sqlite_rows);
    return f;
}

}  // namespace

namespace {

// The floor of the printing scan: the same rows (amount > 500) as plain
// text, read straight from the table file and written by stdio.
double c_loop_seconds(const std::string& dir, long* rows) {
    auto start = std::chrono::steady_clock::now();
    const std::string data = read_file(dir + "/big.dbf");
    std::FILE* out = std::fopen((dir + "/floor.txt").c_str(), "w");
    *rows = 0;
    if (out == nullptr || data.size() < 32) {
        if (out) std::fclose(out);
        return 0;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    const uint32_t count = get_u32le(bytes + 4);
    const uint16_t header = get_u16le(bytes + 8), width = get_u16le(bytes + 10);
    // Field offsets in a record (after its deletion flag): id 1, grp 8,
    // amount 16, name 25, k 37.
    for (uint32_t i = 0; i < count; ++i) {
        const size_t at = header + static_cast<size_t>(i) * width;
        if (at + width > data.size()) break;
        const char* rec = data.data() + at;
        if (rec[0] == '*') continue;
        char amount[10] = {};
        std::memcpy(amount, rec + 16, 9);
        if (std::strtod(amount, nullptr) <= 500) continue;
        std::fprintf(out, "%.7s %.12s\n", rec + 1, rec + 25);
        ++*rows;
    }
    std::fclose(out);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string seconds_text(double s, bool timed_out) {
    char buf[32];
    std::snprintf(buf, sizeof buf, timed_out ? ">%.1f" : "%.3f", s);
    return buf;
}

void print_figure(const std::string& title, int rows, const Figure& f) {
    const std::string dorn = seconds_text(f.dorn, f.dorn_timed_out);
    if (f.sqlite < 0) {
        std::printf("%-24s %8d %10s %10s %8s %10ld\n", title.c_str(), rows, dorn.c_str(), "-", "-",
                    f.dorn_rows);
    } else {
        const std::string sq = seconds_text(f.sqlite, f.sqlite_timed_out);
        std::printf("%-24s %8d %10s %10s %8.2f %10ld %10ld\n", title.c_str(), rows, dorn.c_str(),
                    sq.c_str(), f.sqlite > 0 ? f.dorn / f.sqlite : 0.0, f.dorn_rows, f.sqlite_rows);
    }
    std::fflush(stdout);
}

void print_growth(const std::vector<std::string>& titles,
                  const std::map<std::string, std::map<int, Figure>>& figures, int from, int to,
                  bool sqlite) {
    std::printf("\ngrowth from %d to %d rows (x%.1f)\n", from, to, static_cast<double>(to) / from);
    std::printf("%-24s %10s %10s\n", "workload", "dorn", sqlite ? "sqlite3" : "");
    for (const std::string& t : titles) {
        auto it = figures.find(t);
        if (it == figures.end() || !it->second.count(from) || !it->second.count(to)) continue;
        const Figure& a = it->second.at(from);
        const Figure& b = it->second.at(to);
        std::printf("%-24s %9.2fx", t.c_str(), a.dorn > 0 ? b.dorn / a.dorn : 0.0);
        if (sqlite && a.sqlite > 0) std::printf(" %9.2fx", b.sqlite / a.sqlite);
        std::printf("\n");
    }
}

bool parse_options(int argc, char** argv, Options& o) {
    o.dorn = self_dir() + "/dorn";
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        if (a == "--sizes" && has_value) {
            o.sizes.clear();
            std::stringstream s(argv[++i]);
            std::string part;
            while (std::getline(s, part, ','))
                if (std::atoi(part.c_str()) > 0) o.sizes.push_back(std::atoi(part.c_str()));
        } else if (a == "--lookup-size" && has_value) {
            o.lookup_size = std::atoi(argv[++i]);
        } else if (a == "--runs" && has_value) {
            o.runs = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--timeout" && has_value) {
            o.timeout = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--only" && has_value) {
            o.only = argv[++i];
        } else if (a == "--keep") {
            o.keep = true;
        } else if (a == "--sync") {
            o.sync = true;
        } else {
            o.dorn = a;
        }
    }
    // The runs start in the work directory, so a relative path would miss.
    if (char* full = ::realpath(o.dorn.c_str(), nullptr)) {
        o.dorn = full;
        std::free(full);
    }
    if (::access(o.dorn.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "no dorn program at %s\n", o.dorn.c_str());
        return false;
    }
    for (const char* candidate : {"/usr/bin/sqlite3", "/usr/local/bin/sqlite3"})
        if (o.sqlite.empty() && ::access(candidate, X_OK) == 0) o.sqlite = candidate;
    if (o.sqlite.empty())
        std::printf("sqlite3 is not installed: its figures and the ratios are left out\n");
    return !o.sizes.empty();
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse_options(argc, argv, o)) return 1;
    char templ[] = "/tmp/dorn-bench-XXXXXX";
    if (!::mkdtemp(templ)) return 1;
    const std::string dir = templ;

    std::vector<int> all_sizes = o.sizes;
    const bool extra_lookup = o.lookup_size > 0 && std::find(o.sizes.begin(), o.sizes.end(),
                                                             o.lookup_size) == o.sizes.end();
    if (extra_lookup) all_sizes.push_back(o.lookup_size);

    std::printf("dorn %s, sqlite3 %s, median of %d runs, work directory %s\n\n", o.dorn.c_str(),
                o.sqlite.empty() ? "-" : o.sqlite.c_str(), o.runs, dir.c_str());
    std::printf("%-24s %8s %10s %10s %8s %10s %10s\n", "workload", "rows", "dorn s", "sqlite3 s",
                "ratio", "dorn rows", "sq rows");
    std::map<std::string, std::map<int, Figure>> figures;
    std::vector<std::string> titles;
    double floor_seconds = -1, scan_seconds = -1;
    long floor_rows = 0;
    for (int rows : all_sizes) {
        const bool lookups_only = extra_lookup && rows == o.lookup_size;
        const std::string size_dir = dir + "/" + std::to_string(rows);
        Place place;
        if (!build_database(o, size_dir, rows, place)) return 1;
        for (const Workload& w : workloads(rows)) {
            if (lookups_only && !w.lookup) continue;
            if (!o.only.empty() && w.title.find(o.only) == std::string::npos) continue;
            if (std::find(titles.begin(), titles.end(), w.title) == titles.end())
                titles.push_back(w.title);
            Figure f = measure(o, place, w);
            if (!w.counts) f.dorn_rows = f.sqlite_rows = -1;
            figures[w.title][rows] = f;
            print_figure(w.title, rows, f);
        }
        if (rows == o.sizes.front()) {
            std::vector<double> t;
            for (int r = 0; r < o.runs; ++r) t.push_back(c_loop_seconds(place.base, &floor_rows));
            floor_seconds = median(t);
            scan_seconds = figures["scan with a filter"][rows].dorn;
        }
        if (!o.keep) run_quiet("rm -rf " + shell_quote(size_dir));
    }
    if (o.sizes.size() >= 2)
        print_growth(titles, figures, o.sizes[0], o.sizes[1], !o.sqlite.empty());
    if (scan_seconds > 0)
        std::printf(
            "\nprinting scan at %d rows: plain C loop %.3f s for %ld rows; dorn %.2fx that\n",
            o.sizes.front(), floor_seconds, floor_rows,
            floor_seconds > 0 ? scan_seconds / floor_seconds : 0.0);
    if (!o.keep) run_quiet("rm -rf " + shell_quote(dir));
    return 0;
}
