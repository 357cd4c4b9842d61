#!/usr/bin/env python3
"""Solves level files puzzle by puzzle, one process each, and reports what it took.

Prints a table per puzzle and a summary per file, writes the same as CSV and, when gnuplot is
installed, draws puzzles solved against time per collection. Results are printed, never judged:
a push count that differs from a listed optimum is only marked.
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

GRID_FIRST = "# _-"


def is_grid_line(line):
    return line != "" and line[0] in GRID_FIRST and "#" in line


def split_puzzles(path):
    """Cuts a level file into puzzle texts the way the solver does: a grid and what follows."""
    with open(path, encoding="latin-1") as f:
        lines = [l.rstrip("\r\n") for l in f]
    puzzles, current, in_grid, seen_grid, preamble = [], [], False, False, []
    for line in lines:
        if is_grid_line(line):
            if seen_grid and not in_grid:
                puzzles.append(current)
                current = []
            in_grid = seen_grid = True
        elif in_grid:
            in_grid = False
        if not seen_grid:
            preamble.append(line)
            continue
        current.append(line)
    if seen_grid:
        puzzles.append(current)
    result = []
    for p in puzzles:
        label = next((l.split("=", 1)[1] for l in p if l.startswith("Label=")), "(no label)")
        grid = [l for l in p if is_grid_line(l)]
        tokens = sum(l.count(c) for l in grid for c in "$*tT")
        cells = len(grid) * max((len(l) for l in grid), default=0)
        result.append({"label": label, "text": "\n".join(p) + "\n", "cells": cells,
                       "tokens": tokens})
    return result


def load_optimal(level_file):
    table = {}
    path = os.path.join(os.path.dirname(os.path.abspath(level_file)), "optimal.tsv")
    if os.path.exists(path):
        with open(path) as f:
            for row in csv.DictReader(f, delimiter="\t"):
                table[(row["file"], row["label"])] = (int(row["pushes"]) if row["pushes"] else None,
                                                      row["status"])
    return table


def solve(program, puzzle, limit, params):
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, "Kravix.ini"), "w") as f:
            f.write("[General]\n")
        with open(os.path.join(work, "puzzle.txt"), "w", encoding="latin-1") as f:
            f.write(puzzle["text"])
        start = time.monotonic()
        proc = subprocess.Popen([program, "puzzle.txt"] + params, cwd=work,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT)
        timed_out = False
        try:
            out, _ = proc.communicate(timeout=limit)
        except subprocess.TimeoutExpired:
            proc.kill()
            out, _ = proc.communicate()
            timed_out = True
        seconds = time.monotonic() - start
        rss = getattr(proc, "peak_kb", None)  # recorded by PeakPopen when it reaped the child
    text = out.decode("latin-1")
    stats = re.findall(r"^D=(\d+)  T=(\d+)  M=(\d+)  U=(\d+)  R=(\d+)$", text, re.M)
    solved = "*** SOLVED ***" in text
    pushes = re.search(r"^Solution pushes: (\d+)$", text, re.M)
    overflow = re.search(r"^Info: State storage capacity was exceeded on (\d+) occasions$", text,
                         re.M)
    last = stats[-1] if stats else ("", "0", "", "0", "0")
    return {"solved": solved and not timed_out, "timed_out": timed_out, "text": text,
            "pushes": int(pushes.group(1)) if pushes and solved else None,
            "T": int(last[1]), "U": int(last[3]), "R": int(last[4]), "seconds": seconds,
            "peak_kb": rss, "overflows": int(overflow.group(1)) if overflow else 0}


class PeakPopen(subprocess.Popen):
    """A Popen that records the child's peak resident memory when it is reaped."""

    def _try_wait(self, wait_flags):
        try:
            pid, status, usage = os.wait4(self.pid, wait_flags)
        except ChildProcessError:
            return (self.pid, 0)
        if pid == self.pid:
            self.peak_kb = usage.ru_maxrss
        return (pid, status)


subprocess.Popen = PeakPopen


def save_output(folder, program, base, label, text):
    """Writes what the solver printed with only the elapsed seconds masked."""
    target = os.path.join(folder, program, base)
    os.makedirs(target, exist_ok=True)
    masked = re.sub(r"^((?:Total t|T)ime elapsed: )[0-9.]+s$", r"\1#s", text, flags=re.M)
    with open(os.path.join(target, re.sub(r"[^A-Za-z0-9_.-]", "_", label) + ".txt"), "w",
              encoding="latin-1") as f:
        f.write(masked)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("files", nargs="+", help="level files")
    parser.add_argument("--build", default="build/release", help="folder holding the programs")
    parser.add_argument("--programs", default="lkravix,kravix",
                        help="comma-separated program names to run")
    parser.add_argument("--timeout", type=float, default=60, help="seconds per puzzle")
    parser.add_argument("--jobs", type=int, default=1, help="puzzles solved at once")
    parser.add_argument("--csv", default="bench/results/bench.csv", help="CSV output")
    parser.add_argument("--png", default="bench/results/bench.png", help="plot output")
    parser.add_argument("--only", default="", help="regular expression on labels")
    parser.add_argument("--save-output", default="",
                        help="folder for each finished puzzle's console output, elapsed seconds "
                             "masked, so two runs can be compared with diff -r")
    parser.add_argument("--replot", action="store_true",
                        help="the files are CSV files of earlier runs: draw them into one "
                             "picture, solving nothing")
    parser.add_argument("param", nargs="*", default=[], help=argparse.SUPPRESS)
    args, extra = parser.parse_known_args()
    params = extra
    if args.replot:
        plot(read_rows(args.files), args.png)
        return 0

    rows = []
    for program in args.programs.split(","):
        path = os.path.abspath(os.path.join(args.build, program))
        for level_file in args.files:
            optimal = load_optimal(level_file)
            base = os.path.basename(level_file)
            puzzles = [p for p in split_puzzles(level_file) if re.search(args.only, p["label"])]
            if program == "kravix":
                puzzles = [p for p in puzzles if p["cells"] <= 255]
            with ThreadPoolExecutor(max_workers=args.jobs) as pool:
                results = list(pool.map(lambda p: solve(path, p, args.timeout, params), puzzles))
            print(f"\n{program} {base}")
            print(f"{'label':<20} {'cells':>5} {'tok':>3} {'pushes':>6} {'known':>6} "
                  f"{'T':>12} {'s':>8} {'push/s':>10} {'peakMB':>7} {'ovf':>4}")
            for p, r in zip(puzzles, results):
                if args.save_output and not r["timed_out"]:
                    save_output(args.save_output, program, base, p["label"], r["text"])
                known, status = optimal.get((base, p["label"]), (None, ""))
                rate = r["T"] / r["seconds"] if r["seconds"] > 0 else 0
                mark = ""
                if r["pushes"] is not None and known is not None and status == "optimal" \
                        and r["pushes"] != known:
                    mark = "  DIFFERS"
                shown = r["pushes"] if r["pushes"] is not None else ("t/o" if r["timed_out"]
                                                                     else "-")
                peak = (r["peak_kb"] or 0) / 1024
                print(f"{p['label']:<20} {p['cells']:>5} {p['tokens']:>3} {shown!s:>6} "
                      f"{known if known is not None else '':>6} {r['T']:>12} "
                      f"{r['seconds']:>8.2f} {rate:>10.0f} {peak:>7.1f} {r['overflows']:>4}{mark}")
                rows.append({"program": program, "file": base, "label": p["label"],
                             "cells": p["cells"], "tokens": p["tokens"],
                             "pushes": r["pushes"], "known": known, "status": status,
                             "T": r["T"], "U": r["U"], "R": r["R"],
                             "seconds": round(r["seconds"], 3), "pushes_per_second": round(rate),
                             "peak_mb": round(peak, 1), "overflows": r["overflows"]})
            mine = [r for r in rows if r["program"] == program and r["file"] == base]
            solved = [r for r in mine if r["pushes"] is not None]
            optimal_hits = [r for r in solved if r["known"] is not None and r["status"] == "optimal"
                            and r["pushes"] == r["known"]]
            long_ones = [r["pushes_per_second"] for r in solved if r["seconds"] >= 1]
            print(f"summary {program} {base}: solved {len(solved)}/{len(mine)}, "
                  f"optimal {len(optimal_hits)}, total {sum(r['seconds'] for r in mine):.1f}s, "
                  f"median push/s (solves >= 1 s) "
                  f"{statistics.median(long_ones) if long_ones else 0:.0f}, "
                  f"peak {max((r['peak_mb'] for r in mine), default=0):.1f} MB")

    os.makedirs(os.path.dirname(args.csv) or ".", exist_ok=True)
    with open(args.csv, "w", newline="") as f:
        writer = csv.DictWriter(f, fieldnames=list(rows[0].keys()) if rows else ["program"])
        writer.writeheader()
        writer.writerows(rows)
    print(f"\nCSV: {args.csv}")
    plot(rows, args.png)


def read_rows(paths):
    """The rows of CSV files written by earlier runs, as plot() reads them."""
    rows = []
    for path in paths:
        with open(path, newline="") as f:
            for row in csv.DictReader(f):
                row["seconds"] = float(row["seconds"])
                row["pushes"] = int(row["pushes"]) if row["pushes"] else None
                rows.append(row)
    return rows


def plot(rows, png):
    """Puzzles solved within t seconds, one line per program and collection."""
    if not rows or subprocess.run(["sh", "-c", "command -v gnuplot"],
                                  stdout=subprocess.DEVNULL).returncode != 0:
        print("PNG: skipped (gnuplot is not installed; apt-get install gnuplot-nox)")
        return
    with tempfile.TemporaryDirectory() as work:
        series = []
        for key in sorted({(r["program"], r["file"]) for r in rows}):
            times = sorted(r["seconds"] for r in rows
                           if (r["program"], r["file"]) == key and r["pushes"] is not None)
            data = os.path.join(work, f"{len(series)}.dat")
            with open(data, "w") as f:
                for i, t in enumerate(times, 1):
                    f.write(f"{max(t, 0.001)} {i}\n")
            series.append(f"{quoted(data)} using 1:2 with steps lw 2 "
                          f"title {quoted(key[0] + ' ' + key[1])}")
        os.makedirs(os.path.dirname(png) or ".", exist_ok=True)
        script = (f"set terminal pngcairo size 900,560 noenhanced\nset output {quoted(png)}\n"
                  "set title 'Puzzles solved within a time per puzzle'\n"
                  "set logscale x\nset xlabel 'seconds per puzzle'\n"
                  "set ylabel 'puzzles solved'\nset key left top\nset grid\n"
                  "plot " + ", ".join(series) + "\n")
        if os.path.exists(png):
            os.remove(png)
        # Without a file to write, gnuplot draws the picture onto its standard output.
        done = subprocess.run(["gnuplot"], input=script.encode(), stdout=subprocess.DEVNULL,
                              check=False).returncode == 0 and os.path.exists(png)
    print(f"PNG: {png}" if done else f"PNG: not written (gnuplot failed on {png})")


def quoted(text):
    """A gnuplot string literal: in single quotes a quote is written twice."""
    return "'" + text.replace("'", "''") + "'"


if __name__ == "__main__":
    sys.exit(main())
