#!/usr/bin/env python3
"""Converts an archive of KV 48270D trace files and KV 4710D register files
into a mirror tree of NQX files with nqx.archive (as the command nqx-archive
does), then counts the catalog's rows with pandas and names what failed.

    convert_archive.py SRC_DIR OUT_DIR [-j N]
"""

import argparse
import sys

try:
    import nqx.archive
except ImportError as missing:
    sys.exit(f"convert_archive.py: {missing}: put the nqx package on PYTHONPATH (<build>/python or "
             "<prefix>/lib/python3/dist-packages) and run the python3 it was built for")

parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
parser.add_argument("src_dir")
parser.add_argument("out_dir")
parser.add_argument("-j", "--jobs", type=int, help="worker processes (default: one per processor)")
args = parser.parse_args()
try:
    summary = nqx.archive.convert(args.src_dir, args.out_dir, jobs=args.jobs, progress=True)
except nqx.archive.ArchiveError as error:
    sys.exit(f"convert_archive.py: {error}")

catalog = nqx.archive.read_catalog(args.out_dir)
print(catalog.groupby(["kind", "status"]).size().to_string())
for row in catalog[catalog.status == "failed"].itertuples():
    print(f"{row.source}: {row.reason}")
sys.exit(1 if summary.failed else 0)
