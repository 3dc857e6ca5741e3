// The statement's list of temporary files.
#include "session/settings.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/files.hpp"

namespace {

TEST(TempFiles, BothFilesOfEveryEntryDeleted) {
    // mkdtemp fills in the X's in place, so the template must be a writable array.
    char tmpl[] = "/tmp/dorn-temp-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    std::string d = tmpl;
    for (const char* name : {"/V1.DBF", "/V1.SQD", "/V2.dbf", "/V2.sqd", "/KEEP.DBF"}) {
        std::FILE* f = std::fopen((d + name).c_str(), "w");
        std::fclose(f);
    }
    // Listed in lower case while the files on disk are V1.DBF and V1.SQD, so the deletion has to
    // find them without regard to letter case; the V2 pair is listed exactly as created.
    add_temp_files(d + "/v1.dbf", d + "/v1.sqd");
    add_temp_files(d + "/V2.dbf", d + "/V2.sqd");
    delete_temp_files();
    for (const char* name : {"/V1.DBF", "/V1.SQD", "/V2.dbf", "/V2.sqd"})
        EXPECT_FALSE(file_exists(d + name)) << name;
    EXPECT_TRUE(file_exists(d + "/KEEP.DBF"));
    // The list is empty afterwards: a second call deletes nothing.
    std::FILE* f = std::fopen((d + "/V1.DBF").c_str(), "w");
    std::fclose(f);
    delete_temp_files();
    EXPECT_TRUE(file_exists(d + "/V1.DBF"));
    // rmdir removes only an empty directory, so the two surviving files go first.
    std::remove((d + "/V1.DBF").c_str());
    std::remove((d + "/KEEP.DBF").c_str());
    ::rmdir(tmpl);
}

}  // namespace
