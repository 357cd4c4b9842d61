"""Reading the collections, choosing the puzzles, and preparing the batch folder: one folder per
puzzle with its Kravix.ini, puzzle text and job; batch.json keeps what the report needs."""
import datetime
import json
import os
import re
import shlex
import shutil
import subprocess

from . import runner
from .errors import BatchError, UsageError
from .files import find_in_bin, find_program, latin1, slug, write_file, write_json
from .settings import check_settings, ini_warnings

PARAM_ITEM = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*=")
SOLUTION_FILE = "solution.sok"


def parse_select(selections):
    """The --select items as number ranges and regexes. A regex takes the rest of its item, its
    commas included, so that one such as a{1,3} survives."""
    numbers, patterns = [], []
    for selection in selections:
        pending = []
        for piece in selection.split(","):
            m = re.fullmatch(r"\s*(\d+)\s*(?:-\s*(\d+)\s*)?", piece)
            if m and not pending:
                low = int(m.group(1))
                high = int(m.group(2)) if m.group(2) else low
                if low < 1 or high < low:
                    raise UsageError(f"--select: {piece.strip()!r} is not a range of puzzle "
                                     "numbers (they count from 1)")
                numbers.append((low, high))
            else:
                pending.append(piece)
        if pending:
            text = ",".join(pending)
            try:
                patterns.append(re.compile(text))
            except re.error as e:
                raise UsageError(f"--select: {text!r} is not a regular expression ({e})")
    return numbers, patterns


def selected(puzzle, numbers, patterns):
    if not numbers and not patterns:
        return True
    return any(lo <= puzzle["number"] <= hi for lo, hi in numbers) or \
        any(p.search(puzzle["title"]) for p in patterns)



def is_sok(path, lines):
    if os.path.splitext(path)[1].lower() in (".sok", ".xsb"):
        return True
    preamble_clean, has_section = True, False
    seen_grid = False
    for line in lines:
        if runner.is_grid_line(line):
            seen_grid = True
        elif not seen_grid and line.strip() != "" and not line.startswith(";"):
            preamble_clean = False
        if line.startswith("["):
            has_section = True
    return not (preamble_clean and has_section)


def read_collections(files, fmt, bindir, inputs_dir, say, check=False):
    puzzles = []
    for index, path in enumerate(files, 1):
        try:
            lines = runner.read_lines(path)
        except OSError as e:
            raise BatchError(f"kravix-batch: cannot read {path}: {e.strerror}")
        source, boards, given = path, None, {}
        if check or fmt == "sok" or (fmt == "auto" and is_sok(path, lines)):
            source, boards, given = convert(path, index, bindir, inputs_dir, say, check)
        # Titles are the file's bytes read as Latin-1; the file name is shown the same way, so
        # that the report holds both as they were.
        base = latin1(os.path.basename(path))
        try:
            cut = runner.split_puzzles(source)
        except OSError as e:
            raise BatchError(f"kravix-batch: cannot read {source}: {e.strerror}")
        if boards is None:
            boards = [{"status": "written"} for _ in cut]
        elif sum(b["status"] == "written" for b in boards) != len(cut):
            raise BatchError(f"kravix-batch: sokconvert's index of {path} does not match the "
                             "puzzles it wrote")
        written = iter(cut)
        for number, board in enumerate(boards, 1):
            if board["status"] == "written":
                p = next(written)
            else:
                # A board that sokconvert could not write still counts, so that the puzzles
                # after it keep their numbers and the total counts it.
                p = {"title": board["label"], "text": "", "tokens": None,
                     "cells": board["cells"],
                     "too_large": f"its board of {board['columns']} x {board['rows']} cells "
                                  "is larger than the solver takes"}
            p.update(file=base, path=os.path.abspath(path), number=number,
                     given=given.get(number, []))
            if p["title"] == "":
                p["title"] = f"{base} {number}"
                p["label"] = os.fsdecode(p["title"].encode("latin-1"))
                p["given_label"] = False
            else:
                p["given_label"] = True
            puzzles.append(p)
    return puzzles


def convert(path, index, bindir, inputs_dir, say, solutions=False):
    """Converts a SOK collection into a layout file; returns its path, sokconvert's index of
    the collection's boards (dicts of status, columns, rows, cells and label) and, with
    `solutions`, the solution blocks of each board by its number (dicts of title and moves)."""
    tool = find_program(bindir, "sokconvert")
    if tool is None:
        raise BatchError(f"kravix-batch: {path} is an XSB/SOK collection, and sokconvert is "
                         "not installed beside kravix-batch or on the PATH")
    os.makedirs(inputs_dir, exist_ok=True)
    stem = os.path.join(inputs_dir, f"{index}-{slug(os.path.basename(path), 60)}")
    out, listing, blocks = stem + ".txt", stem + ".index", stem + ".solutions"
    command = [tool, "--index", listing] + (["--solutions", blocks] if solutions else [])
    done = subprocess.run(command + [path, out], stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    message = done.stderr.decode("latin-1").strip()
    if done.returncode != 0:
        raise BatchError(f"kravix-batch: sokconvert could not read {path}: {message}")
    if message:
        say(f"{os.path.basename(path)}: {message}")
    try:
        with open(listing, "rb") as f:
            boards = read_index(f.read())
    except (OSError, ValueError):
        raise BatchError(f"kravix-batch: sokconvert wrote no readable index of {path}")
    if not solutions:
        return out, boards, {}
    try:
        with open(blocks, "rb") as f:
            return out, boards, read_solutions(f.read(), len(boards))
    except (OSError, ValueError):
        raise BatchError(f"kravix-batch: sokconvert wrote no readable solutions of {path}")


def read_solutions(data, boards):
    """sokconvert's solution blocks: a line per block, the number of its board, its title and
    its moves separated by tabs."""
    given = {}
    for line in data.split(b"\n")[:-1] if data else []:
        fields = line.decode("latin-1").split("\t")
        if len(fields) != 3 or not fields[0].isdigit() or not 1 <= int(fields[0]) <= boards:
            raise ValueError
        given.setdefault(int(fields[0]), []).append({"title": fields[1], "moves": fields[2]})
    if data and not data.endswith(b"\n"):
        raise ValueError
    return given


def read_index(data):
    """sokconvert's index: a line per board, number, status, columns, rows and label (its raw
    bytes, read as Latin-1 like every title) separated by tabs."""
    boards = []
    for number, line in enumerate(data.split(b"\n")[:-1] if data else [], 1):
        fields = line.decode("latin-1").split("\t", 4)
        if len(fields) != 5 or fields[0] != str(number) or \
                fields[1] not in ("written", "too large"):
            raise ValueError
        columns, rows = fields[2], fields[3]
        cells = int(columns) * int(rows) if columns.isdigit() and rows.isdigit() else None
        boards.append({"status": fields[1], "columns": columns, "rows": rows, "cells": cells,
                       "label": fields[4]})
    if data and not data.endswith(b"\n"):
        raise ValueError
    return boards


# ---------------------------------------------------------------- preparing a batch


def default_memory(jobs):
    try:
        with open("/proc/meminfo") as f:
            kb = next(int(l.split()[1]) for l in f if l.startswith("MemAvailable:"))
    except (OSError, StopIteration, ValueError, IndexError):
        return None
    return max(1, min(2047, kb * 3 // 4 // 1024 // max(1, jobs)))


def cores():
    try:
        return len(os.sched_getaffinity(0))
    except (AttributeError, OSError):
        return os.cpu_count() or 1


def user_ini():
    """The Kravix.ini of the current directory, as bytes; empty when there is none."""
    try:
        with open("Kravix.ini", "rb") as f:
            return f.read(), True
    except FileNotFoundError:
        return b"", False
    except OSError as e:
        raise BatchError(f"kravix-batch: cannot read Kravix.ini: {e.strerror}")


def batch_ini(base, seconds, moves=None):
    text = base
    if text and not text.endswith(b"\n"):
        text += b"\n"
    # Later lines win, so these override the user's; the run log is left out because many
    # processes would interleave their lines in one file. Without --moves the user's Moves
    # holds.
    return text + (f"\n[General]\nPuzzleSeconds={seconds}\nSolutionFileName={SOLUTION_FILE}\n"
                   "LogFileName=\n" + (f"Moves={moves}\n" if moves else "")).encode()


def prepare(args, items, bindir, say):
    files = [i for i in items if not PARAM_ITEM.match(i)]
    params = [i for i in items if PARAM_ITEM.match(i)]
    for p in params:
        if re.search(r"[\x00-\x1f\x7f]", p):
            raise UsageError(f"the item {p!r} holds a control character")
    if not files:
        raise UsageError("no FILE named")
    for f in files:
        if not os.path.exists(f):
            raise BatchError(f"kravix-batch: {f}: no such file")
        if not os.path.isfile(f):
            raise BatchError(f"kravix-batch: {f} is not a file")
    numbers, patterns = parse_select(args.select)
    programs = {"8": ["kravix"], "16": ["lkravix"], "auto": ["kravix", "lkravix"]}[args.build]
    local = not (args.hosts or args.emit_jobs)
    if local or not args.remote_bin:
        for name in set(programs):
            if find_in_bin(bindir, name) is None:
                raise BatchError(f"kravix-batch: the solver {name} is not in {bindir}")
    ini, have_ini = user_ini()
    if not have_ini:
        say("No Kravix.ini in the current directory: the puzzles run with the built-in "
            "settings and the batch's keys.")
    for warning in ini_warnings(ini):
        say(f"kravix-batch: warning: {warning}")

    out = args.out or default_out()
    try:
        if os.path.exists(os.path.join(out, "batch.json")):
            raise UsageError(f"{out} already holds a batch; continue it with --resume {out}")
        if os.path.isdir(out) and os.listdir(out):
            raise UsageError(f"{out} is not empty; name a new or empty folder with --out")
        os.makedirs(out, exist_ok=True)
    except OSError as e:
        raise BatchError(f"kravix-batch: cannot create {out}: {e.strerror}")

    try:
        return fill(args, out, files, params, programs, ini, numbers, patterns, bindir, say)
    except BaseException:
        # A batch that could not be prepared leaves no half-made folder behind; the folder was
        # new or empty.
        shutil.rmtree(out, ignore_errors=True)
        raise


def fill(args, out, files, params, programs, ini, numbers, patterns, bindir, say):
    puzzles = read_collections(files, args.format, bindir, os.path.join(out, "inputs"), say,
                               args.check)
    chosen = [p for p in puzzles if selected(p, numbers, patterns)]
    if not chosen and (numbers or patterns):
        given = " ".join(f"--select {shlex.quote(s)}" for s in args.select)
        counts = ", ".join(f"{latin1(os.path.basename(f))} has "
                           f"{sum(p['path'] == os.path.abspath(f) for p in puzzles)}"
                           for f in files)
        raise UsageError(f"no puzzle matches {given} ({counts} puzzles)")
    jobs = args.jobs or cores()
    memory = args.memory or default_memory(min(jobs, max(1, len(chosen))))
    common = [f"AvailableMemoryMBytes={memory}"] if memory else []
    width = max(4, len(str(len(chosen))))
    entries = []
    content = batch_ini(ini, args.seconds, args.moves)
    # Solvers that run only on the hosts cannot be tried here.
    here = [(name, find_in_bin(bindir, name)) for name in programs]
    for warning in check_settings([(n, p) for n, p in here if p], content, common + params):
        say(f"kravix-batch: warning: {warning}")
    for index, p in enumerate(chosen, 1):
        name = f"{index:0{width}d}-{slug(p['title'])}"
        folder = os.path.join(out, "puzzles", name)
        entry = {"dir": name, "file": p["file"], "number": p["number"], "title": p["title"],
                 "boxes": p["tokens"], "cells": p["cells"]}
        if args.check:
            entry["given"] = p["given"]
        entries.append(entry)
        if p.get("too_large"):
            # Its row is its result, there from the start: no job runs it.
            try:
                os.makedirs(folder)
                write_file(os.path.join(folder, "result.json"), json.dumps(
                    too_large_result(p["too_large"]), indent=1).encode())
            except OSError as e:
                raise BatchError(f"kravix-batch: cannot write {folder}: {e.strerror}")
            continue
        names = programs if args.build != "auto" or p["cells"] <= 255 else ["lkravix"]
        label = [] if p["given_label"] else [f"Label={p['label']}"]
        job = {"programs": names, "params": label + common + params, "seconds": args.seconds}
        try:
            os.makedirs(folder)
            write_file(os.path.join(folder, "Kravix.ini"), content)
            write_file(os.path.join(folder, "puzzle.txt"), p["text"].encode("latin-1"))
            write_file(os.path.join(folder, "job.json"), json.dumps(job, indent=1).encode())
        except OSError as e:
            raise BatchError(f"kravix-batch: cannot write {folder}: {e.strerror}")
    batch = {"created": datetime.datetime.now().isoformat(timespec="seconds"),
             "files": [os.path.abspath(f) for f in files], "seconds": args.seconds,
             "memory": memory, "build": args.build, "params": params, "moves": args.moves,
             "check": bool(args.check), "puzzles": entries}
    write_json(os.path.join(out, "batch.json"), batch)
    return out, batch


def too_large_result(message):
    return {"status": "too large", "message": message, "program": "", "seconds": None,
            "peak_mb": None, "T": None, "pushes": None, "moves": None, "banner": ""}


def default_out():
    stamp = datetime.datetime.now().strftime("%Y-%m-%d-%H%M%S")
    out = os.path.join("kravix-results", stamp)
    n = 2
    while os.path.exists(out):
        out = os.path.join("kravix-results", f"{stamp}-{n}")
        n += 1
    return out



def load_batch(out):
    try:
        with open(os.path.join(out, "batch.json"), "rb") as f:
            batch = json.loads(f.read().decode())
        # What the report reads, checked here, so that a damaged file is one message.
        shape = {"seconds": int, "files": list, "params": list, "puzzles": list}
        if not isinstance(batch, dict) or \
                any(not isinstance(batch.get(k), t) for k, t in shape.items()) or \
                not isinstance(batch.get("memory"), (int, type(None))) or \
                batch.get("moves") not in (None, "any", "fewest"):
            raise ValueError
        count = (int, type(None))
        fields = {"dir": str, "file": str, "number": int, "title": str, "boxes": count,
                  "cells": count}
        for e in batch["puzzles"]:
            if not isinstance(e, dict) or any(not isinstance(e.get(k), t)
                                              for k, t in fields.items()) or \
                    not re.fullmatch(r"[A-Za-z0-9_-]+", e["dir"]):
                raise ValueError
        if not all(isinstance(f, str) for f in batch["files"] + batch["params"]):
            raise ValueError
        if batch.get("check"):
            for e in batch["puzzles"]:
                given = e.get("given")
                if not isinstance(given, list) or \
                        any(not isinstance(g, dict) or not isinstance(g.get("title"), str) or
                            not isinstance(g.get("moves"), str) for g in given):
                    raise ValueError
    except FileNotFoundError:
        raise BatchError(f"kravix-batch: {out} holds no batch (no batch.json)")
    except (OSError, ValueError, KeyError, TypeError):
        raise BatchError(f"kravix-batch: the batch.json of {out} cannot be read")
    return batch
