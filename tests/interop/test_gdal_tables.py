"""Tables of the GIS tools: what GDAL's ogr2ogr writes DORN reads, and what
DORN writes GDAL's ogrinfo reads, with the same values.

- ogr2ogr turns a CSV file (with a .csvt naming the widths: String(24),
  Integer(15), Real(24.15), Date) and a GeoJSON file of points into the
  .dbf of an ESRI Shapefile: field names longer than 10 characters cut to
  10, the code page in the language-driver byte (1252) or, with
  ENCODING=UTF-8, in a .cpg file beside it.  DORN's EXPORT of each table
  agrees cell for cell with dbfread, STRUCT shows the widths, and a literal
  of a UTF-8 command file finds its row in either code page.
- A table made by CREATE TABLE and INSERT, and one made by CREATE CLONE,
  read by ogrinfo: every value as dbfread reads it.

The GDAL tools come from Debian's gdal-bin (scripts/test.sh installs it);
without them the tests are skipped.

Usage: test_gdal_tables.py BUILD_DIR
"""
import datetime
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import dbfread

from test_foreign_tables import dorn_cell, expected_cell, parse_export

BUILD_DIR = None
OGR2OGR = shutil.which("ogr2ogr")
OGRINFO = shutil.which("ogrinfo")

CITIES_CSV = ("name,population,area_km2,founded,description_of_place\n"
              "Oslo,709037,454.12,1624/09/01,Hovedstad i Norge\n"
              "Tromsø,77544,2520.5,1794/06/20,Nordens Paris\n"
              "Zürich,421878,87.88,,Größte Stadt der Schweiz\n")
CITIES_CSVT = '"String(24)","Integer(15)","Real(24.15)","Date","String(80)"\n'
PLACES_GEOJSON = """{"type": "FeatureCollection", "features": [
{"type": "Feature", "geometry": {"type": "Point", "coordinates": [10.75, 59.91]},
 "properties": {"name": "Oslo", "population": 709037, "elevation_m": 23.5,
                "municipality_name": "Oslo kommune"}},
{"type": "Feature", "geometry": {"type": "Point", "coordinates": [18.95, 69.65]},
 "properties": {"name": "Tromsø", "population": 77544, "elevation_m": null,
                "municipality_name": "Tromsø kommune"}}]}
"""


class Dir:
    """A scratch directory where dorn runs UTF-8 command files."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="dorn-gdal-")
        self.dorn = os.path.join(os.path.abspath(BUILD_DIR), "dorn")

    def close(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, *names):
        return os.path.join(self.dir, *names)

    def write(self, name, text):
        with open(self.path(name), "w", encoding="utf-8") as f:
            f.write(text)

    def run(self, sql, cwd=None):
        """Runs sql in cwd (the directory itself by default): (screen
        bytes, error report)."""
        cwd = cwd or self.dir
        with open(os.path.join(cwd, "cmds.sql"), "w", encoding="utf-8") as f:
            f.write(sql)
        errs = os.path.join(cwd, "errs.txt")
        if os.path.exists(errs):
            os.remove(errs)
        p = subprocess.run([self.dorn, "~", "cmds.sql", "msgs.txt", "errs.txt", "", "1"],
                           cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
        report = ""
        if os.path.exists(errs):
            with open(errs, encoding="cp437") as f:
                report = f.read()
        return p.stdout, report

    def ogr2ogr(self, *args):
        p = subprocess.run([OGR2OGR] + list(args), cwd=self.dir, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=300)
        if p.returncode != 0:
            raise AssertionError("ogr2ogr failed: " + p.stderr.decode(errors="replace"))


def ogr_features(path):
    """The features ogrinfo shows of a .dbf: per feature {field: (type, text)}."""
    p = subprocess.run([OGRINFO, "-al", "-q", path], stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, timeout=300)
    if p.returncode != 0:
        raise AssertionError("ogrinfo failed: " + p.stderr.decode(errors="replace"))
    features = []
    for line in p.stdout.decode("utf-8").splitlines():
        if line.startswith("OGRFeature("):
            features.append({})
            continue
        m = re.match(r"  (\w+) \((\w+)\) = (.*)$", line)
        if m and features:
            features[-1][m.group(1)] = (m.group(2), m.group(3))
    return features


def ogr_value(kind, text):
    """A value as ogrinfo shows it, made comparable with reference_value."""
    if text == "(null)":
        return None
    if kind in ("Integer", "Integer64", "Real"):
        return round(float(text), 4)
    if kind == "Date":
        return datetime.date(*(int(part) for part in text.split("/")))
    return text.rstrip() or None


def reference_value(field_type, value):
    """dbfread's value as ogrinfo shows it: logicals as their letter."""
    if field_type == "L":
        return None if value is None else ("T" if value else "F")
    if isinstance(value, (int, float)):
        return round(float(value), 4)
    return value if value != "" else None


def ogr_logical(text):
    """The letter of a logical field (DORN stores Y and N, others T and F)."""
    return {"Y": "T", "N": "F"}.get(text, text)


@unittest.skipUnless(OGR2OGR and OGRINFO, "GDAL's ogr2ogr and ogrinfo are not installed")
class TablesGdalWrites(unittest.TestCase):
    def setUp(self):
        self.d = Dir()
        self.d.write("cities.csv", CITIES_CSV)
        self.d.write("cities.csvt", CITIES_CSVT)
        self.d.write("places.geojson", PLACES_GEOJSON)
        # The default: code page 1252 in the language-driver byte.
        self.d.ogr2ogr("-f", "ESRI Shapefile", "w1252", "cities.csv")
        self.d.ogr2ogr("-f", "ESRI Shapefile", "w1252", "places.geojson")
        # UTF-8, named by a .cpg file.
        self.d.ogr2ogr("-f", "ESRI Shapefile", "-lco", "ENCODING=UTF-8", "wutf8", "cities.csv")
        self.d.ogr2ogr("-f", "ESRI Shapefile", "-lco", "ENCODING=UTF-8", "wutf8",
                       "places.geojson")

    def tearDown(self):
        self.d.close()

    def test_every_cell_reads_as_dbfread_reads_it(self):
        for folder, encoding in (("w1252", "cp1252"), ("wutf8", "utf-8")):
            for table in ("cities", "places"):
                with self.subTest(folder=folder, table=table):
                    _, errs = self.d.run("export %s redirectto out;\n" % table,
                                         self.d.path(folder))
                    self.assertEqual(errs, "")
                    with open(self.d.path(folder, "out.dat"), encoding=encoding) as f:
                        got = [[dorn_cell(v) for v in parse_export(line.rstrip("\n"))]
                               for line in f]
                    # dbfread reads no .cpg: it is told the code page.
                    want = [[expected_cell(v) for v in r.values()] for r in
                            dbfread.DBF(self.d.path(folder, table + ".dbf"), load=True,
                                        encoding=encoding)]
                    self.assertEqual(got, want)
                    self.assertEqual(len(got), 3 if table == "cities" else 2)

    def test_widths_names_and_text_of_either_code_page(self):
        self.assertTrue(os.path.exists(self.d.path("wutf8", "cities.cpg")))
        self.assertFalse(os.path.exists(self.d.path("w1252", "cities.cpg")))
        for folder in ("w1252", "wutf8"):
            with self.subTest(folder=folder):
                out, errs = self.d.run(
                    "struct cities;\n"
                    "select population, descriptio from cities where name = 'Tromsø';\n"
                    "select name from places where municipali like 'Tromsø%';\n",
                    self.d.path(folder))
                self.assertEqual(errs, "")
                text = out.decode("utf-8" if folder == "wutf8" else "cp1252")
                for line in (r"NAME\s+character\s+24\b", r"POPULATION\s+numeric\s+15\s+0\b",
                             r"AREA_KM2\s+numeric\s+24\b", r"DESCRIPTIO\s+character\s+80\b",
                             r"\b77544\s+Nordens Paris\b"):
                    self.assertRegex(text, line)
                self.assertEqual(text.count("Tromsø"), 1, text)
                # A number the tools wrote as asterisks (no value) is NULL.
                out, errs = self.d.run("select name from places where elevation_ is null;\n"
                                       "select name from cities where founded is null;\n"
                                       "select area_km2 from cities where name = 'Oslo';\n",
                                       self.d.path(folder))
                self.assertEqual(errs, "")
                text = out.decode("utf-8" if folder == "wutf8" else "cp1252")
                self.assertIn("\nTromsø ", text)
                self.assertIn("\nZürich ", text)
                self.assertNotIn("Oslo", text)
                # 24 places with 15 decimals.
                self.assertIn("     454.120000000000005 \n", text)


@unittest.skipUnless(OGR2OGR and OGRINFO, "GDAL's ogr2ogr and ogrinfo are not installed")
class TablesDornWrites(unittest.TestCase):
    def setUp(self):
        self.d = Dir()

    def tearDown(self):
        self.d.close()

    def test_ogrinfo_reads_the_values_dbfread_reads(self):
        _, errs = self.d.run(
            "create table n (name char(12) not null, qty numeric(8,2), born date, "
            "ok logical, code char(3), big numeric(15));\n"
            "insert into n values ('Café', 3.5, '12/31/99', 'y', 'A1', 123456789012345);\n"
            "insert into n values ('Bob', -2, '01/02/2003', 'n', null, -1);\n"
            "insert into n values ('Ölmühle', 0.25, '02/29/2024', null, 'Z', 0);\n"
            "create clone c as select name, qty * 2 dbl, born, code from n "
            "where qty > 0;\n")
        self.assertEqual(errs, "")
        for table, count in (("n", 3), ("c", 2)):
            with self.subTest(table=table):
                reference = dbfread.DBF(self.d.path(table + ".dbf"), load=True)
                types = {f.name: f.type for f in reference.fields}
                features = ogr_features(self.d.path(table + ".dbf"))
                self.assertEqual(len(features), count)
                for feature, record in zip(features, reference.records):
                    self.assertEqual(sorted(feature), sorted(record))
                    for name, value in record.items():
                        kind, text = feature[name]
                        got = ogr_value(kind, text)
                        if types[name] == "L" and got is not None:
                            got = ogr_logical(got)
                        self.assertEqual(got, reference_value(types[name], value),
                                         (table, name))
        # The text is DORN's code page 437, which the tools take from the
        # language-driver byte.
        self.assertEqual([f["NAME"][1] for f in ogr_features(self.d.path("n.dbf"))],
                         ["Café", "Bob", "Ölmühle"])


if __name__ == "__main__":
    BUILD_DIR = sys.argv.pop(1)
    unittest.main()
