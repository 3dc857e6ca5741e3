// store_field_value for every field type, the uniqueness comparison and
// append_row's index maintenance.
#include "statements/insert.hpp"

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dbase/db.hpp"
#include "dbase/dbf.hpp"
#include "dbase/ndx.hpp"
#include "session/errors.hpp"
#include "statements/create_index.hpp"
#include "table_dir_fixture.hpp"

namespace {

FieldSpec field_spec(const char* name, char type, int length, int decimals = 0) {
    FieldSpec s;
    std::strncpy(s.name, name, sizeof s.name - 1);
    s.type = type;
    s.length = static_cast<uint8_t>(length);
    s.decimals = static_cast<uint8_t>(decimals);
    return s;
}

class StoreTest : public TableDirTest {
  protected:
    void SetUp() override {
        TableDirTest::SetUp();
        specs_[0] = field_spec("NAME", 'C', 6);
        specs_[1] = field_spec("QTY", 'N', 6, 2);
        specs_[2] = field_spec("D", 'D', 8);
        specs_[3] = field_spec("OK", 'L', 1);
        ASSERT_EQ(dbf_create("t.dbf", 4, specs_), 0);
        ASSERT_EQ(dbf_open(&table_, "t.dbf"), 0);
    }
    // The field's bytes in the write buffer.
    std::string stored(int field) {
        DbfTable* t = nullptr;
        db_check_handle(table_, handle_table, &t);
        const FieldDesc& f = t->fields[static_cast<size_t>(field)];
        return std::string(reinterpret_cast<const char*>(t->write_buffer.data()) + f.offset,
                           f.length);
    }
    int store(const char* name, const std::string& text) {
        error_state().pending_error = 0;
        return store_field_value(specs_, 4, name, text, table_);
    }
    FieldSpec specs_[4];
    uint8_t table_ = bad_handle;
};

TEST_F(StoreTest, EveryTypeStoresItsForm) {
    struct Case {
        const char* column;
        const char* text;
        const char* stored;
    } cases[] = {
        {"name", "abc", "abc   "},
        {"NAME", "", "      "},
        {"name", "longer than six", "longer"},
        {"name", "\x81\x94", "\x81\x94    "},  // letters from 128 up stay as they are
        {"qty", "   12.50", " 12.50"},
        {"qty", "-3.141", " -3.14"},
        {"qty", "-0", " -0.00"},
        {"qty", "", " -0.00"},
        {"d", "01/02/93", "19930102"},
        {"d", "1/2/93", "19930102"},
        {"d", "12/31/1999", "19991231"},
        {"d", "02/29/2024", "20240229"},
        {"d", "20240105", "20240105"},  // the stored form, as UPDATE hands it on
        {"d", "00/00/00", "19000000"},  // the NULL date
        {"d", "", "19000000"},
        {"ok", "y", "Y"},
        {"ok", "F", "F"},
        {"ok", "", " "},  // NULL: a blank field
    };
    for (const Case& c : cases) {
        EXPECT_EQ(store(c.column, c.text), 1) << c.column << " " << c.text;
        EXPECT_EQ(error_state().pending_error, 0) << c.text;
        int field = c.column[0] == 'n' || c.column[0] == 'N' ? 0
                    : c.column[0] == 'q'                     ? 1
                    : c.column[0] == 'd'                     ? 2
                                                             : 3;
        EXPECT_EQ(stored(field), c.stored) << c.column << " " << c.text;
    }
}

TEST_F(StoreTest, RefusalsKeepTheFieldAndNameIt) {
    ASSERT_EQ(store("d", "01/02/93"), 1);
    ASSERT_EQ(store("qty", "1"), 1);
    struct Case {
        const char* column;
        const char* text;
        int error;
    } cases[] = {
        {"d", "02/30/93", 145},    // no such day
        {"d", "02/29/1900", 145},  // 1900 was no leap year
        {"d", "13/01/93", 145},   {"d", "19931301", 145},
        {"d", "tomorrow", 145},   {"qty", "1234.5", 145},  // does not fit NUMERIC(6,2)
        {"qty", "12345678", 145},                          // nor cut to its first digits
        {"ok", "?", 145},         {"ok", "x", 146},
        {"ok", "yes", 146},       {"ok", " ", 146},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(store(c.column, c.text), 0) << c.text;
        EXPECT_EQ(error_state().pending_error, c.error) << c.text;
        EXPECT_EQ(engine_state().db_error, 0) << c.text;
    }
    EXPECT_EQ(stored(2), "19930102");
    EXPECT_EQ(stored(1), "  1.00");
    error_state().pending_error = 0;
    store("d", "02/30/93");
    EXPECT_EQ(error_state().error_text, "D");
}

TEST_F(StoreTest, UnknownColumnStoresNothing) {
    EXPECT_EQ(store("nosuch", "x"), 1);
    EXPECT_EQ(stored(0), "      ");
}

TEST_F(StoreTest, StoredDatesKeepTheirCentury) {
    EXPECT_EQ(date_as_stored("01/02/93"), "19930102");
    EXPECT_EQ(date_as_stored("12/31/2024"), "20241231");
    EXPECT_EQ(date_as_stored("20300105"), "20300105");
    EXPECT_EQ(date_as_stored("soon"), "soon");
    // Rewriting the stored form (what UPDATE does with every date) keeps it.
    ASSERT_EQ(store("d", "07/04/2076"), 1);
    std::string again = stored(2);
    ASSERT_EQ(store("d", again), 1);
    EXPECT_EQ(stored(2), "20760704");
}

// A table of rows for the uniqueness rule: CODE (unique), N (unique), X.
class UniqueTest : public TableDirTest {
  protected:
    void SetUp() override {
        TableDirTest::SetUp();
        specs_[0] = field_spec("CODE", 'C', 4);
        specs_[1] = field_spec("N", 'N', 5, 1);
        specs_[2] = field_spec("X", 'C', 2);
        ASSERT_EQ(dbf_create("u.dbf", 3, specs_), 0);
        ASSERT_EQ(dbf_open(&table_, "u.dbf"), 0);
        def_.name = "u";
        const char* names[] = {"CODE", "N", "X"};
        for (int i = 0; i < 3; ++i) {
            ColumnDef c;
            c.name = names[i];
            c.type = i == 1 ? type_numeric : type_character;
            c.width = specs_[i].length;
            c.unique_group = i < 2 ? unique_on_column : 0;
            def_.columns.push_back(c);
        }
        def_.dbf = table_;
        add("A1", "1", "x");
        add("it's", "2", "x");
        add("", "3", "x");
        add("B1", "-0", "x");
    }
    void put(const char* code, const char* n, const char* x) {
        error_state().pending_error = 0;
        ASSERT_EQ(store_field_value(specs_, 3, "code", code, table_), 1);
        ASSERT_EQ(store_field_value(specs_, 3, "n", n, table_), 1);
        ASSERT_EQ(store_field_value(specs_, 3, "x", x, table_), 1);
    }
    void add(const char* code, const char* n, const char* x) {
        put(code, n, x);
        int32_t record = 0;
        ASSERT_EQ(dbf_write_record(table_, &record, dbf_append), 0);
    }
    FieldSpec specs_[3];
    uint8_t table_ = bad_handle;
    TableDef def_;
};

TEST_F(UniqueTest, ComparesValuesAsAConditionWould) {
    struct Case {
        const char* code;
        const char* n;
        bool duplicate;
    } cases[] = {
        {"A1", "1", true},
        {"A1  ", "1.0", true},  // trailing blanks and the number's form do not count
        {"a1", "1", false},     // letter case counts
        {"A1", "2", false},     // both columns must match together
        {"it's", "2", true},    // quotes are only characters
        {"it\"s", "2", false},
        {"x' or 'a'='a", "2", false},
        {"", "3", false},     // a blank value matches nothing
        {"B1", "-0", false},  // nor does a numeric NULL
    };
    for (const Case& c : cases) {
        put(c.code, c.n, "y");
        error_state().pending_error = 0;
        EXPECT_EQ(check_unique_values(def_, table_, 0), c.duplicate ? 0 : 1) << c.code;
        EXPECT_EQ(error_state().pending_error, c.duplicate ? 94 : 0) << c.code;
    }
}

TEST_F(UniqueTest, TheRowItselfIsNoDuplicate) {
    put("A1", "1", "z");
    error_state().pending_error = 0;
    EXPECT_EQ(check_unique_values(def_, table_, 1), 1);
    EXPECT_EQ(check_unique_values(def_, table_, 2), 0);
}

TEST_F(UniqueTest, DeletedRowsDoNotCount) {
    ASSERT_EQ(dbf_delete_record(table_, 1), 0);
    put("A1", "1", "z");
    EXPECT_EQ(check_unique_values(def_, table_, 0), 1);
}

// The uniqueness probe through an index and by reading the table must give
// the same answer.  Rows hold their values in stored forms that differ from
// what INSERT would write (NUL padding, other number layouts), so that the
// key rules are tested rather than the formatting.
class ProbeTest : public TableDirTest {
  protected:
    static constexpr int fields = 4;  // CODE C(6), N N(6,2), D date, X C(2)
    void SetUp() override {
        TableDirTest::SetUp();
        specs_[0] = field_spec("CODE", 'C', 6);
        specs_[1] = field_spec("N", 'N', 6, 2);
        specs_[2] = field_spec("D", 'D', 8);
        specs_[3] = field_spec("X", 'C', 2);
        ASSERT_EQ(dbf_create("p.dbf", fields, specs_), 0);
        ASSERT_EQ(dbf_open(&table_, "p.dbf"), 0);
        def_.name = "p";
        const uint8_t types[] = {type_character, type_numeric, type_date, type_character};
        for (int i = 0; i < fields; ++i) {
            ColumnDef c;
            c.name = specs_[i].name;
            c.type = types[i];
            c.width = specs_[i].length;
            def_.columns.push_back(c);
        }
        def_.dbf = table_;
        add({"A1    ", "  1.00", "20240105", "x "});                      // 1
        add({std::string("B2\0\0\0\0", 6), "     2", "19000000", "x "});  // 2
        add({"      ", " -0.00", "        ", "x "});                      // 3: NULLs
        add({"C3    ", "  3.00", "20240106", "x "});                      // 4: deleted below
        add({"D4    ", "001.00", "20240105", "y "});                      // 5
        add({"E5    ", "  0.00", "20240107", "y "});                      // 6
        ASSERT_EQ(dbf_delete_record(table_, 4), 0);
        const char* names[] = {"pc", "pn", "pd"};
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(build_index(std::string(names[i]) + ".ndx", specs_[i].type, specs_[i].name,
                                  specs_[i].length, table_, i),
                      1);
    }
    // Exactly these bytes into the field of the write buffer.
    void put_bytes(int field, const std::string& bytes) {
        DbfTable* t = nullptr;
        ASSERT_GE(db_check_handle(table_, handle_table, &t), 0);
        const FieldDesc& f = t->fields[static_cast<size_t>(field)];
        ASSERT_EQ(bytes.size(), static_cast<size_t>(f.length));
        std::memcpy(t->write_buffer.data() + f.offset, bytes.data(), bytes.size());
    }
    void add(const std::vector<std::string>& stored) {
        for (int i = 0; i < fields; ++i) put_bytes(i, stored[static_cast<size_t>(i)]);
        int32_t record = 0;
        ASSERT_EQ(dbf_write_record(table_, &record, dbf_append), 0);
    }
    // The new row as INSERT stores it (or, for own > 0, as UPDATE does:
    // the record first, then the assigned values).
    void put(int32_t own, const char* code, const char* n, const char* d) {
        if (own > 0) {
            ASSERT_EQ(dbf_read_record(table_, own), 0);
            dbf_copy_buffer(table_, dbf_read_to_write);
        }
        const char* values[] = {code, n, d};
        for (int i = 0; i < 3; ++i) {
            if (values[i]) {
                ASSERT_EQ(store_field_value(specs_, fields, specs_[i].name, values[i], table_), 1);
            }
        }
        if (own == 0) {
            ASSERT_EQ(store_field_value(specs_, fields, "X", "z", table_), 1);
        }
    }
    // The rule (a letter per column: c, n, d) and the indexes the
    // dictionary names for it (the same letters).
    void rule(const std::string& columns, const std::string& indexed) {
        const char* letters = "cnd";
        const char* names[] = {"pc", "pn", "pd"};
        for (int i = 0; i < 3; ++i) {
            def_.columns[static_cast<size_t>(i)].unique_group =
                columns.find(letters[i]) != std::string::npos ? unique_on_column : 0;
            def_.columns[static_cast<size_t>(i)].index_name =
                indexed.find(letters[i]) != std::string::npos ? names[i] : "";
        }
    }
    int probe(int32_t own) {
        error_state().pending_error = 0;
        int ok = check_unique_values(def_, table_, own);
        EXPECT_EQ(error_state().pending_error, ok ? 0 : 94);
        EXPECT_EQ(engine_state().db_error, 0);
        return ok;
    }
    FieldSpec specs_[fields];
    uint8_t table_ = bad_handle;
    TableDef def_;
};

TEST_F(ProbeTest, IndexAndScanAgree) {
    struct Case {
        const char* rule;
        int32_t own;  // the record being updated, 0 for a new row
        const char* code;
        const char* n;
        const char* d;
        bool duplicate;
    } cases[] = {
        {"c", 0, "A1", "9", nullptr, true},
        {"c", 0, "A1    ", "9", nullptr, true},   // trailing blanks do not count
        {"c", 0, "a1", "9", nullptr, false},      // letter case does
        {"c", 0, "A", "9", nullptr, false},       // nor is a prefix equal
        {"c", 0, "B2", "9", nullptr, true},       // stored padded with NULs
        {"c", 0, "C3", "9", nullptr, false},      // only a deleted row holds it
        {"c", 0, "", "9", nullptr, false},        // a blank value matches nothing
        {"c", 1, "A1", nullptr, nullptr, false},  // UPDATE to its own value
        {"c", 5, "A1", nullptr, nullptr, true},
        {"n", 0, "X", "1", nullptr, true},  // 1 is stored as "  1.00" and "001.00"
        {"n", 0, "X", "1.0", nullptr, true},
        {"n", 0, "X", "01", nullptr, true},
        {"n", 0, "X", "2", nullptr, true},  // stored as "     2"
        {"n", 0, "X", "0", nullptr, true},  // 0 is a value; the NULL below is not
        {"n", 0, "X", "-0", nullptr, false},
        {"n", 0, "X", "", nullptr, false},
        {"n", 0, "X", "3", nullptr, false},  // deleted
        {"n", 0, "X", "1.01", nullptr, false},
        {"n", 1, nullptr, "1", nullptr, true},   // record 5 holds 1 as well
        {"n", 6, nullptr, "0", nullptr, false},  // record 6 itself
        {"d", 0, "X", "9", "01/05/2024", true},
        {"d", 0, "X", "9", "20240106", false},  // deleted
        {"d", 0, "X", "9", "00/00/00", false},  // the NULL date
        {"d", 0, "X", "9", "01/08/2024", false},
        {"cn", 0, "A1", "1", nullptr, true},
        {"cn", 0, "A1  ", "1.00", nullptr, true},
        {"cn", 0, "A1", "2", nullptr, false},  // both must match in one row
        {"cn", 0, "D4", "2", nullptr, false},
        {"cn", 0, "B2", "2", nullptr, true},
        {"cn", 0, "", "1", nullptr, false},
        {"cn", 1, nullptr, nullptr, nullptr, false},  // UPDATE of the row, no change
        {"cn", 5, "A1", "1", nullptr, true},
        {"nd", 0, "X", "1", "01/05/2024", true},  // records 1 and 5
        {"nd", 1, nullptr, nullptr, nullptr, true},
        {"nd", 0, "X", "2", "01/05/2024", false},
        {"nd", 0, "X", "2", "00/00/00", false},
    };
    const char* index_sets[] = {"", "c", "n", "d", "cn", "cnd"};
    for (const Case& c : cases) {
        for (const char* indexed : index_sets) {
            rule(c.rule, indexed);
            put(c.own, c.code, c.n, c.d);
            EXPECT_EQ(probe(c.own), c.duplicate ? 0 : 1)
                << "rule " << c.rule << " indexes '" << indexed << "' own " << c.own << " "
                << (c.code ? c.code : "-") << " " << (c.n ? c.n : "-") << " " << (c.d ? c.d : "-");
        }
    }
}

TEST_F(ProbeTest, AnIndexThatCannotServeIsNotUsed) {
    // Record 1's entry taken out of the code index: a probe that looks the
    // value up there no longer sees record 1.  This shows the index is
    // consulted, and each damaged or foreign index below in its place must
    // send the probe back to reading the table, which finds record 1.
    auto drop_entry = [&](const char* file) {
        uint8_t x = bad_handle;
        ASSERT_EQ(ndx_open(&x, file), 0);
        IndexKey key;
        make_index_key('C', "A1    ", 6, key);
        EXPECT_EQ(ndx_delete(x, key.bytes, 1), 0);
        ndx_close(x);
    };
    rule("c", "c");
    drop_entry("pc.ndx");
    put(0, "A1", "9", nullptr);
    EXPECT_EQ(probe(0), 1);
    put(0, "D4", "9", nullptr);
    EXPECT_EQ(probe(0), 0);

    struct Case {
        const char* what;
        std::function<void()> make;  // writes pc.ndx anew
    } cases[] = {
        {"no index file", [] { std::remove("pc.ndx"); }},
        {"damaged header",
         [&] {
             std::FILE* f = std::fopen("pc.ndx", "r+b");
             ASSERT_NE(f, nullptr);
             std::fseek(f, 12, SEEK_SET);  // the key length
             std::fputc(0, f);
             std::fputc(0, f);
             std::fclose(f);
         }},
        {"another column's index",
         [&] { ASSERT_EQ(build_index("pc.ndx", 'C', "X", 2, table_, 3), 1); }},
        {"a numeric index",
         [&] { ASSERT_EQ(build_index("pc.ndx", 'N', "CODE", 6, table_, 0), 1); }},
        {"keys shorter than the column",
         [&] {
             ASSERT_EQ(build_index("pc.ndx", 'C', "CODE", 3, table_, 0), 1);
             uint8_t x = bad_handle;
             ASSERT_EQ(ndx_open(&x, "pc.ndx"), 0);
             IndexKey key;
             make_index_key('C', "A1 ", 3, key);
             EXPECT_EQ(ndx_delete(x, key.bytes, 1), 0);
             ndx_close(x);
         }},
        {"an empty index",
         [&] {
             char expression[] = "CODE";
             ASSERT_EQ(ndx_create("pc.ndx", 'C', expression, 6), 0);
         }},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(build_index("pc.ndx", 'C', "CODE", 6, table_, 0), 1);
        drop_entry("pc.ndx");
        c.make();
        put(0, "A1", "9", nullptr);
        EXPECT_EQ(probe(0), 0) << c.what;
        EXPECT_EQ(engine_state().db_error, 0) << c.what;
    }
}

TEST(IndexKeyTest, NullDatesSortBeforeEveryRealDate) {
    IndexKey null_key, blank_key, bad_key, early, late;
    make_index_key('D', "19000000", 8, null_key);
    make_index_key('D', "        ", 8, blank_key);
    make_index_key('D', "19930230", 8, bad_key);
    make_index_key('D', "00010101", 8, early);
    make_index_key('D', "20240105", 8, late);
    double n, b, x, e, l;
    std::memcpy(&n, null_key.bytes, 8);
    std::memcpy(&b, blank_key.bytes, 8);
    std::memcpy(&x, bad_key.bytes, 8);
    std::memcpy(&e, early.bytes, 8);
    std::memcpy(&l, late.bytes, 8);
    EXPECT_EQ(n, null_date_key);
    EXPECT_EQ(b, null_date_key);
    EXPECT_EQ(x, null_date_key);
    EXPECT_LT(n, e);
    EXPECT_EQ(e, 1721426.0);  // day 1 of year 1
    // 2024 keeps its century: the key is not that of 1924.
    IndexKey y1924;
    make_index_key('D', "19240105", 8, y1924);
    double old;
    std::memcpy(&old, y1924.bytes, 8);
    EXPECT_GT(l, old + 36000);
    EXPECT_EQ(engine_state().db_error, 0);
}

TEST(IndexKeyTest, NumbersAndText) {
    IndexKey k;
    make_index_key('N', " 12.50", 6, k);
    double v;
    std::memcpy(&v, k.bytes, 8);
    EXPECT_EQ(v, 12.5);
    make_index_key('N', "      ", 6, k);
    std::memcpy(&v, k.bytes, 8);
    EXPECT_EQ(v, 0.0);
    make_index_key('C', "ab  ", 4, k);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(k.bytes)), "ab  ");
}

}  // namespace
