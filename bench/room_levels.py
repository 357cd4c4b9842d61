#!/usr/bin/env python3
"""Writes a level file of generated puzzles with rooms, for bench/threads.py.

Each puzzle is a block of rooms (a grid of rectangles split by inner walls with one- or two-cell
doors, a few pillars inside), its homes in one room, and its tokens put where they are by
pulling them away from the homes at random: so every puzzle has a solution. Tokens in different
rooms can be pushed in either order, so the search meets the same positions along many lines of
play: the transpositions that a parallel search must not search twice. A seed gives the same
file on every machine; --min-seconds and --max-seconds keep only puzzles that one thread of the
solver solves within that range (one process at a time), so that a file for a benchmark can be
drawn once and checked in.
"""
import argparse
import os
import random
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "tools",
                                "batch"))
from kravix_batch.runner import parse_output, run_process  # noqa: E402

STEPS = ((0, 1), (1, 0), (0, -1), (-1, 0))


def layout(rng):
    """The floor of a block of rooms: a set of (row, column) cells."""
    across, down = rng.choice(((2, 2), (3, 2), (2, 3), (3, 1)))
    room_w, room_h = rng.randint(3, 5), rng.randint(3, 4)
    floor = set()
    for r in range(down * (room_h + 1) - 1):
        for c in range(across * (room_w + 1) - 1):
            if (r + 1) % (room_h + 1) and (c + 1) % (room_w + 1):
                floor.add((r, c))
    # Doors through the inner walls: each wall between two neighbouring rooms gets one, and a
    # few get a second, so that there is more than one way round.
    for gr in range(down):
        for gc in range(across):
            top, left = gr * (room_h + 1), gc * (room_w + 1)
            if gc + 1 < across:
                wall = left + room_w
                for _ in range(1 + (rng.random() < 0.3)):
                    floor.add((top + rng.randrange(room_h), wall))
            if gr + 1 < down:
                wall = top + room_h
                for _ in range(1 + (rng.random() < 0.3)):
                    floor.add((wall, left + rng.randrange(room_w)))
    # Pillars, away from the doors.
    cells = sorted(floor)
    for _ in range(rng.randint(0, across * down)):
        r, c = rng.choice(cells)
        if all((r + dr, c + dc) in floor for dr, dc in STEPS) and (r, c) in floor:
            floor.discard((r, c))
            if not connected(floor):
                floor.add((r, c))
    return floor, across, down, room_w, room_h


def connected(floor, blocked=()):
    if not floor:
        return True
    start = next(iter(floor))
    seen = {start}
    todo = [start]
    while todo:
        r, c = todo.pop()
        for dr, dc in STEPS:
            n = (r + dr, c + dc)
            if n in floor and n not in seen and n not in blocked:
                seen.add(n)
                todo.append(n)
    return len(seen) == len(floor) - len(set(blocked) & floor)


def reach(floor, tokens, start):
    seen = {start}
    todo = [start]
    while todo:
        r, c = todo.pop()
        for dr, dc in STEPS:
            n = (r + dr, c + dc)
            if n in floor and n not in seen and n not in tokens:
                seen.add(n)
                todo.append(n)
    return seen


def draw(rng, tokens_wanted, pulls):
    floor, across, down, room_w, room_h = layout(rng)
    # Homes in one room, the pusher anywhere else.
    gr, gc = rng.randrange(down), rng.randrange(across)
    room = [(gr * (room_h + 1) + r, gc * (room_w + 1) + c) for r in range(room_h)
            for c in range(room_w)]
    room = [cell for cell in room if cell in floor]
    count = min(tokens_wanted, len(room) * 2 // 3)
    homes = set(rng.sample(room, count))
    tokens = set(homes)
    free = sorted(floor - tokens)
    pusher = rng.choice(free)
    # Pull the tokens away: the pusher walks to a cell beside a token and steps back, drawing
    # the token after it.
    for _ in range(pulls):
        around = reach(floor, tokens, pusher)
        moves = []
        for t in tokens:
            for dr, dc in STEPS:
                p = (t[0] + dr, t[1] + dc)
                back = (p[0] + dr, p[1] + dc)
                if p in around and back in floor and back not in tokens:
                    moves.append((t, p, back))
        if not moves:
            break
        # A token at random, mostly pulled away from the homes, so that the tokens spread
        # over the rooms.
        moves.sort()
        chosen = rng.choice(moves)[0]
        moves = [m for m in moves if m[0] == chosen]
        if rng.random() < 0.75:
            far = lambda m: min(abs(m[1][0] - h[0]) + abs(m[1][1] - h[1]) for h in homes)
            best = max(far(m) for m in moves)
            moves = [m for m in moves if far(m) == best]
        t, p, back = rng.choice(moves)
        tokens.discard(t)
        tokens.add(p)
        pusher = back
    if tokens == homes:
        return None
    rows = max(r for r, _ in floor) + 3
    cols = max(c for _, c in floor) + 3
    lines = []
    for r in range(-1, rows - 1):
        line = ""
        for c in range(-1, cols - 1):
            cell = (r, c)
            if cell not in floor:
                line += "#"
            elif cell == pusher:
                line += "+" if cell in homes else "@"
            elif cell in tokens:
                line += "*" if cell in homes else "$"
            else:
                line += "." if cell in homes else " "
        lines.append(line)
    return "\n".join(lines) + "\n"


def seconds_on_one_thread(program, text, timeout):
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, "Kravix.ini"), "w") as f:
            f.write("[General]\nThreads=1\n")
        with open(os.path.join(work, "puzzle.txt"), "w") as f:
            f.write(text)
        output = os.path.join(work, "output.txt")
        run = run_process([program, "puzzle.txt"], work, output, timeout=timeout)
        with open(output, "rb") as f:
            parsed = parse_output(f.read().decode("latin-1"))
    if not parsed["solved"] or run["timed_out"]:
        return None, 0
    return run["seconds"], parsed["T"]


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("output", help="the level file to write")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--count", type=int, default=8, help="puzzles to write (default 8)")
    parser.add_argument("--tries", type=int, default=400, help="puzzles to draw at most")
    parser.add_argument("--tokens", default="4,7", help="least and most tokens (default 4,7)")
    parser.add_argument("--pulls", default="40,160", help="least and most pulls (default 40,160)")
    parser.add_argument("--program", default="build/release/lkravix",
                        help="the solver that times each puzzle; none to keep every puzzle")
    parser.add_argument("--min-seconds", type=float, default=1.0)
    parser.add_argument("--max-seconds", type=float, default=15.0)
    parser.add_argument("--min-pushes", type=int, default=1000000,
                        help="keep only puzzles whose search makes this many pushes (T) at least, "
                        "not those whose time goes to the dead-end analysis (default 1000000)")
    args = parser.parse_args()
    rng = random.Random(args.seed)
    low_t, high_t = (int(v) for v in args.tokens.split(","))
    low_p, high_p = (int(v) for v in args.pulls.split(","))
    program = None if args.program == "none" else os.path.abspath(args.program)
    kept = []
    for attempt in range(args.tries):
        if len(kept) >= args.count:
            break
        text = draw(rng, rng.randint(low_t, high_t), rng.randint(low_p, high_p))
        if text is None:
            continue
        label = "Rooms %d-%d" % (args.seed, attempt)
        if program:
            seconds, pushes = seconds_on_one_thread(program, text, args.max_seconds)
            print("%s: %s" % (label, "over %g s or unsolved" % args.max_seconds
                              if seconds is None else "%.2f s, T=%d" % (seconds, pushes)),
                  flush=True)
            if seconds is None or seconds < args.min_seconds or pushes < args.min_pushes:
                continue
        kept.append(text + "[Setup]\nLabel=%s\n\n" % label)
    with open(args.output, "w") as f:
        f.write("; Puzzles with rooms drawn by bench/room_levels.py --seed %d\n\n" % args.seed)
        f.writelines(kept)
    print("%d puzzles written to %s" % (len(kept), args.output))


if __name__ == "__main__":
    main()
