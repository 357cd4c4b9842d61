#!/usr/bin/env python3
"""Moves=any and Moves=fewest side by side, puzzle by puzzle, in one run.

For each puzzle both settings solve it in a process of their own (the jobs of both share one
pool), and a row shows the pushes, the moves and the seconds of each. The summary per file gives
the moves that fewest saves against any (in total and the median per puzzle) over the puzzles
that both solved, what it costs in time (the median and the worst ratio of fewest's seconds to
any's), and the puzzles that any solves within the timeout and fewest does not. A puzzle counts
as solved with fewest only once its moves are proved. Push counts that differ are marked: they
must never differ.
"""
import argparse
import csv
import os
import re
import statistics
import sys

sys.path.insert(0, os.path.dirname(os.path.realpath(__file__)))
from run_bench import add_side_by_side_arguments, solve_side_by_side  # noqa: E402

SETTINGS = ("any", "fewest")
PROVED = "Fewest moves among the fewest-push solutions"


def solution_moves(text):
    found = re.search(r"^Solution moves: (\d+)$", text, re.M)
    return int(found.group(1)) if found else None


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    add_side_by_side_arguments(parser, "bench/results/moves.csv")
    args = parser.parse_args()

    rows = []
    for level_file in args.files:
        base = os.path.basename(level_file)
        puzzles, results = solve_side_by_side(args, "Moves", SETTINGS, level_file)
        for by_setting in results.values():
            for s, r in by_setting.items():
                r["moves"] = solution_moves(r["text"]) if r["solved"] else None
                if s == "fewest":
                    r["solved"] = r["solved"] and PROVED in r["text"]
        print(f"\n{args.program} {base}")
        print(f"{'label':<16} | {'pushes':>6} {'moves':>6} {'s':>7} | {'pushes':>6} "
              f"{'moves':>6} {'s':>7} | {'saved':>5} {'ratio':>6}")
        saved, ratios, missed = [], [], []
        for p in puzzles:
            any_, fewest = results[p["label"]]["any"], results[p["label"]]["fewest"]
            both = any_["solved"] and fewest["solved"]
            mark = ""
            if both and any_["pushes"] != fewest["pushes"]:
                mark = "  PUSH COUNTS DIFFER"
            if any_["solved"] and not fewest["solved"]:
                missed.append(p["label"])
            ratio = None
            if both:
                saved.append(any_["moves"] - fewest["moves"])
                ratio = fewest["seconds"] / any_["seconds"] if any_["seconds"] > 0 else None
                if ratio is not None:
                    ratios.append((ratio, p["label"]))

            def cells(x):
                if not x["solved"]:
                    return f"{'-':>6} {'-':>6} {x['seconds']:>7.2f}"
                return f"{x['pushes']:>6} {x['moves']:>6} {x['seconds']:>7.2f}"
            print(f"{p['label']:<16} | {cells(any_)} | {cells(fewest)} | "
                  f"{saved[-1] if both else '-':>5} "
                  f"{f'{ratio:.2f}' if ratio is not None else '-':>6}{mark}")
            for s, x in (("any", any_), ("fewest", fewest)):
                rows.append({"file": base, "label": p["label"], "setting": s,
                             "pushes": x["pushes"] if x["solved"] else "",
                             "moves": x["moves"] if x["solved"] else "",
                             "seconds": f"{x['seconds']:.3f}", "solved": int(x["solved"])})
        for s in SETTINGS:
            solved = sum(1 for p in puzzles if results[p["label"]][s]["solved"])
            print(f"{s:>6}: {solved} of {len(puzzles)} solved within {args.timeout:g} s")
        if saved:
            print(f"solved by both: {len(saved)}; moves saved: {sum(saved)} in total, "
                  f"median {statistics.median(saved)} per puzzle; "
                  f"{sum(1 for x in saved if x > 0)} puzzles with fewer moves")
        if ratios:
            worst = max(ratios)
            print(f"time fewest/any: median {statistics.median(r for r, _ in ratios):.2f}, "
                  f"worst {worst[0]:.2f} ({worst[1]})")
        print(f"solved by any but not by fewest: {', '.join(missed) if missed else 'none'}")
    if args.csv:
        os.makedirs(os.path.dirname(args.csv) or ".", exist_ok=True)
        with open(args.csv, "w", newline="") as f:
            writer = csv.DictWriter(f, fieldnames=list(rows[0].keys()) if rows else ["file"])
            writer.writeheader()
            writer.writerows(rows)
    return 0


if __name__ == "__main__":
    sys.exit(main())
