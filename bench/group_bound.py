#!/usr/bin/env python3
"""GroupBound=off and GroupBound=on side by side, puzzle by puzzle, in one run.

For each puzzle both settings solve it in a process of their own (the jobs of both share one
pool), and a row shows the first bound ("Minimum pushes required: "), T, the seconds and the
push count of each, beside the best known count of optimal.tsv. The summary per file gives the
median gap between the first bound and the best known count, the puzzles solved, and, for the
puzzles that took at least --min-seconds with off, the slowdown of on against off.
"""
import argparse
import csv
import os
import re
import statistics
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "tools",
                                "batch"))
sys.path.insert(0, os.path.dirname(os.path.realpath(__file__)))
from kravix_batch.runner import plot_solved  # noqa: E402
from run_bench import add_side_by_side_arguments, load_optimal, solve_side_by_side  # noqa: E402

SETTINGS = ("off", "on")


def first_bound(text):
    found = re.search(r"^Minimum pushes required: (\d+)$", text, re.M)
    return int(found.group(1)) if found else None


def draw(rows, png):
    """Puzzles solved against the time per puzzle, a line per file and setting."""
    series = {}
    for row in rows:
        name = f"{row['file']} {row['setting']}"
        series.setdefault(name, [])
        if int(row["solved"]):
            series[name].append(float(row["seconds"]))
    drawn = plot_solved(sorted(series.items()), png,
                        title="Puzzles solved within a time per puzzle, GroupBound off and on")
    if drawn:
        print(f"PNG: {png}")
    elif drawn is None:
        print("no picture: gnuplot is not installed")


def median(values):
    return statistics.median(values) if values else None


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    add_side_by_side_arguments(parser, "bench/results/group_bound.csv")
    parser.add_argument("--min-seconds", type=float, default=0,
                        help="keep only the puzzles that take at least this long with off")
    parser.add_argument("--png", default="", help="picture of puzzles solved against time")
    parser.add_argument("--replot", action="store_true",
                        help="draw --png from the CSV files named in place of level files")
    args = parser.parse_args()
    if args.replot:
        rows = []
        for path in args.files:
            with open(path, newline="") as f:
                rows.extend(csv.DictReader(f))
        draw(rows, args.png or "bench/results/group_bound.png")
        return 0

    rows = []
    for level_file in args.files:
        optimal = load_optimal(level_file)
        base = os.path.basename(level_file)
        puzzles, results = solve_side_by_side(args, "GroupBound", SETTINGS, level_file)
        for by_setting in results.values():
            for s, r in by_setting.items():
                r["bound"] = first_bound(r["text"])
        print(f"\n{args.program} {base}")
        print(f"{'label':<16} {'known':>5} | {'bound':>5} {'T':>12} {'s':>7} {'pushes':>6} | "
              f"{'bound':>5} {'T':>12} {'s':>7} {'pushes':>6} | {'on/off':>6}")
        kept = []
        for p in puzzles:
            r = results[p["label"]]
            off, on = r["off"], r["on"]
            if off["seconds"] < args.min_seconds and off["solved"]:
                continue
            known = optimal.get((base, p["label"]), (None, ""))[0]
            ratio = on["seconds"] / off["seconds"] if off["seconds"] > 0 else None
            mark = ""
            if off["solved"] and on["solved"] and off["pushes"] != on["pushes"]:
                mark = "  PUSH COUNTS DIFFER"
            elif known is not None and on["solved"] and on["pushes"] != known:
                mark = "  differs from the known count"

            def cells(x):
                pushes = x["pushes"] if x["solved"] else "-"
                return (f"{x['bound'] if x['bound'] is not None else '-':>5} {x['T']:>12} "
                        f"{x['seconds']:>7.2f} {pushes:>6}")
            print(f"{p['label']:<16} {known if known is not None else '-':>5} | {cells(off)} | "
                  f"{cells(on)} | {ratio if ratio is not None else 0:>6.2f}{mark}")
            kept.append((p, known, off, on, ratio))
            for s, x in (("off", off), ("on", on)):
                rows.append({"file": base, "label": p["label"], "setting": s,
                             "known": known if known is not None else "",
                             "bound": x["bound"] if x["bound"] is not None else "",
                             "T": x["T"], "seconds": f"{x['seconds']:.3f}",
                             "pushes": x["pushes"] if x["solved"] else "",
                             "solved": int(x["solved"])})
        for s in SETTINGS:
            runs = [(known, off if s == "off" else on) for _p, known, off, on, _r in kept]
            gaps = [known - x["bound"] for known, x in runs
                    if known is not None and x["bound"] is not None]
            solved = sum(1 for _k, x in runs if x["solved"])
            print(f"{s:>3}: {solved} of {len(kept)} solved; median gap between the first bound "
                  f"and the known count: {median(gaps)}")
        timed = [(p["label"], r) for p, _k, off, on, r in kept
                 if off["solved"] and on["solved"] and r is not None]
        if timed:
            worst = max(timed, key=lambda t: t[1])
            slower = sum(1 for _, r in timed if r > 1.2)
            print(f"solved by both: {len(timed)}; median on/off time {median([r for _, r in timed]):.2f}; "
                  f"slower by more than 20 %: {slower}; worst {worst[0]} {worst[1]:.2f}")
    if args.csv:
        os.makedirs(os.path.dirname(args.csv) or ".", exist_ok=True)
        with open(args.csv, "w", newline="") as f:
            writer = csv.DictWriter(f, fieldnames=list(rows[0].keys()) if rows else ["file"])
            writer.writeheader()
            writer.writerows(rows)
    if args.png:
        draw(rows, args.png)
    return 0


if __name__ == "__main__":
    sys.exit(main())
