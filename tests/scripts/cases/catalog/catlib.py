"""Helpers for the catalog and output cases' check.py scripts.

A check runs in the case's run directory after the run.  Error reports
are checked by their number (the first line of the error file), so the
checks hold whatever the message texts say.
"""
import os
import struct
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from checklib import error_number, expect_error, expect_no_error, fail  # noqa: F401


def expect_absent(*names):
    present = set(os.listdir("."))
    for n in names:
        if n in present:
            fail(f"{n} should not exist")


def dbf_layout(path):
    """(version, record count, header length, record length, fields) of a
    table file, fields as (name, type, length, decimals); the file must end
    right after the header terminator and the end-of-file byte when empty."""
    data = open(path, "rb").read()
    version = data[0]
    count, hlen, rlen = struct.unpack("<IHH", data[4:12])
    fields = []
    pos = 32
    while data[pos] != 0x0D:
        d = data[pos:pos + 32]
        name = d[:11].split(b"\0")[0].decode("cp437")
        if d[:11] != d[:11].split(b"\0")[0].ljust(11, b"\0"):
            fail(f"{path}: name area of {name} not zero-padded")
        if any(d[12:16]) or any(d[18:32]):
            fail(f"{path}: reserved bytes of {name} not zero")
        fields.append((name, chr(d[11]), d[16], d[17]))
        pos += 32
    if any(data[12:32]):
        fail(f"{path}: reserved header bytes not zero")
    if 1 <= data[2] <= 12 and 1 <= data[3] <= 31 and data[1] >= 80:
        pass
    else:
        fail(f"{path}: bad last-update date {tuple(data[1:4])}")
    return version, count, hlen, rlen, fields, data


def expect_empty_table(path, fields):
    version, count, hlen, rlen, got, data = dbf_layout(path)
    if version != 3 or count != 0:
        fail(f"{path}: version {version} count {count}")
    if got != fields:
        fail(f"{path}: fields {got}, expected {fields}")
    if hlen != 32 * len(fields) + 33 or rlen != 1 + sum(f[2] for f in fields):
        fail(f"{path}: header length {hlen}, record length {rlen}")
    if data[hlen - 1:] != b"\x0d\x1a":
        fail(f"{path}: does not end in 0D 1A after the descriptors")


def dictionary(records):
    """The 1664 bytes of a dictionary with records given as
    {index: (not_null, index_name, unique_group)}."""
    out = bytearray(1664)
    for i, (nn, name, ug) in records.items():
        out[i * 13] = nn
        out[i * 13 + 1:i * 13 + 1 + len(name)] = name.encode("cp437")
        out[i * 13 + 12] = ug
    return bytes(out)


def expect_dictionary(path, records):
    got = open(path, "rb").read()
    want = dictionary(records)
    if got != want:
        diffs = [i for i in range(max(len(got), len(want)))
                 if i >= len(got) or i >= len(want) or got[i] != want[i]]
        fail(f"{path}: differs at bytes {diffs[:10]} (length {len(got)})")
