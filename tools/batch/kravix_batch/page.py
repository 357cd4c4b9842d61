"""Pages to look at: the batch's report.html, and the page of a solution file (--view). Each is
one HTML file with the page code of web/ and the puzzles as JSON inside it, so that it opens
from disk with nothing beside it; its script draws the boards and plays the solutions."""
import html
import json
import os
import re
import tempfile

from . import runner
from .check import failure, plural, read_board, replay
from .errors import BatchError
from .files import latin1, write_file
from .plan import read_collections

WEB_FILES = ("player.js", "page.js", "page.css")
MOVE_LINES = re.compile(r"^Solution moves: \d+\n((?:[^\n]*\S[^\n]*\n?)*)", re.M)


def web_folder():
    """The page code: copied beside the package by the build and the install, or in the
    checkout's web/ when the package runs from its sources."""
    here = os.path.dirname(os.path.abspath(__file__))
    for folder in (os.path.join(here, "web"), os.path.join(here, os.pardir, os.pardir, os.pardir,
                                                           "web")):
        if all(os.path.isfile(os.path.join(folder, n)) for n in WEB_FILES):
            return folder
    raise BatchError("kravix-batch: the page code (web/player.js, page.js and page.css) is "
                     "not installed beside the kravix_batch package")


def script_json(value):
    """JSON that can stand inside <script>: with '<', '>' and '&' escaped no title can close
    the element or open a comment, whatever it holds."""
    text = json.dumps(value, ensure_ascii=True, separators=(",", ":"))
    return text.replace("<", "\\u003c").replace(">", "\\u003e").replace("&", "\\u0026")


def plain(text):
    return re.sub(r"[\x00-\x08\x0b-\x1f\x7f]", "?", str(text))


def page_html(data):
    folder = web_folder()
    code = {}
    for name in WEB_FILES:
        try:
            with open(os.path.join(folder, name), encoding="utf-8") as f:
                code[name] = f.read()
        except (OSError, UnicodeError) as e:
            raise BatchError(f"kravix-batch: cannot read the page code {name}: {e}")
        end = "</style" if name.endswith(".css") else "</script"
        if end in code[name].lower():
            raise BatchError(f"kravix-batch: the page code {name} holds {end}, which would end "
                             "its element early")
    return (f"<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
            f"<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
            f"<title>{html.escape(plain(data['title']))}</title>\n"
            f"<style>\n{code['page.css']}</style>\n</head>\n<body>\n"
            f"<main id=\"page\"><noscript>This page needs JavaScript to show its puzzles."
            f"</noscript></main>\n"
            f"<script type=\"application/json\" id=\"kravix-data\">{script_json(data)}</script>\n"
            f"<script>\n{code['player.js']}</script>\n<script>\n{code['page.js']}</script>\n"
            f"</body>\n</html>\n")


def write_page(path, data):
    try:
        write_file(path, page_html(data).encode("utf-8"))
    except OSError as e:
        raise BatchError(f"kravix-batch: cannot write {path}: {e.strerror}")


def grid_text(puzzle_text):
    return "\n".join(l for l in puzzle_text.split("\n") if runner.is_grid_line(l))


def solver_moves(output):
    """The LURD line of the last solution in a solver's console output; None when it has
    none."""
    found = MOVE_LINES.findall(output)
    return re.sub(r"\s", "", found[-1]) if found else None


def counts(r):
    return f"{plural(r['pushes'], 'push', 'pushes')}, {plural(r['moves'], 'move', 'moves')}"


def column(key, label, numeric=False):
    return {"key": key, "label": label, "numeric": numeric}


# ---------------------------------------------------------------- report.html


REPORT_COLUMNS = [column("file", "File"), column("number", "#", True), column("title", "Title"),
                  column("boxes", "Boxes", True), column("cells", "Cells", True),
                  column("shown_status", "Status"), column("pushes", "Pushes", True),
                  column("moves", "Moves", True), column("goal", "Goal"),
                  column("seconds", "Seconds", True),
                  column("pushes_made", "Pushes searched (T)", True),
                  column("peak_mb", "Peak MB", True)]


def read_latin1(path):
    try:
        with open(path, "rb") as f:
            return f.read().decode("latin-1")
    except OSError:
        return ""


def report_puzzle(out, row, given):
    folder = os.path.join(out, "puzzles", row["dir"])
    board = grid_text(read_latin1(os.path.join(folder, "puzzle.txt")))
    solutions = []
    if row["status"] == "solved":
        moves = solver_moves(read_latin1(os.path.join(folder, "output.txt")))
        if moves is not None:
            solutions.append({"title": row["program"] or "the solver", "moves": moves,
                              "summary": f"{plural(row['pushes'], 'push', 'pushes')}, "
                                         f"{plural(row['moves'], 'move', 'moves')}"})
    for g, r in zip(given, row.get("replays", [])):
        solutions.append({"title": g["title"], "moves": g["moves"],
                          "summary": counts(r) + ("" if r["solves"] else ", fails")})
    notes = [row["message"]] if row["message"] else []
    if "check" in row:
        notes.append(f"Check: {row['check']}")
    values = {c["key"]: row[c["key"]] for c in REPORT_COLUMNS}
    if "check" in row:
        values["check"] = row["check"]
    return {"number": row["number"], "title": plain(row["title"]),
            "status": plain(row["shown_status"]),
            "failed": row["status"] in ("rejected", "crashed", "out of memory", "not run"),
            "values": {k: plain(v) for k, v in values.items()}, "board": board,
            "notes": [plain(n) for n in notes], "solutions": solutions}


def write_report_page(out, batch, title, facts, total, picture, rows):
    """report.html beside summary.md, with the same header, totals and table."""
    columns = REPORT_COLUMNS + ([column("check", "Check")] if batch.get("check") else [])
    puzzles = [report_puzzle(out, r, e.get("given", []) if batch.get("check") else [])
               for r, e in zip(rows, batch["puzzles"])]
    write_page(os.path.join(out, "report.html"),
               {"title": plain(title), "facts": [[k, plain(v)] for k, v in facts],
                "total": total, "picture": "solved.png" if picture else "",
                "columns": columns, "puzzles": puzzles})


# ---------------------------------------------------------------- --view


def console_puzzles(text):
    """The puzzles of a solver's console output: each maze as printed, the label on the line
    above it and the moves of its solution, when it has one."""
    lines = text.split("\n")
    puzzles, i = [], 0
    while i < len(lines):
        if not runner.is_grid_line(lines[i]):
            i += 1
            continue
        start = i
        while i < len(lines) and runner.is_grid_line(lines[i]):
            i += 1
        label = lines[start - 1].strip() if start > 0 else ""
        puzzles.append({"title": label, "text": "\n".join(lines[start:i]), "start": i})
    for p, following in zip(puzzles, puzzles[1:] + [None]):
        end = len(lines) if following is None else following["start"]
        moves = solver_moves("\n".join(lines[p.pop("start"):end]))
        p["given"] = [] if moves is None else [{"title": "Solution", "moves": moves}]
    return puzzles


def view_puzzle(p, number):
    title = plain(p["title"]) or f"Puzzle {number}"
    if p.get("too_large"):
        return {"number": number, "title": title, "status": "too large", "failed": False,
                "values": {"number": number, "title": title, "solutions": "0",
                           "status": "too large"},
                "board": "", "notes": [plain(p["too_large"])], "solutions": []}
    board = read_board(p["text"])
    replays = [replay(board, g["moves"]) for g in p["given"]]
    # The notes give each solution's counts and verdict; its button, its title alone.
    solutions = [{"title": plain(g["title"]), "moves": g["moves"], "summary": ""}
                 for g in p["given"]]
    solving = [r for r in replays if r["solves"]]
    best = min(solving, key=lambda r: (r["pushes"], r["moves"])) if solving else \
        (replays[0] if replays else None)
    if not replays:
        status = "no solution given"
    elif solving:
        status = "solves"
    else:
        status = f"does not solve ({failure(best)})"
    notes = [f"{s['title']}: {counts(r)}, "
             f"{'solves' if r['solves'] else 'does not solve (' + failure(r) + ')'}"
             for s, r in zip(solutions, replays)]
    values = {"number": number, "title": title, "solutions": str(len(replays)),
              "status": status, "pushes": best["pushes"] if best else "",
              "moves": best["moves"] if best else ""}
    return {"number": number, "title": title, "status": status,
            "failed": bool(replays) and not solving, "values": values,
            "board": grid_text(p["text"]), "notes": [plain(n) for n in notes],
            "solutions": solutions,
            "shown": next((k for k, r in enumerate(replays) if r["solves"]), 0)}


VIEW_COLUMNS = [column("number", "#", True), column("title", "Title"),
                column("solutions", "Solutions", True), column("status", "Status"),
                column("pushes", "Pushes", True), column("moves", "Moves", True)]


def view(path, out, bindir, say):
    """Writes the page of a solution file: a SOK/XSB (or layout) file with solution blocks,
    or a solver's console output. Returns the page's path."""
    try:
        with open(path, "rb") as f:
            text = f.read().decode("latin-1").replace("\r\n", "\n")
    except OSError as e:
        raise BatchError(f"kravix-batch: cannot read {path}: {e.strerror}")
    if re.search(r"^Solution moves: \d+$", text, re.M):
        kind, puzzles = "the solver's console output", console_puzzles(text)
    else:
        kind = "a collection"
        with tempfile.TemporaryDirectory(prefix="kravix-view-") as inputs:
            puzzles = read_collections([path], "sok", bindir, inputs, say, check=True)
    if not puzzles:
        raise BatchError(f"kravix-batch: {path} holds no board")
    entries = [view_puzzle(p, n) for n, p in enumerate(puzzles, 1)]
    given = sum(len(e["solutions"]) for e in entries)
    solving = sum(e["status"] == "solves" for e in entries)
    name = latin1(os.path.basename(path))
    out = out or os.path.splitext(os.path.basename(path))[0] + ".html"
    write_page(out, {"title": plain(name),
                     "facts": [["File", plain(name)], ["Read as", kind],
                               ["Solutions", str(given)]],
                     "total": f"Solved: {solving} of {len(entries)} puzzles",
                     "picture": "", "columns": VIEW_COLUMNS, "puzzles": entries})
    return out
