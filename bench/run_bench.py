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
import signal
import statistics
import sys
import tempfile
import threading
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "tools",
                                "batch"))
from kravix_batch.runner import plot_solved, run_process, parse_output, split_puzzles  # noqa: E402


# Each solver runs in a session of its own, which a Ctrl+C or a kill of the benchmark does not
# reach: the benchmark ends its solvers itself rather than leave them running without a limit.
STOP = threading.Event()


def stop_solvers(signum, _frame):
    STOP.set()
    raise SystemExit(128 + signum)


def load_optimal(level_file):
    table = {}
    path = os.path.join(os.path.dirname(os.path.abspath(level_file)), "optimal.tsv")
    if os.path.exists(path):
        with open(path) as f:
            for row in csv.DictReader(f, delimiter="\t"):
                table[(row["file"], row["label"])] = (int(row["pushes"]) if row["pushes"] else None,
                                                      row["status"])
    return table


def solve(program, puzzle, limit, params, ini):
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, "Kravix.ini"), "wb") as f:
            f.write(ini)
        with open(os.path.join(work, "puzzle.txt"), "w", encoding="latin-1") as f:
            f.write(puzzle["text"])
        output = os.path.join(work, "output.txt")
        run = run_process([program, "puzzle.txt"] + params, work, output, timeout=limit,
                          stop=STOP)
        with open(output, "rb") as f:
            text = f.read().decode("latin-1")
    parsed = parse_output(text)
    timed_out = run["timed_out"]
    return {"solved": parsed["solved"] and not timed_out, "timed_out": timed_out, "text": text,
            "pushes": parsed["pushes"], "T": parsed["T"], "U": parsed["U"], "R": parsed["R"],
            "seconds": run["seconds"], "peak_kb": run["peak_kb"],
            "overflows": parsed["overflows"]}


def add_side_by_side_arguments(parser, csv_default):
    """The options of a benchmark that solves every puzzle under two settings of one key."""
    parser.add_argument("files", nargs="+", help="level files, such as levels/microban.txt")
    parser.add_argument("--build", default="build/release", help="folder holding the programs")
    parser.add_argument("--program", default="lkravix", help="program to run")
    parser.add_argument("--timeout", type=float, default=60, help="seconds per puzzle and setting")
    parser.add_argument("--jobs", type=int, default=1, help="processes at once")
    parser.add_argument("--memory", type=int, default=1024, help="AvailableMemoryMBytes of both")
    parser.add_argument("--only", default="", help="regular expression on labels")
    parser.add_argument("--csv", default=csv_default, help="CSV output")


def solve_side_by_side(args, key, settings, level_file):
    """Solves each puzzle of the file that --only and the program leave, once per setting of the
    [General] key, the jobs of all settings in one pool. Answers the puzzles, and per label the
    result of each setting."""
    return solve_under_settings(args, {s: f"{key}={s}\n" for s in settings}, level_file)


def solve_under_settings(args, general, level_file, params=()):
    """As solve_side_by_side, for settings named by the keys of `general`, each the lines of
    [General] that it writes; `params` go on every command line."""
    program = os.path.abspath(os.path.join(args.build, args.program))
    ini = {s: f"[General]\n{lines}[Setup]\nAvailableMemoryMBytes={args.memory}\n".encode()
           for s, lines in general.items()}
    puzzles = [p for p in split_puzzles(level_file) if re.search(args.only, p["label"])]
    if args.program == "kravix":
        puzzles = [p for p in puzzles if p["cells"] <= 255]
    jobs = [(p, s) for p in puzzles for s in general]
    with ThreadPoolExecutor(max_workers=args.jobs) as pool:
        done = list(pool.map(lambda j: solve(program, j[0], args.timeout, list(params),
                                             ini[j[1]]), jobs))
    results = {}
    for (p, s), r in zip(jobs, done):
        results.setdefault(p["label"], {})[s] = r
    return puzzles, results


def save_output(folder, program, base, label, text, timed_out):
    """Writes what the solver printed with only the elapsed seconds masked. The output of a run
    stopped at the time limit is kept up to its last whole line, as NAME.partial.txt: what it
    printed so far (progress reports included) must begin what the other run printed."""
    target = os.path.join(folder, program, base)
    os.makedirs(target, exist_ok=True)
    masked = re.sub(r"^((?:Total t|T)ime elapsed: )[0-9.]+s$", r"\1#s", text, flags=re.M)
    name = re.sub(r"[^A-Za-z0-9_.-]", "_", label)
    if timed_out:
        masked, name = masked[:masked.rfind("\n") + 1], name + ".partial"
    with open(os.path.join(target, name + ".txt"), "w", encoding="latin-1") as f:
        f.write(masked)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("files", nargs="+", help="level files, such as levels/microban.txt")
    parser.add_argument("--build", default="build/release", help="folder holding the programs")
    parser.add_argument("--programs", default="lkravix,kravix",
                        help="comma-separated program names to run")
    parser.add_argument("--timeout", type=float, default=60, help="seconds per puzzle")
    parser.add_argument("--jobs", type=int, default=1, help="puzzles solved at once")
    parser.add_argument("--csv", default="bench/results/bench.csv", help="CSV output")
    parser.add_argument("--png", default="bench/results/bench.png", help="plot output")
    parser.add_argument("--only", default="", help="regular expression on labels")
    parser.add_argument("--ini", default="",
                        help="the Kravix.ini of every run (default: one with only [General], "
                             "so that the programs' own defaults hold)")
    parser.add_argument("--save-output", default="",
                        help="folder for each puzzle's console output, elapsed seconds masked, "
                             "so two runs can be compared (bench/compare_outputs.py)")
    parser.add_argument("--replot", action="store_true",
                        help="the files are CSV files of earlier runs: draw them into one "
                             "picture, solving nothing")
    parser.add_argument("param", nargs="*", default=[], help=argparse.SUPPRESS)
    args, extra = parser.parse_known_args()
    params = extra
    if args.replot:
        plot(read_rows(args.files), args.png)
        return 0

    for signum in (signal.SIGINT, signal.SIGTERM):
        signal.signal(signum, stop_solvers)
    # Read once: a file edited while the benchmark runs does not change the later puzzles.
    ini = b"[General]\n"
    if args.ini:
        with open(args.ini, "rb") as f:
            ini = f.read()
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
                results = list(pool.map(lambda p: solve(path, p, args.timeout, params, ini),
                                        puzzles))
            print(f"\n{program} {base}")
            print(f"{'label':<20} {'cells':>5} {'tok':>3} {'pushes':>6} {'known':>6} "
                  f"{'T':>12} {'s':>8} {'push/s':>10} {'peakMB':>7} {'ovf':>4}")
            for p, r in zip(puzzles, results):
                if args.save_output:
                    save_output(args.save_output, program, base, p["label"], r["text"],
                                r["timed_out"])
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
    series = [(f"{key[0]} {key[1]}",
               [r["seconds"] for r in rows
                if (r["program"], r["file"]) == key and r["pushes"] is not None])
              for key in sorted({(r["program"], r["file"]) for r in rows})]
    done = plot_solved(series, png)
    if done is None:
        print("PNG: skipped (gnuplot is not installed; apt-get install gnuplot-nox)")
    else:
        print(f"PNG: {png}" if done else f"PNG: not written (gnuplot failed on {png})")


if __name__ == "__main__":
    sys.exit(main())
