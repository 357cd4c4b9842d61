"""The batch's report: summary.csv, summary.md, solutions.sok, solved.png and report.html."""
import csv
import os
import platform
import re

from . import runner
from .check import check_puzzle, solution_text
from .files import latin1, write_file
from .page import write_report_page
from .plan import SOLUTION_FILE, cores
from .solve import load_result, status_text


# New columns go last, so that a reader of older reports finds the others where they were.
COLUMNS = ["file", "number", "title", "boxes", "cells", "status", "pushes", "moves", "seconds",
           "pushes_made", "peak_mb", "program", "message", "at_least_pushes", "goal"]
# With --check: the verdict on the given solutions, and each of them.
CHECK_COLUMNS = ["check", "given", "given_solving", "best_given_pushes", "best_given_moves",
                 "given_solutions"]


def report_rows(out, batch, stopped):
    missing = "no result came back (see parallel.log)" \
        if os.path.exists(os.path.join(out, "parallel.log")) else ""
    rows = []
    for e in batch["puzzles"]:
        r = load_result(os.path.join(out, "puzzles", e["dir"])) or {}
        status = status_text(r) if r else "stopped" if stopped else "not run"
        shown = status_text(r, bound=True) if r else status
        rows.append({"file": e["file"], "number": e["number"], "title": e["title"],
                     "boxes": none_blank(e["boxes"]), "cells": none_blank(e["cells"]),
                     "status": status, "shown_status": shown,
                     "at_least_pushes": none_blank(r.get("at_least")),
                     "pushes": none_blank(r.get("pushes")), "moves": none_blank(r.get("moves")),
                     "goal": none_blank(r.get("goal")),
                     "seconds": none_blank(r.get("seconds")),
                     "pushes_made": none_blank(r.get("T")), "peak_mb": none_blank(r.get("peak_mb")),
                     "program": r.get("program", ""),
                     "message": r.get("message", "") if r else
                     ("" if stopped else missing), "dir": e["dir"],
                     "banner": r.get("banner", "")})
        if batch.get("check"):
            rows[-1].update(checked(os.path.join(out, "puzzles", e["dir"]), e["given"], r))
    return rows


def checked(folder, given, result):
    replays, verdict = check_puzzle(folder, given, result)
    solving = [g for g in replays if g["solves"]]
    best = min(solving, key=lambda g: (g["pushes"], g["moves"])) if solving else {}
    return {"check": verdict, "given": len(given), "given_solving": len(solving),
            "best_given_pushes": none_blank(best.get("pushes")),
            "best_given_moves": none_blank(best.get("moves")),
            "given_solutions": "; ".join(solution_text(g) for g in replays),
            "replays": replays}


def none_blank(value):
    return "" if value is None else value


def cell_text(value):
    """Text for a Markdown cell: control characters shown as '?', '|' escaped."""
    return re.sub(r"[\x00-\x1f\x7f]", "?", str(value)).replace("|", "\\|")


def cpu_name():
    try:
        with open("/proc/cpuinfo", encoding="latin-1") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or platform.machine() or "unknown"


def write_report(out, batch, stopped):
    rows = report_rows(out, batch, stopped)
    solved = [r for r in rows if r["status"] == "solved"]
    csv_path = os.path.join(out, "summary.csv")
    with open(csv_path + ".part", "w", newline="", encoding="latin-1", errors="replace") as f:
        columns = COLUMNS + (CHECK_COLUMNS if batch.get("check") else [])
        writer = csv.DictWriter(f, fieldnames=columns, extrasaction="ignore",
                                lineterminator="\n")
        writer.writeheader()
        writer.writerows(rows)
    os.replace(csv_path + ".part", csv_path)

    banners = sorted({r["banner"] for r in rows if r["banner"]})
    limit = f"{batch['seconds']} s per puzzle" if batch["seconds"] else "none"
    memory = f"{batch['memory']} MB per process" if batch["memory"] else "the solver's setting"
    jobs, hosts = batch.get("jobs"), batch.get("hosts")
    if hosts:
        used = f"{jobs or 'one per core'} on each of {hosts}"
    else:
        used = f"{jobs} of {cores()}" if jobs else "none yet"
    date = str(batch.get("created", "")).replace("T", " ")[:16]
    files = ", ".join(latin1(os.path.basename(f)) for f in batch["files"])
    facts = [("Program", "; ".join(banners) if banners else "no puzzle ran"), ("Date", date),
             ("CPU", cpu_name()), ("Cores used", used), ("Time limit", limit),
             ("Memory", memory)]
    if batch.get("moves"):
        facts.append(("Moves", batch["moves"]))
    if batch.get("params"):
        facts.append(("Parameters", cell_text(" ".join(batch["params"]))))
    md = [f"# {cell_text(files)}", ""] + [f"- {k}: {v}" for k, v in facts] + [""]
    check = bool(batch.get("check"))
    md += ["| File | # | Title | Boxes | Cells | Status | Pushes | Moves | Goal | Seconds | "
           "Pushes searched (T) | Peak MB |" + (" Check |" if check else ""),
           "|---|---:|---|---:|---:|---|---:|---:|---|---:|---:|---:|" + ("---|" if check else "")]
    shown = ("file", "number", "title", "boxes", "cells", "shown_status", "pushes", "moves",
             "goal", "seconds", "pushes_made", "peak_mb") + (("check",) if check else ())
    for r in rows:
        md.append("| " + " | ".join(cell_text(r[k]) for k in shown) + " |")
    if check:
        md += ["", "## Given solutions", ""]
        for r in rows:
            md.append(f"- {cell_text(r['file'])} {r['number']} {cell_text(r['title'])}: "
                      f"{cell_text(r['check'])}")
            md += [f"  - {cell_text(solution_text(g))}" for g in r["replays"]]

    parts = []
    for r in rows:
        try:
            with open(os.path.join(out, "puzzles", r["dir"], SOLUTION_FILE), "rb") as f:
                entry = f.read()
        except OSError:
            continue
        if entry.strip():
            parts.append(entry.rstrip(b"\r\n") + b"\n\n")
    header = (f"Solutions by {banners[0] if banners else 'Kravix'}\n"
              f"Date: {date}, time limit {limit}\n\n").encode("latin-1")
    write_file(os.path.join(out, "solutions.sok"), header + b"".join(parts))

    picture = runner.plot_solved([(files, [float(r["seconds"]) for r in solved])],
                                 os.path.join(out, "solved.png"), quiet=True) if solved else None
    total = f"Total: {len(solved)} of {len(rows)} solved"
    md += ["", total, ""]
    if picture:
        md.append("![puzzles solved against seconds per puzzle](solved.png)")
    elif not solved:
        md.append("solved.png: skipped (no puzzle solved)")
    elif picture is None:
        md.append("solved.png: skipped (gnuplot is not installed; apt-get install gnuplot-nox)")
    else:
        md.append("solved.png: not written (gnuplot failed)")
    md.append("")
    write_file(os.path.join(out, "summary.md"), "\n".join(md).encode("latin-1", "replace"))
    write_report_page(out, batch, files, facts, total, picture, rows)
    return len(solved), len(rows), rows
