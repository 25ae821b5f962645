#!/usr/bin/env python3
"""Converts a register file with a waterfall (by default the shipped
examples/register/waterfall.dat) and plots the magnitude of every scan.

    plot_waterfall.py [SOURCE] [-o waterfall.png]

Needs the nqx module (PYTHONPATH=<build>/python or the installed package)
and matplotlib.
"""

import argparse
import pathlib
import sys
import tempfile

import matplotlib

matplotlib.use("Agg")  # draws into files, no display needed
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

try:
    import nqx
except ImportError as missing:
    sys.exit(f"plot_waterfall.py: {missing}: put the nqx package on PYTHONPATH (<build>/python or "
             "<prefix>/lib/python3/dist-packages) and run the python3 it was built for")

SHIPPED = pathlib.Path(__file__).resolve().parent.parent / "register" / "waterfall.dat"


X_DOMAINS = {0: "Frequency", 1: "Time", 6: "Octave band"}


def plot(data, title, out):
    """One line per scan: the magnitude of the first vector over x, over the
    points that carry data (data.valid), in the unit the module derives."""
    x = data.x[data.valid]
    magnitude = np.abs(data.y[:, 0, 0, data.valid])
    scans, _ = data.scan_values
    figure, axes = plt.subplots(figsize=(8, 4.5), constrained_layout=True)
    colours = plt.cm.viridis(np.linspace(0, 0.85, len(magnitude)))
    for scan, values, colour in zip(scans, magnitude, colours):
        axes.plot(x, values, color=colour, linewidth=1.2, label=f"scan {scan:g}")
    axes.set_yscale("log")
    axes.set_xlim(x[0], x[-1])
    domain = X_DOMAINS.get(data.header["x_domain"], "x")
    axes.set_xlabel(f"{domain} ({data.x_unit})" if data.x_unit else domain)
    axes.set_ylabel(f"|{data.label.strip()}|" + (f" in {data.y_unit}" if data.y_unit else ""))
    axes.set_title(title)
    axes.grid(True, which="both", alpha=0.3)
    axes.legend()
    figure.savefig(out, dpi=100)
    plt.close(figure)


def main():
    # The docstring's first paragraph, whole, as the description of --help.
    parser = argparse.ArgumentParser(description=" ".join(__doc__.split("\n\n")[0].split()), add_help=False)
    parser.add_argument("-h", "--help", action="help", help="Show this help and exit.")
    parser.add_argument("source", nargs="?", default=SHIPPED, type=pathlib.Path,
                        help="The KV 4710D register file to plot (by default the shipped waterfall).")
    parser.add_argument("-o", "--output", default="waterfall.png", type=pathlib.Path,
                        help="The PNG file to write (by default waterfall.png).")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as directory:
        try:
            written = nqx.convert_registers(args.source, directory)
            waterfalls = [f for f in map(nqx.open, written) if f.scan_header is not None]
            if not waterfalls:
                sys.exit(f"plot_waterfall.py: {args.source} holds no register with more than one scan")
            f = waterfalls[0]
            (data,) = f.data[:1]
            points = data.valid.stop - data.valid.start
            plot(data, f"{args.source.name}: {pathlib.Path(f.name).name}, "
                       f"{len(data.y)} scans of {points} points", args.output)
        except nqx.Error as error:
            sys.exit(f"plot_waterfall.py: {error}")
    print(f"{args.output}: {len(data.y)} scans of {pathlib.Path(f.name).name}")


if __name__ == "__main__":
    main()
