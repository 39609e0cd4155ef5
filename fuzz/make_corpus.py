#!/usr/bin/env python3
"""Writes the seed corpora in fuzz/corpus/<harness>/ from the sample tables.

An input holds one table family: every file but the last after a 2-byte
little-endian length, the last takes the rest (see fuzz_family.h). An empty
name stands for an empty file. Run from the project root."""
import hashlib
import pathlib

SAMPLES = pathlib.Path("tests/data/paradox-samples")
DEMOS = "radstudio-10.4-dbdemos/"
DRIVER = "paradoxdriver-testdata/"

SEEDS = {
    "header": [[DEMOS + "country.db"], [DEMOS + "customer.px"], [DEMOS + "employee.xg0"],
               [DEMOS + "employee.yg0"], [DEMOS + "customer.VAL"]],
    "table": [[DEMOS + "country.db"], [DEMOS + "employee.db"], [DRIVER + "joins/indexed.db"],
              [DRIVER + "db/AREACODE.DB"]],
    "blob": [[DRIVER + "fields/memo.db", DRIVER + "fields/memo.mb"],
             [DRIVER + "fields/fmemo.db", DRIVER + "fields/fmemo.mb"],
             [DEMOS + "custoly.db", DEMOS + "custoly.mb"]],
    "primary_index": [[DEMOS + "country.db", DEMOS + "country.px"],
                      [DEMOS + "employee.db", DEMOS + "employee.px"],
                      [DEMOS + "parts.db", DEMOS + "parts.px"]],
    "secondary_index": [[DEMOS + n + ext for ext in (".db", ".px", ".xg0", ".yg0")]
                        for n in ("employee", "parts")] +
                       [[DRIVER + "joins/indexed.db", "", DRIVER + "joins/indexed.xg0",
                         DRIVER + "joins/indexed.yg0"]],
    "val": [[DEMOS + "customer.db", DEMOS + "customer.VAL"],
            [DEMOS + "parts.db", DEMOS + "parts.VAL"],
            [DRIVER + "joins/C.DB", DRIVER + "joins/C.VAL"]],
    # Structure (empty: the damaged table's own), damaged .DB, .MB.
    "salvage": [["", DRIVER + "fields/memo.db", DRIVER + "fields/memo.mb"],
                [DEMOS + "country.db", DEMOS + "country.db", ""],
                ["", DEMOS + "employee.db", ""],
                [DEMOS + "custoly.db", DEMOS + "custoly.db", DEMOS + "custoly.mb"]],
    # The employee family (its structure is the harness's backup): sound,
    # and with its .PX gone empty.
    "repair_open": [[DEMOS + "employee" + ext for ext in (".db", ".px", ".xg0", ".yg0")],
                    [DEMOS + "employee.db", "", DEMOS + "employee.xg0", DEMOS + "employee.yg0"]],
}


def read(name):
    return (SAMPLES / name).read_bytes() if name else b""


def main():
    for harness, families in SEEDS.items():
        folder = pathlib.Path("fuzz/corpus") / harness
        folder.mkdir(parents=True, exist_ok=True)
        for family in families:
            parts = [read(name) for name in family]
            data = b"".join(len(p).to_bytes(2, "little") + p for p in parts[:-1]) + parts[-1]
            (folder / hashlib.sha1(data).hexdigest()).write_bytes(data)


main()
