#!/usr/bin/env python3
"""The CPU time of whole runs of a long command script, for builds side by side.

    bench/many_entries.py [--entries N] [--runs R] [--scale S] [--fresh]
                          [--folder DIR] [--cpu C] NIMBREL...

Each program gets a board folder of its own (below DIR, /dev/shm by default,
so that the disk's work is not in the figures) with the example forecasts
and a script of N entries (the four example products in turn, each entry a
base name of its own), dialing the built-in simulator at a line rate of
2,000,000 bit/s with NIMBREL_TIME_SCALE S. The programs run in turn, R times
each, pinned to CPU C; with --fresh the bulletins of the run before are
deleted first (outside the timing), as on a board's first run. Prints per
program the median, lowest and highest CPU time (user + system of the
program's process, as the kernel accounts it) and wall time.

The fail-safe's 180 seconds run from the dial and the simulated service
thinks 0.5 s before each answer, so one session holds at most about 290
entries.
"""
import argparse
import os
import pathlib
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent.parent
CODES = ["NOWDMX", "CWFLOX", "HWOEAX", "CWFAFG"]


def make_board(folder, entries):
    folder.mkdir(parents=True)
    shutil.copytree(HERE / "examples" / "forecasts", folder / "forecasts")
    ini = [
        "bbs name=The Weather Board", "comport1 device=sim:forecasts?speed=2000000", "weather com port=1",
        "weather access number=555-0199", "weather modem init=ATZ", "weather baud=2000000",
        "weather dial prefix=ATDT", "weather tries=3", "weather delay=5", "weather long distance=NONE",
        "Weather leave line busy=NO", "Weather command file=W.CMD",
    ]
    (folder / "Q.INI").write_bytes("".join(line + "\r\n" for line in ini).encode())
    script = "".join(f"WXGET {CODES[i % 4]} B{i:04d} Forecast number {i}\r\n" for i in range(1, entries + 1))
    (folder / "W.CMD").write_bytes(script.encode())


def run(program, folder, scale, cpu):
    env = dict(os.environ, NIMBREL_TIME_SCALE=str(scale), QUORVAX="")
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    done = subprocess.run(["taskset", "-c", cpu, program, "INI=Q.INI"], cwd=folder, env=env,
                          stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if done.returncode != 0 or done.stderr:
        sys.exit(f"{program}: exit {done.returncode}: {done.stderr.decode(errors='replace').strip()}")
    return after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime, wall


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--entries", type=int, default=200)
    parser.add_argument("--runs", type=int, default=8)
    parser.add_argument("--scale", type=float, default=0.01)
    parser.add_argument("--fresh", action="store_true", help="delete the bulletins before each run")
    parser.add_argument("--folder", default="/dev/shm")
    parser.add_argument("--cpu", default="0")
    parser.add_argument("program", nargs="+")
    args = parser.parse_args()

    work = pathlib.Path(tempfile.mkdtemp(prefix="nimbrel-entries-", dir=args.folder))
    try:
        boards = [work / f"board{n}" for n in range(len(args.program))]
        for board in boards:
            make_board(board, args.entries)
        cpu = {p: [] for p in args.program}
        wall = {p: [] for p in args.program}
        for _ in range(args.runs):
            for program, board in zip(args.program, boards):
                if args.fresh:
                    for bulletin in list(board.glob("*.ANS")) + list(board.glob("*.ASC")):
                        bulletin.unlink()
                c, w = run(program, board, args.scale, args.cpu)
                cpu[program].append(c)
                wall[program].append(w)
        for program in args.program:
            c = sorted(cpu[program])
            print(f"{program}: {args.entries} entries, cpu {statistics.median(c) * 1000:.1f} ms "
                  f"({c[0] * 1000:.1f}-{c[-1] * 1000:.1f}), wall {statistics.median(wall[program]):.2f} s")
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
