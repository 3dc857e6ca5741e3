// Builds the message file DORNENG.ERR from its readable source.
//
// Source lines are "NNN text": a record number (0 up), one blank, and the
// message text of at most 78 characters, with at most one "%s" and no other
// '%'.  Blank lines and lines starting with '#' are skipped.  Every record
// from 0 to the highest number given is written; records the source leaves
// out are empty.  A record is 81 bytes: the text, NUL bytes up to byte 78,
// then a blank and a CR LF (the three bytes a text editor would leave; the
// program never reads them).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: mkmsg SOURCE OUTPUT\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "mkmsg: cannot read %s\n", argv[1]);
        return 1;
    }
    std::map<int, std::string> records;
    std::string line;
    int line_no = 0;
    while (std::getline(in, line)) {
        ++line_no;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        size_t sp = line.find(' ');
        std::string num = line.substr(0, sp);
        char* end = nullptr;
        long n = std::strtol(num.c_str(), &end, 10);
        if (num.empty() || *end != '\0' || n < 0 || n > 999) {
            std::fprintf(stderr, "mkmsg: %s:%d: bad record number\n", argv[1], line_no);
            return 1;
        }
        std::string text = sp == std::string::npos ? "" : line.substr(sp + 1);
        if (text.size() > 78) {
            std::fprintf(stderr, "mkmsg: %s:%d: text longer than 78 characters\n", argv[1],
                         line_no);
            return 1;
        }
        // The program prints a record as a format with one text argument, so
        // a stray conversion would read an argument that is not there.
        size_t pct = 0, placeholders = 0;
        bool bad_percent = false;
        while ((pct = text.find('%', pct)) != std::string::npos) {
            if (pct + 1 < text.size() && text[pct + 1] == 's') {
                ++placeholders;
                pct += 2;
            } else {
                bad_percent = true;
                break;
            }
        }
        if (bad_percent || placeholders > 1) {
            std::fprintf(stderr, "mkmsg: %s:%d: only one \"%%s\" and no other '%%' allowed\n",
                         argv[1], line_no);
            return 1;
        }
        if (records.count(static_cast<int>(n))) {
            std::fprintf(stderr, "mkmsg: %s:%d: record %ld given twice\n", argv[1], line_no, n);
            return 1;
        }
        records[static_cast<int>(n)] = text;
    }
    int last = records.empty() ? -1 : records.rbegin()->first;
    std::string tmp = std::string(argv[2]) + ".tmp";
    std::FILE* out = std::fopen(tmp.c_str(), "wb");
    if (!out) {
        std::fprintf(stderr, "mkmsg: cannot write %s\n", tmp.c_str());
        return 1;
    }
    for (int k = 0; k <= last; ++k) {
        unsigned char rec[81];
        std::memset(rec, 0, sizeof rec);
        auto it = records.find(k);
        if (it != records.end()) std::memcpy(rec, it->second.data(), it->second.size());
        rec[78] = ' ';
        rec[79] = '\r';
        rec[80] = '\n';
        if (std::fwrite(rec, 1, sizeof rec, out) != sizeof rec) {
            std::fclose(out);
            std::remove(tmp.c_str());
            return 1;
        }
    }
    if (std::fclose(out) != 0 || std::rename(tmp.c_str(), argv[2]) != 0) {
        std::remove(tmp.c_str());
        return 1;
    }
    return 0;
}
