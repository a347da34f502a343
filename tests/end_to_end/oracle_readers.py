#!/usr/bin/python3
"""One independent reader over the program's outputs: the program (--once)
locks a small .xlsx, a converted .xls and a workbook of several MB under
Standard and under Agile Encryption, and saves them without a password too;
the reader must open every locked output with the password, into that plain
workbook, and refuse a wrong password.

  msoffcrypto    msoffcrypto-tool decrypts (Agile: with its integrity check)
  poi            Apache POI (tests/crypt/poi/poi.sh) names the encryption and decrypts
  libreoffice    LibreOffice (through its Python bridge) finds the sheets and cell A1
  officecrypto   officecrypto-tool (npm, tests/locking/npm) decrypts
  xlsx-populate  xlsx-populate (npm) finds the sheets and cell A1; Agile only,
                 since it reads no Standard files

Usage: oracle_readers.py <zarvane> <fixtures folder> <reader> [<work folder>]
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

PROGRAM, FIXTURES, READER = sys.argv[1:4]
WORK = sys.argv[4] if len(sys.argv) > 4 else None
PASSWORD = "Kite847 p\u00e4ss\u4e2d"
WRONG = "Kite848"
SKIP = 77
HERE = os.path.dirname(os.path.abspath(__file__))
NPM = os.path.join(HERE, "..", "locking", "npm")

WORKBOOKS = ["small.xlsx", "converted.xls", "large.xlsx"]


def large_workbook():
    """Several MB of package: 40,000 rows of random texts and numbers."""
    rng = random.Random(28)
    alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 "
    rows = []
    for r in range(1, 40001):
        texts = "".join('<c r="%s%d" t="inlineStr"><is><t>%s</t></is></c>'
                        % (col, r, "".join(rng.choice(alphabet) for _ in range(16))) for col in "ABCD")
        rows.append('<row r="%d">%s<c r="E%d"><v>%d</v></c></row>' % (r, texts, r, rng.randrange(10 ** 9)))
    sheet = ('<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>%s'
             '</sheetData></worksheet>' % "".join(rows))
    rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr("[Content_Types].xml",
                         '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
                         '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
                         '<Default Extension="xml" ContentType="application/xml"/>'
                         '<Override PartName="/xl/workbook.xml" ContentType='
                         '"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
                         '<Override PartName="/xl/worksheets/sheet1.xml" ContentType='
                         '"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/></Types>')
        archive.writestr("_rels/.rels",
                         '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                         '<Relationship Id="rId1" Type="%sofficeDocument" Target="xl/workbook.xml"/>'
                         '</Relationships>' % rel)
        archive.writestr("xl/workbook.xml",
                         '<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
                         'xmlns:r="%s"><sheets><sheet name="Large" sheetId="1" r:id="rId1"/></sheets></workbook>'
                         % rel.rstrip("/"))
        archive.writestr("xl/_rels/workbook.xml.rels",
                         '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                         '<Relationship Id="rId1" Type="%sworksheet" Target="worksheets/sheet1.xml"/>'
                         '</Relationships>' % rel)
        archive.writestr("xl/worksheets/sheet1.xml", sheet)
    return buffer.getvalue()


def lock_all(folder):
    """The program's outputs: {(encryption, workbook): path}, encryption
    "standard", "agile" or "plain"."""
    sources = {
        "small.xlsx": open(os.path.join(FIXTURES, "workbook", "basic.xlsx"), "rb").read(),
        "converted.xls": open(os.path.join(FIXTURES, "legacy", "xlwt-mixed.xls"), "rb").read(),
        "large.xlsx": large_workbook(),
    }
    tasks = ["Std | in-standard | out-standard | %s | standard" % PASSWORD,
             "Agile | in-agile | out-agile | %s | agile" % PASSWORD,
             "Plain | in-plain | out-plain |"]
    os.makedirs(folder)
    with open(os.path.join(folder, "tasks.txt"), "w", encoding="utf-8") as f:
        f.write("\n".join(tasks) + "\n")
    outputs = {}
    for encryption in ("standard", "agile", "plain"):
        os.makedirs(os.path.join(folder, "in-" + encryption))
        for name, data in sources.items():
            with open(os.path.join(folder, "in-" + encryption, name), "wb") as f:
                f.write(data)
            outputs[(encryption, name)] = os.path.join(folder, "out-" + encryption, os.path.splitext(name)[0] + ".xlsx")
    result = subprocess.run([PROGRAM, "--once", "--folder", folder], capture_output=True, text=True,
                            env=dict(os.environ, LANG="en_US.UTF-8"), timeout=600)
    assert result.returncode == 0, result
    size = os.path.getsize(outputs[("plain", "large.xlsx")])
    assert size > 2_000_000, "the large workbook's package is only %d bytes" % size
    return outputs


def check_msoffcrypto(encryption, locked, plain):
    import msoffcrypto
    import msoffcrypto.exceptions

    def decrypt(password):
        with open(locked, "rb") as f:
            office = msoffcrypto.OfficeFile(f)
            office.load_key(password=password, verify_password=True)
            out = io.BytesIO()
            if encryption == "agile":
                office.decrypt(out, verify_integrity=True)
            else:
                office.decrypt(out)
            return out.getvalue()

    assert decrypt(PASSWORD) == plain, "the decrypted package differs"
    try:
        decrypt(WRONG)
    except (msoffcrypto.exceptions.InvalidKeyError, msoffcrypto.exceptions.DecryptionError):
        return
    raise AssertionError("a wrong password was taken")


def check_poi(encryption, locked, plain, workdir):
    cache = os.path.join(WORK or workdir, "poi-cache")
    out = os.path.join(workdir, "poi-out.zip")
    run = lambda pw: subprocess.run([os.path.join(HERE, "..", "crypt", "poi", "poi.sh"), cache, "decrypt", locked,
                                     pw, out], capture_output=True, text=True)
    result = run(PASSWORD)
    if result.returncode == SKIP:
        sys.exit(SKIP)
    assert result.returncode == 0, result
    mode = {"agile": "mode agile cipher aes256 hash sha512", "standard": "mode standard cipher aes128 hash sha1"}
    assert result.stdout.startswith(mode[encryption]), result.stdout
    with open(out, "rb") as f:
        assert f.read() == plain, "POI's package differs"
    result = run(WRONG)
    assert result.returncode == 3 and "password refused" in result.stdout, result


def check_npm(reader, locked, plain):
    with tempfile.NamedTemporaryFile(suffix=".xlsx") as plain_file:
        plain_file.write(plain)
        plain_file.flush()
        result = subprocess.run(["node", os.path.join(NPM, "readers.js"), reader, PASSWORD, WRONG, plain_file.name,
                                 locked], capture_output=True, text=True, timeout=600)
    assert result.returncode == 0, result.stderr


def main():
    readers = ["msoffcrypto", "poi", "libreoffice", "officecrypto", "xlsx-populate"]
    if READER not in readers:
        sys.exit("unknown reader " + READER)
    if READER == "msoffcrypto":
        try:
            import msoffcrypto  # noqa: F401
        except ImportError:
            sys.exit(SKIP)
    if READER == "poi" and not os.path.exists("/usr/share/java/poi.jar"):
        sys.exit(SKIP)
    if READER == "libreoffice" and shutil.which("soffice") is None:
        sys.exit(SKIP)
    if READER in ("officecrypto", "xlsx-populate"):
        module = "officecrypto-tool" if READER == "officecrypto" else READER
        if shutil.which("node") is None or not os.path.isdir(os.path.join(NPM, "node_modules", module)):
            print("no node or no %s: scripts/deps.sh installs them" % module, file=sys.stderr)
            sys.exit(SKIP)
    with tempfile.TemporaryDirectory() as workdir:
        outputs = lock_all(os.path.join(workdir, "run"))
        office = None
        if READER == "libreoffice":
            sys.path.insert(0, os.path.join(HERE, "..", "crypt"))
            from libreoffice_bridge import LibreOffice
            office = LibreOffice(workdir)
        try:
            for encryption in ("standard", "agile"):
                if READER == "xlsx-populate" and encryption == "standard":
                    continue
                for name in WORKBOOKS:
                    what = "%s %s" % (encryption, name)
                    locked = outputs[(encryption, name)]
                    with open(outputs[("plain", name)], "rb") as f:
                        plain = f.read()
                    try:
                        if READER == "msoffcrypto":
                            check_msoffcrypto(encryption, locked, plain)
                        elif READER == "poi":
                            check_poi(encryption, locked, plain, workdir)
                        elif READER == "libreoffice":
                            expected = office.cell_a1(outputs[("plain", name)], "")
                            assert expected is not None, "LibreOffice does not open the plain workbook"
                            assert office.cell_a1(locked, PASSWORD) == expected, "not opened with the password"
                            assert office.cell_a1(locked, WRONG) is None, "opened with a wrong password"
                        else:
                            check_npm(READER, locked, plain)
                    except AssertionError as error:
                        raise AssertionError(what + ": " + str(error)) from error
                    print("ok:", READER, "opens", what, "and refuses a wrong password")
        finally:
            if office is not None:
                office.close()


if __name__ == "__main__":
    main()
