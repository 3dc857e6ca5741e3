"""Checks the built message file DORNENG.ERR.

Usage: test_message_file.py BUILD_DIR

The program reads record k of the message file at byte 81 * k, takes its
first 78 bytes as a format and prints it with the offending name or token as
its only argument.  So every record from 0 to 181 must hold a text, the text
must be followed by NUL bytes within the 78, and it may contain one "%s" and
no other conversion.  Records of errors that hand a name to their message
must show it.
"""
import os
import sys

RECORD = 81
TEXT = 78
RECORDS_NEEDED = 182

# Error number -> first record, for every error that stores a name or token
# for its message; the record must contain "%s".
NAMED_ERRORS = {
    2: 1, 7: 4, 8: 5, 18: 10, 19: 10, 21: 11, 25: 15, 43: 35, 44: 35, 45: 35, 46: 36, 47: 36,
    48: 36, 49: 36, 50: 36, 52: 37, 53: 40, 62: 52, 67: 57, 93: 86,
    130: 125, 131: 126, 132: 127, 145: 141, 149: 145, 152: 2, 162: 155,
    174: 158, 178: 167, 179: 168, 180: 169, 181: 170, 182: 171, 183: 172, 184: 173, 185: 174,
    186: 175, 187: 176, 188: 177, 189: 178, 190: 181, 195: 179, 208: 180,
}


def main():
    path = os.path.join(sys.argv[1], "DORNENG.ERR")
    with open(path, "rb") as f:
        data = f.read()
    problems = []
    if len(data) % RECORD != 0:
        problems.append("size %d is not a multiple of %d" % (len(data), RECORD))
    count = len(data) // RECORD
    if count < RECORDS_NEEDED:
        problems.append("only %d records, %d needed" % (count, RECORDS_NEEDED))
    texts = {}
    for k in range(min(count, RECORDS_NEEDED)):
        area = data[k * RECORD:k * RECORD + TEXT]
        text = area.split(b"\0", 1)[0]
        texts[k] = text
        if not text.strip():
            problems.append("record %d is empty" % k)
        if area[len(text):].strip(b"\0"):
            problems.append("record %d: bytes after its text are not NUL" % k)
        if any(c < 32 or c > 126 for c in text):
            problems.append("record %d: not plain printable text" % k)
        if text.count(b"%s") > 1 or b"%" in text.replace(b"%s", b""):
            problems.append("record %d: bad placeholder in %r" % (k, text))
    for error, record in sorted(NAMED_ERRORS.items()):
        if record in texts and b"%s" not in texts[record]:
            problems.append("error %d: record %d does not show the name" % (error, record))
    for p in problems:
        print(p)
    print("%d records checked, %d problems" % (len(texts), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
