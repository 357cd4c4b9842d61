"""Solves whole puzzle collections, one solver process per puzzle, on all cores or many machines.

Each FILE is a layout file or an XSB/SOK collection (read through sokconvert). Every puzzle runs
in a folder of its own under the output folder, with a Kravix.ini made from the one in the
current directory plus the batch's keys; the report (summary.csv, summary.md, report.html,
solutions.sok and solved.png) is written there when the batch ends, also after Ctrl+C.
"""
import argparse
import os
import re
import shlex
import signal
import sys
import threading

from .errors import EXIT_OK, EXIT_FAILED, EXIT_STOPPED, BatchError, UsageError
from .files import write_json
from .hosts import DEFAULT_SSH, emit_jobs, run_hosts
from .local import run_local
from .page import view
from .plan import cores, load_batch, prepare
from .progress import Progress
from .report import write_report
from .solve import load_result, run_one

EPILOG = """\
items:
  FILE            a layout file, or an XSB/SOK collection (a file ending in .sok or .xsb, or
                  one with no [section] line or with text other than ';' comments before its
                  first board); a file whose name holds '=' is written as ./name
  param=value     a solver parameter for every puzzle, as on the solver's command line (only
                  the '=' form; its name may be shortened as there)

--select takes comma-separated items: a puzzle number N or a range N-M (numbers count within
each file, from 1, a board too large for the solver included), or a regular expression
searched in the puzzle's title, which takes the rest of the option's text, commas included. A
puzzle is run when any item matches it; the option may be given more than once. A puzzle
without a label is titled "<file> <number>".

Before the first puzzle, each solver runs once on a board solved from the start with the
batch's Kravix.ini and parameters, so that settings it refuses end the batch at once; keys and
sections of Kravix.ini that the solver ignores are warned of.

--build auto runs kravix where the puzzle has at most 255 cells, and lkravix where it has
more or where kravix cannot take it (too many cells, or no solution within its 254 pushes):
that puzzle runs again in lkravix, with a time limit of its own.

--check reads each FILE through sokconvert with the solutions of its notes, replays each given
solution on its board (lower case a step, upper case a push, nothing else), solves the puzzle as
any batch does, and adds a column "check" per puzzle: optimal (the best given solution has the
fewest pushes, and with Moves=fewest also the fewest moves among those), improved by N pushes,
improved by N moves, does not solve (the first given solution's failing move), not proved
within the time limit, or no solution given; summary.md lists each given solution.

--view FILE writes one HTML page (it opens from disk, with no server and no network) that draws
each board of FILE and plays its solutions a move or a push at a time; a solution that does not
play is shown up to its failing move, with the reason (the texts of --check). FILE is an
XSB/SOK collection with solution blocks (read through sokconvert) or a solver's console output
(the maze, "Solution moves:" and the move lines).

the output folder:
  summary.csv, summary.md   one row per puzzle; the table is followed by "Total: N of M solved"
  report.html               the same as a page: a sortable table, each board drawn, and each
                            solution in a player
  solutions.sok             every solution found, in SOK form
  solved.png                puzzles solved against seconds per puzzle (needs gnuplot)
  puzzles/NNNN-title/       each puzzle's Kravix.ini, puzzle.txt, output.txt (console output;
                            kravix's, then lkravix's where both ran), solution.sok, result.json
  jobs.txt                  with --emit-jobs: one command line per puzzle

exit status:
  0    the batch ran to its end and every puzzle has a row (whatever its status), or
       --emit-jobs wrote the jobs, or --view wrote its page
  1    a file or program could not be read, written or run, or some puzzle's result did not
       come back from the hosts
  2    a usage error (an unknown option, a bad value, a --select that matches no puzzle),
       or settings that a solver refuses (its message follows)
  130  the batch was stopped by Ctrl+C (or SIGTERM); the report holds what finished
With --run-one: 0 when the puzzle's result.json is written, 1 when it cannot be, 130 when the
puzzle was stopped.
"""


# ---------------------------------------------------------------- options


class Parser(argparse.ArgumentParser):
    def error(self, message):
        raise UsageError(message)


def build_parser():
    p = Parser(prog="kravix-batch", description=__doc__,
               usage="kravix-batch [options] FILE... [param=value ...]\n"
                     "       kravix-batch --check [options] FILE.sok... [param=value ...]\n"
                     "       kravix-batch --resume DIR [--jobs N] [--hosts H]\n"
                     "       kravix-batch --view FILE [--out PAGE.html]",
               epilog=EPILOG, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("items", nargs="*", help=argparse.SUPPRESS)
    p.add_argument("--jobs", type=positive_int, metavar="N",
                   help="puzzles solved at once (default: the number of cores; with --hosts: "
                        "one per core of each host)")
    p.add_argument("--seconds", type=seconds_value, metavar="S",
                   help="time limit per puzzle, passed as PuzzleSeconds, 0 for none (default "
                        "600); a solver still running 5 s (and 5%%) past its limit is killed")
    p.add_argument("--moves", choices=("any", "fewest"),
                   help="Moves of the batch's Kravix.ini: any solution with the fewest pushes, "
                        "or among those the one with the fewest moves (default: the Moves of "
                        "Kravix.ini, else any)")
    p.add_argument("--check", action="store_true",
                   help="the FILEs are XSB/SOK collections with solutions: replay each given "
                        "solution, solve each puzzle, and report whether the solutions can be "
                        "bettered (see below)")
    p.add_argument("--view", metavar="FILE",
                   help="write a page that draws each board of FILE and plays its solutions "
                        "(FILE: an XSB/SOK collection with solutions, or a solver's console "
                        "output), to --out (default: FILE's name with .html, here); run "
                        "nothing")
    p.add_argument("--select", action="append", default=[], metavar="ITEMS",
                   help='which puzzles to run, e.g. 1-10,15,"Title regex" (default: all)')
    p.add_argument("--build", choices=("8", "16", "auto"),
                   help="kravix (8), lkravix (16) or auto (default)")
    p.add_argument("--memory", type=memory_value, metavar="MB",
                   help="AvailableMemoryMBytes of each process (default: three quarters of "
                        "the free memory shared out over the jobs, at most 2047)")
    p.add_argument("--out", metavar="DIR",
                   help="output folder (default kravix-results/<date-time>)")
    p.add_argument("--resume", metavar="DIR",
                   help="run the puzzles of the batch in DIR that have no result yet (the "
                        "stopped ones too), then write its report; the batch keeps its settings")
    p.add_argument("--hosts", metavar="FILE|H1,H2",
                   help="run the puzzles on these ssh hosts through GNU parallel (a file of "
                        "sshlogins, or a comma-separated list; ':' is this machine)")
    p.add_argument("--remote-bin", metavar="DIR",
                   help="the folder of kravix-batch and the solvers on the hosts, or in the "
                        "job lines (default: the folder of this program)")
    p.add_argument("--ssh", metavar="COMMAND",
                   help="with --hosts: the ssh command for GNU parallel (its --ssh; default "
                        f"\"{DEFAULT_SSH}\")")
    p.add_argument("--emit-jobs", action="store_true",
                   help="prepare the puzzles and write jobs.txt, one command line per puzzle, "
                        "for a batch scheduler; run nothing (then --resume DIR for the report)")
    p.add_argument("--format", choices=("auto", "layout", "sok"),
                   help="how the FILEs are read (default auto, see FILE below)")
    p.add_argument("--bin", metavar="DIR",
                   help="the folder of kravix, lkravix and sokconvert (default: the folder of "
                        "this program)")
    p.add_argument("--run-one", metavar="PUZZLE_DIR",
                   help="solve one prepared puzzle folder (what each job line does)")
    p.add_argument("--batch-dir", metavar="DIR",
                   help="with --run-one: the batch folder in which to look for a relative "
                        "PUZZLE_DIR that is not under the current directory")
    return p


def positive_int(text):
    if not re.fullmatch(r"\s*[+-]?\d{1,12}\s*", text):
        raise argparse.ArgumentTypeError(f"{text!r} is not a whole number")
    value = int(text)
    if value < 1:
        raise argparse.ArgumentTypeError(f"{text!r} is not a positive number: it must be at "
                                         "least 1")
    return value


def seconds_value(text):
    value = int_value(text)
    if not 0 <= value <= 4294967:
        raise argparse.ArgumentTypeError(f"{text!r} is not in 0 to 4294967")
    return value


def memory_value(text):
    value = int_value(text)
    if not 1 <= value <= 2047:
        raise argparse.ArgumentTypeError(f"{text!r} is not in 1 to 2047")
    return value


def int_value(text):
    if not re.fullmatch(r"\s*\+?\d{1,12}\s*", text):
        raise argparse.ArgumentTypeError(f"{text!r} is not a whole number")
    return int(text)


# ---------------------------------------------------------------- main


def main(argv, home):
    """Runs the command; `home` is the folder of the kravix-batch script, where the solvers are
    looked for by default."""
    # Paths may hold any bytes; they are shown escaped rather than stop the program.
    # A line a run prints reaches a pipe (tee, a log watcher) when it is printed.
    sys.stdout.reconfigure(errors="backslashreplace", line_buffering=True)
    parser = build_parser()
    try:
        args = parser.parse_args(argv)
        args.home = home
        return run(args)
    except BatchError as e:
        message = str(e)
        if isinstance(e, UsageError):
            message = f"kravix-batch: {message}\nTry kravix-batch --help."
        print(message, file=sys.stderr)
        return e.status


def run(args):
    bindir = os.path.abspath(args.bin) if args.bin else args.home
    stop = threading.Event()

    def on_signal(signum, frame):
        stop.set()

    for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(s, on_signal)

    if args.run_one:
        if args.items or args.resume or args.hosts or args.emit_jobs:
            raise UsageError("--run-one takes one puzzle folder and nothing else")
        folder = args.run_one
        if args.batch_dir and not os.path.isabs(folder) and \
                not os.path.exists(os.path.join(folder, "job.json")):
            # GNU parallel runs the jobs of its local login in a folder of its own, without
            # transferring anything: there the puzzle is found in the batch folder itself.
            folder = os.path.join(args.batch_dir, folder)
        result = run_one(folder, bindir, stop)
        return EXIT_STOPPED if result is None else EXIT_OK

    if args.view is not None:
        given = [o for o, v in (("FILE", args.items), ("--resume", args.resume),
                                ("--check", args.check), ("--hosts", args.hosts),
                                ("--emit-jobs", args.emit_jobs), ("--select", args.select))
                 if v]
        if given:
            raise UsageError(f"--view writes a page and runs nothing: {', '.join(given)} "
                             "cannot be given with it")
        if not os.path.isfile(args.view):
            raise BatchError(f"kravix-batch: {args.view}: " +
                             ("not a file" if os.path.exists(args.view) else "no such file"))
        page = view(args.view, args.out, bindir, lambda text: print(text, file=sys.stderr))
        print(f"Page: {page}")
        return EXIT_OK

    if args.hosts is not None and args.hosts.strip() == "":
        raise UsageError("--hosts needs a file or a list of hosts")
    if args.resume:
        given = [o for o, v in (("FILE", args.items), ("--out", args.out),
                                ("--select", args.select), ("--memory", args.memory),
                                ("--emit-jobs", args.emit_jobs), ("--check", args.check)) if v]
        given += [o for o, v in (("--seconds", args.seconds), ("--build", args.build),
                                 ("--format", args.format), ("--moves", args.moves))
                  if v is not None]
        if given:
            raise UsageError(f"--resume keeps the batch's settings: {', '.join(given)} cannot "
                             "be given with it")
        out = args.resume
        batch = load_batch(out)
    else:
        if args.check and args.format == "layout":
            raise UsageError("--check reads XSB/SOK collections: --format layout cannot be "
                             "given with it")
        args.seconds = 600 if args.seconds is None else args.seconds
        args.build = args.build or "auto"
        args.format = args.format or "auto"
        out, batch = prepare(args, args.items, bindir, lambda text: print(text, file=sys.stderr))
    if args.emit_jobs:
        emit_jobs(out, batch, args)
        return EXIT_OK

    pending = [e for e in batch["puzzles"]
               if load_result(os.path.join(out, "puzzles", e["dir"])) is None]
    jobs = args.jobs or cores()
    tty = sys.stdout.isatty()
    print(f"{len(pending)} of {len(batch['puzzles'])} puzzles to run; results in {out}")
    progress = Progress(len(pending), tty)
    if pending:
        # The report names the cores of the last run that solved anything.
        batch["jobs"], batch["hosts"] = jobs if not args.hosts or args.jobs else None, args.hosts
        write_json(os.path.join(out, "batch.json"), batch)
    try:
        if pending and args.hosts:
            run_hosts(out, pending, args, stop, progress)
        elif pending:
            run_local(out, pending, jobs, bindir, stop, progress)
    finally:
        progress.end()
        try:
            solved, total, rows = write_report(out, batch, stop.is_set())
        except OSError as e:
            raise BatchError(f"kravix-batch: cannot write the report in {out}: {e.strerror}")
    failed = any(r["status"] == "not run" for r in rows)
    print(f"Total: {solved} of {total} solved; report: {os.path.join(out, 'summary.md')}")
    if stop.is_set():
        print("Stopped; continue with: kravix-batch --resume " + shlex.quote(out))
        return EXIT_STOPPED
    if failed:
        print("Some puzzles have no result (see parallel.log); run them with --resume",
              file=sys.stderr)
        return EXIT_FAILED
    return EXIT_OK
