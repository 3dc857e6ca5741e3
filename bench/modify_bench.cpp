// Benchmark: changing data through the whole program, against sqlite3.
//
//   modify_bench [ROWS] [DORN] [DIR]
//
// Writes three command files and runs each through the dorn program in
// batch mode (quiet), in a fresh directory under DIR (default /tmp):
//   insert   ROWS (default 10,000) INSERT statements into a table with one
//            UNIQUE column (code) and one index (on qty)
//   update   one UPDATE of every row's indexed column
//   delete   one DELETE of half the rows (those numbered below ROWS / 2)
// and the same ROWS INSERT statements into a second table whose UNIQUE
// column has an index of its own (the probe for a duplicate then looks the
// value up instead of reading the table),
// then the same three steps by /usr/bin/sqlite3 (a UNIQUE constraint and
// an index, each statement its own transaction, as dorn writes each
// statement to its files), once as it runs by default and once with
// synchronous=OFF (no waiting for the disk, as dorn does not wait), and
// prints the wall times and the ratios dorn / sqlite3.
// DORN defaults to the dorn binary beside this program.  The row counts
// both leave behind are printed, so that both are seen to do the same work.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

double run_timed(const std::string& command) {
    auto start = std::chrono::steady_clock::now();
    int status = std::system(command.c_str());
    auto end = std::chrono::steady_clock::now();
    if (status != 0) std::fprintf(stderr, "command failed (%d): %s\n", status, command.c_str());
    return std::chrono::duration<double>(end - start).count();
}

void write_text(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string insert_script(int rows, const char* table) {
    std::string s;
    s.reserve(static_cast<size_t>(rows) * 80);
    char line[160];
    for (int i = 0; i < rows; ++i) {
        // Codes and quantities in an order unrelated to the row number, so
        // that the indexes are not filled in key order.
        long scrambled = (static_cast<long>(i) * 7919) % rows;
        std::snprintf(line, sizeof line, "insert into %s values ('K%07d', %ld, %d, 'row %d');\n",
                      table, i, scrambled, i, i);
        s += line;
    }
    return s;
}

// The wall times of the three steps, and (dorn only) of the inserts into
// the table whose UNIQUE column is indexed.
struct Timings {
    double insert = 0, update = 0, remove = 0, keyed_insert = 0;
};

// The statements both systems run.
struct Workload {
    std::string inserts;  // ROWS single-row INSERTs into stock
    std::string update;   // one UPDATE of every row's indexed column
    std::string half;     // one DELETE of half the rows
};

Workload make_workload(int rows) {
    Workload w;
    w.inserts = insert_script(rows, "stock");
    w.update = "update stock set qty = qty + 1000000;\n";
    // Half the rows: those whose n is below rows / 2 (n runs 0 .. rows-1).
    char half[128];
    std::snprintf(half, sizeof half, "delete from stock where n < %d;\n", rows / 2);
    w.half = half;
    return w;
}

// dorn's runs in directory d, each command file a run of the program.
Timings run_dorn(const std::string& d, const std::string& dorn, int rows, const Workload& w) {
    const std::string create =
        "create table stock (code char(8) not null, qty numeric(8), n numeric(8), "
        "note char(12), unique(code));\n";
    write_text(d + "/create.sql", create + "create index sq on stock (qty);\n");
    write_text(d + "/insert.sql", w.inserts);
    write_text(d + "/update.sql", w.update);
    write_text(d + "/delete.sql", w.half);
    write_text(d + "/create2.sql",
               "create table keyed (code char(8) not null, qty numeric(8), n numeric(8), "
               "note char(12), unique(code));\ncreate index kc on keyed (code);\n");
    write_text(d + "/insert2.sql", insert_script(rows, "keyed"));
    auto dorn_run = [&](const char* script) {
        return run_timed("cd '" + d + "' && '" + dorn + "' ~ " + script +
                         " msgs.txt errs.txt '' 1 > /dev/null");
    };
    Timings t;
    dorn_run("create.sql");
    t.insert = dorn_run("insert.sql");
    t.update = dorn_run("update.sql");
    t.remove = dorn_run("delete.sql");
    dorn_run("create2.sql");
    t.keyed_insert = dorn_run("insert2.sql");
    std::string errors = read_text(d + "/errs.txt");
    if (!errors.empty()) std::fprintf(stderr, "dorn reported an error:\n%s", errors.c_str());
    return t;
}

// sqlite3 twice in directory q: as it runs by default (each statement
// synced to the disk) into synced, and with synchronous=OFF, which like
// dorn leaves the writing to the system -- the fair comparison of the
// work itself -- into fast.
void run_sqlite(const std::string& q, const Workload& w, Timings& synced, Timings& fast) {
    const std::string sqlite_create =
        "create table stock (code char(8) not null unique, qty numeric, n numeric, note "
        "char(12));\ncreate index sq on stock (qty);\n";
    const std::string nosync = "pragma synchronous=off;\n";
    for (int pass = 0; pass < 2; ++pass) {
        std::string prefix = pass == 0 ? "" : nosync;
        std::filesystem::remove(q + "/stock.db");
        write_text(q + "/create.sql", prefix + sqlite_create);
        write_text(q + "/insert.sql", prefix + w.inserts);
        write_text(q + "/update.sql", prefix + w.update);
        write_text(q + "/delete.sql", prefix + w.half);
        auto sqlite_run = [&](const char* script) {
            return run_timed("cd '" + q + "' && /usr/bin/sqlite3 stock.db < " + script +
                             " > /dev/null");
        };
        sqlite_run("create.sql");
        Timings& t = pass == 0 ? synced : fast;
        t.insert = sqlite_run("insert.sql");
        t.update = sqlite_run("update.sql");
        t.remove = sqlite_run("delete.sql");
    }
}

// A dorn table's record count, from its header; -1 without one.
long record_count(const std::string& path) {
    std::string header = read_text(path);
    return header.size() >= 8 ? static_cast<long>(static_cast<unsigned char>(header[4]) |
                                                  static_cast<unsigned char>(header[5]) << 8 |
                                                  static_cast<unsigned char>(header[6]) << 16 |
                                                  static_cast<unsigned char>(header[7]) << 24)
                              : -1L;
}

// The rows sqlite3's table holds, as its query prints them.
std::string sqlite_row_count(const std::string& q) {
    std::system(
        ("cd '" + q + "' && /usr/bin/sqlite3 stock.db 'select count(*) from stock' > count.txt")
            .c_str());
    std::string sqlite_rows = read_text(q + "/count.txt");
    while (!sqlite_rows.empty() && (sqlite_rows.back() == '\n' || sqlite_rows.back() == '\r'))
        sqlite_rows.pop_back();
    return sqlite_rows;
}

void print_line(const char* step, double a, double b, double c) {
    std::printf("%-28s %9.3f %11.3f %9.2f %11.3f %9.2f\n", step, a, b, b > 0 ? a / b : 0.0, c,
                c > 0 ? a / c : 0.0);
}

void print_figures(int rows, const Timings& dorn, const Timings& synced, const Timings& fast) {
    std::printf("modify_bench: %d rows, one UNIQUE column, one index\n", rows);
    std::printf("%-28s %9s %11s %9s %11s %9s\n", "step", "dorn s", "sqlite3 s", "ratio",
                "no-sync s", "ratio");
    print_line("INSERT, one statement a row", dorn.insert, synced.insert, fast.insert);
    print_line("UPDATE every indexed value", dorn.update, synced.update, fast.update);
    print_line("DELETE half the rows", dorn.remove, synced.remove, fast.remove);
    print_line("total", dorn.insert + dorn.update + dorn.remove,
               synced.insert + synced.update + synced.remove,
               fast.insert + fast.update + fast.remove);
    // sqlite3 keeps every UNIQUE column in an index: its figures are those
    // of the first INSERT step (not in the total).
    print_line("INSERT, UNIQUE col indexed", dorn.keyed_insert, synced.insert, fast.insert);
}

}  // namespace

int main(int argc, char** argv) {
    int rows = argc > 1 ? std::atoi(argv[1]) : 10000;
    if (rows < 2) rows = 2;
    std::string dorn;
    if (argc > 2) {
        dorn = argv[2];
    } else {
        std::filesystem::path self = std::filesystem::canonical("/proc/self/exe");
        dorn = (self.parent_path() / "dorn").string();
    }
    dorn = std::filesystem::absolute(dorn).string();
    std::string base = argc > 3 ? argv[3] : "/tmp";
    std::string dir = base + "/dorn-modify-bench-XXXXXX";
    if (!mkdtemp(dir.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    std::string d = dir + "/dorn", q = dir + "/sqlite";
    std::filesystem::create_directories(d);
    std::filesystem::create_directories(q);

    const Workload w = make_workload(rows);
    const Timings dorn_times = run_dorn(d, dorn, rows, w);
    Timings synced, fast;
    run_sqlite(q, w, synced, fast);

    // What each left behind: the dorn table's record count from its header,
    // sqlite's from a query.
    long dorn_rows = record_count(d + "/stock.dbf");
    long keyed_rows = record_count(d + "/keyed.dbf");
    std::string sqlite_rows = sqlite_row_count(q);

    print_figures(rows, dorn_times, synced, fast);
    std::printf("rows left: dorn %ld, sqlite3 %s; rows in the indexed table: %ld\n", dorn_rows,
                sqlite_rows.c_str(), keyed_rows);
    std::filesystem::remove_all(dir);
    return 0;
}
