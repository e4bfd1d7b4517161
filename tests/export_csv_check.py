#!/usr/bin/env python3
"""Reads a CSV file of rankelle-export with Python's csv module, opened with
the default encoding as a program would open it, and compares its rows with
the expected ones (a JSON list of objects, column name to text).

    export_csv_check.py CSV-FILE EXPECTED-JSON
"""
import csv
import json
import sys


def main():
    path, expected_path = sys.argv[1], sys.argv[2]
    with open(path, "rb") as f:
        raw = f.read()
    problems = []
    if raw.startswith(b"\xef\xbb\xbf"):
        problems.append("the file starts with a byte-order mark")
    if raw.count(b"\n") != raw.count(b"\r\n"):
        problems.append("a line feed without a carriage return before it")
    with open(path, newline="") as f:  # no encoding given: the default one
        rows = list(csv.DictReader(f))
    with open(expected_path, encoding="utf-8") as f:
        expected = json.load(f)
    if len(rows) != len(expected):
        problems.append(f"{len(rows)} rows, {len(expected)} expected")
    for number, (row, want) in enumerate(zip(rows, expected), start=1):
        if row != want:
            problems.append(f"row {number}: {row!r}, expected {want!r}")
    if problems:
        print("\n".join(problems))
        return 1
    print(f"{len(rows)} rows as expected")
    return 0


if __name__ == "__main__":
    sys.exit(main())
