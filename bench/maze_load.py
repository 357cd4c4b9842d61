#!/usr/bin/env python3
"""Times how long the solver takes to load a large maze: from its start until it prints the
puzzle's lower bound, before any search.

The maze is a random maze of corridors one cell wide, with loops, of 127 x 127 cells, the
largest grid a puzzle may have, with a hundred tokens pulled away from their homes, so that it
can be solved. The same seed gives the same maze, so runs compare.
"""
import argparse
import os
import random
import resource
import subprocess
import sys
import tempfile
import time

MARK = b"Minimum pushes required: "


def make_maze(size, tokens, seed, braid):
    rng = random.Random(seed)
    grid = [["#"] * size for _ in range(size)]
    nodes = (size - 1) // 2
    # Iterative depth-first carving: no recursion limit on a large grid.
    seen = {(0, 0)}
    stack = [(0, 0)]
    grid[1][1] = " "
    while stack:
        x, y = stack[-1]
        nexts = [(x + dx, y + dy) for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1))
                 if 0 <= x + dx < nodes and 0 <= y + dy < nodes and (x + dx, y + dy) not in seen]
        if not nexts:
            stack.pop()
            continue
        nx, ny = rng.choice(nexts)
        grid[1 + y + ny][1 + x + nx] = " "
        grid[1 + 2 * ny][1 + 2 * nx] = " "
        seen.add((nx, ny))
        stack.append((nx, ny))
    # Knocking out some of the remaining walls adds loops, so that tokens can be pushed
    # around each other and to the homes rather than stuck in dead-end corridors.
    for r in range(1, size - 1):
        for c in range(1, size - 1):
            pillar = r % 2 == 0 and c % 2 == 0
            if grid[r][c] == "#" and rng.random() < (braid / 2 if pillar else braid):
                grid[r][c] = " "
    # The tokens start on their homes and are pulled away by a pusher walking backwards, so
    # that the puzzle can be solved by replaying the walk forwards.
    floor = [(r, c) for r in range(size) for c in range(size) if grid[r][c] == " "]
    for r, c in rng.sample(floor, tokens):
        grid[r][c] = "*"
    pusher = rng.choice([p for p in floor if grid[p[0]][p[1]] == " "])
    steps = ((0, 1), (0, -1), (1, 0), (-1, 0))
    for _ in range(tokens * 4):
        # Walk to a random token that the pusher can reach, then pull it around for a while.
        reach, todo = {pusher}, [pusher]
        while todo:
            r, c = todo.pop()
            for dr, dc in steps:
                n = (r + dr, c + dc)
                if n not in reach and grid[n[0]][n[1]] in " .":
                    reach.add(n)
                    todo.append(n)
        beside = [(r + dr, c + dc) for r in range(1, size - 1) for c in range(1, size - 1)
                  if grid[r][c] in "$*" for dr, dc in steps if (r + dr, c + dc) in reach]
        if not beside:
            break
        pusher = rng.choice(beside)
        for _ in range(60):
            dr, dc = rng.choice(steps)
            r, c = pusher
            if grid[r + dr][c + dc] not in " .":
                continue
            behind = grid[r - dr][c - dc]
            if behind in "$*" and rng.random() < 0.7:
                grid[r - dr][c - dc] = " " if behind == "$" else "."
                grid[r][c] = "$" if grid[r][c] == " " else "*"
            pusher = (r + dr, c + dc)
    r, c = pusher
    grid[r][c] = "@" if grid[r][c] == " " else "+"
    return "\n".join("".join(row).rstrip() for row in grid) + "\n[Setup]\nLabel=Maze 127\n"


def time_load(program, text, limit):
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, "Kravix.ini"), "w") as f:
            f.write("[General]\n")
        with open(os.path.join(work, "maze.txt"), "w") as f:
            f.write(text)
        start = time.monotonic()
        proc = subprocess.Popen([program, "maze.txt"], cwd=work, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        seen, found = b"", None
        while found is None and time.monotonic() - start < limit:
            chunk = proc.stdout.read1(65536)
            if not chunk:
                break
            seen += chunk
            if MARK in seen:
                found = time.monotonic() - start
        proc.kill()
        proc.communicate()
    return found, seen


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", default="build/release", help="folder holding the program")
    parser.add_argument("--program", default="lkravix", help="program to run")
    parser.add_argument("--tokens", type=int, default=100, help="tokens in the maze")
    parser.add_argument("--seed", type=int, default=1, help="maze seed")
    parser.add_argument("--braid", type=float, default=0.5,
                        help="share of the walls between corridors knocked out")
    parser.add_argument("--runs", type=int, default=3, help="runs; the fastest is reported")
    parser.add_argument("--limit", type=float, default=60, help="seconds before giving up")
    parser.add_argument("--save", help="also write the maze to this file")
    args = parser.parse_args()

    text = make_maze(127, args.tokens, args.seed, args.braid)
    if args.save:
        with open(args.save, "w") as f:
            f.write(text)
    program = os.path.abspath(os.path.join(args.build, args.program))
    times = []
    for _ in range(args.runs):
        seconds, output = time_load(program, text, args.limit)
        if seconds is None:
            sys.stdout.write(output.decode("latin-1")[-2000:])
            print(f"\nno lower bound printed within {args.limit:.0f} s")
            return 1
        times.append(seconds)
    peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024
    print(f"{args.program}: 127 x 127 maze, {args.tokens} tokens: loaded in {min(times):.3f} s "
          f"(fastest of {len(times)}), peak {peak:.1f} MB")
    return 0


if __name__ == "__main__":
    sys.exit(main())
