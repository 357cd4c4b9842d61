#!/usr/bin/env python3
"""Push rate against the number of tokens, for two builds side by side.

Runs every puzzle of the level files, and of a generated set of many-token puzzles, for a few
seconds in each build and program, one process per run, and measures the pushes per second of
the search: T at the last statistics line the program printed, divided by the processor time the
program spent from the end of the dead-end analysis to that line. The analysis itself is left out (it is not a push), and
kept short by DeadEndGroupSize=2 unless --dead-end says otherwise. Prints one line per puzzle
and the median per token bucket; nothing is judged, and this is no test.
"""
import argparse
import csv
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import many_tokens  # noqa: E402
from run_bench import split_puzzles  # noqa: E402

BUCKETS = [(3, 8), (9, 15), (16, 25), (26, 40), (41, 10 ** 6)]
STATS = re.compile(rb"^D=\d+  T=(\d+)  M=", re.M)


def bucket_name(lo, hi):
    return f"{lo}+" if hi >= 10 ** 6 else f"{lo}-{hi}"


def cpu_seconds(pid):
    """User and system time of a running process so far, from /proc."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    except (OSError, ValueError, IndexError):
        return None


def measure(program, text, seconds, params, dead_end):
    """Runs one puzzle; answers (pushes per second, T, search seconds) or None. The seconds
    are the process's own processor time, so that other work on the machine does not count."""
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, "Kravix.ini"), "w") as f:
            f.write("[General]\n")
        with open(os.path.join(work, "puzzle.txt"), "w", encoding="latin-1") as f:
            f.write(text)
        proc = subprocess.Popen([program, "puzzle.txt"] + params, cwd=work,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL)
        start = time.monotonic()
        out = b""
        searching_since = None
        search_cpu = None
        last = None  # (seconds, T, processor seconds) of the last statistics line
        ended = None
        ended_cpu = None
        last_cpu = None
        fd = proc.stdout.fileno()
        os.set_blocking(fd, False)
        while True:
            now = time.monotonic()
            cpu = cpu_seconds(proc.pid)
            if searching_since is not None and now - searching_since > seconds:
                break
            if now - start > seconds + 120:  # an analysis that never ends
                break
            try:
                chunk = os.read(fd, 1 << 16)
            except BlockingIOError:
                time.sleep(0.002)
                continue
            if not chunk:
                ended = now
                ended_cpu = last_cpu
                break
            last_cpu = cpu
            seen = len(out)
            out += chunk
            if searching_since is None:
                # The analysis ends with the line of its largest group; without one the
                # search starts after the bound.
                marker = (rb"%d-token: \d+ found *\n" % dead_end if dead_end > 1
                          else rb"Minimum pushes required: \d+\n")
                if re.search(marker, out):
                    searching_since = now
                    search_cpu = cpu
            for m in STATS.finditer(out, max(0, seen - 80)):
                if m.end() > seen:
                    last = (now, int(m.group(1)), cpu)
        proc.kill()
        proc.wait()
    if searching_since is None or last is None or search_cpu is None:
        return None
    pushes, used = last[1], last[2]
    if ended is not None and b"*** SOLVED ***" in out:
        # A finished search: its last T is the solution's, at the end of the run.
        final = STATS.findall(out)
        if final and ended_cpu is not None:
            pushes, used = int(final[-1]), ended_cpu
    if used is None:
        return None
    elapsed = used - search_cpu
    if elapsed < 0.3 or pushes < 10000:
        return None  # too short to time
    return pushes / elapsed, pushes, elapsed


def median_or_none(values):
    return statistics.median(values) if values else None


def fmt_rate(r):
    return f"{r / 1e6:7.3f}" if r is not None else "      -"


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("files", nargs="*", help="level files (levels/xsokoban90.txt, for one)")
    parser.add_argument("--old", required=True, help="folder holding the programs before")
    parser.add_argument("--new", default="build/release", help="folder holding the programs after")
    parser.add_argument("--programs", default="lkravix,kravix")
    parser.add_argument("--seconds", type=float, default=4, help="search seconds per run")
    parser.add_argument("--jobs", type=int, default=6, help="runs at once")
    parser.add_argument("--seed", type=int, default=14, help="seed of the generated puzzles")
    parser.add_argument("--no-generated", action="store_true",
                        help="only the level files, no generated puzzles")
    parser.add_argument("--dead-end", type=int, default=2, help="DeadEndGroupSize of every run")
    parser.add_argument("--interval", type=int, default=10000,
                        help="PushesPerProgressDisplay: how often T is sampled")
    parser.add_argument("--only", default="", help="regular expression on labels")
    parser.add_argument("--csv", default="bench/results/push_rate.csv", help="CSV output")
    parser.add_argument("--png", default="bench/results/push_rate.png",
                        help="plot output (when gnuplot is installed)")
    args = parser.parse_args()

    puzzles = []
    for path in args.files:
        puzzles += split_puzzles(path)
    if not args.no_generated:
        with tempfile.TemporaryDirectory() as work:
            generated = os.path.join(work, "many.txt")
            subprocess.run([sys.executable, many_tokens.__file__, "--seed", str(args.seed),
                            "--output", generated], check=True)
            puzzles += split_puzzles(generated)
    puzzles = [p for p in puzzles if re.search(args.only, p["label"])]
    params = [f"DeadEndGroupSize={args.dead_end}", f"PushesPerProgressDisplay={args.interval}"]

    programs = args.programs.split(",")
    builds = [("old", args.old), ("new", args.new)]
    runs = []
    for i, p in enumerate(puzzles):
        for program in programs:
            if program == "kravix" and p["cells"] > 255:
                continue
            # Old and new of one puzzle next to each other: both meet the same machine load.
            for name, folder in builds:
                runs.append((i, program, name, os.path.abspath(os.path.join(folder, program))))
    print(f"{len(puzzles)} puzzles, {len(runs)} runs of {args.seconds:g} s of search, "
          f"DeadEndGroupSize={args.dead_end}, {args.jobs} at once", flush=True)
    with ThreadPoolExecutor(max_workers=args.jobs) as pool:
        results = list(pool.map(
            lambda r: measure(r[3], puzzles[r[0]]["text"], args.seconds, params, args.dead_end),
            runs))
    rate = {}
    for (i, program, name, _), res in zip(runs, results):
        rate[(i, program, name)] = res[0] if res else None

    header = f"{'label':<24} {'tok':>3} {'cells':>5}"
    for program in programs:
        header += f" | {program + ' old':>12} {'new':>7} {'x':>6}"
    print("\npush rate, M pushes per second of search")
    print(header)
    for i, p in sorted(enumerate(puzzles), key=lambda e: (e[1]["tokens"], e[0])):
        line = f"{p['label'][:24]:<24} {p['tokens']:>3} {p['cells']:>5}"
        for program in programs:
            old, new = rate.get((i, program, "old")), rate.get((i, program, "new"))
            ratio = f"{new / old:6.1f}" if old and new else "     -"
            line += f" | {fmt_rate(old):>12} {fmt_rate(new)} {ratio}"
        print(line)

    print("\nmedian push rate per token bucket, M/s (puzzles timed in both builds)")
    head = f"{'tokens':<8}"
    for program in programs:
        head += f" | {program + ' old':>12} {'new':>7} {'n':>3}"
    print(head)
    for lo, hi in BUCKETS:
        line = f"{bucket_name(lo, hi):<8}"
        for program in programs:
            both = [i for i, p in enumerate(puzzles) if lo <= p["tokens"] <= hi
                    and rate.get((i, program, "old")) and rate.get((i, program, "new"))]
            old = median_or_none([rate[(i, program, "old")] for i in both])
            new = median_or_none([rate[(i, program, "new")] for i in both])
            line += f" | {fmt_rate(old):>12} {fmt_rate(new)} {len(both):>3}"
        print(line)
    if "kravix" in programs and "lkravix" in programs:
        print("\nkravix against lkravix, new build, puzzles both accept (median of kravix / lkravix)")
        for lo, hi in BUCKETS:
            ratios = [rate[(i, "kravix", "new")] / rate[(i, "lkravix", "new")]
                      for i, p in enumerate(puzzles) if lo <= p["tokens"] <= hi
                      and rate.get((i, "kravix", "new")) and rate.get((i, "lkravix", "new"))]
            shown = f"{statistics.median(ratios):.2f}" if ratios else "-"
            print(f"{bucket_name(lo, hi):<8} {shown:>6} ({len(ratios)} puzzles)")
    write_csv(args.csv, puzzles, runs, rate)
    plot(args.png, puzzles, programs, rate)
    return 0


def write_csv(path, puzzles, runs, rate):
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    with open(path, "w", newline="") as f:
        writer = csv.writer(f)
        writer.writerow(["label", "tokens", "cells", "program", "build", "pushes_per_second"])
        for i, program, name, _ in runs:
            r = rate.get((i, program, name))
            writer.writerow([puzzles[i]["label"], puzzles[i]["tokens"], puzzles[i]["cells"],
                             program, name, round(r) if r else ""])
    print(f"\nCSV: {path}")


def plot(png, puzzles, programs, rate):
    """Push rate against tokens, one series per build and program, log scale."""
    if subprocess.run(["sh", "-c", "command -v gnuplot"], stdout=subprocess.DEVNULL).returncode:
        print("PNG: skipped (gnuplot is not installed; apt-get install gnuplot-nox)")
        return
    with tempfile.TemporaryDirectory() as work:
        series = []
        for program in programs:
            for name in ("old", "new"):
                data = os.path.join(work, f"{program}-{name}.dat")
                with open(data, "w") as f:
                    for i, p in enumerate(puzzles):
                        r = rate.get((i, program, name))
                        if r:
                            f.write(f"{p['tokens']} {r / 1e6}\n")
                series.append(f"'{data}' using 1:2 with points pt {7 if name == 'new' else 6} "
                              f"ps 0.8 title '{program} {'after' if name == 'new' else 'before'}'")
        os.makedirs(os.path.dirname(png) or ".", exist_ok=True)
        script = (f"set terminal pngcairo size 900,560 noenhanced\nset output '{png}'\n"
                  "set title 'Push rate against the number of tokens'\nset logscale y\n"
                  "set xlabel 'tokens'\nset ylabel 'M pushes per second of search'\n"
                  "set key right top\nset grid\nplot " + ", ".join(series) + "\n")
        done = subprocess.run(["gnuplot"], input=script.encode(), check=False).returncode == 0
    print(f"PNG: {png}" if done else f"PNG: not written (gnuplot failed on {png})")


if __name__ == "__main__":
    sys.exit(main())
