#!/usr/bin/python3
"""Converts real .xls files end to end through the program and reads the
locked results with independent tools.

Usage: convert_e2e_check.py PROGRAM DUMP_TOOL FILE.xls...

The program runs in a scratch folder with one task (password Kite847) until
every source is renamed *.processed. Each output is decrypted by
msoffcrypto-tool and opened by openpyxl. The expected workbook is built here
from the legacy reader's row map (DUMP_TOOL's JSON) by the conversion rules:
valid sheet names only, case duplicates merged into the earlier sheet, a
first sheet with an invalid name leaving an empty "Sheet1", colMac + 1 text
cells per row. The reader's texts themselves are checked against xlrd
(tests/legacy/oracle_check.py) so that the chain xlrd -> reader -> output holds.
"""
import io
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

import msoffcrypto
import openpyxl

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "legacy"))
import oracle_check  # noqa: E402

PASSWORD = "Kite847"
MAX_UNITS = 32767


def valid_name(name):
    units = len(name.encode("utf-16-le")) // 2
    return (0 < units <= 31 and not name.startswith("'") and not name.endswith("'")
            and not any(c in name for c in ':\\/?*[]'))


def stored_text(text):
    out, units = [], 0
    for c in text:
        code = ord(c)
        if (code < 0x20 and c not in "\t\n\r") or code in (0xFFFE, 0xFFFF) or 0xD800 <= code <= 0xDFFF:
            c = "\ufffd"
        width = 2 if ord(c) > 0xFFFF else 1
        if units + width > MAX_UNITS:
            break
        units += width
        out.append(c)
    return "".join(out)


def expected_workbook(dump):
    """[(name, {(row, column): text})] as the conversion makes it (1-based)."""
    sheets = [["Sheet1", {}]]
    for number, sheet in enumerate(dump["sheets"]):
        name = sheet["name"]
        if not valid_name(name):
            continue
        if number == 0:
            sheets[0][0] = name
        target = next((s for s in sheets if s[0].lower() == name.lower()), None)
        if target is None:
            target = [name, {}]
            sheets.append(target)
        for r, col_mac, texts in sheet["rows"]:
            for c in range(min(col_mac + 1, 16384)):
                target[1][(r + 1, c + 1)] = stored_text(texts[c] if c < len(texts) else "")
    return sheets


def run_program(program, sources):
    work = tempfile.mkdtemp(prefix="zarvane-convert-")
    try:
        os.makedirs(os.path.join(work, "input"))
        for source in sources:
            shutil.copy(source, os.path.join(work, "input"))
        with open(os.path.join(work, "tasks.txt"), "w", encoding="utf-8") as tasks:
            tasks.write("# Name | SrcDir | DestDir | Password\nConvert | ./input | ./output | %s\n" % PASSWORD)
        env = dict(os.environ, LANG="C")
        process = subprocess.Popen([program], cwd=work, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            names = [os.path.basename(s) for s in sources]
            deadline = time.monotonic() + 240
            while not all(os.path.exists(os.path.join(work, "input", n + ".processed")) for n in names):
                if time.monotonic() > deadline or process.poll() is not None:
                    raise AssertionError("the program did not process %r" % os.listdir(os.path.join(work, "input")))
                time.sleep(0.1)
        finally:
            process.kill()
            process.wait()
        outputs = {}
        for name in names:
            with open(os.path.join(work, "output", os.path.splitext(name)[0] + ".xlsx"), "rb") as output:
                outputs[name] = output.read()
        return outputs
    finally:
        shutil.rmtree(work, ignore_errors=True)


def decrypt(data):
    office = msoffcrypto.OfficeFile(io.BytesIO(data))
    office.load_key(password=PASSWORD)
    plain = io.BytesIO()
    office.decrypt(plain)
    return plain


def check(path, locked, dump_tool):
    problems = []
    dump = json.loads(subprocess.run([dump_tool, path], check=True, capture_output=True).stdout)
    expected = expected_workbook(dump)
    book = openpyxl.load_workbook(decrypt(locked))
    if book.sheetnames != [name for name, _ in expected]:
        problems.append("sheets %r, expected %r" % (book.sheetnames, [name for name, _ in expected]))
        return 0, problems
    compared = 0
    for index, (name, cells) in enumerate(expected):
        sheet = book[name]
        if sheet.sheet_state != "visible":
            problems.append("%s: state %s" % (name, sheet.sheet_state))
        if bool(sheet.sheet_view.tabSelected) != (index == 0):
            problems.append("%s: tabSelected %r" % (name, sheet.sheet_view.tabSelected))
        found = {}
        for row in sheet.iter_rows():
            for cell in row:
                if cell.value is not None or cell.data_type == "s":
                    found[(cell.row, cell.column)] = cell
        for position, text in cells.items():
            compared += 1
            cell = found.pop(position, None)
            value = "" if cell is None or cell.value is None else cell.value
            if cell is None or cell.data_type != "s" or value != text:
                problems.append("%s!R%dC%d: %r, expected %r" % (name, position[0], position[1],
                                                               None if cell is None else str(value)[:60], text[:60]))
        for position, cell in found.items():
            problems.append("%s!R%dC%d: unexpected %r" % (name, position[0], position[1], cell.value))
    return compared, problems


def main():
    program, dump_tool, paths = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), sys.argv[3:]
    outputs = run_program(program, paths)
    failed = False
    for path in paths:
        compared, problems = check(path, outputs[os.path.basename(path)], dump_tool)
        read, reader_problems = oracle_check.check(dump_tool, path)
        problems += ["reader: " + p for p in reader_problems]
        print("%s: %d cells compared, %d reader texts checked against xlrd, %d differences"
              % (path, compared, read, len(problems)))
        for problem in problems[:40]:
            print("  " + problem)
        failed = failed or bool(problems) or compared == 0
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
