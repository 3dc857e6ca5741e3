#!/usr/bin/env python3
"""Writes the small tables of the SELECT cases into each case's setup/.

The tables are written byte by byte as dBASE III files (a 32-byte header,
32-byte field descriptors, 0x0D, the records, 0x1A), so the cases do not
depend on CREATE TABLE or INSERT.  No dictionary file is written: every
column then counts as NOT NULL, which SELECT does not care about.  Run it
after changing a table here; the cases hold the files it wrote.

NULLs are stored as the system stores them: blanks for text, "-0" in the
field's format for numbers, 19000000 for dates.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
NULL = None

TABLES = {
    # name CHAR(12), qty NUMERIC(5,1), price NUMERIC(8,2), born DATE
    "items": ([("name", "C", 12, 0), ("qty", "N", 5, 1), ("price", "N", 8, 2), ("born", "D", 8, 0)], [
        ("pear", 3, 1.25, "19930102"),
        ("apple", -5, 0.5, "19921231"),
        ("Fig", 20, 2, "20000229"),
        ("kiwi", -6, NULL, NULL),
        ("plum", 3, 10, ""),
        ("\x82clair", 12.5, 3.75, "19991231"),
        ("nectarine-b", 0, 1, "19930102"),
        ("nectarine-a", -0.5, 1, "19930102"),
        (NULL, NULL, NULL, NULL),
    ]),
    "cust": ([("id", "N", 4, 0), ("name", "C", 15, 0)], [
        (1, "anderson-smithA"), (2, "baker"), (3, "anderson-smithB"), (4, "carter"), (5, "baker"),
        (6, "dunn"),
    ]),
    "orders": ([("id", "N", 5, 0), ("cust", "N", 4, 0), ("amount", "N", 8, 2)], [
        (10, 1, 12.5), (11, 2, 7.25), (12, 1, 100.0), (13, 3, 0.75), (14, 4, -3.5),
        (15, 5, 20.0), (16, 2, 1.0), (17, 9, 55.0), (18, 4, 4.25), (19, 4, NULL),
    ]),
    "u": ([("name", "C", 12, 0), ("qty", "N", 5, 1)], [("pear", 3), ("quince", 7)]),
    "v": ([("name", "C", 10, 0), ("qty", "N", 5, 1)], [("pear", 3)]),
    "w": ([("name", "C", 12, 0), ("qty", "N", 5, 2)], [("pear", 3)]),
    "many": ([("p", "N", 8, 2)], [(i / 4,) for i in range(100)]),
    "calc": ([("a", "N", 6, 1), ("b", "N", 4, 0), ("c", "C", 3, 0)], [
        (10, 4, "x"), (7.5, 0, "y"), (NULL, 2, "z"), (-3, NULL, "w"), (1, -2, "v"),
    ]),
}

# Which tables each case gets.
CASES = {
    "basic_display": ["items"],
    "null_rows_shown": ["items"],
    "order_by_types": ["items"],
    "order_by_errors_62": ["items"],
    "order_by_errors_63": ["items"],
    "order_by_errors_134": ["items"],
    "order_by_errors_135": ["items"],
    "group_by_join": ["cust", "orders"],
    "having_then_order": ["cust", "orders"],
    "having_errors_54": ["cust", "orders"],
    "having_errors_56": ["cust", "orders"],
    "having_errors_57": ["cust", "orders"],
    "having_errors_58": ["cust", "orders"],
    "mixed_aggregate_121": ["items"],
    "aggregates_nulls": ["items", "orders"],
    "count_whole": ["many"],
    "distinct": ["items", "cust", "orders"],
    "union": ["items", "u"],
    "union_errors_142": ["items", "u"],
    "union_errors_143_width": ["items", "v"],
    "union_errors_143_decimals": ["items", "w"],
    "computed_items": ["calc"],
    "redirect_and_dates": ["items"],
    "quiet_and_no_rows": ["items"],
}


def field_text(typ, width, dec, value):
    if typ == "N":
        if value is NULL:
            text = "%*.*f" % (width, dec, -0.0)
            assert text.strip().startswith("-0"), text
        else:
            text = "%*.*f" % (width, dec, value)
    elif typ == "D":
        text = "19000000" if value is NULL else value.ljust(8)
    else:
        text = ("" if value is NULL else value).ljust(width)
    assert len(text) == width, (typ, width, value)
    return text.encode("cp437") if typ != "C" else text.encode("latin-1")


def dbf_bytes(fields, rows):
    record = 1 + sum(f[2] for f in fields)
    out = bytearray(struct.pack("<BBBBIHH20x", 3, 126, 1, 1, len(rows), 32 + 32 * len(fields) + 1, record))
    for name, typ, width, dec in fields:
        out += struct.pack("<11sc4xBB14x", name.encode(), typ.encode(), width, dec)
    out += b"\r"
    for row in rows:
        out += b" " + b"".join(field_text(t, w, d, v) for (n, t, w, d), v in zip(fields, row))
    out += b"\x1a"
    return bytes(out)


def main():
    for case, names in CASES.items():
        setup = os.path.join(HERE, case, "setup")
        os.makedirs(setup, exist_ok=True)
        for name in names:
            fields, rows = TABLES[name]
            with open(os.path.join(setup, name + ".dbf"), "wb") as f:
                f.write(dbf_bytes(fields, rows))


if __name__ == "__main__":
    main()
