#!/usr/bin/env python3
"""Compares builds of gapputs_bench by their of_byte_loop ratios.

    bench/compare_of_byte_loop.py [--rounds N] [--cpu C] [--filter F] BENCH...

Runs each benchmark binary in turn, pinned to one core, for N rounds, and
prints per stream the median ratio with its lowest and highest. On a shared
machine the MB/s of a run swing by half; the ratio of GapPuts to the byte
loop measured in the same run holds within a few per cent, and running the
builds in turn spreads the machine's moods over all of them.
"""
import argparse
import re
import statistics
import subprocess


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--cpu", default="11")
    parser.add_argument("--filter", default="BesideByteLoop")
    parser.add_argument("--min-time", default="0.3")
    parser.add_argument("bench", nargs="+")
    args = parser.parse_args()
    ratios = {}
    for _ in range(args.rounds):
        for bench in args.bench:
            out = subprocess.run(["taskset", "-c", args.cpu, bench, "--benchmark_filter=" + args.filter,
                                  "--benchmark_min_time=" + args.min_time],
                                 capture_output=True, text=True, check=True).stdout
            for line in out.splitlines():
                m = re.match(r"BM_GapPutsBesideByteLoop(\w+).*of_byte_loop=([0-9.]+)", line)
                if m:
                    ratios.setdefault(m.group(1), {}).setdefault(bench, []).append(float(m.group(2)))
    for stream in sorted(ratios):
        cells = []
        for bench in args.bench:
            r = ratios[stream].get(bench, [])
            cells.append(f"{statistics.median(r):.3f} ({min(r):.2f}-{max(r):.2f})" if r else "-")
        print(f"{stream:20}" + "  ".join(f"{c:>20}" for c in cells))


if __name__ == "__main__":
    main()
