#!/usr/bin/python3
"""Writes the real .xls fixtures of the legacy reader's tests with independent
programs: python3-xlwt, LibreOffice (soffice --headless) and gnumeric (ssconvert).
xlwt-unpadded.xls holds xlwt's workbook stream in a compound file laid out here
as some writers end theirs: the stream in the mini stream, last in the file,
and the file ending where the stream does, inside its last sector.

Usage: scripts/make-legacy-fixtures.py [OUTDIR]          (default tests/fixtures/legacy)
       scripts/make-legacy-fixtures.py --bench ROWS OUT.xls   (large file for bench/legacy)

The small fixtures are committed, so the tests need none of these programs;
scripts/deps.sh bench installs them.
"""
import datetime
import os
import shutil
import struct
import subprocess
import sys
import tempfile

import openpyxl
import xlwt


def xlwt_fixture(path):
    wb = xlwt.Workbook(encoding="utf-8")
    ws = wb.add_sheet("Data")
    ws.write(0, 0, "hello")
    for col, value in enumerate([42, -5, 12.34, 1e21, 1.5e-7, -0.0, 0.1, 123456789012345678]):
        ws.write(0, col + 1, value)
    ws.write(1, 1, "café 中文 \U0001F600 end")
    ws.write(1, 3, "\u00e9\u00e8")
    date_time = xlwt.easyxf(num_format_str="yyyy-mm-dd hh:mm:ss")
    ws.write(2, 0, datetime.datetime(2024, 1, 15, 12, 0, 0), date_time)
    ws.write(2, 1, 45306, xlwt.easyxf(num_format_str="0.000"))
    ws.write(2, 2, 45306, xlwt.easyxf(num_format_str="M/D/YY"))
    ws.write(2, 3, 0.5, xlwt.easyxf(num_format_str="h:mm:ss"))
    ws.write(2, 4, 1234.5, xlwt.easyxf(num_format_str='[$-409]d-mmm-yy;@'))
    ws.write(2, 5, 7, xlwt.easyxf(num_format_str='"day" 0'))
    # Enough distinct strings to carry the shared-string table over several
    # CONTINUE records, with long strings in 8-bit and 16-bit characters.
    for i in range(400):
        ws.write(10 + i, 0, "string number %d " % i + "x" * (i % 50))
        ws.write(10 + i, 1, ("\u4e2d\u6587" * (i % 7)) + str(i))
    ws.write(420, 2, "L" * 9000)
    ws.write(421, 2, "\u00fc" * 4000 + "\u4e2d" * 4000)
    ws.write(422, 2, "a" * 8210 + "\u4e2d" * 100)
    hidden = wb.add_sheet("Hidden")
    hidden.write(0, 0, "in hidden")
    hidden.visibility = 1
    wb.add_sheet("Empty")
    wb.save(path)


def unpadded_fixture(path):
    """The header cell is written last, so xlwt puts its row, and the cell that
    names the last shared string, at the end of the stream: in the mini sector
    that the end of the file cuts short."""
    wb = xlwt.Workbook(encoding="utf-8")
    ws = wb.add_sheet("Data")
    for i in range(20):
        ws.write(i + 1, 0, "row %d" % i)
    ws.write(0, 0, "Header")
    stream = wb.get_biff_data()
    assert len(stream) < 4096 and len(stream) % 64 != 0, len(stream)
    end, free, fat_sect = 0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFD

    def entry(name, kind, child, start, size):
        units = name.encode("utf-16-le")
        return (units.ljust(64, b"\0") + struct.pack("<HBBIII", len(units) + 2, kind, 1, free, free, child)
                + bytes(36) + struct.pack("<IQ", start, size))

    # Sector 0 the FAT, 1 the mini FAT, 2 the directory, 3.. the mini stream.
    mini_sectors = (len(stream) + 63) // 64
    sectors = (len(stream) + 511) // 512
    fat = [fat_sect, end, end] + [4 + i for i in range(sectors - 1)] + [end]
    mini_fat = [i + 1 for i in range(mini_sectors - 1)] + [end]
    unused = bytes(68) + struct.pack("<III", free, free, free) + bytes(48)
    directory = (entry("Root Entry", 5, 1, 3, len(stream)) + entry("Workbook", 2, free, 0, len(stream))
                 + unused + unused)
    header = (bytes.fromhex("d0cf11e0a1b11ae1") + bytes(16) + struct.pack("<HHHHH", 0x3E, 3, 0xFFFE, 9, 6)
              + bytes(6) + struct.pack("<9I", 0, 1, 2, 0, 4096, 1, 1, end, 0)
              + struct.pack("<109I", 0, *[free] * 108))
    with open(path, "wb") as out:
        out.write(header)
        out.write(struct.pack("<128I", *fat, *[free] * (128 - len(fat))))
        out.write(struct.pack("<128I", *mini_fat, *[free] * (128 - len(mini_fat))))
        out.write(directory)
        out.write(stream)


def office_source(path):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Mixed"
    ws["A1"] = "text"
    ws["B1"] = 42
    ws["C1"] = -5.25
    ws["D1"] = datetime.datetime(2024, 1, 15)
    ws["D1"].number_format = "yyyy-mm-dd"
    ws["E1"] = datetime.datetime(2024, 1, 15, 12, 30, 15)
    ws["E1"].number_format = "yyyy-mm-dd hh:mm:ss"
    ws["F1"] = 45306
    ws["F1"].number_format = "mm-dd-yy"
    ws["G1"] = 0.75
    ws["G1"].number_format = "h:mm"
    ws["H1"] = 1234.5
    ws["H1"].number_format = "0.000"
    ws["I1"] = 1234.5
    ws["I1"].number_format = "#,##0.00"
    ws["J1"] = True
    ws["K1"] = "=B1*2"
    ws["B3"] = "Home"
    ws["B3"].hyperlink = "http://example.com/home"
    ws["C3"] = "Report"
    ws["C3"].hyperlink = "file:///C:/docs/report.txt"
    ws["D3"] = "Jump"
    ws["D3"].hyperlink = "#Other!A1"
    for r in range(5, 40):
        ws.cell(row=r, column=1, value=r * 1.25)
        ws.cell(row=r, column=2, value="row %d" % r)
        ws.cell(row=r, column=3, value=-r)
    ws["F40"] = "\u4e2d\u6587 text"
    ws["G40"] = "caf\u00e9 \u20ac \u201cquoted\u201d"
    other = wb.create_sheet("Other")
    other["C2"] = "x"
    other["A5"] = 3.14159
    wb.create_sheet("Blank")
    wb.save(path)


def convert(tool, source, target):
    outdir = os.path.dirname(target)
    if tool == "libreoffice":
        subprocess.run(["soffice", "--headless", "--convert-to", "xls:MS Excel 97", "--outdir", outdir, source],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        produced = os.path.join(outdir, os.path.splitext(os.path.basename(source))[0] + ".xls")
        os.replace(produced, target)
    else:
        kind = "excel_biff7" if tool == "gnumeric-biff5" else "excel_biff8"
        subprocess.run(["ssconvert", "--export-type=Gnumeric_Excel:" + kind, source, target],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def bench_file(rows, target):
    """A rows x 20 workbook of numbers, strings and dates, written by LibreOffice."""
    with tempfile.TemporaryDirectory() as tmp:
        wb = openpyxl.Workbook(write_only=True)
        ws = wb.create_sheet("Bench")
        base = datetime.datetime(2020, 1, 1)
        for r in range(rows):
            line = []
            for c in range(20):
                kind = c % 5
                if kind == 0:
                    line.append(r * 20 + c)
                elif kind == 1:
                    line.append((r * 7 + c) / 8.0 + 0.001)
                elif kind == 2:
                    line.append("item %d-%d" % (r % 5000, c))
                elif kind == 3:
                    line.append(base + datetime.timedelta(days=r % 3000, seconds=c * 61))
                else:
                    line.append(-(r * 3 + c) * 1.5)
            ws.append(line)
        source = os.path.join(tmp, "bench.xlsx")
        wb.save(source)
        convert("libreoffice", source, os.path.join(tmp, "out.xls"))
        shutil.move(os.path.join(tmp, "out.xls"), target)


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--bench":
        bench_file(int(sys.argv[2]), sys.argv[3])
        return
    outdir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "tests",
                                                                   "fixtures", "legacy")
    os.makedirs(outdir, exist_ok=True)
    xlwt_fixture(os.path.join(outdir, "xlwt-mixed.xls"))
    unpadded_fixture(os.path.join(outdir, "xlwt-unpadded.xls"))
    with tempfile.TemporaryDirectory() as tmp:
        source = os.path.join(tmp, "office.xlsx")
        office_source(source)
        convert("libreoffice", source, os.path.join(os.path.abspath(outdir), "libreoffice-mixed.xls"))
        convert("gnumeric", source, os.path.join(os.path.abspath(outdir), "gnumeric-mixed.xls"))
        # Excel 5.0/95 (BIFF5, stream "Book", 8-bit strings in code page 1252).
        convert("gnumeric-biff5", source, os.path.join(os.path.abspath(outdir), "gnumeric-biff5.xls"))


if __name__ == "__main__":
    main()
