#!/usr/bin/python3
"""The baseline of legacy_bench: xlrd reads every cell value of a workbook."""
import sys

import xlrd

book = xlrd.open_workbook(sys.argv[1])
cells = 0
for sheet in book.sheets():
    for r in range(sheet.nrows):
        for value in sheet.row_values(r):
            cells += 1
print("xlrd cells %d" % cells, file=sys.stderr)
