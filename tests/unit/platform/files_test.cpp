// Host files: names matched without regard to letter case.
#include "platform/files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

TEST(Files, NamesMatchWithoutRegardToCase) {
    char dir[] = "/tmp/dorn-files-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    std::string d = dir;
    std::FILE* f = std::fopen((d + "/DornEng.Err").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("text", f);
    std::fclose(f);

    EXPECT_EQ(file_resolve(d + "/DORNENG.ERR"), d + "/DornEng.Err");
    EXPECT_EQ(file_resolve(d + "/dorneng.err"), d + "/DornEng.Err");
    EXPECT_TRUE(file_exists(d + "/dorneng.ERR"));
    std::FILE* g = file_fopen(d + "/DORNENG.ERR", "rb");
    ASSERT_NE(g, nullptr);
    char buf[8] = {};
    EXPECT_EQ(std::fread(buf, 1, 4, g), 4u);
    std::fclose(g);
    EXPECT_STREQ(buf, "text");

    // No match: the name as given, so a new file gets the caller's spelling.
    EXPECT_EQ(file_resolve(d + "/Missing.Sql"), d + "/Missing.Sql");
    EXPECT_FALSE(file_exists(d + "/missing.sql"));
    EXPECT_EQ(file_open(d + "/missing.sql", open_read), -1);
    EXPECT_EQ(file_last_failure(), file_missing);

    EXPECT_EQ(file_delete(d + "/DORNENG.ERR"), 0);
    EXPECT_FALSE(file_exists(d + "/DornEng.Err"));
    ::rmdir(dir);
}

TEST(Files, NamesWithAnExtensionAreListedInAnyCase) {
    char dir[] = "/tmp/dorn-files-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    std::string d = dir;
    for (const char* n : {"a.sqd", "B.SQD", "c.dbf", ".sqd"}) {
        std::FILE* f = std::fopen((d + "/" + n).c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    std::vector<std::string> names = file_names_with_extension(d, ".sqd");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"B.SQD", "a.sqd"}));
    for (const char* n : {"a.sqd", "B.SQD", "c.dbf", ".sqd"}) ::unlink((d + "/" + n).c_str());
    ::rmdir(dir);
}

TEST(Files, ADirectoryIsRefusedAsAStream) {
    char dir[] = "/tmp/dorn-files-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    std::string sub = std::string(dir) + "/Scripts";
    ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
    EXPECT_EQ(file_fopen(std::string(dir) + "/scripts", "r"), nullptr);
    EXPECT_EQ(file_last_failure(), file_refused);
    ::rmdir(sub.c_str());
    ::rmdir(dir);
}

}  // namespace
