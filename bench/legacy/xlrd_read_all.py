#!/usr/bin/python3
"""The baseline of legacy_bench: xlrd reads every cell value of a workbook.
Prints the seconds the read took, without the interpreter's start and imports."""
import sys
import time

import xlrd

start = time.perf_counter()
book = xlrd.open_workbook(sys.argv[1])
cells = 0
for sheet in book.sheets():
    for r in range(sheet.nrows):
        for value in sheet.row_values(r):
            cells += 1
print("%.6f" % (time.perf_counter() - start))
print("xlrd cells %d" % cells, file=sys.stderr)
