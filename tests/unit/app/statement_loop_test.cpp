// The statement loop's own pieces: the banner's layout and where the
// message file is looked for.
#include "app/statement_loop.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Prints the banner into a memory stream, splits it into lines and checks the frame by byte
// position; a second test checks how the path of the message file is chosen. The frame characters
// are single bytes of code page 437, so a line's size in bytes is also its width in columns. The
// path test sets an environment variable, checks that it wins, and removes it before asking for
// the default path.
TEST(Banner, TenBoxedLinesOf78) {
    char* text = nullptr;
    size_t size = 0;
    // The stream's buffer and size are sure to be current only after a flush or close, so the text
    // is copied after fclose. The buffer comes from malloc and is freed here.
    std::FILE* f = ::open_memstream(&text, &size);
    print_banner(f);
    std::fclose(f);
    std::string all(text, size);
    std::free(text);
    std::vector<std::string> lines;
    std::istringstream in(all);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 10u);
    for (const std::string& l : lines) EXPECT_EQ(l.size(), 78u) << l;
    EXPECT_EQ(all.back(), '\n');
    auto frame = [&](int i, char left, char right) {
        EXPECT_EQ(lines[i].front(), left) << i;
        EXPECT_EQ(lines[i].back(), right) << i;
    };
    // Double box: corners, edges; then the single box.
    frame(0, '\xC9', '\xBB');
    frame(4, '\xC8', '\xBC');
    EXPECT_EQ(lines[0].substr(1, 76), std::string(76, '\xCD'));
    EXPECT_EQ(lines[4].substr(1, 76), std::string(76, '\xCD'));
    for (int i = 1; i <= 3; ++i) frame(i, '\xBA', '\xBA');
    frame(5, '\xDA', '\xBF');
    frame(9, '\xC0', '\xD9');
    EXPECT_EQ(lines[5].substr(1, 76), std::string(76, '\xC4'));
    for (int i = 6; i <= 8; ++i) frame(i, '\xB3', '\xB3');
    // Text lines: edge, blank, text, blanks to the edge.
    EXPECT_EQ(lines[1].substr(0, 62),
              "\xBA DORN VERSION FOR 3.X - SQL-based Relational Database System ");
    for (int i : {1, 2, 3, 7, 8}) {
        EXPECT_EQ(lines[i][1], ' ') << i;
        EXPECT_NE(lines[i][2], ' ') << i;
    }
    // The distributor's line is centred.
    const std::string& d = lines[6];
    size_t first = d.find_first_not_of(' ', 1);
    size_t last = d.find_last_not_of(' ', 76);
    // first - 1 is the number of blanks on the left and 76 - last the number on the right. A text
    // of 51 columns leaves 25 blanks, say 12 and 13, so a difference of one either way is
    // accepted. The casts keep a negative difference from wrapping in size_t.
    EXPECT_LE(static_cast<long>(first - 1) - static_cast<long>(76 - last), 1);
    EXPECT_GE(static_cast<long>(first - 1) - static_cast<long>(76 - last), -1);
}

TEST(MessageFilePath, OverrideAndProgramDirectory) {
    ::setenv("DORN_MESSAGE_FILE", "/x/fixture.err", 1);
    EXPECT_EQ(message_file_path("whatever"), "/x/fixture.err");
    ::unsetenv("DORN_MESSAGE_FILE");
    std::string p = message_file_path("relative/dorn");
    // The suffix is 12 characters; on a shorter path the subtraction below would wrap.
    ASSERT_GE(p.size(), 12u);
    EXPECT_EQ(p.substr(p.size() - 12), "/DORNENG.ERR");
    EXPECT_EQ(p[0], '/');
}

}  // namespace
