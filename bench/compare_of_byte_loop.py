#!/usr/bin/env python3
"""Compares builds of gapputs_bench by what BM_GapPutsBesideByteLoop* reports.

    bench/compare_of_byte_loop.py [--rounds N] [--cpu C] [--filter F]
                                  [--counters C1,C2] BENCH...

Runs each benchmark binary in turn, pinned to one core, for N rounds, and
prints per stream and counter the median with its lowest and highest. On a
shared machine the MB/s of a run swing by half; the ratios measured in the
same run (of_byte_loop: GapPuts' speed over the byte loop's; times_libvterm:
over libvterm's, when the benchmark is built with it) hold within a few per
cent, and running the builds in turn spreads the machine's moods over all
of them.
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
    parser.add_argument("--counters", default="of_byte_loop",
                        help="comma-separated: gapputs_MBps, of_byte_loop, libvterm_MBps, times_libvterm")
    parser.add_argument("bench", nargs="+")
    args = parser.parse_args()
    counters = args.counters.split(",")
    values = {}   # (stream, counter) -> bench -> [value per round]
    for _ in range(args.rounds):
        for bench in args.bench:
            out = subprocess.run(["taskset", "-c", args.cpu, bench, "--benchmark_filter=" + args.filter,
                                  "--benchmark_min_time=" + args.min_time],
                                 capture_output=True, text=True, check=True).stdout
            for line in out.splitlines():
                m = re.match(r"BM_GapPutsBesideByteLoop(\w+)", line)
                if not m:
                    continue
                for counter in counters:
                    c = re.search(counter + r"=([0-9.]+)(k?)", line)
                    if c:
                        value = float(c.group(1)) * (1000 if c.group(2) else 1)
                        values.setdefault((m.group(1), counter), {}).setdefault(bench, []).append(value)
    for counter in counters:
        print(counter)
        for stream, _ in sorted(k for k in values if k[1] == counter):
            cells = []
            for bench in args.bench:
                v = values[(stream, counter)].get(bench, [])
                cells.append(f"{statistics.median(v):.3g} ({min(v):.3g}-{max(v):.3g})" if v else "-")
            print(f"  {stream:24}" + "  ".join(f"{c:>24}" for c in cells))


if __name__ == "__main__":
    main()
