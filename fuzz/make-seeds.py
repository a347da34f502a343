#!/usr/bin/python3
"""Fills the seed corpora of the fuzz targets, one folder per target in OUTDIR,
from the test fixtures and from workbooks written by independent programs as
the fixtures are: python3-xlwt and openpyxl always, LibreOffice (soffice) and
gnumeric (ssconvert) when they are installed, unless --without-office.

Usage: fuzz/make-seeds.py OUTDIR [--without-office]

  workbook_open_fuzz    the .xlsx files
  entry_check_fuzz      the data of every deflated entry of those, after one
                        byte that picks the piece size
  legacy_reader_fuzz    the .xls files, and the first 64 KiB of each one's
                        workbook stream on its own (small seeds mutate faster)
  compound_reader_fuzz  every compound file among them
  compound_check_fuzz   the same
  encrypted_source_fuzz the encrypted ones among them, each with a last byte
                        added for either half of the target (0: the streams
                        and the decryption alone; 1: the whole path)
  task_file_fuzz        task files: the example, line endings, white space,
                        bad lines, lines across the reader's chunks and over
                        its limit

Each folder is written anew; seeds are named by their content.
"""
import glob
import hashlib
import importlib.util
import io
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile

import olefile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
FIXTURES = os.path.join(ROOT, "tests", "fixtures")
COMPOUND_SIGNATURE = b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1"
MAX_TASK_LINE = 65535  # runner/task_file.h


def legacy_generators():
    found = importlib.util.spec_from_file_location("make_legacy_fixtures",
                                                   os.path.join(ROOT, "scripts", "make-legacy-fixtures.py"))
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def libreoffice(sources, extension, filter_name, tmp, profile):
    """The sources converted by LibreOffice in one start, in a profile of its own
    (an instance of the same user would otherwise take the job)."""
    outdir = tempfile.mkdtemp(dir=tmp)
    subprocess.run(["soffice", "-env:UserInstallation=file://" + os.path.abspath(profile), "--headless",
                    "--convert-to", extension + ":" + filter_name, "--outdir", outdir] + sources,
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=600)
    return [os.path.join(outdir, os.path.splitext(os.path.basename(source))[0] + "." + extension)
            for source in sources]


def gnumeric(source, extension, exporter, tmp):
    target = os.path.join(tempfile.mkdtemp(dir=tmp), "out." + extension)
    subprocess.run(["ssconvert", "--export-type=" + exporter, source, target],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
    return target


def generated_workbooks(tmp, office, profile):
    """(name, bytes) of workbooks that the independent writers make."""
    import openpyxl

    legacy = legacy_generators()
    books = []
    mixed = os.path.join(tmp, "office.xlsx")
    legacy.office_source(mixed)
    books.append(("openpyxl-mixed.xlsx", mixed))
    xlwt_book = os.path.join(tmp, "xlwt-mixed.xls")
    legacy.xlwt_fixture(xlwt_book)
    books.append(("xlwt-mixed.xls", xlwt_book))
    # Written row by row: a different layout of the same parts.
    stream = openpyxl.Workbook(write_only=True)
    sheet = stream.create_sheet("Rows")
    for row in range(60):
        sheet.append([row, "text %d" % (row % 7), row * 0.25, "=A%d*2" % (row + 1)])
    streamed = os.path.join(tmp, "openpyxl-write-only.xlsx")
    stream.save(streamed)
    books.append(("openpyxl-write-only.xlsx", streamed))
    if office and shutil.which("soffice"):
        books += zip(("libreoffice-mixed.xlsx", "libreoffice-from-xlwt.xlsx"),
                     libreoffice([mixed, xlwt_book], "xlsx", "Calc MS Excel 2007 XML", tmp, profile))
        books += zip(("libreoffice-mixed.xls",), libreoffice([mixed], "xls", "MS Excel 97", tmp, profile))
    if office and shutil.which("ssconvert"):
        books.append(("gnumeric-mixed.xlsx", gnumeric(mixed, "xlsx", "Gnumeric_Excel:xlsx", tmp)))
        books.append(("gnumeric-mixed.xls", gnumeric(mixed, "xls", "Gnumeric_Excel:excel_biff8", tmp)))
        books.append(("gnumeric-biff5.xls", gnumeric(mixed, "xls", "Gnumeric_Excel:excel_biff7", tmp)))
    return [(name, open(path, "rb").read()) for name, path in books]


def deflated_entries(package):
    """The stored data of each deflated entry, as its local header places it."""
    try:
        archive = zipfile.ZipFile(io.BytesIO(package))
        infos = archive.infolist()
    except (zipfile.BadZipFile, ValueError, OSError):
        return []
    out = []
    for info in infos:
        at = info.header_offset
        if info.compress_type != zipfile.ZIP_DEFLATED or package[at:at + 4] != b"PK\x03\x04":
            continue
        name_length, extra_length = struct.unpack_from("<HH", package, at + 26)
        start = at + 30 + name_length + extra_length
        out.append(package[start:start + info.compress_size])
    return out


def workbook_stream(compound):
    try:
        ole = olefile.OleFileIO(compound)
        for name in ("Workbook", "Book"):
            if ole.exists(name):
                return ole.openstream(name).read()
    except (OSError, ValueError, struct.error):
        pass
    return None


def encrypted(compound):
    try:
        return olefile.OleFileIO(compound).exists("EncryptionInfo")
    except (OSError, ValueError, struct.error):
        return False


def task_files():
    example = "# Name | SrcDir | DestDir | Password\nFin_Universal | ./input | ./output | Kite847\n"
    mixed = ("# comment\r\n"
             "\r\n"
             "Fin | ./in | ./out | pw\r\n"
             "\t报表 | ./输入 |\u3000./输出\u00a0| 密码 \r\n"
             "Open | ./a | ./b |\n"
             "two | fields\n"
             "five | a | b | c | d\n"
             "latin1 | ./in | ./out | caf\xe9\n"
             "  # indented comment\n"
             "last | ./x | ./y | no newline at the end")
    files = [example.encode(), mixed.encode("utf-8").replace("caf\u00e9".encode(), b"caf\xe9"),
             b"\xef\xbb\xbf" + example.encode(), example.replace("\n", "\r\n").encode()]
    # A line that crosses the reader's 16 KiB chunks, one at the limit and one over it.
    files.append(b"#" + b"x" * 16380 + b"\nA | ./a | ./b | p\n")
    files.append(b"A | ./a | ./b | " + b"p" * (MAX_TASK_LINE - 16) + b"\nB | ./a | ./b | q\n")
    files.append(b"A | ./a | ./b | p\n" + b"#" * (MAX_TASK_LINE + 1) + b"\nB | ./a | ./b | q\n")
    return files


def put(folder, data, suffix=""):
    name = hashlib.sha1(data).hexdigest()[:16] + suffix
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    if len(args) != 1:
        sys.exit(__doc__)
    office = "--without-office" not in sys.argv[1:]
    out = args[0]
    folders = {}
    for target in ("workbook_open_fuzz", "entry_check_fuzz", "legacy_reader_fuzz", "compound_reader_fuzz",
                   "compound_check_fuzz", "encrypted_source_fuzz", "task_file_fuzz"):
        folders[target] = os.path.join(out, target)
        shutil.rmtree(folders[target], ignore_errors=True)
        os.makedirs(folders[target])

    files = [(os.path.basename(path), open(path, "rb").read())
             for pattern in ("*/*.xlsx", "*/*.xls", "*/*/*.xlsx", "*/*/*.xls")
             for path in sorted(glob.glob(os.path.join(FIXTURES, pattern)))]
    with tempfile.TemporaryDirectory() as tmp:
        files += generated_workbooks(tmp, office, os.path.join(out, ".libreoffice-profile"))

    streams = [open(path, "rb").read() for path in sorted(glob.glob(os.path.join(FIXTURES, "zip", "*.deflate")))]
    for name, data in files:
        if name.endswith(".xlsx"):
            put(folders["workbook_open_fuzz"], data, ".xlsx")
            streams += deflated_entries(data)
        else:
            put(folders["legacy_reader_fuzz"], data, ".xls")
        if data.startswith(COMPOUND_SIGNATURE):
            put(folders["compound_reader_fuzz"], data)
            put(folders["compound_check_fuzz"], data)
            stream = workbook_stream(data)
            if stream:
                put(folders["legacy_reader_fuzz"], stream[:65536], ".stream")
            if encrypted(data):
                for half in (b"\0", b"\1"):
                    put(folders["encrypted_source_fuzz"], data + half)
    for i, stream in enumerate(streams):
        put(folders["entry_check_fuzz"], bytes([i * 37 % 256]) + stream)
    for task_file in task_files():
        put(folders["task_file_fuzz"], task_file, ".txt")

    for target, folder in sorted(folders.items()):
        print("%-22s %4d seeds" % (target, len(os.listdir(folder))))


if __name__ == "__main__":
    main()
