#!/usr/bin/python3
"""Checks the outputs of sources that were already encrypted with independent
readers: msoffcrypto-tool decrypts the output under the task's password (with
its integrity check for Agile Encryption, whose EncryptionInfo must be 4.4;
Standard's 3.2 or 4.2) and the source under its own, and openpyxl finds the
same sheets and cell values in both.

Usage: encrypted_sources_check.py (OUTPUT PASSWORD agile|standard SOURCE SOURCE_PASSWORD)...
Exit status 0 on success; the reasons on stderr otherwise.
"""
import io
import sys

import msoffcrypto
import olefile
import openpyxl


def decrypted(path, password, integrity):
    with open(path, "rb") as f:
        office = msoffcrypto.OfficeFile(f)
        office.load_key(password=password, verify_password=True)
        plain = io.BytesIO()
        office.decrypt(plain, **({"verify_integrity": True} if integrity else {}))
    return plain


def cells(package):
    book = openpyxl.load_workbook(package)
    return [(sheet.title, [[cell.value for cell in row] for row in sheet.iter_rows()]) for sheet in book.worksheets]


def check(output, password, encryption, source, source_password):
    with olefile.OleFileIO(output) as ole:
        version = ole.openstream("EncryptionInfo").read()[:4].hex()
    expected = ["04000400"] if encryption == "agile" else ["03000200", "04000200"]
    assert version in expected, f"EncryptionInfo version {version}, not {encryption}"
    ours = cells(decrypted(output, password, encryption == "agile"))
    theirs = cells(decrypted(source, source_password, False))
    assert ours == theirs, "the cells differ from the source's"
    assert any(any(value is not None for row in rows for value in row) for _, rows in ours), "no cell holds a value"


def main():
    args = sys.argv[1:]
    if not args or len(args) % 5:
        sys.exit(__doc__)
    failed = 0
    for at in range(0, len(args), 5):
        try:
            check(*args[at:at + 5])
        except Exception as error:  # noqa: BLE001 - any fault fails the file
            failed += 1
            print(f"{args[at]}: {error!r}", file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
