#!/usr/bin/python3
"""Writes a large .xlsx for the locking benchmark: ROWS rows x 10 mixed columns
(text, integers, decimals, dates, booleans), openpyxl write-only mode.

Usage: make_large_xlsx.py <output.xlsx> [rows]   (default 1,000,000 rows, ~100 MB)
"""
import datetime
import random
import sys

import openpyxl


def main():
    path = sys.argv[1]
    rows = int(sys.argv[2]) if len(sys.argv) > 2 else 1_000_000
    random.seed(42)
    book = openpyxl.Workbook(write_only=True)
    sheet = book.create_sheet("Data")
    sheet.append(["Id", "Name", "City", "Amount", "Rate", "Date", "Flag", "Code", "Note", "Count"])
    cities = ["Berlin", "Lagos", "Lima", "Osaka", "Perth", "Quito", "Riga", "Sofia", "Tunis", "Ulm"]
    start = datetime.datetime(2000, 1, 1)
    for i in range(rows):
        sheet.append([
            i,
            "Customer %07d" % random.randrange(10_000_000),
            random.choice(cities),
            random.randrange(1_000_000) / 100,
            random.random(),
            start + datetime.timedelta(minutes=random.randrange(10_000_000)),
            random.random() < 0.5,
            "%08X" % random.getrandbits(32),
            "note %d" % random.randrange(1000),
            random.randrange(100_000),
        ])
    book.save(path)


if __name__ == "__main__":
    main()
