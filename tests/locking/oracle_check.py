#!/usr/bin/python3
"""Independent readers check a locked workbook made from basic.xlsx or a
fixture with the same cells.

Usage: oracle_check.py <output.xlsx> <password or "">
Decrypts with msoffcrypto-tool when a password is given (and checks that a
wrong one is refused), reads the content types, the style sheet and the package
relationships with ElementTree, which matches names by namespace, then opens
the package with openpyxl and compares the cells the fixture holds. Exit status
0 on success; the reason on stderr otherwise.
"""
import io
import sys
import xml.etree.ElementTree as ET
import zipfile

import msoffcrypto
import openpyxl

CONTENT_TYPES = "{http://schemas.openxmlformats.org/package/2006/content-types}"
RELATIONSHIPS = "{http://schemas.openxmlformats.org/package/2006/relationships}"
MAIN = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}"
EXTENDED_PROPERTIES = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties"


def check_content_types(package):
    """One "bin" default and the workbook's own type, both in the content-types namespace."""
    with zipfile.ZipFile(io.BytesIO(package)) as archive:
        types = ET.fromstring(archive.read("[Content_Types].xml"))
    assert types.tag == CONTENT_TYPES + "Types", types.tag
    bins = [(d.tag, d.get("ContentType")) for d in types.iter()
            if d.tag.endswith("Default") and (d.get("Extension") or "").lower() == "bin"]
    assert bins == [(CONTENT_TYPES + "Default", "application/vnd.ms-office.vbaProject")], bins
    workbook = types.find(CONTENT_TYPES + "Override[@PartName='/xl/workbook.xml']")
    assert workbook is not None, "no workbook override"
    assert workbook.get("ContentType") == "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"


def check_styles(package):
    """The style sheet is always there, whether or not the source had one."""
    with zipfile.ZipFile(io.BytesIO(package)) as archive:
        styles = ET.fromstring(archive.read("xl/styles.xml"))
    assert styles.tag == MAIN + "styleSheet", styles.tag
    assert styles.find(MAIN + "cellXfs/" + MAIN + "xf") is not None, "no cell format"


def check_extended_properties(package):
    """A package holding docProps/app.xml names it in its relationships by the
    Transitional type, which is how readers find it."""
    with zipfile.ZipFile(io.BytesIO(package)) as archive:
        if "docProps/app.xml" not in archive.namelist():
            return
        relationships = ET.fromstring(archive.read("_rels/.rels"))
    targets = [r.get("Target").lstrip("/") for r in relationships.iter(RELATIONSHIPS + "Relationship")
               if r.get("Type") == EXTENDED_PROPERTIES]
    assert targets == ["docProps/app.xml"], [r.get("Type") for r in relationships.iter(RELATIONSHIPS + "Relationship")]


def main():
    path, password = sys.argv[1], sys.argv[2]
    data = open(path, "rb").read()
    if password:
        office = msoffcrypto.OfficeFile(io.BytesIO(data))
        assert office.is_encrypted(), "not encrypted"
        wrong = msoffcrypto.OfficeFile(io.BytesIO(data))
        try:
            wrong.load_key(password="not-" + password)
            wrong.decrypt(io.BytesIO())
            raise AssertionError("a wrong password was accepted")
        except msoffcrypto.exceptions.InvalidKeyError:
            pass
        office.load_key(password=password)
        plain = io.BytesIO()
        office.decrypt(plain)
        data = plain.getvalue()
    else:
        assert data[:4] == b"PK\x03\x04", "not a plain ZIP package"
    check_content_types(data)
    check_styles(data)
    check_extended_properties(data)
    book = openpyxl.load_workbook(io.BytesIO(data))
    assert book.sheetnames == ["Data", "Second"], book.sheetnames
    data_sheet = book["Data"]
    expected = {"A1": "Name", "B1": "Amount", "A2": "Tea & <biscuits>", "B2": 12.5, "A3": "\u62a5\u8868",
                "B3": 7, "B4": "=B2*B3"}
    for ref, value in expected.items():
        assert data_sheet[ref].value == value, (ref, data_sheet[ref].value, value)
    assert book["Second"]["C5"].value == "second sheet"


if __name__ == "__main__":
    try:
        main()
    except Exception as error:  # the test prints this
        print("oracle: %r" % (error,), file=sys.stderr)
        sys.exit(1)
