#!/usr/bin/env python3
"""Wall time of the parallel search: each puzzle solved with 1, 2, 4, 8 and all threads.

Every puzzle is first solved with one thread; one that takes less than --min-seconds (or is not
solved within --timeout) is left out, so only puzzles that are worth threads are timed. The
others are solved again with each thread count (Threads in a Kravix.ini of the run), one process
at a time, so that the threads have the machine to themselves as far as it is theirs. Prints a
table of seconds and speed-ups over one thread per puzzle, and the speed-up of the summed
times over the puzzles that took at least 10 s on one thread. The processor seconds of each run
follow, since on a machine shared with other work (where each session gets its share of the
processors) the wall time of many threads says little, and then T (the pushes made) of each run.
The last lines sum T and the seconds over the puzzles: T of each thread count against one
thread's (how much work the threads repeat), and the speed-up of the summed times. A push count
that differs from the one-thread run is marked: it must never happen.
"""
import argparse
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "tools",
                                "batch"))
from kravix_batch.runner import parse_output, run_process, split_puzzles  # noqa: E402

LONG_SECONDS = 10.0


def solve(program, puzzle, threads, limit, memory):
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, "Kravix.ini"), "w") as f:
            f.write("[General]\nThreads=%d\n" % threads)
            if memory:
                f.write("[Setup]\nAvailableMemoryMBytes=%d\n" % memory)
        with open(os.path.join(work, "puzzle.txt"), "w", encoding="latin-1") as f:
            f.write(puzzle["text"])
        output = os.path.join(work, "output.txt")
        run = run_process([program, "puzzle.txt"], work, output, timeout=limit)
        with open(output, "rb") as f:
            parsed = parse_output(f.read().decode("latin-1"))
    solved = parsed["solved"] and not run["timed_out"]
    return {"solved": solved, "pushes": parsed["pushes"], "seconds": run["seconds"],
            "cpu": run["cpu_seconds"], "T": parsed["T"]}


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("files", nargs="+", help="level files, such as levels/microban.txt")
    parser.add_argument("--build", default="build/release", help="folder of the programs")
    parser.add_argument("--program", default="lkravix", choices=["lkravix", "kravix"])
    parser.add_argument("--threads", default="1,2,4,8,0",
                        help="thread counts, 0 for one per processor (default 1,2,4,8,0)")
    parser.add_argument("--min-seconds", type=float, default=1.0,
                        help="leave out puzzles faster than this on one thread (default 1)")
    parser.add_argument("--timeout", type=float, default=120.0,
                        help="seconds per run (default 120)")
    parser.add_argument("--memory", type=int, default=0,
                        help="AvailableMemoryMBytes of every run (default: the program's own)")
    parser.add_argument("--labels", default="",
                        help="only these puzzles, by label, separated by commas")
    parser.add_argument("--first", type=int, default=0, help="only the first N puzzles of a file")
    parser.add_argument("--max-seconds", type=float, default=0.0,
                        help="leave out puzzles slower than this on one thread (default: none)")
    args = parser.parse_args()

    program = os.path.abspath(os.path.join(args.build, args.program))
    counts = [int(t) for t in args.threads.split(",")]
    if counts[0] != 1:
        counts.insert(0, 1)
    wanted = set(l.strip() for l in args.labels.split(",") if l.strip())
    cores = os.cpu_count() or 1
    names = ["%d" % t if t else "all(%d)" % cores for t in counts]
    print("%-16s %6s " % ("puzzle", "pushes") + " ".join("%9s" % n for n in names) + "   " +
          " ".join("x%-8s" % n for n in names[1:]))
    timed = []
    for path in args.files:
        puzzles = split_puzzles(path)
        if args.first:
            puzzles = puzzles[:args.first]
        for puzzle in puzzles:
            if wanted and puzzle["label"] not in wanted:
                continue
            one = solve(program, puzzle, 1, args.timeout, args.memory)
            if not one["solved"] or one["seconds"] < args.min_seconds:
                continue
            if args.max_seconds and one["seconds"] > args.max_seconds:
                continue
            runs = [one] + [solve(program, puzzle, t, args.timeout, args.memory)
                            for t in counts[1:]]
            cells = []
            for r in runs:
                mark = "" if r["solved"] and r["pushes"] == one["pushes"] else "!"
                cells.append("%8.2f%s" % (r["seconds"], mark or " ") if r["solved"]
                             else "%9s" % "timeout")
            ups = ["%9.2f" % (one["seconds"] / r["seconds"]) if r["solved"] else "%9s" % "-"
                   for r in runs[1:]]
            cpu = ["%9.2f" % r["cpu"] for r in runs]
            pushes = ["%11d" % r["T"] for r in runs]
            print("%-16s %6s " % (puzzle["label"][:16], one["pushes"]) + " ".join(cells) + "   " +
                  " ".join(ups) + "   cpu " + " ".join(cpu) + "   T " + " ".join(pushes),
                  flush=True)
            timed.append(runs)
    for title, group in (("all timed puzzles", timed),
                         ("puzzles of at least %g s on one thread" % LONG_SECONDS,
                          [r for r in timed if r[0]["seconds"] >= LONG_SECONDS])):
        if not group:
            continue
        if any(not r["solved"] for runs in group for r in runs):
            print("%s: some run timed out; summed speed-ups left out" % title)
            continue
        base = sum(runs[0]["seconds"] for runs in group)
        ups = ["x%.2f at %s" % (base / sum(runs[i]["seconds"] for runs in group), names[i])
               for i in range(1, len(counts))]
        print("%s (%d): %.1f s on one thread; %s" % (title, len(group), base, ", ".join(ups)))
        one_t = sum(runs[0]["T"] for runs in group)
        ratios = ["%.2f at %s" % (sum(runs[i]["T"] for runs in group) / max(one_t, 1), names[i])
                  for i in range(1, len(counts))]
        cpu_one = sum(runs[0]["cpu"] for runs in group)
        cpus = ["%.2f at %s" % (sum(runs[i]["cpu"] for runs in group) / max(cpu_one, 1e-9),
                                names[i]) for i in range(1, len(counts))]
        print("  T %d on one thread; T against one thread: %s" % (one_t, ", ".join(ratios)))
        print("  processor seconds %.1f on one thread; against one thread: %s" %
              (cpu_one, ", ".join(cpus)))


if __name__ == "__main__":
    main()
