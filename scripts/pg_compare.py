#!/usr/bin/env python3
"""Compares a table's rows as PostgreSQL holds them with the tool's dump.

Usage: pg_compare.py INFO_JSON DUMP_ROWS PG_COPY
  INFO_JSON  `diduriza info --json TABLE`
  DUMP_ROWS  `diduriza dump --rows --memos TABLE` (the engine's canonical form)
  PG_COPY    `COPY (SELECT * FROM t) TO STDOUT` (PostgreSQL's text format)
Each value is brought to one form per field type (numbers as numbers, times
as milliseconds, memos as text, other blobs as length and SHA-256 of what
the dump hashes), then
the rows of both are sorted and hashed. Two kinds of value are left out of
the comparison and counted: text the dump shows as code-page bytes (\x80 and
up: the table names no code page the engine converts), and dates outside the
calendar ("#-366"), which the export writes as NULL. Prints "ROWS CHECKSUM
(N values left out)" and exits 1 when the two sides differ.
"""
import decimal
import hashlib
import json
import re
import sys

GRAPHIC_PREFIX = 8


def copy_unescape(cell):
    """A cell of PostgreSQL's COPY text format as its text."""
    out, i = [], 0
    escapes = {"t": "\t", "n": "\n", "r": "\r", "\\": "\\", "b": "\b", "f": "\f", "v": "\v"}
    while i < len(cell):
        c = cell[i]
        if c == "\\" and i + 1 < len(cell):
            out.append(escapes.get(cell[i + 1], cell[i + 1]))
            i += 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


def dump_text_form(text):
    """Text escaped as the dump escapes it."""
    out = []
    for ch in text:
        if ch == "\\":
            out.append("\\\\")
        elif ch == "\t":
            out.append("\\t")
        elif ch == "\n":
            out.append("\\n")
        elif ch == "\r":
            out.append("\\r")
        elif ord(ch) < 0x20 or ord(ch) == 0x7F:
            out.append("\\x%02x" % ord(ch))
        else:
            out.append(ch)
    return "".join(out)


TIME = re.compile(r"^(?:(-?\d+)-(\d\d)-(\d\d)[ T])?(\d\d):(\d\d):(\d\d)(?:\.(\d+))?$")


def millis(text):
    m = TIME.match(text)
    if not m:
        return "bad:" + text
    date = "%s-%s-%s " % (m.group(1), m.group(2), m.group(3)) if m.group(1) else ""
    fraction = (m.group(7) or "0")[:3].ljust(3, "0")
    return "%s%s:%s:%s.%s" % (date, m.group(4), m.group(5), m.group(6), fraction)


def blob_form(data, field_type):
    if field_type == "graphic" and len(data) >= GRAPHIC_PREFIX:
        data = data[GRAPHIC_PREFIX:]
    return "%d:%s" % (len(data), hashlib.sha256(data).hexdigest())


LEFT_OUT = "<left out>"
# Text columns: Alpha fields, memos and the text of formatted memos.
TEXT_TYPES = ("alpha", "memo", "fmtmemo")
RAW_BYTE = re.compile(r"\\x[89a-f][0-9a-f]")


def normal(value, field_type, side):
    """One value of either side in the form both share; None for null."""
    if side == "dump" and field_type in TEXT_TYPES and RAW_BYTE.search(value.replace("\\\\", "")):
        return LEFT_OUT
    if side == "dump" and field_type in ("date", "time", "timestamp") and value.startswith("#"):
        return None
    if side == "pg":
        if value == "\\N":
            return None
        value = copy_unescape(value)
    elif value == "\\N":
        return None
    if field_type in ("number", "currency"):
        return repr(float(value))
    if field_type in ("short", "long", "autoinc"):
        return str(int(value))
    if field_type == "bcd":
        return str(decimal.Decimal(value).normalize())
    if field_type == "logical":
        return {"t": "true", "f": "false"}.get(value, value) if side == "pg" else value
    if field_type in ("time", "timestamp"):
        return millis(value)
    if field_type in ("blob", "ole", "graphic"):
        return blob_form(bytes.fromhex(value[2:]), field_type) if side == "pg" else value
    if field_type == "bytes":
        return value[2:] if side == "pg" else value
    if field_type in TEXT_TYPES and side == "pg":
        return dump_text_form(value)
    return value


def rows(path, types, side, left_out=None):
    result = []
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        for line in f:
            line = line.rstrip("\n")
            cells = line.split("\t")
            if len(cells) != len(types):
                sys.exit("%s: a row of %d cells for %d fields: %r" % (path, len(cells), len(types), line[:200]))
            result.append([normal(c, t, side) for c, t in zip(cells, types)])
    return result


def matched(ours, theirs):
    """Both sides' rows, sorted, as text; a value left out on our side is
    left out on theirs too (rows pair up by their other values)."""
    columns = [i for i in range(len(ours[0]) if ours else 0) if any(r[i] == LEFT_OUT for r in ours)]
    for row in theirs:
        for i in columns:
            row[i] = LEFT_OUT if row[i] is not None else None
    for row in ours:
        for i in columns:
            if row[i] is not None:
                row[i] = LEFT_OUT
    return sorted(json.dumps(r) for r in ours), sorted(json.dumps(r) for r in theirs)


def main():
    info_path, dump_path, pg_path = sys.argv[1:4]
    with open(info_path, encoding="utf-8") as f:
        types = [field["type"] for field in json.load(f)["field"]]
    ours, theirs = rows(dump_path, types, "dump"), rows(pg_path, types, "pg")
    left_out = sum(r.count(LEFT_OUT) for r in ours)
    ours, theirs = matched(ours, theirs)
    digest = lambda rs: hashlib.sha256("\n".join(rs).encode("utf-8", "surrogateescape")).hexdigest()
    print("%d rows %s (%d values left out)" % (len(ours), digest(ours), left_out))
    if len(ours) != len(theirs) or digest(ours) != digest(theirs):
        print("postgresql: %d rows %s" % (len(theirs), digest(theirs)))
        for a, b in zip(ours, theirs):
            if a != b:
                print("first difference:\n  dump:       %s\n  postgresql: %s" % (a[:300], b[:300]))
                break
        sys.exit(1)


if __name__ == "__main__":
    main()
