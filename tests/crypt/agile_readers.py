"""Locks workbooks with lock_tool --agile and has an independent program read
them back, with the password and with a wrong one:
  msoffcrypto  olefile walks the compound file; msoffcrypto-tool decrypts with
               its integrity check on, and catches a damaged package and a
               damaged HMAC value;
  poi          Apache POI (tests/crypt/poi/poi.sh) names the encryption and
               decrypts;
  libreoffice  LibreOffice (through its Python bridge) opens the workbook.
Two workbooks: one whose package fits in one 4,096-byte segment, and one of
several MB.

Usage: agile_readers.py <lock_tool> msoffcrypto|poi|libreoffice [<work folder>]
Exit status 77 when the reader is not installed.
"""

import io
import os
import random
import shutil
import subprocess
import sys
import tempfile
import zipfile

from libreoffice_bridge import LibreOffice

LOCK_TOOL = sys.argv[1]
READER = sys.argv[2]
WORK = sys.argv[3] if len(sys.argv) > 3 else None
PASSWORD = "p\u00e4ss\u4e2d\U0001F600 Kite847"
WRONG = "Kite848"
SKIP = 77

CONTENT_TYPES = (
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
    '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
    '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
    '<Default Extension="xml" ContentType="application/xml"/>'
    '<Default Extension="bin" ContentType="application/octet-stream"/>'
    '<Override PartName="/xl/workbook.xml" '
    'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
    '<Override PartName="/xl/worksheets/sheet1.xml" '
    'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/></Types>')
RELATIONSHIPS = ('<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                 '<Relationship Id="rId1" Target="{target}" '
                 'Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/{kind}"/></Relationships>')
WORKBOOK = ('<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
            'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">'
            '<sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>')
SHEET = ('<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>'
         '<row r="1"><c r="A1" t="inlineStr"><is><t>{text}</t></is></c></row></sheetData></worksheet>')


def workbook(text, ballast=0, comment=b""):
    """A minimal .xlsx whose A1 holds text; ballast: bytes of random data in an
    extra part, stored, to make the package large."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
        archive.comment = comment
        archive.writestr("[Content_Types].xml", CONTENT_TYPES)
        archive.writestr("_rels/.rels", RELATIONSHIPS.format(target="xl/workbook.xml", kind="officeDocument"))
        archive.writestr("xl/workbook.xml", WORKBOOK)
        archive.writestr("xl/_rels/workbook.xml.rels", RELATIONSHIPS.format(target="worksheets/sheet1.xml",
                                                                            kind="worksheet"))
        archive.writestr("xl/worksheets/sheet1.xml", SHEET.format(text=text))
        if ballast:
            archive.writestr("xl/media/ballast.bin", random.Random(7).randbytes(ballast),
                             compress_type=zipfile.ZIP_STORED)
    return buffer.getvalue()


def whole_blocks_workbook(text):
    """The same, a whole number of AES blocks long (its archive comment fills
    the last block): Apache POI 4.0.1 garbles the last block of a package of a
    single segment that ends inside a block, of its own files as of any."""
    length = len(workbook(text))
    return workbook(text, comment=b" " * (-length % 16))


# (what, A1's text, the package); the large one ends inside an AES block.
CASES = [
    ("one segment", "agile small", whole_blocks_workbook("agile small")),
    ("several MB", "agile large", workbook("agile large", ballast=5_000_003)),
]
assert len(CASES[0][2]) <= 4096 and len(CASES[1][2]) > 4_000_000 and len(CASES[1][2]) % 16 != 0


def lock(workdir, name, plain):
    source = os.path.join(workdir, name + ".zip")
    target = os.path.join(workdir, name + ".xlsx")
    with open(source, "wb") as f:
        f.write(plain)
    subprocess.run([LOCK_TOOL, "--agile", source, PASSWORD, target], check=True)
    return target


def check_msoffcrypto(workdir, what, path, plain, text):
    try:
        import msoffcrypto
        import msoffcrypto.exceptions
        import olefile
    except ImportError:
        sys.exit(SKIP)
    refusals = (msoffcrypto.exceptions.InvalidKeyError, msoffcrypto.exceptions.DecryptionError)

    def decrypt(file_path, password):
        with open(file_path, "rb") as f:
            office = msoffcrypto.OfficeFile(f)
            office.load_key(password=password, verify_password=True)
            out = io.BytesIO()
            office.decrypt(out, verify_integrity=True)
            return out.getvalue()

    def refused(file_path, password):
        try:
            decrypt(file_path, password)
        except refusals:
            return True
        return False

    with olefile.OleFileIO(path, raise_defects=olefile.DEFECT_INCORRECT) as ole:
        # The two streams beside the data spaces (independent_readers.py compares
        # these with the spreadsheet program's own).
        assert ole.listdir() == [
            ["\x06DataSpaces", "DataSpaceInfo", "StrongEncryptionDataSpace"], ["\x06DataSpaces", "DataSpaceMap"],
            ["\x06DataSpaces", "TransformInfo", "StrongEncryptionTransform", "\x06Primary"],
            ["\x06DataSpaces", "Version"], ["EncryptedPackage"], ["EncryptionInfo"]], ole.listdir()
        info = ole.openstream("EncryptionInfo").read()
        stream = ole.openstream("EncryptedPackage").read()
    assert info[:8] == bytes.fromhex("0400040040000000"), info[:8].hex()
    assert int.from_bytes(stream[:8], "little") == len(plain)
    assert decrypt(path, PASSWORD) == plain, what + ": decrypted package differs"
    assert refused(path, WRONG), what + ": wrong password accepted"

    # Damaged copies: the package's last byte, and one character of the stored HMAC.
    start = info.index(b'encryptedHmacValue="') + len(b'encryptedHmacValue="')
    flipped = b"B" if info[start:start + 1] != b"B" else b"C"
    damages = [
        ("package byte", "EncryptedPackage", stream[:-1] + bytes([stream[-1] ^ 1])),
        ("HMAC value", "EncryptionInfo", info[:start] + flipped + info[start + 1:]),
    ]
    for damage, stream_name, data in damages:
        damaged = os.path.join(workdir, "damaged.xlsx")
        shutil.copyfile(path, damaged)
        with olefile.OleFileIO(damaged, write_mode=True) as ole:
            ole.write_stream(stream_name, data)
        try:
            decrypt(damaged, PASSWORD)
        except msoffcrypto.exceptions.InvalidKeyError as e:
            assert "integrity" in str(e), what + ": " + damage + ": " + str(e)
        else:
            raise AssertionError(what + ": damaged " + damage + " not detected")
    print("ok:", what, "- msoffcrypto-tool decrypts with its integrity check, catches a damaged package and HMAC")


def check_poi(workdir, what, path, plain, text):
    poi = os.path.join(os.path.dirname(os.path.abspath(__file__)), "poi", "poi.sh")
    cache = os.path.join(workdir if WORK is None else WORK, "poi-cache")
    out = os.path.join(workdir, "poi-out.zip")

    def run(password):
        result = subprocess.run([poi, cache, "decrypt", path, password, out], capture_output=True, text=True)
        if result.returncode == SKIP:
            sys.exit(SKIP)
        return result

    result = run(PASSWORD)
    assert result.returncode == 0, result
    assert result.stdout.startswith("mode agile cipher aes256 hash sha512 keyBits 256 spinCount 100000"), result.stdout
    with open(out, "rb") as f:
        assert f.read() == plain, what + ": POI's package differs"
    result = run(WRONG)
    assert result.returncode == 3 and "password refused" in result.stdout, result
    print("ok:", what, "- Apache POI reports agile (AES-256, SHA-512) and decrypts;", result.stdout.strip())


def main():
    checks = {"msoffcrypto": check_msoffcrypto, "poi": check_poi}
    if READER not in checks and READER != "libreoffice":
        sys.exit("unknown reader " + READER)
    if READER == "poi" and not os.path.exists("/usr/share/java/poi.jar"):
        sys.exit(SKIP)
    if READER == "libreoffice" and shutil.which("soffice") is None:
        sys.exit(SKIP)
    with tempfile.TemporaryDirectory() as workdir:
        office = LibreOffice(workdir) if READER == "libreoffice" else None
        try:
            for what, text, plain in CASES:
                path = lock(workdir, what.replace(" ", "-"), plain)
                if office is None:
                    checks[READER](workdir, what, path, plain, text)
                    continue
                assert office.cell_a1(path, PASSWORD) == text, what + ": LibreOffice did not open it"
                assert office.cell_a1(path, WRONG) is None, what + ": LibreOffice opened it with a wrong password"
                print("ok:", what, "- LibreOffice opens it with the password, not with a wrong one")
        finally:
            if office is not None:
                office.close()


if __name__ == "__main__":
    main()
