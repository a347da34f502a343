#!/usr/bin/python3
"""Checks locked outputs with independent readers: each file decrypts under the
password (msoffcrypto-tool) into a complete ZIP package, every entry's CRC
checked.

Usage: outputs_check.py <password> [--sheets Name,Name] <output.xlsx>...
With --sheets, openpyxl opens each package, whose sheet names must be those.
Exit status 0 on success; the reasons on stderr otherwise.
"""
import io
import sys
import zipfile

import msoffcrypto
import openpyxl


def check(path, password, sheets):
    with open(path, "rb") as f:
        office = msoffcrypto.OfficeFile(f)
        office.load_key(password=password)
        plain = io.BytesIO()
        office.decrypt(plain)
    with zipfile.ZipFile(plain) as package:
        bad = package.testzip()
        assert bad is None, f"damaged entry {bad}"
    if sheets is not None:
        names = openpyxl.load_workbook(plain).sheetnames
        assert names == sheets, f"sheets {names}, expected {sheets}"


def main():
    args = sys.argv[1:]
    password = args.pop(0)
    sheets = None
    if args and args[0] == "--sheets":
        sheets = args[1].split(",")
        args = args[2:]
    failed = 0
    for path in args:
        try:
            check(path, password, sheets)
        except Exception as error:  # noqa: BLE001 - any fault fails the file
            failed += 1
            print(f"{path}: {error!r}", file=sys.stderr)
    return 1 if failed or not args else 0


if __name__ == "__main__":
    sys.exit(main())
