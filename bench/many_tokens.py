#!/usr/bin/env python3
"""Writes a seeded set of many-token puzzles: open rooms joined by corridors, 20 to 100 tokens.

The homes lie in the first room; the tokens stand anywhere in the open, none where a lone push
would already be stuck. The puzzles measure what a push costs, so not every one need be
solvable: their searches run for as long as they are given. The same seed writes the same file.
"""
import argparse
import random
import sys

# Token counts of the set; the smaller ones also fit the 8-bit build (at most 255 cells).
DEFAULT_COUNTS = [20, 22, 24, 26, 28, 30, 30, 34, 38, 44, 52, 60, 70, 80, 90, 100]
SMALL = 255
# The four 2x2 squares that hold a cell, as offsets from it.
SQUARES = [[(0, 0), (dx, 0), (0, dy), (dx, dy)] for dx in (-1, 1) for dy in (-1, 1)]


def carve_rooms(rng, tokens, small):
    """A wall grid with rooms and corridors; answers the grid and the floor cells."""
    if small:
        cols, rows = 17, 15  # 255 cells
    else:
        area = tokens * 10
        cols = min(120, max(20, int((area * 1.4) ** 0.5) + 4))
        rows = max(12, area // (cols - 4) + 6)
    grid = [["#"] * cols for _ in range(rows)]

    def open_rect(x0, y0, x1, y1):
        for y in range(max(1, y0), min(rows - 1, y1)):
            for x in range(max(1, x0), min(cols - 1, x1)):
                grid[y][x] = " "

    # Rooms in a row of columns, the first one larger: it holds the homes.
    rooms = []
    x = 1
    while x < cols - 4:
        w = rng.randint(5, 9) if rooms else rng.randint(7, 11)
        w = min(w, cols - 1 - x)
        y0 = rng.randint(1, max(1, rows // 4))
        y1 = rng.randint(max(y0 + 4, rows * 3 // 4), rows - 1)
        open_rect(x, y0, x + w, y1)
        rooms.append((x, y0, x + w, y1))
        x += w + rng.randint(1, 3)
    # Corridors between neighbouring rooms, one or two cells wide, at random heights.
    corridor_rows = set()
    for a, b in zip(rooms, rooms[1:]):
        lo, hi = max(a[1], b[1]), min(a[3], b[3]) - 1
        y = rng.randint(lo, max(lo, hi - 1))
        width = rng.choice([1, 1, 2])
        open_rect(a[2] - 1, y, b[0] + 1, y + width)
        corridor_rows.update(range(y, y + width))
    # A few pillars: single wall cells well inside the rooms, off the rows of the corridors,
    # so that every corridor can be pushed through.
    for (x0, y0, x1, y1) in rooms:
        for _ in range(rng.randint(0, (x1 - x0) * (y1 - y0) // 14)):
            if x1 - 3 < x0 + 2 or y1 - 2 < y0 + 1:
                break  # the last room, cut at the grid's edge, has no inside for a pillar
            px, py = rng.randint(x0 + 2, x1 - 3), rng.randint(y0 + 1, y1 - 2)
            if py not in corridor_rows and px > x0 + 1:
                grid[py][px] = "#"
    floor = [(x, y) for y in range(rows) for x in range(cols) if grid[y][x] == " "]
    return grid, floor, rooms


def connected(grid, floor):
    """The floor cells reachable from the first one."""
    seen = {floor[0]}
    stack = [floor[0]]
    while stack:
        x, y = stack.pop()
        for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
            n = (x + dx, y + dy)
            if grid[n[1]][n[0]] == " " and n not in seen:
                seen.add(n)
                stack.append(n)
    return seen


def make_puzzle(rng, tokens, small):
    for _ in range(200):
        grid, floor, rooms = carve_rooms(rng, tokens, small)
        if len(floor) < tokens * 3:
            continue
        reach = connected(grid, floor)
        if len(reach) != len(floor):
            continue
        # The homes: half of the floor cells nearest the centre of the first room. The
        # tokens: anywhere in the open, away from walls and pillars, so that none starts dead
        # in a corner or along a wall without a home.
        x0, y0, x1, y1 = rooms[0]
        cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
        inside = sorted(floor, key=lambda c: (abs(c[0] - cx) + abs(c[1] - cy), rng.random()))
        homes = set(rng.sample(inside[:2 * tokens], tokens))
        cells = set(floor)
        around = ((1, 0), (-1, 0), (0, 1), (0, -1), (1, 1), (1, -1), (-1, 1), (-1, -1))
        open_cells = [c for c in floor
                      if all((c[0] + dx, c[1] + dy) in cells for dx, dy in around)]
        if len(open_cells) < tokens + 1:
            continue
        # No four tokens (or tokens and walls) in a square: such a square never moves.
        rng.shuffle(open_cells)
        boxes = set()
        for c in open_cells:
            if len(boxes) == tokens:
                break
            blocked = boxes | {c}

            def filled(x, y):
                return (x, y) in blocked or (x, y) not in cells

            if any(all(filled(c[0] + dx, c[1] + dy) for dx, dy in square)
                   for square in SQUARES):
                continue
            boxes.add(c)
        if len(boxes) < tokens:
            continue
        pusher = rng.choice([c for c in floor if c not in boxes])
        # Only the rows and columns around the floor.
        xs = [x for (x, _) in floor]
        ys = [y for (_, y) in floor]
        left, right, top, bottom = min(xs) - 1, max(xs) + 1, min(ys) - 1, max(ys) + 1
        rows = []
        for y in range(top, bottom + 1):
            row = []
            for x in range(left, right + 1):
                c = (x, y)
                ch = grid[y][x]
                if ch == "#":
                    row.append("#")
                elif c == pusher:
                    row.append("+" if c in homes else "@")
                elif c in boxes:
                    row.append("*" if c in homes else "$")
                else:
                    row.append("." if c in homes else " ")
            rows.append("".join(row).rstrip())
        return rows
    raise RuntimeError(f"no maze for {tokens} tokens")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--seed", type=int, default=14, help="random seed")
    parser.add_argument("--counts", default=",".join(map(str, DEFAULT_COUNTS)),
                        help="comma-separated token counts, one puzzle each")
    parser.add_argument("--output", default="-", help="level file to write (- for stdout)")
    args = parser.parse_args()
    rng = random.Random(args.seed)
    out = sys.stdout if args.output == "-" else open(args.output, "w")
    out.write(f"; Many-token puzzles, seed {args.seed}: bench/many_tokens.py --seed {args.seed}\n\n")
    for i, n in enumerate(int(c) for c in args.counts.split(",")):
        # The first six fit the 8-bit build, so both builds can be compared on them.
        small = i < 6
        rows = make_puzzle(rng, n, small)
        out.write("\n".join(rows) + "\n")
        out.write(f"[Setup]\nLabel=Many {i + 1:02d} ({n} tokens)\n\n")
    if out is not sys.stdout:
        out.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
