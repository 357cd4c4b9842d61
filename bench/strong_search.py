#!/usr/bin/env python3
"""The strong-search options side by side, puzzle by puzzle, in one run.

Each puzzle is solved once per setting, each in a process of its own (the jobs of all settings
share one pool): off (none of the options), each option alone (CorralPruning, TunnelMacros,
StrongBound) and all of them on. A row shows per setting the first bound ("Minimum pushes
required: "), T, the seconds and the push count, beside the best known count of optimal.tsv;
with CorralPruning on, the share of the positions searched whose pushes the corrals cut. With
--table-seconds each puzzle is also run once per setting with MaxPushes=1 and DeadEndGroupSize=1,
which ends right after the tables are built: the difference of its elapsed time to off's is
the time the tables of the setting took (StrongBound's room table and assignment, for one).

The summary per file and setting gives the puzzles solved (and within --within seconds), the
median gap between the first bound and the known count, and, over the puzzles that both off and
the setting solve, the median T and time against off. A push count that differs from off's is
marked, as is one that differs from the known count (one below a best known count is reported,
not an error, when the count is not a proved one).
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
from run_bench import add_side_by_side_arguments, load_optimal, solve_under_settings  # noqa: E402

OPTIONS = {"corral": "CorralPruning", "tunnel": "TunnelMacros", "strong": "StrongBound"}
SETTINGS = {"off": "", **{name: f"{key}=on\n" for name, key in OPTIONS.items()},
            "all": "".join(f"{key}=on\n" for key in OPTIONS.values())}


def first_bound(text):
    found = re.search(r"^Minimum pushes required: (\d+)$", text, re.M)
    return int(found.group(1)) if found else None


def corral_share(text):
    """The share of searched positions cut by corrals, summed over the iterations printed."""
    found = re.findall(r"^Positions cut by corrals: (\d+) of (\d+)$", text, re.M)
    searched = sum(int(b) for _a, b in found)
    return sum(int(a) for a, _b in found) / searched if searched else None


def elapsed(text):
    found = re.search(r"^Time elapsed: ([0-9.]+)s$", text, re.M)
    return float(found.group(1)) if found else 0.0


def median(values):
    return statistics.median(values) if values else None


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    add_side_by_side_arguments(parser, "bench/results/strong_search.csv")
    parser.add_argument("--settings", default=",".join(SETTINGS),
                        help="comma-separated settings to run, of " + ", ".join(SETTINGS))
    parser.add_argument("--general", default="",
                        help="more [General] lines for every setting, such as 'Threads=1;GroupBound=on'")
    parser.add_argument("--within", type=float, default=60,
                        help="seconds: the summary counts the puzzles solved within this time")
    parser.add_argument("--min-seconds", type=float, default=0,
                        help="show only the puzzles that take at least this long with off (or "
                             "that off does not solve)")
    parser.add_argument("--table-seconds", action="store_true",
                        help="also time the tables each setting builds before the search")
    args = parser.parse_args()
    names = [s for s in args.settings.split(",") if s]
    unknown = [s for s in names if s not in SETTINGS]
    if unknown or not names:
        parser.error(f"unknown setting {', '.join(unknown)}; the settings are " + ", ".join(SETTINGS))
    common = "".join(line.strip() + "\n" for line in args.general.split(";") if line.strip())
    general = {s: common + SETTINGS[s] for s in names}
    base_setting = names[0]

    rows = []
    for level_file in args.files:
        optimal = load_optimal(level_file)
        base = os.path.basename(level_file)
        puzzles, results = solve_under_settings(args, general, level_file)
        for by_setting in results.values():
            for r in by_setting.values():
                r["bound"] = first_bound(r["text"])
                r["cut"] = corral_share(r["text"])
                r["tables"] = None
        if args.table_seconds:
            _p, quick = solve_under_settings(args, general, level_file,
                                             ("MaxPushes=1", "DeadEndGroupSize=1"))
            for label, by_setting in quick.items():
                for s, r in by_setting.items():
                    results[label][s]["tables"] = (elapsed(r["text"]) - elapsed(by_setting[base_setting]["text"]))
        print(f"\n{args.program} {base} ({common.strip() or 'defaults'}; first column: "
              f"{base_setting})")
        print(f"{'label':<16} {'known':>5} | " +
              " | ".join(f"{s:>6}: {'bound':>5} {'T':>11} {'s':>7} {'pushes':>6}" for s in names))
        kept = []
        for p in puzzles:
            r = results[p["label"]]
            first = r[base_setting]
            if first["solved"] and first["seconds"] < args.min_seconds:
                continue
            known, status = optimal.get((base, p["label"]), (None, ""))
            marks = []
            for s in names:
                x = r[s]
                if not x["solved"]:
                    continue
                if first["solved"] and x["pushes"] != first["pushes"]:
                    marks.append(f"{s}: PUSH COUNT DIFFERS FROM {base_setting}")
                elif known is not None and x["pushes"] != known:
                    marks.append(f"{s}: {x['pushes']} against the listed {known} ({status})")

            def cells(x):
                pushes = x["pushes"] if x["solved"] else "-"
                bound = x["bound"] if x["bound"] is not None else "-"
                tables = f" {x['tables']:>+6.2f}" if args.table_seconds else ""
                return f"{'':>6}  {bound:>5} {x['T']:>11} {x['seconds']:>7.2f} {pushes:>6}{tables}"
            print(f"{p['label']:<16} {known if known is not None else '-':>5} | " +
                  " | ".join(cells(r[s]) for s in names) + ("  " + "; ".join(marks) if marks else ""))
            kept.append((p, known))
            for s in names:
                x = r[s]
                rows.append({"file": base, "label": p["label"], "setting": s,
                             "known": known if known is not None else "",
                             "bound": x["bound"] if x["bound"] is not None else "",
                             "T": x["T"], "seconds": f"{x['seconds']:.3f}",
                             "pushes": x["pushes"] if x["solved"] else "",
                             "solved": int(x["solved"]),
                             "corral_cut": f"{x['cut']:.4f}" if x["cut"] is not None else "",
                             "table_seconds": f"{x['tables']:.3f}" if x["tables"] is not None else ""})
        print()
        for s in names:
            runs = [(results[p["label"]][base_setting], results[p["label"]][s], known)
                    for p, known in kept]
            solved = sum(1 for _o, x, _k in runs if x["solved"])
            within = sum(1 for _o, x, _k in runs if x["solved"] and x["seconds"] <= args.within)
            gaps = [k - x["bound"] for _o, x, k in runs if k is not None and x["bound"] is not None]
            both = [(o, x) for o, x, _k in runs if o["solved"] and x["solved"]]
            t_ratio = median([x["T"] / o["T"] for o, x in both if o["T"]])
            s_ratio = median([x["seconds"] / o["seconds"] for o, x in both if o["seconds"] > 0])
            cuts = [x["cut"] for _o, x, _k in runs if x["cut"] is not None]
            line = (f"{s:>6}: {solved} of {len(runs)} solved, {within} within {args.within:g} s; "
                    f"median first-bound gap {median(gaps)}")
            if s != base_setting and both:
                line += (f"; over the {len(both)} that both solve, median T {t_ratio:.3f} and "
                         f"time {s_ratio:.2f} of {base_setting}'s")
            if cuts:
                line += f"; median share cut by corrals {median(cuts):.1%}"
            tables = [x["tables"] for _o, x, _k in runs if x["tables"] is not None]
            if tables and s != base_setting:
                line += (f"; tables took {median(tables):.3f} s more than {base_setting}'s in the "
                         f"median, {max(tables):.2f} s at most")
            print(line)
    if args.csv and rows:
        os.makedirs(os.path.dirname(args.csv) or ".", exist_ok=True)
        with open(args.csv, "w", newline="") as f:
            writer = csv.DictWriter(f, fieldnames=list(rows[0].keys()))
            writer.writeheader()
            writer.writerows(rows)
        print(f"CSV: {args.csv}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
