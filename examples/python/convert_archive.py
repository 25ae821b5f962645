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

# The docstring's first paragraph, whole, as the description of --help.
parser = argparse.ArgumentParser(description=" ".join(__doc__.split("\n\n")[0].split()), add_help=False)
parser.add_argument("-h", "--help", action="help", help="Show this help and exit.")
parser.add_argument("src_dir", help="The folder that holds the trace and register files.")
parser.add_argument("out_dir", help="The folder of the NQX files and the catalog; it is made when missing.")
parser.add_argument("-j", "--jobs", type=int, metavar="N",
                    help="The number of worker processes (by default one per processor).")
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
