"""Running the solver on single puzzles: shared by kravix-batch and the benchmark.

A level file is cut into puzzle texts the way the solver cuts it; each puzzle is solved by one
solver process whose output goes to a file, with its wall time and peak memory recorded and a
time limit and a stop request enforced from outside. The solver's console text is parsed here
too, and the puzzles-solved picture is drawn here.
"""
import errno
import os
import re
import signal
import subprocess
import tempfile
import threading
import time

GRID_FIRST = "# _-"
TOKEN_CHARS = "$*tT"


def is_grid_line(line):
    return line != "" and line[0] in GRID_FIRST and "#" in line


def read_lines(path):
    """The file's lines as text; bytes are read as Latin-1, so any byte is a character."""
    with open(path, "rb") as f:
        data = f.read()
    if data.startswith(b"\xef\xbb\xbf"):
        data = data[3:]
    return [l.rstrip("\r") for l in data.decode("latin-1").split("\n")]


def split_puzzles(path):
    """Cuts a level file into puzzle texts the way the solver does: a grid and what follows."""
    lines = read_lines(path)
    if lines and lines[-1] == "":
        lines.pop()
    puzzles, current, in_grid, seen_grid = [], [], False, False
    for line in lines:
        if is_grid_line(line):
            if seen_grid and not in_grid:
                puzzles.append(current)
                current = []
            in_grid = seen_grid = True
        elif in_grid:
            in_grid = False
        if seen_grid:
            current.append(line)
    if seen_grid:
        puzzles.append(current)
    result = []
    for p in puzzles:
        label = next((l.split("=", 1)[1] for l in p if l.startswith("Label=")), None)
        # A ';' in a grid row starts a comment; it is no part of the grid's width.
        grid = [l.split(";", 1)[0] for l in p if is_grid_line(l)]
        tokens = sum(l.count(c) for l in grid for c in TOKEN_CHARS)
        cells = len(grid) * max((len(l) for l in grid), default=0)
        result.append({"label": label if label is not None else "(no label)",
                       "title": label if label is not None else "",
                       "text": "\n".join(p) + "\n", "cells": cells, "tokens": tokens})
    return result


def run_process(argv, cwd, output_path, timeout=None, stop=None):
    """Runs one solver process with stdin from the null device and its output in a file.

    The process gets a session of its own, so a Ctrl+C on the terminal reaches only the caller,
    which then stops it here through `stop` (a threading.Event). Returns the exit status (a
    negative signal number when a signal ended it), the wall seconds, the peak resident memory in
    KB of the solver itself, the processor seconds it used, and whether the time limit or the
    stop request ended it.
    """
    pid, group = start_process(argv, cwd, output_path)
    start = time.monotonic()
    lock = threading.Lock()
    state = {"ended": False, "why": None}

    def end(why):
        # Only a process not yet reaped is killed, so that its number cannot name another.
        with lock:
            if not state["ended"] and state["why"] is None:
                state["why"] = why
                kill_group(group)

    timer = None
    if timeout is not None:
        timer = threading.Timer(timeout, end, ("time",))
        timer.daemon = True
        timer.start()
    if stop is not None:
        def watch():
            while not state["ended"]:
                if stop.wait(0.05):
                    end("stop")
                    return
        threading.Thread(target=watch, daemon=True).start()
    # Wait without reaping, mark the process ended, then reap it: wait4 also gives its peak
    # memory.
    os.waitid(os.P_PID, pid, os.WEXITED | os.WNOWAIT)
    seconds = time.monotonic() - start
    with lock:
        state["ended"] = True
    if timer is not None:
        timer.cancel()
    _, status, usage = os.wait4(pid, 0)
    return {"exit": os.waitstatus_to_exitcode(status), "seconds": seconds,
            "peak_kb": usage.ru_maxrss, "cpu_seconds": usage.ru_utime + usage.ru_stime,
            "timed_out": state["why"] == "time", "stopped": state["why"] == "stop"}


# The peak memory that the system records for a process counts the memory of the process it
# was forked from, and this one is a Python of some 20 MB: the solver is therefore forked by a
# small shell, which leaves it behind as it exits, so that this process (a subreaper, which
# orphans of its own descendants come to) becomes its parent and reads its own peak. The solver
# waits on a FIFO until the shell is gone, so that the shell can never be the one to reap it.
LAUNCH = ('fifo=$1 out=$2; shift 2; '
          '{ read go <"$fifo"; exec "$@" </dev/null >"$out" 2>&1; } & echo $!')
_subreaper = []


def adopts_orphans():
    """Makes this process the subreaper of its descendants, once; False where that cannot be."""
    if not _subreaper:
        try:
            import ctypes
            libc = ctypes.CDLL(None, use_errno=True)
            PR_SET_CHILD_SUBREAPER = 36
            _subreaper.append(os.path.exists("/bin/sh") and
                              libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0)
        except (OSError, AttributeError):
            _subreaper.append(False)
    return _subreaper[0]


def start_process(argv, cwd, output_path):
    """Starts the solver; returns its process id and its process group (to kill)."""
    output_path = os.path.abspath(output_path)
    if not adopts_orphans():
        with open(output_path, "wb") as out:
            proc = subprocess.Popen(argv, cwd=cwd, stdin=subprocess.DEVNULL, stdout=out,
                                    stderr=subprocess.STDOUT, start_new_session=True)
        return proc.pid, proc.pid
    with tempfile.TemporaryDirectory(prefix="kravix-run-") as gate_dir:
        gate = os.path.join(gate_dir, "gate")
        os.mkfifo(gate)
        shell = subprocess.Popen(["/bin/sh", "-c", LAUNCH, "sh", gate, output_path] + argv,
                                 cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                 start_new_session=True)
        # A line, not the whole output: the solver's side holds the pipe until it starts.
        answer = shell.stdout.readline()
        shell.stdout.close()
        shell.wait()
        try:
            pid = int(answer)
        except ValueError:
            raise OSError(errno.ECHILD, f"the shell that starts {argv[0]} failed")
        # The FIFO opens once the solver's side is reading it (unless that side is gone
        # already); the line lets it go on.
        while True:
            try:
                gate_fd = os.open(gate, os.O_WRONLY | os.O_NONBLOCK)
            except OSError as e:
                if e.errno != errno.ENXIO:
                    raise
                if os.waitid(os.P_PID, pid, os.WEXITED | os.WNOHANG | os.WNOWAIT):
                    break
                time.sleep(0.001)
                continue
            os.write(gate_fd, b"go\n")
            os.close(gate_fd)
            break
    return pid, shell.pid


def kill_group(pid):
    try:
        os.killpg(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


STATS = re.compile(r"^D=(\d+)  T=(\d+)  M=(\d+)  U=(\d+)  R=(\d+)$", re.M)


def parse_output(text):
    """What one puzzle's console text tells: the verdict, the solution's size, the counters."""
    stats = STATS.findall(text)
    last = stats[-1] if stats else ("", "0", "", "0", "0")
    pushes = re.search(r"^Solution pushes: (\d+)$", text, re.M)
    moves = re.search(r"^Solution moves: (\d+)$", text, re.M)
    overflow = re.search(r"^Info: State storage capacity was exceeded on (\d+) occasions$", text,
                         re.M)
    complete = re.search(r"^Search complete \(to (\d+) pushes\): No solution$", text, re.M)
    if "\n*** SOLVED ***" in text:
        verdict = "solved"
    elif complete:
        verdict = "no solution"
    elif re.search(r"^<time limit reached>$", text, re.M):
        verdict = "time limit"
    elif re.search(r"^<aborted by user>$", text, re.M):
        verdict = "aborted"
    else:
        verdict = None
    errors = re.findall(r"^Error[: ].*$", text, re.M)
    return {"verdict": verdict, "solved": verdict == "solved",
            "goal": solution_goal(text) if verdict == "solved" else None,
            "pushes": int(pushes.group(1)) if pushes and verdict == "solved" else None,
            "moves": int(moves.group(1)) if moves and verdict == "solved" else None,
            "searched_to": int(complete.group(1)) if complete else None,
            "T": int(last[1]), "U": int(last[3]), "R": int(last[4]),
            "overflows": int(overflow.group(1)) if overflow else 0,
            "error": errors[0].strip() if errors else ""}


# The line after "*** SOLVED ***" with Moves=fewest, and the goal that each says was met.
GOAL_PUSHES = "fewest pushes"
GOAL_MOVES = "fewest pushes, then moves"
GOAL_MOVES_STOPPED = "fewest pushes; moves not proved"
GOAL_LINES = {"Fewest moves among the fewest-push solutions": GOAL_MOVES,
              "Moves not proved fewest: the search was stopped": GOAL_MOVES_STOPPED}


def solution_goal(text):
    """What the solution printed last is proved to be: the fewest pushes, or with Moves=fewest
    also the fewest moves among those, or the fewest pushes with a move search stopped."""
    after = re.findall(r"^\*\*\* SOLVED \*\*\*\n(.*)$", text, re.M)
    return GOAL_LINES.get(after[-1], GOAL_PUSHES) if after else GOAL_PUSHES


FINISHED_LIMIT = re.compile(r"^D=(\d+)  T=\d+  M=\d+  U=\d+  R=\d+\nNo solution$", re.M)
COMPLETE = re.compile(r"^Search complete \(to (\d+) pushes\): No solution$", re.M)
BOUND = re.compile(r"^Minimum pushes required: (\d+)$", re.M)


def push_parity(puzzle_text):
    """The parity that every solution's push count has (each push moves one token one cell, so
    it flips the parity of the summed coordinates), or None when there are more homes than
    tokens and a solution may leave any of them empty."""
    total = tokens = homes = 0
    rows = [l for l in puzzle_text.split("\n") if is_grid_line(l)]
    for y, row in enumerate(rows):
        for x, c in enumerate(row.split(";", 1)[0]):
            tokens += c in "$t*T"
            homes += c in ".x+P*T"
            if c in "$t":
                total += x + y
            elif c in ".x+P":
                total -= x + y
    return total % 2 if tokens == homes else None


def proven_pushes(text, parity):
    """The fewest pushes that a solution may still have after the console text of searches that
    did not finish: each push limit searched in full rules out every solution up to it, as does
    a search complete to its MaxPushes, and the lower bound rules out fewer. None when the text
    proves nothing."""
    candidates = [int(b) for b in BOUND.findall(text)]
    candidates += [int(d) + 1 for d in FINISHED_LIMIT.findall(text) + COMPLETE.findall(text)]
    if not candidates:
        return None
    fewest = max(candidates)
    if parity is not None and fewest % 2 != parity:
        fewest += 1
    return fewest


def gnuplot_installed():
    return subprocess.run(["sh", "-c", "command -v gnuplot"], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0


def plot_solved(series, png, title="Puzzles solved within a time per puzzle", quiet=False):
    """Puzzles solved within t seconds: `series` maps a line's name to the seconds of its solves.

    Returns True when the picture was written, False when gnuplot failed, None when gnuplot is
    not installed or there is nothing to draw. `quiet` keeps gnuplot's warnings off the console.
    """
    if not series or not gnuplot_installed():
        return None
    with tempfile.TemporaryDirectory() as work:
        lines = []
        for name, seconds in series:
            data = os.path.join(work, f"{len(lines)}.dat")
            with open(data, "w") as f:
                for i, t in enumerate(sorted(seconds), 1):
                    f.write(f"{max(t, 0.001)} {i}\n")
            lines.append(f"{quoted(data)} using 1:2 with steps lw 2 title {quoted(name)}")
        os.makedirs(os.path.dirname(png) or ".", exist_ok=True)
        script = (f"set terminal pngcairo size 900,560 noenhanced\nset output {quoted(png)}\n"
                  f"set title {quoted(title)}\n"
                  "set logscale x\nset xlabel 'seconds per puzzle'\n"
                  "set ylabel 'puzzles solved'\nset key left top\nset grid\n"
                  "plot " + ", ".join(lines) + "\n")
        if os.path.exists(png):
            os.remove(png)
        # Without a file to write, gnuplot draws the picture onto its standard output.
        return subprocess.run(["gnuplot"], input=os.fsencode(script), stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL if quiet else None,
                              check=False).returncode == 0 and os.path.exists(png)


def quoted(text):
    """A gnuplot string literal: in single quotes a quote is written twice. A line break would
    end the command and let the rest of a title run as one, so control characters become '?'."""
    return "'" + re.sub(r"[\x00-\x1f\x7f]", "?", text).replace("'", "''") + "'"
