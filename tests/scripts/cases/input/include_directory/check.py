"""'@' naming a directory is reported as a file that cannot be read
(error 25), not read as an empty script."""
import sys

with open("errs.txt", "rb") as f:
    first = f.readline().strip()
if first != b"25":
    sys.exit(f"error reported: {first!r}, expected 25")
