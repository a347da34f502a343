"""Locks packages with lock_tool, under Standard and Agile Encryption, and
checks the files with independent readers: olefile walks the compound file
strictly, msoffcrypto-tool decrypts it. With the folder of the encrypted
workbooks the spreadsheet program saved itself, olefile also compares an Agile
file's directory (entry order, trees, colours) and its four data-space streams
with those of that program's Agile files.

Usage: independent_readers.py <lock_tool> [<office-encrypted folder>]
"""

import io
import os
import random
import re
import subprocess
import sys
import tempfile
import zipfile

import msoffcrypto
import msoffcrypto.exceptions
import olefile

LOCK_TOOL = sys.argv[1]
OFFICE = sys.argv[2] if len(sys.argv) > 2 and sys.argv[2] else None
OFFICE_AGILE = ["60320-protected.xlsx", "protected_sha512.xlsx"]
DATA_SPACES = [["\x06DataSpaces", "DataSpaceInfo", "StrongEncryptionDataSpace"], ["\x06DataSpaces", "DataSpaceMap"],
               ["\x06DataSpaces", "TransformInfo", "StrongEncryptionTransform", "\x06Primary"],
               ["\x06DataSpaces", "Version"]]
PASSWORD = "p\u00e4ss\u4e2d\U0001F600 Kite847"


def package(size, seed):
    """A valid ZIP archive (the readers insist on one) of exactly `size` bytes."""
    payload = random.Random(seed).randbytes(max(0, size - 250))
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_STORED) as archive:
        archive.writestr("data.bin", payload)
    plain = buffer.getvalue()
    padding = size - len(plain)
    assert 0 <= padding <= 0xFFFF, size
    # The end record's comment takes up the difference.
    return plain[:-2] + padding.to_bytes(2, "little") + b"c" * padding


def lock(workdir, plain, password, agile=False):
    source = os.path.join(workdir, "package.zip")
    target = os.path.join(workdir, "locked.xlsx")
    with open(source, "wb") as f:
        f.write(plain)
    subprocess.run([LOCK_TOOL] + (["--agile"] if agile else []) + [source, password, target], check=True)
    with open(target, "rb") as f:
        return f.read()


def u32s(data, offset, count):
    return [int.from_bytes(data[i:i + 4], "little") for i in range(offset, offset + 4 * count, 4)]


def directory(ole):
    """The directory's entries as readers walk them: name, type, colour and links."""
    return [(e.name, e.entry_type, e.color, e.sid_left, e.sid_right, e.sid_child) if e else None
            for e in ole.direntries]


def check_against_office(ole):
    """An Agile file's directory and data spaces are those of the spreadsheet
    program's own Agile files (sizes, starts and times apart)."""
    for name in OFFICE_AGILE:
        with olefile.OleFileIO(os.path.join(OFFICE, name)) as office:
            assert directory(ole) == directory(office), (name, directory(ole), directory(office))
            for path in DATA_SPACES:
                assert ole.openstream(path).read() == office.openstream(path).read(), (name, path)
            theirs = office.openstream("EncryptionInfo").read()
    # The descriptor of current versions (the last file): the same bytes but for
    # the salts and encrypted values.
    without_values = lambda info: re.sub(rb'(saltValue|encrypted\w+)="[A-Za-z0-9+/=]*"', rb'\1=""', info)
    assert without_values(ole.openstream("EncryptionInfo").read()) == without_values(theirs)
    # No class ids, and no times even where that program writes them (the root, the storages).
    for entry in ole.direntries:
        if entry is not None:
            assert (entry.createTime, entry.modifyTime, entry.clsid) == (0, 0, ""), entry.name


def check_container(locked, package_size, agile):
    assert len(locked) % 512 == 0
    ole = olefile.OleFileIO(io.BytesIO(locked), raise_defects=olefile.DEFECT_INCORRECT)
    info_size = 1289 if agile else 248
    expected = (DATA_SPACES if agile else []) + [["EncryptedPackage"], ["EncryptionInfo"]]
    assert ole.listdir(streams=True, storages=False) == expected, ole.listdir()
    if agile and OFFICE:
        check_against_office(ole)
    encrypted_size = 8 + (package_size + 15) // 16 * 16
    assert ole.get_size("EncryptionInfo") == info_size
    assert len(ole.openstream("EncryptionInfo").read()) == info_size  # also loads the mini FAT
    assert ole.get_size("EncryptedPackage") == encrypted_size
    assert len(ole.openstream("EncryptedPackage").read()) == encrypted_size
    # Allocation-table entries past the end of the file must be free. olefile keeps
    # only the entries inside the file, so read the whole FAT along the DIFAT.
    fat_sectors = [s for s in u32s(locked, 76, 109) if s != olefile.FREESECT]
    difat = int.from_bytes(locked[68:72], "little")
    while difat != olefile.ENDOFCHAIN:
        entries = u32s(locked, (difat + 1) * 512, 128)
        fat_sectors += [s for s in entries[:127] if s != olefile.FREESECT]
        difat = entries[127]
    assert len(fat_sectors) == ole.num_fat_sectors
    fat = [entry for s in fat_sectors for entry in u32s(locked, (s + 1) * 512, 128)]
    sectors = len(locked) // 512 - 1
    assert fat[:sectors] == list(ole.fat[:sectors])
    assert all(entry == olefile.FREESECT for entry in fat[sectors:]), "FAT entry past the end in use"
    # Likewise the mini FAT, read along its chain.
    mini_fat = []
    sector = int.from_bytes(locked[60:64], "little")
    while sector != olefile.ENDOFCHAIN:
        mini_fat += u32s(locked, (sector + 1) * 512, 128)
        sector = fat[sector]
    assert len(mini_fat) == ole.num_mini_fat_sectors * 128, "header's mini FAT count differs from its chain"
    mini_sectors = ole.root.size // 64
    assert mini_fat[:mini_sectors] == list(ole.minifat[:mini_sectors])
    assert all(entry == olefile.FREESECT for entry in mini_fat[mini_sectors:]), "mini FAT entry past the end in use"
    return ole.num_difat_sectors


def decrypt(locked, password, verify=True):
    office = msoffcrypto.OfficeFile(io.BytesIO(locked))
    office.load_key(password=password, verify_password=verify)
    out = io.BytesIO()
    if office.type == "agile" and verify:
        office.decrypt(out, verify_integrity=True)
    else:
        office.decrypt(out)
    return out.getvalue()


def must_fail(action, what):
    try:
        action()
    except (msoffcrypto.exceptions.InvalidKeyError, msoffcrypto.exceptions.DecryptionError):
        return
    raise AssertionError(what + " succeeded")


def main():
    # An Agile file's data spaces take 3 more sectors of mini stream and 2 more
    # of directory, so its FAT needs a DIFAT sector 2,560 bytes of package sooner.
    cases = [
        ("small package", 300, 0, 0),
        ("largest package in the mini stream", 4080, 0, 0),
        ("smallest package in regular sectors", 4081, 0, 0),
        ("package at the cutoff", 4096, 0, 0),
        ("Agile package beside the DIFAT threshold", 7083504, 0, 0),
        ("Agile package needing a DIFAT sector", 7083505, 1, 0),
        ("package beside the DIFAT threshold", 7086064, 1, 0),
        ("package needing a DIFAT sector", 7086065, 1, 1),
    ]
    with tempfile.TemporaryDirectory() as workdir:
        for what, size, agile_difat, standard_difat in cases:
            plain = package(size, seed=size % 251)
            for agile, difat_sectors in ((False, standard_difat), (True, agile_difat)):
                kind = ("Agile: " if agile else "Standard: ") + what
                locked = lock(workdir, plain, PASSWORD, agile)
                assert check_container(locked, size, agile) == difat_sectors, kind
                assert decrypt(locked, PASSWORD) == plain, kind + ": decrypted package differs"
                must_fail(lambda: decrypt(locked, "Kite848"), kind + ": wrong password verified")
                if not agile:  # Agile's integrity check would catch what the key does not
                    must_fail(lambda: decrypt(locked, "Kite848", verify=False), kind + ": wrong password decrypted")
                print("ok:", kind)
        if OFFICE is None:
            print("note: no office-encrypted folder given: the Agile files were not compared with its files")

        plain = package(20000, seed=3)
        first, second = lock(workdir, plain, "Kite847"), lock(workdir, plain, "Kite847")
        assert first != second, "two locks of one package are identical"
        assert decrypt(first, "Kite847") == plain and decrypt(second, "Kite847") == plain
        print("ok: fresh salt and verifier per file")

        result = subprocess.run([LOCK_TOOL, os.path.join(workdir, "package.zip"), "x" * 256,
                                 os.path.join(workdir, "long.xlsx")], capture_output=True, text=True)
        assert result.returncode != 0 and "password length invalid" in result.stderr, result
        assert not os.path.exists(os.path.join(workdir, "long.xlsx"))
        print("ok: password length invalid")


if __name__ == "__main__":
    main()
