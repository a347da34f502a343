#!/usr/bin/python3
"""Checks locked outputs with independent readers: each file decrypts under the
password (msoffcrypto-tool) into a complete ZIP package, every entry's CRC
checked.

Usage: outputs_check.py <password> [--sheets Name,Name] [--encryption agile|standard
                        [--poi CACHE] [--difat-sectors N,N...]] <output.xlsx>...
With --sheets, openpyxl opens each package, whose sheet names must be those.
With --encryption, each file's EncryptionInfo must be of that kind (version 4.4
for Agile, 3.2 or 4.2 for Standard), the file must hold the entries of that
kind (olefile: the two streams, and for Agile the data spaces beside them), a
wrong password is refused, and an Agile file decrypts with msoffcrypto-tool's
integrity check (the HMAC) on; with --poi too, Apache POI
(tests/crypt/poi/poi.sh, its classes compiled in CACHE) reports the encryption,
decrypts it into the same package and refuses a wrong password; with
--difat-sectors, olefile counts that many DIFAT sectors in each file in turn.
Exit status 0 on success; the reasons on stderr otherwise.
"""
import io
import os
import subprocess
import sys
import tempfile
import zipfile

import msoffcrypto
import msoffcrypto.exceptions
import olefile
import openpyxl

WRONG = "Kite848"
POI = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "crypt", "poi", "poi.sh")


def decrypt(path, password, integrity):
    with open(path, "rb") as f:
        office = msoffcrypto.OfficeFile(f)
        office.load_key(password=password, verify_password=integrity)
        plain = io.BytesIO()
        if integrity:
            office.decrypt(plain, verify_integrity=True)
        else:
            office.decrypt(plain)
    return plain


def refused(path, password, integrity):
    try:
        decrypt(path, password, integrity)
    except (msoffcrypto.exceptions.InvalidKeyError, msoffcrypto.exceptions.DecryptionError):
        return True
    return False


AGILE_ENTRIES = [["\x06DataSpaces", "DataSpaceInfo", "StrongEncryptionDataSpace"], ["\x06DataSpaces", "DataSpaceMap"],
                 ["\x06DataSpaces", "TransformInfo", "StrongEncryptionTransform", "\x06Primary"],
                 ["\x06DataSpaces", "Version"], ["EncryptedPackage"], ["EncryptionInfo"]]


def check_poi(path, password, plain, cache, agile):
    with tempfile.TemporaryDirectory() as work:
        out = os.path.join(work, "package.zip")
        run = lambda pw: subprocess.run([POI, cache, "decrypt", path, pw, out], capture_output=True, text=True)
        result = run(password)
        assert result.returncode == 0, result
        mode = "mode agile cipher aes256 hash sha512" if agile else "mode standard cipher aes128 hash sha1"
        assert result.stdout.startswith(mode), result.stdout
        with open(out, "rb") as f:
            assert f.read() == plain, "POI's package differs"
        result = run(WRONG)
        assert result.returncode == 3 and "password refused" in result.stdout, result


def check(path, password, sheets, encryption, poi, difat_sectors):
    agile = encryption == "agile"
    if encryption is not None:
        with olefile.OleFileIO(path, raise_defects=olefile.DEFECT_INCORRECT) as ole:
            version = ole.openstream("EncryptionInfo").read()[:4]
            entries = ole.listdir()
            difat = ole.num_difat_sectors
        expected = AGILE_ENTRIES if agile else [["EncryptedPackage"], ["EncryptionInfo"]]
        assert entries == expected, f"entries {entries}"
        assert difat_sectors is None or difat == difat_sectors, f"{difat} DIFAT sectors, not {difat_sectors}"
        expected = [bytes.fromhex("04000400")] if agile else [bytes.fromhex("03000200"), bytes.fromhex("04000200")]
        assert version in expected, f"EncryptionInfo version {version.hex()}, not {encryption}"
        assert refused(path, WRONG, agile), "wrong password accepted"
    plain = decrypt(path, password, agile)
    with zipfile.ZipFile(plain) as package:
        bad = package.testzip()
        assert bad is None, f"damaged entry {bad}"
    if sheets is not None:
        names = openpyxl.load_workbook(plain).sheetnames
        assert names == sheets, f"sheets {names}, expected {sheets}"
    if poi is not None:
        check_poi(path, password, plain.getvalue(), poi, agile)


def main():
    args = sys.argv[1:]
    password = args.pop(0)
    options = {"--sheets": None, "--encryption": None, "--poi": None, "--difat-sectors": None}
    while args and args[0] in options:
        options[args[0]] = args[1]
        args = args[2:]
    sheets = options["--sheets"].split(",") if options["--sheets"] is not None else None
    difats = [int(n) for n in options["--difat-sectors"].split(",")] if options["--difat-sectors"] else [None] * len(args)
    assert len(difats) == len(args), "one DIFAT count a file"
    failed = 0
    for path, difat in zip(args, difats):
        try:
            check(path, password, sheets, options["--encryption"], options["--poi"], difat)
        except Exception as error:  # noqa: BLE001 - any fault fails the file
            failed += 1
            print(f"{path}: {error!r}", file=sys.stderr)
    return 1 if failed or not args else 0


if __name__ == "__main__":
    sys.exit(main())
