// Reading CSV records: quoting, line ends, empty lines, the byte-order
// mark, malformed quotes and where each record begins.
#include "statements/csv_records.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Every record of text: each as its fields joined by '|' and prefixed
// with the line it begins on ("2:a|b"), "malformed@N" for a malformed one
// (which ends the reading).
std::vector<std::string> records(const std::string& text, size_t keep = 256) {
    // tmpfile opens in binary mode, so CR, LF and bytes from 128 up reach the reader unchanged.
    // The rewind is needed between writing and reading the same stream.
    std::FILE* f = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), f);
    std::rewind(f);
    // One reader serves the whole text because the line count must carry over from record to
    // record.
    CsvReader reader;
    reader.file = f;
    std::vector<std::string> out, fields;
    for (;;) {
        CsvStatus s = csv_read_record(reader, fields, keep);
        if (s == CsvStatus::end) break;
        if (s == CsvStatus::malformed) {
            out.push_back("malformed@" + std::to_string(reader.record_line));
            break;
        }
        std::string joined = std::to_string(reader.record_line) + ":";
        for (size_t i = 0; i < fields.size(); ++i) joined += (i ? "|" : "") + fields[i];
        out.push_back(joined);
    }
    std::fclose(f);
    return out;
}

using V = std::vector<std::string>;

}  // namespace

TEST(CsvRecords, FieldsQuotesAndLineEnds) {
    struct Case {
        const char* name;
        std::string text;
        V want;
    } cases[] = {
        {"LF", "a,b\nc,d\n", {"1:a|b", "2:c|d"}},
        {"CR LF", "a,b\r\nc,d\r\n", {"1:a|b", "2:c|d"}},
        {"lone CR", "a\rb\r", {"1:a", "2:b"}},
        {"no last line end", "a,b\nc,d", {"1:a|b", "2:c|d"}},
        {"empty fields", ",,\n", {"1:||"}},
        {"quoted comma and doubled quote", "\"x,y\",\"say \"\"hi\"\"\"\n", {"1:x,y|say \"hi\""}},
        {"line breaks inside quotes", "\"l1\r\nl2\",z\nnext\n", {"1:l1\r\nl2|z", "3:next"}},
        {"quote inside an unquoted field", "ab\"c,d\n", {"1:ab\"c|d"}},
        {"quoted empty", "\"\"\n", {"1:"}},
        {"empty lines are no records", "\n\r\na\n\n\nb\n\n", {"3:a", "6:b"}},
        {"blanks are kept", " a , b \n", {"1: a | b "}},
        {"bytes from 128 up kept", "\x82\xe9,\xff\n", {"1:\x82\xe9|\xff"}},
        {"byte-order mark skipped", "\xef\xbb\xbfid,n\n1,2\n", {"1:id|n", "2:1|2"}},
        {"no mark: the bytes stay", "\xef\xbbx\n", {"1:\xef\xbbx"}},
        {"file ends inside quotes", "a\n\"open,\nb\n", {"1:a", "malformed@2"}},
        {"text after a closing quote", "\"a\"b,c\n", {"malformed@1"}},
        {"blank after a closing quote", "\"a\" ,c\n", {"malformed@1"}},
        {"nothing", "", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(records(c.text), c.want) << c.name;
}

TEST(CsvRecords, LongFieldsAreKeptToTheirFirstBytes) {
    // The reader must go on scanning after the 4 bytes it keeps, or it would miss the comma after
    // the 300th x and the closing quote after the last y.
    std::string text = std::string(300, 'x') + ",\"" + std::string(300, 'y') + "\"\n";
    EXPECT_EQ(records(text, 4), V{"1:xxxx|yyyy"});
}
