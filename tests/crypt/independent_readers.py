"""Locks packages with lock_tool and checks the files with independent readers:
olefile walks the compound file strictly, msoffcrypto-tool decrypts it.

Usage: independent_readers.py <lock_tool>
"""

import io
import os
import random
import subprocess
import sys
import tempfile
import zipfile

import msoffcrypto
import msoffcrypto.exceptions
import olefile

LOCK_TOOL = sys.argv[1]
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


def lock(workdir, plain, password):
    source = os.path.join(workdir, "package.zip")
    target = os.path.join(workdir, "locked.xlsx")
    with open(source, "wb") as f:
        f.write(plain)
    subprocess.run([LOCK_TOOL, source, password, target], check=True)
    with open(target, "rb") as f:
        return f.read()


def u32s(data, offset, count):
    return [int.from_bytes(data[i:i + 4], "little") for i in range(offset, offset + 4 * count, 4)]


def check_container(locked, package_size):
    assert len(locked) % 512 == 0
    ole = olefile.OleFileIO(io.BytesIO(locked), raise_defects=olefile.DEFECT_INCORRECT)
    assert ole.listdir() == [["EncryptedPackage"], ["EncryptionInfo"]], ole.listdir()
    encrypted_size = 8 + (package_size + 15) // 16 * 16
    assert ole.get_size("EncryptionInfo") == 248
    assert len(ole.openstream("EncryptionInfo").read()) == 248  # also loads the mini FAT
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
    office.decrypt(out)
    return out.getvalue()


def must_fail(action, what):
    try:
        action()
    except (msoffcrypto.exceptions.InvalidKeyError, msoffcrypto.exceptions.DecryptionError):
        return
    raise AssertionError(what + " succeeded")


def main():
    cases = [
        ("small package", 300, 0),
        ("largest package in the mini stream", 4080, 0),
        ("smallest package in regular sectors", 4081, 0),
        ("package beside the DIFAT threshold", 7086064, 0),
        ("package needing a DIFAT sector", 7086065, 1),
    ]
    with tempfile.TemporaryDirectory() as workdir:
        for what, size, difat_sectors in cases:
            plain = package(size, seed=size % 251)
            locked = lock(workdir, plain, PASSWORD)
            assert check_container(locked, size) == difat_sectors, what
            assert decrypt(locked, PASSWORD) == plain, what + ": decrypted package differs"
            must_fail(lambda: decrypt(locked, "Kite848"), what + ": wrong password verified")
            must_fail(lambda: decrypt(locked, "Kite848", verify=False), what + ": wrong password decrypted")
            print("ok:", what)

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
