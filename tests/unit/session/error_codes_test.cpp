// The error catalogue against the message file's source: every name stands
// for a number that a record of messages/dorneng.txt says is raised, that
// number is reported with that record and its continuations, and every
// number the message file says is raised has a name.  The compiler checks
// none of this: two names given one number, a name given a reserved number
// (reported with another situation's text) or a number outside the table
// (reported as the catch-all) all build cleanly.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "session/errors.hpp"
#include "limits.hpp"

namespace {

namespace fs = std::filesystem;

// The checkout this test was built from: the folder above this file that
// holds the message file's source.
fs::path source_root() {
    for (fs::path p = fs::path(__FILE__).parent_path(); !p.empty(); p = p.parent_path()) {
        if (fs::exists(p / "messages" / "dorneng.txt")) return p;
        if (p == p.root_path()) break;
    }
    return {};
}

std::string read_file(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// name -> number of each catalogue line "name = number,  // situation".
std::vector<std::pair<std::string, int>> read_catalogue(const fs::path& src) {
    std::vector<std::pair<std::string, int>> out;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        if (entry.path().filename() != "error_codes.hpp") continue;
        std::istringstream lines(read_file(entry.path()));
        const std::regex line(R"(^\s*([a-z_][a-z0-9_]*) = (\d+),\s*//.*)");
        std::smatch m;
        for (std::string l; std::getline(lines, l);)
            if (std::regex_match(l, m, line)) out.emplace_back(m[1], std::stoi(m[2]));
    }
    return out;
}

// What the comments of the message file's source say about each number.
struct MessageUse {
    int record = -1;      // the record whose comment names the number
    bool raised = false;  // false when the comment says "not raised"
};
struct MessageSource {
    std::map<int, MessageUse> uses;
    std::map<int, std::vector<int>> continuations;  // number -> "(cont. of n)" records
};

// A record's comment is the run of '#' lines just above it; in it
// "N: situation", "N-M: ..." or "N, M: ..." name the numbers that use the
// record, and "(cont. of N)" marks a continuation of N.
MessageSource read_message_source(const fs::path& path) {
    MessageSource out;
    std::istringstream lines(read_file(path));
    const std::regex record(R"(^(\d+) .*)");
    const std::regex continuation(R"(^\s*\(cont\. of (\d+)\))");
    const std::regex segment(R"((?:^|[;,]\s*)((?:\d+(?:-\d+)?, )*\d+(?:-\d+)?): )");
    std::string comment;
    for (std::string l; std::getline(lines, l);) {
        std::smatch m;
        if (l.empty()) {
            comment.clear();
        } else if (l[0] == '#') {
            const size_t text = l.find_first_not_of("# ");
            if (text != std::string::npos) comment += (comment.empty() ? "" : " ") + l.substr(text);
        } else if (std::regex_match(l, m, record)) {
            const int rec = std::stoi(m[1]);
            std::smatch c;
            if (std::regex_search(comment, c, continuation)) {
                out.continuations[std::stoi(c[1])].push_back(rec);
            } else {
                std::vector<std::smatch> found;
                for (std::sregex_iterator i(comment.begin(), comment.end(), segment), e; i != e;
                     ++i)
                    found.push_back(*i);
                for (size_t k = 0; k < found.size(); ++k) {
                    const auto body_begin = found[k][0].second;
                    const auto body_end =
                        k + 1 < found.size() ? found[k + 1][0].first : comment.cend();
                    const bool raised =
                        std::string(body_begin, body_end).rfind("not raised", 0) != 0;
                    std::istringstream numbers(found[k][1].str());
                    for (std::string part; std::getline(numbers, part, ',');) {
                        const size_t dash = part.find('-');
                        const int low = std::stoi(part);
                        const int high =
                            dash == std::string::npos ? low : std::stoi(part.substr(dash + 1));
                        for (int n = low; n <= high; ++n) out.uses[n] = {rec, raised};
                    }
                }
            }
            comment.clear();
        }
    }
    return out;
}

TEST(ErrorCatalogue, AgreesWithTheMessageFile) {
    const fs::path root = source_root();
    ASSERT_FALSE(root.empty()) << "no messages/dorneng.txt above " << __FILE__;
    const auto catalogue = read_catalogue(root / "src");
    const MessageSource messages = read_message_source(root / "messages" / "dorneng.txt");
    ASSERT_FALSE(catalogue.empty()) << "no error_codes.hpp with names under " << root / "src";
    ASSERT_FALSE(messages.uses.empty());

    std::map<int, std::string> named;
    for (const auto& [name, n] : catalogue) {
        SCOPED_TRACE(name + " = " + std::to_string(n));
        EXPECT_TRUE(named.emplace(n, name).second) << "the number is named " << named[n] << " too";
        EXPECT_TRUE(n >= 1 && n <= max_error_number) << "reported as the catch-all";
        auto use = messages.uses.find(n);
        if (use == messages.uses.end()) {
            ADD_FAILURE() << "no record of the message file names it";
            continue;
        }
        EXPECT_TRUE(use->second.raised) << "the message file says it is not raised";
        EXPECT_EQ(error_record(n), use->second.record);
        int more[2];
        const int count = error_continuations(n, more);
        auto cont = messages.continuations.find(n);
        EXPECT_EQ(std::vector<int>(more, more + count),
                  cont == messages.continuations.end() ? std::vector<int>{} : cont->second);
    }
    for (const auto& [n, use] : messages.uses) {
        if (!use.raised || n > max_error_number) continue;
        EXPECT_TRUE(named.count(n)) << "error " << n << " is raised but has no name";
    }
}

}  // namespace
