"""Tables in other code pages than 437: found, shown and changed in their own.

Debian's python3-dbf writes the tables at test time, each with its code
page in the language-driver byte; other tables name theirs in a .cpg file
beside them, as the GIS tools write it.  The statements come from a UTF-8
command file.  A literal typed in UTF-8 must find the table's row, what
DORN stores must read back through dbfread in the table's code page (the
file keeps that code page's bytes), the screen of a UTF-8 terminal must
show the text as its Unicode characters while a pipe gets the table's
bytes, and a character the code page cannot hold must be refused with
error 185, leaving the file as it was.  Columns of tables in different code
pages compare as the text they hold (joins, IN, EXISTS), and IMPORT makes
the text of a UTF-8 data file, or of one whose .cpg names its code page,
text of the table's code page.  JSON results are UTF-8 from each column's code
page.

Usage: test_code_pages.py BUILD_DIR
"""

import json
import os
import pty
import shutil
import subprocess
import sys
import tempfile
import unittest

import dbf
import dbfread

BUILD_DIR = None

# (code page as python3-dbf and dbfread name it, a word of that code page,
# a word it cannot hold).
DRIVER_CASES = [
    ("cp437", "Café", "€uro"),
    ("cp850", "Ærøskøbing", "Ωmega"),
    ("cp852", "Žluťoučký", "Ærø"),
    ("cp865", "Ærø", "Žluť"),
    ("cp866", "Москва", "Café"),
    ("cp1250", "Łódź", "Москва"),
    ("cp1251", "Москва", "Łódź"),
    ("cp1252", "San José", "Ωmega"),
]


def shown_rows(out):
    """The rows of a shown result: the lines after the heading's underline."""
    lines = [line.rstrip() for line in out.split(b"\n") if line.strip()]
    return lines[2:]


class Dir:
    """A scratch directory where dorn runs UTF-8 command files."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="dorn-cp-")
        self.dorn = os.path.join(os.path.abspath(BUILD_DIR), "dorn")

    def close(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def command(self, sql, quiet=True):
        with open(self.path("cmds.sql"), "w", encoding="utf-8") as f:
            f.write(sql)
        if os.path.exists(self.path("errs.txt")):
            os.remove(self.path("errs.txt"))
        return [self.dorn, "~", "cmds.sql", "msgs.txt", "errs.txt", "", "1" if quiet else "0"]

    def run(self, sql):
        """Runs sql with standard output a pipe: (screen bytes, error report)."""
        p = subprocess.run(self.command(sql), cwd=self.dir, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=300)
        return p.stdout, self.errors()

    def run_on_terminal(self, sql, lang, typed=(), quiet=True):
        """Runs sql with a pseudo-terminal as standard input and output, in
        locale lang; then types the lines typed at the prompt."""
        argv = self.command(sql, quiet)
        pid, fd = pty.fork()
        if pid == 0:
            try:
                os.chdir(self.dir)
                env = {k: v for k, v in os.environ.items() if not k.startswith("LC_")}
                env["LANG"] = lang
                os.execve(argv[0], argv, env)
            finally:
                os._exit(127)
        out = b""
        pending = [line.encode("utf-8") for line in typed]
        eof_sent = False
        while True:
            try:
                data = os.read(fd, 4096)
            except OSError:  # the program has ended and closed the terminal
                break
            if not data:
                break
            out += data
            # With a terminal at standard input the prompt follows the
            # command file: end of input ends the run.
            if out.endswith(b"> ") and pending:
                os.write(fd, pending.pop(0))
            elif out.endswith(b"> ") and not eof_sent:
                os.write(fd, b"\x04")
                eof_sent = True
        os.waitpid(pid, 0)
        return out

    def errors(self):
        if not os.path.exists(self.path("errs.txt")):
            return ""
        with open(self.path("errs.txt"), encoding="cp437") as f:
            return f.read()

    def bytes_of(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def make_table(self, name, codepage, words):
        """A dBASE III table NAME (C 20) of python3-dbf in codepage."""
        t = dbf.Table(self.path(name), "name C(20)", dbf_type="db3", codepage=codepage)
        t.open(dbf.READ_WRITE)
        for w in words:
            t.append((w,))
        t.close()

    def set_driver(self, name, driver):
        data = bytearray(self.bytes_of(name + ".dbf"))
        data[29] = driver
        with open(self.path(name + ".dbf"), "wb") as f:
            f.write(data)

    def names(self, name, encoding):
        table = dbfread.DBF(self.path(name + ".dbf"), encoding=encoding)
        return [r["NAME"] for r in table]


class CodePageTest(unittest.TestCase):
    def setUp(self):
        self.d = Dir()

    def tearDown(self):
        self.d.close()

    def test_each_driver_byte_finds_stores_and_refuses_in_its_code_page(self):
        for cp, word, foreign in DRIVER_CASES:
            with self.subTest(cp=cp):
                self.d.make_table("t", cp, ["Other", word])
                out, errs = self.d.run("select name from t where name = '%s';\n" % word)
                self.assertEqual(errs, "")
                # A pipe gets the table's own bytes.
                self.assertEqual(shown_rows(out), [word.encode(cp)])

                _, errs = self.d.run("insert into t values ('%s');\n"
                                     "update t set name = '%s' where name = 'Other';\n"
                                     % (word + "2", word + "3"))
                self.assertEqual(errs, "")
                self.assertEqual(self.d.names("t", cp), [word + "3", word, word + "2"])

                before = self.d.bytes_of("t.dbf")
                for sql in ("insert into t values ('%s');\n" % foreign,
                            "update t set name = '%s';\n" % foreign):
                    _, errs = self.d.run(sql)
                    self.assertEqual(errs.split("\n")[:2], [
                        "185",
                        "A character of the value cannot be stored in the table's code page: NAME",
                    ], sql)
                    self.assertEqual(self.d.bytes_of("t.dbf"), before, sql)
                # A literal the code page cannot hold matches no row, and is no error.
                out, errs = self.d.run("select name from t where name = '%s';\n" % foreign)
                self.assertEqual(errs, "")
                self.assertEqual(shown_rows(out), [])
                os.remove(self.d.path("t.dbf"))

    def test_cpg_file_and_gis_driver_name_the_code_page(self):
        # (driver byte, .cpg text or None, code page python3-dbf writes in,
        # code page dbfread reads with, word)
        cases = [
            (0x57, None, "cp1252", "cp1252", "San José"),
            (0x00, "ISO-8859-1", "cp1252", "latin-1", "Zoë Ñandú"),
            (0x00, "LATIN1\n", "cp1252", "latin-1", "Zoë"),
            (0x00, "1252", "cp1252", "cp1252", "San José"),
            (0x00, "CP1252\r\n", "cp1252", "cp1252", "Señor"),
            (0x01, "UTF-8", "utf8", "utf-8", "Gdańsk Москва"),
            # The .cpg file says more than a driver byte that disagrees.
            (0x01, "cp1251", "cp1251", "cp1251", "Москва"),
        ]
        for driver, cpg, writer, reader, word in cases:
            with self.subTest(cpg=cpg, driver=driver):
                self.d.make_table("g", writer, [word])
                self.d.set_driver("g", driver)
                if cpg is not None:
                    with open(self.d.path("g.cpg"), "w") as f:
                        f.write(cpg)
                out, errs = self.d.run("select name from g where name like '%s%%';\n"
                                       "insert into g values ('%s');\n" % (word[:3], word[::-1]))
                self.assertEqual(errs, "")
                self.assertIn(word.encode(reader), out)
                self.assertEqual(self.d.names("g", reader), [word, word[::-1]])
                for name in ("g.dbf", "g.cpg"):
                    if os.path.exists(self.d.path(name)):
                        os.remove(self.d.path(name))

    def test_a_utf8_terminal_shows_each_table_in_its_own_code_page(self):
        self.d.make_table("w", "cp1252", ["San José"])
        self.d.make_table("d", "cp437", ["Café"])
        self.d.make_table("r", "cp1251", ["Москва"])
        self.d.make_table("u", "utf8", ["Gdańsk"])
        with open(self.d.path("u.cpg"), "w") as f:
            f.write("UTF-8")
        sql = ("select w.name, d.name, r.name, u.name, w.name from w, d, r, u "
               "where w.name = 'San José' and r.name = 'Москва';\n")
        shown = self.d.run_on_terminal(sql, "C.UTF-8").decode("utf-8")
        self.assertIn("San José             Café                 Москва               "
                      "Gdańsk               San José", shown)
        # Outside a UTF-8 locale the terminal gets the bytes as they are.
        raw = self.d.run_on_terminal(sql, "C")
        self.assertIn("San José".encode("cp1252") + b" " * 13 + "Café".encode("cp437"), raw)
        # The statements of a UTF-8 command file are echoed as they are written.
        shown = self.d.run_on_terminal(sql, "C.UTF-8", quiet=False).decode("utf-8")
        self.assertIn(sql.strip(), shown)
        # Typed at the prompt of a UTF-8 terminal, the literal finds the row too.
        shown = self.d.run_on_terminal("", "C.UTF-8", [
            "select name from w where name = 'San José';\n",
            "update w set name = 'Peña' where name = 'San José';\n",
        ]).decode("utf-8")
        self.assertIn("\nSan José ", shown.replace("\r", ""))
        self.assertEqual(self.d.names("w", "cp1252"), ["Peña"])

    def test_rows_copied_between_code_pages_keep_their_letters(self):
        self.d.make_table("src", "cp1252", ["San José", "Ñandú"])
        self.d.make_table("dst", "cp850", [])
        self.d.make_table("cyr", "cp1251", [])
        _, errs = self.d.run("insert into dst select name from src;\n"
                             "create clone cl as select name from src;\n")
        self.assertEqual(errs, "")
        self.assertEqual(self.d.names("dst", "cp850"), ["San José", "Ñandú"])
        self.assertEqual([r["NAME"] for r in dbfread.DBF(self.d.path("cl.dbf"))],
                         ["San José", "Ñandú"])
        self.assertIn("San José".encode("cp437"), self.d.bytes_of("cl.dbf"))
        # UPDATE from a subquery converts as well.
        _, errs = self.d.run("update dst set name = (select name from src where name like 'San%');\n")
        self.assertEqual(errs, "")
        self.assertEqual(self.d.names("dst", "cp850"), ["San José", "San José"])
        # A letter the target cannot hold refuses the copy.
        before = self.d.bytes_of("cyr.dbf")
        _, errs = self.d.run("insert into cyr select name from src;\n")
        self.assertEqual(errs.split("\n")[0], "185")
        self.assertEqual(self.d.bytes_of("cyr.dbf"), before)
        # The new table of CREATE CLONE is 437, which has no ø.
        self.d.make_table("nordic", "cp1252", ["Ærø"])
        _, errs = self.d.run("create clone cl2 as select name from nordic;\n")
        self.assertEqual(errs.split("\n")[0], "185")

    def test_text_of_two_code_pages_compares_as_text(self):
        self.d.make_table("w", "cp1252", ["San José", "Ñandú", "Oslo"])
        self.d.make_table("d", "cp437", ["Other", "San José", "Oslo"])
        self.d.make_table("r", "cp1251", ["Москва", "Oslo", "Київ"])
        self.d.make_table("s", "cp866", ["Москва", "Oslo"])
        cases = [
            # (statement, the table whose rows it shows, those rows)
            ("select w.name from w, d where w.name = d.name;", "cp1252", ["San José", "Oslo"]),
            ("select d.name from d, w where w.name = d.name;", "cp437", ["San José", "Oslo"]),
            ("select r.name from r, s where r.name = s.name;", "cp1251", ["Москва", "Oslo"]),
            ("select name from w where name in (select name from d);", "cp1252",
             ["San José", "Oslo"]),
            ("select name from w where name not in (select name from d);", "cp1252",
             ["Ñandú"]),
            ("select name from r where exists (select * from s where s.name = r.name);",
             "cp1251", ["Москва", "Oslo"]),
            ("select name from s where name = any (select name from r where name <> 'Oslo');",
             "cp866", ["Москва"]),
        ]
        for sql, cp, rows in cases:
            with self.subTest(sql=sql):
                out, errs = self.d.run(sql + "\n")
                self.assertEqual(errs, "")
                self.assertEqual(shown_rows(out), [w.encode(cp) for w in rows])

    def test_json_results_are_utf8_from_each_table_code_page(self):
        self.d.make_table("w", "cp1252", ["San José"])
        self.d.make_table("r", "cp1251", ["Москва"])
        self.d.make_table("u", "utf8", ["Gdańsk"])
        with open(self.d.path("u.cpg"), "w") as f:
            f.write("UTF-8")
        self.d.make_table("d", "cp437", ["Café"])
        _, errs = self.d.run("format json;\n"
                             "select w.name, r.name, u.name, d.name from w, r, u, d "
                             "redirectto out;\n")
        self.assertEqual(errs, "")
        with open(self.d.path("out.txt"), encoding="utf-8") as f:
            rows = json.load(f)
        self.assertEqual([list(row.values()) for row in rows],
                         [["San José", "Москва", "Gdańsk", "Café"]])

    def test_import_makes_text_of_the_table_code_page(self):
        self.d.make_table("t", "cp1251", ["Oslo"])
        with open(self.d.path("utf.dat"), "w", encoding="utf-8") as f:
            f.write("'Москва'\n")
        with open(self.d.path("utf.csv"), "w", encoding="utf-8") as f:
            f.write("NAME\nКиїв\n")
        # A .cpg file beside the data file names its code page.
        with open(self.d.path("oem.dat"), "w", encoding="cp866") as f:
            f.write("'Минск'\n")
        with open(self.d.path("oem.cpg"), "w") as f:
            f.write("866")
        _, errs = self.d.run("import utf redirectto t;\nimport utf.csv redirectto t;\n"
                             "import oem redirectto t;\n")
        self.assertEqual(errs, "")
        self.assertEqual(self.d.names("t", "cp1251"), ["Oslo", "Москва", "Київ", "Минск"])
        # What EXPORT wrote (the table's own bytes) comes back as it was.
        _, errs = self.d.run("export t redirectto back;\ndelete from t;\n"
                             "import back redirectto t;\n")
        self.assertEqual(errs, "")
        self.assertEqual(self.d.names("t", "cp1251"), ["Oslo", "Москва", "Київ", "Минск"])
        # A letter the code page cannot hold refuses the row.
        for name, text in (("bad.dat", "'Oslo'\n'Café'\n"), ("bad.csv", "NAME\nCafé\n")):
            with self.subTest(file=name):
                with open(self.d.path(name), "w", encoding="utf-8") as f:
                    f.write(text)
                _, errs = self.d.run("import %s redirectto t;\n" % name.replace(".dat", ""))
                self.assertEqual(errs.split("\n")[:2], [
                    "185",
                    "A character of the value cannot be stored in the table's code page: NAME",
                ])
        # The .dat file's first row went in before its second was refused,
        # as any refused row of IMPORT leaves the rows before it.
        self.assertEqual(self.d.names("t", "cp1251"),
                         ["Oslo", "Москва", "Київ", "Минск", "Oslo"])

    def test_created_tables_say_code_page_437(self):
        _, errs = self.d.run("create table n (name char(12));\n"
                             "insert into n values ('Café Ölmühle');\n")
        self.assertEqual(errs, "")
        data = self.d.bytes_of("n.dbf")
        self.assertEqual(data[29], 0x01)
        self.assertIn("Café Ölmühle".encode("cp437"), data)
        # dbfread takes the code page from the driver byte.
        self.assertEqual([r["NAME"] for r in dbfread.DBF(self.d.path("n.dbf"))], ["Café Ölmühle"])
        _, errs = self.d.run("insert into n values ('€');\n")
        self.assertEqual(errs.split("\n")[0], "185")


if __name__ == "__main__":
    BUILD_DIR = sys.argv.pop(1)
    unittest.main()
