"""Reading dorn's result tables back as rows, for the comparisons with sqlite3.

parse_dorn_result cuts the rows of a result file into cells at the dash runs
of the underline below the headings; normal makes a cell comparable with
what sqlite3 prints (numbers by value to 2 decimals, text as it is).
"""


def parse_dorn_result(text):
    """The rows of a result table: columns cut where the underline's dash runs are."""
    lines = text.split("\n")
    for i, line in enumerate(lines):
        if line.startswith("-"):
            under = line
            break
    else:
        return []
    spans, start = [], None
    for k, ch in enumerate(under + " "):
        if ch == "-" and start is None:
            start = k
        elif ch != "-" and start is not None:
            spans.append((start, k))
            start = None
    rows = []
    for line in lines[i + 1:]:
        if line == "":
            break
        rows.append(tuple(line[a:b].strip() for a, b in spans))
    return rows


def normal(value):
    """A cell as a comparable value: numbers by value (2 decimals), text as is."""
    try:
        return ("n", round(float(value), 2))
    except ValueError:
        return ("s", value.strip())
