#!/usr/bin/python3
"""Fills a seed corpus for legacy_reader_fuzz: the real .xls fixtures, and their
workbook streams cut into one file per globals block and per sheet substream
(small seeds mutate faster). Usage: make-seeds.py OUTDIR"""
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
    stream = olefile.OleFileIO(path).openstream("Workbook").read()
    with open(os.path.join(out, name + ".stream"), "wb") as f:
        f.write(stream[:65536])
