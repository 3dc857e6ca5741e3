"""Statements whose file operations fail, one failure point at a time.

The program's failure seam (DORN_FILE_FAULTS) fails the nth write, rename,
truncation or open of a run, or fills the disk from the nth write on.  As
in SQLite's fault tests, each case runs its statement for n = 1, 2, ...,
every time from the same saved files, until a run in which the seam failed
nothing: every failure point of the statement is exercised.  After each
run the outcome is one of two:

- the statement failed, with an error report, and the statement is undone:
  the table, its indexes and its dictionary are byte for byte as the
  statement found them (the table's date of last change aside);
- the statement succeeded (the failed operation was one whose failure does
  not matter), and the files are as a run without failures leaves them.

A write that fails while the files are closed, after the statement's own
message, still undoes the statement and is reported as a write error.

Usage: test_failure_paths.py BUILD_DIR
"""
import hashlib
import os
import sys
import unittest

import modify_check
from modify_env import Env

BUILD_DIR = None

WRITE_ERROR = 7
RUN_FILES = {"cmds.sql", "msgs.txt", "errs.txt"}

# Character keys of 10 bytes take 25 entries a page: the 25 rows of SMALL
# fill the root leaf of the name index, so that the next key splits it and
# grows the tree.  Keys of 100 bytes take 4 a page: the 30 rows of DEEP,
# entered out of order, make a tree of three levels whose pages split,
# borrow and merge when one key comes or goes.
SCHEMA = ("create table t (name char(10) not null, qty numeric(6,2), code char(4) not null,"
          " unique(code));\ncreate index tn on t (name);\ncreate index tq on t (qty);\n")
SMALL = SCHEMA + "".join("insert into t values ('n%02d', %d, 'c%02d');\n" % (i, i, i)
                         for i in range(25))
INDEXES = {"tn": "name", "tq": "qty"}
DEEP = ("create table w (a char(100) not null, n numeric(8), unique(a));\n"
        "create index wa on w (a);\ncreate index wn on w (n);\n" +
        "".join("insert into w values ('key %02d', %d);\n" % (i * 7 % 30, i * 7 % 30)
                for i in range(30)))
DEEP_INDEXES = {"wa": "a", "wn": "n"}
FIVE = SCHEMA + "".join("insert into t values ('n%02d', %d, 'c%02d');\n" % (i, i, i)
                        for i in range(5))

KINDS = ("write", "full", "open", "rename", "truncate")


def comparable(files):
    """The files with each table's date of last change blanked: a failed
    statement may stamp the table with today's date, as a later statement
    of the same day would."""
    out = dict(files)
    for name, data in files.items():
        if name.endswith(".dbf") and len(data) >= 4:
            out[name] = data[:1] + b"\0\0\0" + data[4:]
    return out


def header(data):
    """Record count, header length and record length of a table file."""
    return (int.from_bytes(data[4:8], "little"), int.from_bytes(data[8:10], "little"),
            int.from_bytes(data[10:12], "little"))


def withdrawn_row_only(before, now):
    """True when table file now is before with one more record, marked
    deleted, after the others."""
    count, head, length = header(before)
    end = head + count * length
    return (header(now) == (count + 1, head, length) and now[:4] == before[:4] and
            now[8:end] == before[8:end] and now[end:end + 1] == b"*")


class FailurePoints(unittest.TestCase):
    SETUP = SMALL
    TABLE, INDEXES = "t", INDEXES

    def setUp(self):
        self.env = Env(BUILD_DIR)
        _, errs, _ = self.env.run(self.SETUP)
        self.assertEqual(errs, "")
        self.saved = self.files()
        self.checked = {}

    def tearDown(self):
        self.env.close()

    def files(self):
        """Every file of the directory but the run's own, by lower-case name."""
        return self.env.files(RUN_FILES)

    def restore(self):
        self.env.put_back(self.saved, RUN_FILES)

    def check(self, indexes):
        """modify_check.check_table of the table and the given indexes: the
        live rows, or the text of the disagreement (remembered by the files'
        contents, since many failure points leave the same files)."""
        digest = hashlib.sha1(repr(sorted(self.files().items())).encode()).hexdigest()
        key = (digest, tuple(sorted(indexes)))
        if key not in self.checked:
            try:
                self.checked[key] = modify_check.check_table(self.TABLE, indexes, self.env.dir)
            except modify_check.CheckFailed as e:
                self.checked[key] = "disagreement: %s" % e
        return self.checked[key]

    def before_rows(self):
        if not hasattr(self, "saved_rows"):
            self.restore()
            self.saved_rows = self.check(self.INDEXES)
            self.assertIsInstance(self.saved_rows, list, self.saved_rows)
        return self.saved_rows

    def clean_run(self, sql):
        """The files and messages a run of sql without failures leaves; the
        saved files are put back after it."""
        self.restore()
        msgs, errs, _ = self.env.run(sql + "\n")
        self.assertEqual(errs, "", sql)
        after = comparable(self.files())
        self.restore()
        return after, msgs

    def assert_same_files(self, now, want, where):
        differ = sorted(k for k in now.keys() | want.keys() if now.get(k) != want.get(k))
        self.assertEqual(differ, [], where)

    def each_failure(self, sql, kind):
        """Runs sql with the nth operation of kind failing (for "full", the
        disk full from the nth write on), for n = 1, 2, ... until the seam
        fails nothing; yields (n, messages, error report) of every run in
        which it failed something."""
        for n in range(1, 500):
            self.restore()
            msgs, errs, _ = self.env.run(sql + "\n", file_faults="%s:%d" % (kind, n))
            self.assertIsNotNone(self.env.faults_fired)
            if self.env.faults_fired == 0:
                return
            yield n, msgs, errs
        self.fail("the seam kept failing operations of: " + sql)

    def assert_failed_or_done(self, sql, kinds=KINDS, withdrawn_row=False, errors=None):
        """The invariant of the module's first paragraph, for every failure
        point of sql.  errors maps a kind to the error numbers its failures
        may report (a write error must name a file of the statement).
        Returns the number of failure points of each kind."""
        after, done_msgs = self.clean_run(sql)
        before = comparable(self.saved)
        table_file = self.TABLE + ".dbf"
        points = dict.fromkeys(kinds, 0)
        for kind in kinds:
            for n, msgs, errs in self.each_failure(sql, kind):
                points[kind] = n
                where = "%s:%d of %s" % (kind, n, sql)
                now = comparable(self.files())
                if not errs:
                    self.assertEqual(msgs, done_msgs, where)
                    self.assert_same_files(now, after, where)
                    continue
                number = int(errs.split()[0])
                if errors and kind in errors:
                    self.assertIn(number, errors[kind], where + "\n" + errs)
                if number == WRITE_ERROR:
                    named = set(before) | set(after)
                    self.assertTrue(any(f in errs.lower() for f in named), where + "\n" + errs)
                else:
                    # Only a write that closing the files met comes after
                    # the statement's own message.
                    self.assertNotIn(done_msgs.strip(), msgs, where)
                # A failed statement is undone: every file is as before it.
                self.assert_same_files(now, before, where + "\n" + errs)
        return points


class SingleRowChanges(FailurePoints):
    def test_insert_whose_key_splits_the_root(self):
        points = self.assert_failed_or_done(
            "insert into t values ('n99', 99, 'c99');", withdrawn_row=True,
            errors={"write": {WRITE_ERROR}, "full": {WRITE_ERROR}})
        self.assertGreater(points["full"], 2)

    def test_update_of_both_indexed_columns(self):
        self.assert_failed_or_done(
            "update t set name = 'a', qty = 500 where code = 'c13';",
            errors={"write": {WRITE_ERROR}, "full": {WRITE_ERROR}})

    def test_update_of_a_column_without_index(self):
        self.assert_failed_or_done("update t set code = 'zz' where code = 'c13';",
                                   errors={"write": {WRITE_ERROR}})


class DeepTree(FailurePoints):
    SETUP = DEEP
    TABLE, INDEXES = "w", DEEP_INDEXES

    def test_update_that_moves_a_key_across_the_tree(self):
        # The key leaves a page, which merges with its neighbour (the freed
        # page is cut from the file), and joins a full one, which splits.
        sql = "update w set a = 'a', n = 99 where n = 12;"
        points = self.assert_failed_or_done(
            sql, errors={"write": {WRITE_ERROR}, "full": {WRITE_ERROR}})
        self.assertGreater(points["truncate"], 0)
        self.assertGreater(points["full"], 0)

    def test_insert_that_splits_a_leaf_and_its_parent(self):
        points = self.assert_failed_or_done(
            "insert into w values ('key 03a', 100);", withdrawn_row=True,
            errors={"write": {WRITE_ERROR}, "full": {WRITE_ERROR}})
        # The row finds room; the index pages it needs do not.
        self.assertGreater(points["full"], 2)


class CreateIndex(FailurePoints):
    def test_a_new_index(self):
        self.assert_failed_or_done("create index tc on t (code);",
                                   errors={"write": {WRITE_ERROR, 158}, "full": {WRITE_ERROR, 158}})

    def test_an_index_made_again(self):
        # The index the dictionary names is built anew: until the new one
        # is complete, the old one stays.
        self.assert_failed_or_done("create index tn on t (name);",
                                   errors={"write": {WRITE_ERROR, 158}, "full": {WRITE_ERROR, 158}})


class Delete(FailurePoints):
    SETUP = FIVE
    SQL = "delete from t where code = 'c02';"

    def test_every_failure_point(self):
        after, done_msgs = self.clean_run(self.SQL)
        self.env.run(self.SQL + "\n")
        after_rows = self.check(INDEXES)
        self.assertIsInstance(after_rows, list, after_rows)
        before = comparable(self.saved)
        for kind in KINDS:
            for n, msgs, errs in self.each_failure(self.SQL, kind):
                where = "%s:%d" % (kind, n)
                now = comparable(self.files())
                if not errs:
                    self.assertEqual(msgs, done_msgs, where)
                    self.assert_same_files(now, after, where)
                    continue
                if kind in ("write", "full"):
                    # The mark, the pack, an index rebuilt after it, or the
                    # work file it is built in.
                    self.assertIn(int(errs.split()[0]), {158, 171, 177, WRITE_ERROR}, where)
                # A failed statement is undone: every file is as before it.
                self.assert_same_files(now, before, where + "\n" + errs)

    def test_the_next_delete_mends_what_a_full_disk_left(self):
        for n in range(1, 60):
            self.restore()
            _, failed, _ = self.env.run(self.SQL + "\n", file_faults="full:%d" % n)
            if self.env.faults_fired == 0:
                break
            # A query shows the row, through an index or not, exactly when
            # the statement failed (and was undone).
            _, errs, _ = self.env.run("select name from t where name >= 'n01' and name <= 'n03'"
                                      " redirectto res;\n")
            self.assertEqual(errs, "", "full:%d" % n)
            shown = ["n01", "n02", "n03"] if failed else ["n01", "n03"]
            self.assertEqual(self.env.read("res.txt").split()[2:], shown, "full:%d" % n)
            msgs, errs, _ = self.env.run("delete from t where code = 'zz';\n")
            self.assertEqual((msgs, errs), (" none deleted \n", ""), "full:%d" % n)
            rows = self.check(INDEXES)
            codes = ["c00", "c01", "c02", "c03", "c04"] if failed else ["c00", "c01", "c03", "c04"]
            self.assertEqual([r["CODE"] for r in rows], codes, "full:%d" % n)
            self.assertEqual(header(self.files()["t.dbf"])[0], len(codes))


class Dictionary(FailurePoints):
    SETUP = FIVE

    def test_a_dictionary_that_may_only_be_read_still_rules_the_table(self):
        # Its indexes get the new row's key and its unique column is kept
        # unique, as when it may be written.
        os.chmod(self.env.dir, 0o777)
        for name in ("t.dbf", "tn.ndx", "tq.ndx"):
            os.chmod(self.env.path(name), 0o666)
        os.chmod(self.env.path("t.sqd"), 0o444)
        _, errs, _ = self.env.run("insert into t values ('n99', 99, 'c01');\n",
                                  as_other_user=True)
        self.assertEqual(int(errs.split()[0]), 94)
        msgs, errs, _ = self.env.run("insert into t values ('n99', 99, 'c99');\n",
                                     as_other_user=True)
        self.assertEqual((msgs, errs), ("Row inserted\n", ""))
        rows = self.check(INDEXES)
        self.assertEqual([r["CODE"] for r in rows], ["c00", "c01", "c02", "c03", "c04", "c99"])


if __name__ == "__main__":
    BUILD_DIR = sys.argv.pop(1)
    unittest.main()
