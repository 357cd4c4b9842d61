#!/usr/bin/env python3
"""Push rate of the solver page's WebAssembly module against the native program, in one run.

Every puzzle of the level file is first solved by the native program (lkravix by default) with
a time limit; those that take it --min-seconds or more, by the program's own "Time elapsed",
are then solved by the 16-bit module of the wasm preset under Node (the module that the page
runs in its worker, the same file that kravix-wasm.js wraps). Both read the checked-in
Kravix.ini and get the same AvailableMemoryMBytes, so both make the same search: the pushes
(T of the last statistics line) must agree, and a puzzle where they do not is reported. The
rate of each is T over the program's elapsed time; prints one line per puzzle and the totals,
and judges nothing.

    bench/wasm_rate.py [--native build/release/lkravix] [--module build/wasm/kravix16.js]
                       [--levels levels/microban.txt] [--min-seconds 1] [--limit 20]
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

ROOT = os.path.join(os.path.dirname(os.path.realpath(__file__)), "..")
sys.path.insert(0, os.path.join(ROOT, "tools", "batch"))
from kravix_batch.runner import split_puzzles  # noqa: E402

STATS = re.compile(r"^D=\d+  T=(\d+)  M=", re.M)
ELAPSED = re.compile(r"^Time elapsed: ([0-9.]+)s$", re.M)

# Runs the module on puzzle.txt of the current folder with the items given as arguments, and
# prints what the solver printed.
NODE_RUNNER = """
const create = require(process.argv[1]);
const fs = require("fs");
create({onText: t => process.stdout.write(t), printErr: () => {}}).then(m => {
  m.FS.writeFile("puzzle.txt", fs.readFileSync("puzzle.txt"));
  m.ccall("kravixRun", "number", ["string", "string"],
          ["puzzle.txt", process.argv.slice(2).join("\\n")]);
});
"""


def run(command, puzzle, limit):
    """The solver's output for one puzzle, and whether it ran to its end within `limit`."""
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(ROOT, "Kravix.ini"), "rb") as f:
            ini = f.read()
        with open(os.path.join(work, "Kravix.ini"), "wb") as f:
            f.write(ini)
        with open(os.path.join(work, "puzzle.txt"), "w", encoding="latin-1") as f:
            f.write(puzzle["text"])
        try:
            done = subprocess.run(command, cwd=work, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                  timeout=limit)
            return done.stdout.decode("latin-1"), True
        except subprocess.TimeoutExpired:
            return "", False


def measure(text):
    """(T, seconds) of a run that ended with SOLVED, else None."""
    pushes, elapsed = STATS.findall(text), ELAPSED.findall(text)
    if "*** SOLVED ***" not in text or not pushes or not elapsed:
        return None
    return int(pushes[-1]), float(elapsed[-1])


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--native", default=os.path.join(ROOT, "build", "release", "lkravix"))
    parser.add_argument("--module", default=os.path.join(ROOT, "build", "wasm", "kravix16.js"))
    parser.add_argument("--levels", default=os.path.join(ROOT, "levels", "microban.txt"))
    parser.add_argument("--min-seconds", type=float, default=1.0)
    parser.add_argument("--limit", type=float, default=20.0,
                        help="seconds a native run may take to be measured")
    parser.add_argument("--memory", type=int, default=256, help="AvailableMemoryMBytes")
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--node", default="node")
    args = parser.parse_args()
    for path in (args.native, args.module, args.levels):
        if not os.path.exists(path):
            sys.exit(f"wasm_rate.py: {path} is missing (build the release and wasm presets)")
    items = [f"AvailableMemoryMBytes={args.memory}"]
    module = os.path.abspath(args.module)
    puzzles = split_puzzles(args.levels)

    with ThreadPoolExecutor(args.jobs) as pool:
        native = list(pool.map(lambda p: run([os.path.abspath(args.native), "puzzle.txt"] + items,
                                             p, args.limit), puzzles))
    chosen = []
    for puzzle, (text, ended) in zip(puzzles, native):
        m = measure(text) if ended else None
        if m and m[1] >= args.min_seconds:
            chosen.append((puzzle, m))
    print(f"{len(chosen)} of {len(puzzles)} puzzles took the native program "
          f"{args.min_seconds:g} s or more (and at most {args.limit:g} s); "
          f"{args.jobs} at a time, AvailableMemoryMBytes={args.memory}")
    with ThreadPoolExecutor(args.jobs) as pool:
        wasm = list(pool.map(lambda c: run([args.node, "-e", NODE_RUNNER, module] + items,
                                           c[0], None), chosen))

    print(f"{'puzzle':<14}{'pushes':>12}{'native s':>10}{'wasm s':>9}"
          f"{'native/s':>12}{'wasm/s':>12}{'ratio':>7}")
    totals = [0, 0.0, 0.0]
    differ = 0
    for (puzzle, (pushes, seconds)), (text, _) in zip(chosen, wasm):
        m = measure(text)
        if m is None or m[0] != pushes:
            differ += 1
            print(f"{puzzle['label']:<14} the module's run differs: {m}")
            continue
        totals[0] += pushes
        totals[1] += seconds
        totals[2] += m[1]
        print(f"{puzzle['label']:<14}{pushes:>12}{seconds:>10.2f}{m[1]:>9.2f}"
              f"{pushes / seconds:>12.0f}{pushes / m[1]:>12.0f}{m[1] / seconds:>7.2f}")
    if totals[1] > 0 and totals[2] > 0:
        print(f"{'all':<14}{totals[0]:>12}{totals[1]:>10.2f}{totals[2]:>9.2f}"
              f"{totals[0] / totals[1]:>12.0f}{totals[0] / totals[2]:>12.0f}"
              f"{totals[2] / totals[1]:>7.2f}")
        print(f"the module makes {totals[0] / totals[2] / (totals[0] / totals[1]):.2f} times "
              f"the native push rate")
    if differ:
        print(f"{differ} puzzles searched differently in the module")


if __name__ == "__main__":
    main()
