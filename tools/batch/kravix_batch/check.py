"""--check: the solutions that a collection gives, replayed on their boards and judged against
the solver's result for the same puzzle."""
import json
import os
import re

from . import runner
from .settings import KEY_LINE, SECTION_LINE

STEPS = {"l": (-1, 0), "u": (0, -1), "r": (1, 0), "d": (0, 1)}
FLOOR = " -_"


def plural(n, one, many):
    return f"{n} {one if n == 1 else many}"


def read_board(puzzle_text):
    """The grid of a layout puzzle as the solver reads it: the floor at either end of a row is
    outside, as is everything past a row's end. Returns walls, homes, tokens, the pusher's cell
    and the number of columns."""
    rows = [l.split(";", 1)[0] for l in puzzle_text.split("\n") if runner.is_grid_line(l)]
    walls, homes, tokens, pusher = set(), set(), set(), None
    columns = max((len(r) for r in rows), default=0)
    for y, row in enumerate(rows):
        inside = row.strip(FLOOR)
        start = len(row) - len(row.lstrip(FLOOR))
        for x in range(columns):
            c = row[x] if start <= x < start + len(inside) else "#"
            if c == "#":
                walls.add((x, y))
            if c in ".x*T+P":
                homes.add((x, y))
            if c in "$t*T":
                tokens.add((x, y))
            if c in "@p+P":
                pusher = (x, y)
    for x in range(-1, columns + 1):
        walls.update({(x, -1), (x, len(rows))})
    for y in range(len(rows)):
        walls.update({(-1, y), (columns, y)})
    return walls, homes, tokens, pusher, columns


def replay(board, moves, termination=None):
    """Plays `moves` on `board` (read_board's) with the solver's letters: lower case a step,
    upper case a push, nothing else. Returns the pushes and moves written, whether they solve
    the puzzle and, when not, the move at which they fail (None: after the last) and why."""
    walls, homes, tokens, pusher, _ = board
    tokens = set(tokens)
    result = {"pushes": sum(c in "LURD" for c in moves),
              "moves": sum(c in "lurdLURD" for c in moves), "solves": False, "fail_move": None,
              "reason": ""}

    def fail(number, reason):
        result.update(fail_move=number, reason=reason)
        return result

    if pusher is None:
        return fail(None, "the board has no pusher")
    for number, c in enumerate(moves, 1):
        if c.lower() not in STEPS:
            return fail(number, f"{c!r} is not a move")
        dx, dy = STEPS[c.lower()]
        ahead = (pusher[0] + dx, pusher[1] + dy)
        if ahead in walls:
            return fail(number, "walks into a wall")
        if ahead in tokens:
            # The solver writes every push in upper case and reads no other form.
            if c.islower():
                return fail(number, "a step (lower case) into a token")
            beyond = (ahead[0] + dx, ahead[1] + dy)
            if beyond in walls:
                return fail(number, "pushes a token into a wall")
            if beyond in tokens:
                return fail(number, "pushes a token into another token")
            tokens.remove(ahead)
            tokens.add(beyond)
        elif c.isupper():
            return fail(number, "a push (upper case) of no token")
        pusher = ahead
    off = len(tokens - homes)
    if off:
        return fail(None, plural(off, "token is", "tokens are") + " off the homes")
    if termination is not None and termination not in reach(pusher, walls, tokens):
        return fail(None, "the pusher cannot reach the termination cell")
    result["solves"] = True
    return result


def reach(start, walls, tokens):
    seen, todo = {start}, [start]
    while todo:
        x, y = todo.pop()
        for dx, dy in STEPS.values():
            cell = (x + dx, y + dy)
            if cell not in seen and cell not in walls and cell not in tokens:
                seen.add(cell)
                todo.append(cell)
    return seen


# ---------------------------------------------------------------- the termination cell

CELL_VALUE = re.compile(r"\s*([+-]?\d+)\s*(?:,\s*([+-]?\d+)\s*)?$")


def termination_cell(folder, program, columns):
    """The puzzle's TerminationCell as its solver run took it: from the batch's Kravix.ini
    ([Setup], then the build's own section), the puzzle's own sections, and the parameters of its
    job, the later winning; a single number sets the column (or index) alone. None when there
    is none."""
    build = {"kravix": "setup8bit", "lkravix": "setup16bit"}.get(program, "")
    xy = [0, 0]

    def take(value):
        m = CELL_VALUE.match(value)
        if m:
            xy[0] = int(m.group(1))
            if m.group(2) is not None:
                xy[1] = int(m.group(2))

    def read(text, sections):
        section = None
        for line in text.split("\n"):
            line = line.rstrip("\r")
            header = SECTION_LINE.match(line)
            if header:
                section = header.group(1).lower()
                continue
            key = KEY_LINE.match(line)
            if key and key.group(1) == "TerminationCell" and section in sections:
                value = line.split("=", 1)[1] if "=" in line else ""
                if value[:1] in (" ", "\t"):
                    value = value[1:]
                if value.strip():
                    take(value)

    def text_of(name):
        try:
            with open(os.path.join(folder, name), "rb") as f:
                return f.read().decode("latin-1")
        except OSError:
            return ""

    ini = text_of("Kravix.ini")
    read(ini, ("setup",))
    read(ini, (build,))
    read(text_of("puzzle.txt"), ("setup",))
    try:
        params = json.loads(text_of("job.json") or "{}").get("params", [])
    except (ValueError, AttributeError):
        params = []
    for p in params if isinstance(params, list) else []:
        name, _, value = str(p).partition("=")
        if len(name) >= 1 and "terminationcell".startswith(name.lower()) and value.strip():
            take(value)
    if xy[0] == 0:
        return None
    cell = xy[1] * columns + xy[0]
    return (cell % columns, cell // columns) if columns else None


# ---------------------------------------------------------------- judging


def check_puzzle(folder, given, result):
    """The given solutions of one puzzle replayed, and the verdict on them against the solver's
    `result` (its result.json, or {} when it has none)."""
    try:
        with open(os.path.join(folder, "puzzle.txt"), "rb") as f:
            text = f.read().decode("latin-1")
    except OSError:
        text = None
    replays = []
    if text is not None:
        board = read_board(text)
        termination = termination_cell(folder, result.get("program", ""), board[4])
        replays = [dict(replay(board, g["moves"], termination), title=g["title"]) for g in given]
    return replays, verdict(replays, result, text is not None)


def failure(r):
    where = f"move {r['fail_move']}" if r["fail_move"] else f"after move {r['moves']}"
    return f"{where}: {r['reason']}"


def verdict(replays, result, board):
    if not board:
        return "not checked (the board is too large for the solver)"
    if not replays:
        return "no solution given"
    solving = [r for r in replays if r["solves"]]
    if not solving:
        return f"does not solve ({failure(replays[0])})"
    best = min(solving, key=lambda r: (r["pushes"], r["moves"]))
    status = result.get("status")
    if status == "time limit":
        return "not proved within the time limit"
    if status != "solved":
        return f"not proved (the solver's status: {status or 'no result'})"
    goal = result.get("goal") or runner.GOAL_PUSHES
    pushes, moves = result["pushes"], result["moves"]
    if best["pushes"] > pushes:
        return "improved by " + plural(best["pushes"] - pushes, "push", "pushes")
    if best["pushes"] < pushes:
        # The solver started above the lower bound (MinPushes): its solution is no proof.
        return "not proved (the solver's solution has more pushes)"
    if goal != runner.GOAL_PUSHES and best["moves"] > moves:
        return "improved by " + plural(best["moves"] - moves, "move", "moves")
    if goal == runner.GOAL_MOVES_STOPPED:
        return "not proved within the time limit"
    return "optimal"


def solution_text(r):
    counts = f"{plural(r['pushes'], 'push', 'pushes')}, {plural(r['moves'], 'move', 'moves')}"
    return f"{r['title']}: {counts}, " + ("solves" if r["solves"] else
                                           f"does not solve ({failure(r)})")
