#!/usr/bin/python3
"""Fills a seed corpus for legacy_reader_fuzz: the real .xls fixtures, and the
first 64 KiB of each one's workbook stream ("Workbook", or "Book" in the older
format) on its own (small seeds mutate faster). Usage: make-seeds.py OUTDIR"""
import glob
import os
import shutil
import sys

import olefile

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
here = os.path.dirname(os.path.abspath(__file__))
for path in glob.glob(os.path.join(here, "..", "..", "tests", "fixtures", "legacy", "*.xls")):
    name = os.path.basename(path)
    shutil.copy(path, os.path.join(out, name))
    ole = olefile.OleFileIO(path)
    stream = ole.openstream("Workbook" if ole.exists("Workbook") else "Book").read()
    with open(os.path.join(out, name + ".stream"), "wb") as f:
        f.write(stream[:65536])
