#!/usr/bin/env python3
"""Compares two folders of outputs saved by run_bench.py --save-output, for a change that must
leave the search as it is. A puzzle finished in both runs must have printed the same text; where
a run was stopped at its time limit (NAME.partial.txt), the shorter text must begin the longer.
Prints the puzzles that differ and a count of each kind; exits with 1 if any differs.
"""
import argparse
import os
import sys


def outputs(folder):
    """Relative puzzle name (without .txt or .partial.txt) -> (path, finished)."""
    found = {}
    for top, _, names in os.walk(folder):
        for name in names:
            if not name.endswith(".txt"):
                continue
            path = os.path.join(top, name)
            rel = os.path.relpath(path, folder)[:-len(".txt")]
            finished = not rel.endswith(".partial")
            found[rel if finished else rel[:-len(".partial")]] = (path, finished)
    return found


def read(path):
    with open(path, "rb") as f:
        return f.read()


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("before")
    parser.add_argument("after")
    args = parser.parse_args()
    before, after = outputs(args.before), outputs(args.after)
    counts = {"same": 0, "same as far as both ran": 0, "differ": 0, "only in one": 0}
    for name in sorted(set(before) | set(after)):
        if name not in before or name not in after:
            counts["only in one"] += 1
            continue
        (old_path, old_done), (new_path, new_done) = before[name], after[name]
        old, new = read(old_path), read(new_path)
        if old_done and new_done:
            kind = "same" if old == new else "differ"
        else:
            shorter, longer = sorted((old, new), key=len)
            kind = "same as far as both ran" if longer.startswith(shorter) else "differ"
        if kind == "differ":
            print(f"differs: {name}")
        counts[kind] += 1
    print(", ".join(f"{n}: {c}" for n, c in counts.items()))
    return 1 if counts["differ"] else 0


if __name__ == "__main__":
    sys.exit(main())
