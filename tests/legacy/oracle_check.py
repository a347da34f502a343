#!/usr/bin/python3
"""Compares our reading of real .xls files with xlrd's, an independent reader.

Usage: oracle_check.py DUMP_TOOL FILE.xls...

DUMP_TOOL prints our texts as JSON (legacy_dump_cells). The expected texts are
made here from xlrd's cells, XF records and formats with the text rules; which
numbers came from RK records (the only ones that may read as dates) and which
cells are formulas is taken from a walk over the raw records read by olefile.
"""
import datetime
import decimal
import json
import math
import struct
import subprocess
import sys

import olefile
import xlrd

MONTH_FORMATS = set(range(14, 18)) | {22} | set(range(27, 37)) | set(range(50, 59))


def is_date_format(s):
    if s in ("General", "@"):
        return False
    date = digits = 0
    i = 0
    while i < len(s):
        c = s[i]
        if c == '"':
            j = s.find('"', i + 1)
            i = len(s) if j < 0 else j
        elif c == "[":
            j = s.find("]", i + 1)
            i = len(s) if j < 0 else j
        elif c in "\\_*":
            i += 1
        elif c in "ymdhsYMDHS":
            date += 1
        elif c in "0#?":
            digits += 1
        i += 1
    return date > 0 and date > digits


def number_text(v):
    if math.isnan(v):
        return "NaN"
    if math.isinf(v):
        return "+Inf" if v > 0 else "-Inf"
    text = format(decimal.Decimal(repr(v)).normalize(), "f")
    return text


def instant(v, datemode):
    epoch = datetime.datetime(1904, 1, 1) if datemode == 1 else datetime.datetime(1899, 12, 30)
    whole = math.trunc(v)
    nanos = int((v - whole) * 86400e9)
    total = whole * 86400 * 10**9 + nanos
    return epoch + datetime.timedelta(seconds=total // 10**9)


def raw_cells(path):
    """(sheet number, row, column) -> record id of number and formula cells, and
    the format indexes that FORMAT records define."""
    ole = olefile.OleFileIO(path)
    data = ole.openstream("Workbook" if ole.exists("Workbook") else "Book").read()
    kinds = {}
    defined = set()
    pos, sheet, depth = 0, -1, 0
    while pos + 4 <= len(data):
        rid, size = struct.unpack_from("<HH", data, pos)
        body = data[pos + 4:pos + 4 + size]
        pos += 4 + size
        if rid == 0x0809:
            depth += 1
            if depth == 1:
                sheet += 1
        elif rid == 0x000A:
            depth -= 1
        elif depth == 1 and sheet == 0 and rid == 0x041E:
            defined.add(struct.unpack_from("<H", body)[0])
        elif depth == 1 and sheet >= 1 and rid in (0x027E, 0x0203, 0x0006):
            row, col = struct.unpack_from("<HH", body)
            kinds[(sheet - 1, row, col)] = rid
        elif depth == 1 and sheet >= 1 and rid == 0x00BD:
            row, first = struct.unpack_from("<HH", body)
            for i in range((size - 6) // 6):
                kinds[(sheet - 1, row, first + i)] = 0x027E
    return kinds, defined


def link_text(link):
    desc = (link.desc or "").split("\x00")[0]
    target = (link.url_or_path or "").split("\x00")[0]
    if link.type == "url":
        return desc + "(" + target + ")"
    if link.type == "local file":
        return target
    return ""


def expected_text(book, sheet, number, kinds, defined, r, c):
    for link in sheet.hyperlink_list:
        if link.fcolx == c and link.frowx <= r <= link.lrowx:
            return link_text(link)
    kind = kinds.get((number, r, c))
    if kind == 0x0006:
        return ""
    if r < sheet.nrows and c < sheet.row_len(r):
        cell = sheet.cell(r, c)
        if cell.ctype == xlrd.XL_CELL_TEXT:
            return cell.value
        if cell.ctype in (xlrd.XL_CELL_NUMBER, xlrd.XL_CELL_DATE):
            v = cell.value
            if kind == 0x027E:
                key = book.xf_list[cell.xf_index].format_key
                fmt = book.format_map.get(key) if key in defined else None
                if key in MONTH_FORMATS and not (fmt is not None and not is_date_format(fmt.format_str)):
                    return instant(v, book.datemode).strftime("%Y.%m")
                if key >= 164 and fmt is not None and is_date_format(fmt.format_str):
                    return instant(v, book.datemode).strftime("%Y-%m-%dT%H:%M:%SZ")
            return number_text(v)
        if cell.ctype == xlrd.XL_CELL_BLANK:
            return ""
        if cell.ctype != xlrd.XL_CELL_EMPTY:
            return ""  # booleans and errors
    for link in sheet.hyperlink_list:
        if link.fcolx < c <= link.lcolx and link.frowx <= r <= link.lrowx:
            return link_text(link)
    return ""


def check(dump_tool, path):
    ours = json.loads(subprocess.run([dump_tool, path], check=True, capture_output=True).stdout)
    book = xlrd.open_workbook(path, formatting_info=True)
    kinds, defined = raw_cells(path)
    problems = []
    names = [s["name"] for s in ours["sheets"]]
    if names != book.sheet_names():
        problems.append("sheet names %r, xlrd %r" % (names, book.sheet_names()))
    compared = 0
    for number, (mine, sheet) in enumerate(zip(ours["sheets"], book.sheets())):
        rows = {r: (col_mac, texts) for r, col_mac, texts in mine["rows"]}
        for r, (col_mac, texts) in rows.items():
            for c, text in enumerate(texts):
                want = expected_text(book, sheet, number, kinds, defined, r, c)
                compared += 1
                if text != want:
                    problems.append("%s!R%dC%d: ours %r, xlrd %r" % (sheet.name, r, c, text[:80], want[:80]))
        for r in range(sheet.nrows):
            for c in range(sheet.row_len(r)):
                cell = sheet.cell(r, c)
                if cell.ctype in (xlrd.XL_CELL_TEXT, xlrd.XL_CELL_NUMBER, xlrd.XL_CELL_DATE):
                    if r not in rows or c > rows[r][0]:
                        problems.append("%s!R%dC%d: xlrd has %r, ours nothing" % (sheet.name, r, c, cell.value))
    if ours["diagnostics"]:
        problems.append("diagnostics %r" % ours["diagnostics"])
    return compared, problems


def main():
    dump_tool, paths = sys.argv[1], sys.argv[2:]
    failed = False
    for path in paths:
        compared, problems = check(dump_tool, path)
        print("%s: %d texts compared, %d differences" % (path, compared, len(problems)))
        for problem in problems[:40]:
            print("  " + problem)
        failed = failed or bool(problems) or compared == 0
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
