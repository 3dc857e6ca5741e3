#!/usr/bin/env python3
"""Tests of the case driver itself: a fault in its encodings or its
comparisons would let every case pass while checking less than it says.

The cases here run a small shell script in place of dorn, so that what
the program does is known exactly."""
import os
import random
import stat
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run as driver  # noqa: E402

# Echoes its arguments and standard input, writes out.txt, exits 3.
PROGRAM = r"""#!/bin/sh
printf '%s|' "$@"
printf '\n'
cat
printf 'made\n' > out.txt
exit 3
"""


def cases(text):
    return driver.parse("t.test", text)[0]


class Encodings(unittest.TestCase):
    def test_text_round_trip_of_any_bytes(self):
        rnd = random.Random(7)
        alphabet = b"ab \n\r\t\\[]\x00\x1a\x82\xc9\xff"
        samples = [b"", b"\n", b"\n\n", b" ", b" \n", b"a", b"a \n", b"[case x]\n", b"\\",
                   b"DORN> ", b"x\n\n\n", b"\r\n", b"\\\n"]
        samples += [bytes(rnd.choice(alphabet) for _ in range(rnd.randrange(12)))
                    for _ in range(3000)]
        for data in samples:
            lines = driver.encode_text(data)
            for line in lines:
                self.assertEqual(line, line.rstrip(), data)
                self.assertIsNone(driver.HEADER.fullmatch(line), data)
            self.assertNotEqual(lines[-1:], [""], data)
            self.assertEqual(driver.decode_text(lines, ("t", 1)), data, (data, lines))

    def test_text_conventions(self):
        self.assertEqual(driver.decode_text(["éclair␣", "╔"], ("t", 1)), b"\x82clair \n\xc9\n")
        self.assertEqual(driver.decode_text(["DORN> \\"], ("t", 1)), b"DORN> ")
        self.assertEqual(driver.decode_text(["2 rows\\n"], ("t", 1)), b"2 rows\n\n")
        self.assertEqual(driver.decode_text(["a\\r", "\\x07\\t\\\\"], ("t", 1)),
                         b"a\r\n\x07\t\\\n")
        for bad in ["a ", "a\tb", "\\q", "\\x4", "\u20ac"]:
            with self.assertRaises(driver.FormatError, msg=bad):
                driver.decode_text([bad], ("t", 1))

    def test_hex_round_trip(self):
        rnd = random.Random(3)
        samples = [b"", bytes(1664), b"x" * 512, bytes(range(256)), b"\0" * 17 + b"a",
                   b"0123456789abcdef" * 5 + b"!"]
        samples += [bytes(rnd.choice(b"\0\0\0a\x0d") for _ in range(rnd.randrange(80)))
                    for _ in range(500)]
        for data in samples:
            self.assertEqual(driver.decode_hex(driver.encode_hex(data), ("t", 1)), data)

    def test_hex_dump_is_hexdump_c(self):
        self.assertEqual(driver.encode_hex(b"\x03AB" + bytes(29) + b"\x0d"), [
            "00000000  03 41 42 00 00 00 00 00  00 00 00 00 00 00 00 00  |.AB.............|",
            "00000010  00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00  |................|",
            "00000020  0d                                                |.|",
            "00000021"])


class Parsing(unittest.TestCase):
    def test_blocks_and_settings(self):
        (c,) = cases("# heading\n\n[case one]\n# what it is about\n[args ~ \"\" 1]\n"
                     "[fixture items.dbf]\n[fixture items.dbf as other.dbf]\n\n"
                     "[sql]\nSELECT 1;\n\n[stdout]\nSELECT 1;\n\n"
                     "[sql]\nSELECT 2;\n[stdout]\ntwo\\\n\n[exit 0]\n[file a.txt]\n\n"
                     "[absent b c]\n[check]\nexpect_no_error()\n\n\n")
        self.assertEqual(c.args, ["~", "", "1"])
        self.assertEqual(c.fixtures, [("items.dbf", "items.dbf"), ("items.dbf", "other.dbf")])
        self.assertEqual(c.stream("sql"), b"SELECT 1;\nSELECT 2;\n")
        self.assertEqual(b"".join(b.data for _, b in c.stdout), b"SELECT 1;\ntwo")
        self.assertEqual([owner for owner, _ in c.stdout], [0, 1])
        self.assertEqual(c.exit, 0)
        self.assertEqual([(b.arg, b.data) for b in c.files], [("a.txt", b"")])
        self.assertEqual(c.absent, ["b", "c"])
        self.assertEqual(c.check.data, b"expect_no_error()\n")

    def test_mistakes_are_refused(self):
        for text in ["[sql]\nx\n",                               # before any case
                     "[case a]\n[sql]\nx\n[case a]\n[exit 0]\n",  # name twice
                     "[case a]\n[exit 0]\nstray\n",               # text outside a block
                     "[case a]\n[sql]\nx\n",                      # expects nothing
                     "[case a]\n[exit 0]\n[exit 1]\n",
                     "[case a]\n[file ../x]\n",
                     "[case a]\n[file x hex]\n00000000  41\n",    # no length line
                     "[case a]\n[stdout]\ntrailing \n"]:
            with self.assertRaises(driver.FormatError, msg=text):
                cases(text)


class Running(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.prog = os.path.join(self.dir.name, "prog")
        with open(self.prog, "w") as f:
            f.write(PROGRAM)
        os.chmod(self.prog, stat.S_IRWXU)

    def tearDown(self):
        self.dir.cleanup()

    def outcome(self, body):
        (c,) = cases("[case c]\n[args a \"\" b]\n" + body)
        return driver.run_case(self.prog, c)

    def test_what_the_program_did_passes(self):
        res = self.outcome("[stdin]\nin␣\\r\n[stdout]\na||b|\nin \\r\n[exit 3]\n"
                           "[file out.txt]\nmade\n[absent nothing]\n"
                           "[check]\nassert case_stdin() == b'in \\r\\n'\n"
                           "assert open('out.txt').read() == 'made\\n'\n")
        self.assertEqual(res.failures, [])

    def test_each_expectation_can_fail(self):
        wrong = ["[stdin]\nin\n[stdout]\na||b|\n",       # stdin not echoed
                 "[stdout]\n",                              # must be empty
                 "[exit 0]\n",
                 "[file out.txt]\nmade\\\n",                # line end missing
                 "[file out.txt hex]\n00000000  6d\n00000001\n",
                 "[file other.txt]\n",                      # never written
                 "[absent out.txt]\n",
                 "[check]\nfail('no')\n",
                 "[check]\nexpect_error(2)\n"]
        for body in wrong:
            self.assertNotEqual(self.outcome(body).failures, [], body)

    def test_update_writes_what_the_run_did(self):
        path = os.path.join(self.dir.name, "u.test")
        with open(path, "w") as f:
            f.write("[case c]\n[args x]\n\n[stdin]\none\n[stdout]\nold\n\n[exit 0]\n"
                    "[file out.txt]\nold\n")
        cs, lines = driver.parse(path)
        res = driver.run_case(self.prog, cs[0])
        driver.apply_edits(path, lines, driver.plan_update(cs[0], res))
        cs, _ = driver.parse(path)
        self.assertEqual(driver.run_case(self.prog, cs[0]).failures, [])
        with open(path) as f:
            self.assertIn("[exit 3]\n[file out.txt]\nmade\n", f.read())


class Transcript(unittest.TestCase):
    def test_steps_join_to_input_and_output(self):
        sql = b"CREATE a;\nINSERT 1;\nSELECT x;\nSELECT y;\nDROP TABLE zz;\n"
        out = (b"CREATE a;INSERT 1;\nSELECT x;\n\nx\n-\n1\n\nSELECT y;\n\nno rows found\n"
               b"DROP TABLE z")
        steps = driver.split_transcript("sql", sql, out)
        self.assertEqual(b"".join(s for s, _ in steps), sql)
        self.assertEqual(b"".join(o for _, o in steps), out)
        self.assertEqual([s for s, _ in steps],
                         [b"CREATE a;\nINSERT 1;\nSELECT x;\n", b"SELECT y;\n",
                          b"DROP TABLE zz;\n"])

    def test_console_steps_follow_the_prompts(self):
        stdin = b"create;\nlook;\nexit;\n"
        out = b"DORN> made\nDORN> DORN> "
        steps = driver.split_transcript("stdin", stdin, out)
        self.assertEqual(steps, [(b"create;\n", b"DORN> made\n"),
                                 (b"look;\nexit;\n", b"DORN> DORN> ")])


if __name__ == "__main__":
    unittest.main()
