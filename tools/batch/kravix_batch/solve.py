"""One prepared puzzle: its solver runs and its result.json."""
import json
import os
import signal

from . import runner
from .errors import BatchError
from .files import find_in_bin, write_file, write_json
from .plan import SOLUTION_FILE

PROGRAMS = ("kravix", "lkravix")

STATUSES = ("solved", "no solution", "time limit", "out of memory", "rejected", "crashed",
            "too large")
NUMBER = (int, float)
OPTIONAL = (int, type(None))
RESULT_SHAPE = {"status": str, "message": str, "program": str, "seconds": NUMBER,
                "peak_mb": NUMBER, "T": int, "pushes": OPTIONAL, "moves": OPTIONAL,
                "banner": str}
# A board too large for the solver never ran: it has no measures.
NOT_RUN_SHAPE = dict(RESULT_SHAPE, seconds=type(None), peak_mb=type(None), T=type(None))


def load_result(folder):
    """The puzzle's result.json; None when there is none or it is damaged, so that the puzzle
    is run again."""
    try:
        with open(os.path.join(folder, "result.json"), "rb") as f:
            result = json.loads(f.read().decode())
    except (OSError, ValueError):
        return None
    if not isinstance(result, dict) or result.get("status") not in STATUSES:
        return None
    shape = NOT_RUN_SHAPE if result["status"] == "too large" else RESULT_SHAPE
    if any(not isinstance(result.get(k), t) or isinstance(result.get(k), bool)
           for k, t in shape.items()):
        return None
    # Results of earlier versions have no such keys.
    if any(not isinstance(result.get(k), OPTIONAL) or isinstance(result.get(k), bool)
           for k in ("searched_to", "at_least")):
        return None
    # Earlier versions wrote no goal.
    if not isinstance(result.get("goal"), (str, type(None))):
        return None
    return result


def run_one(folder, bindir, stop=None):
    """Solves the prepared puzzle in `folder` and writes its result.json; None when stopped."""
    try:
        with open(os.path.join(folder, "job.json"), "rb") as f:
            job = json.loads(f.read().decode())
        programs, params, seconds = job["programs"], job["params"], int(job["seconds"])
        if not isinstance(programs, list) or not isinstance(params, list) or not programs or \
                any(p not in PROGRAMS for p in programs) or \
                not all(isinstance(p, str) for p in params) or not 0 <= seconds <= 4294967:
            raise ValueError
    except (OSError, ValueError, KeyError, TypeError):
        raise BatchError(f"kravix-batch: {folder} holds no readable job.json")
    # A process that outlives its own time limit by this much is killed from here.
    timeout = seconds + 5 + seconds / 20 if seconds else None
    total, peak, ran, before = 0.0, 0, [], ""
    for i, name in enumerate(programs):
        program = find_in_bin(bindir, name)
        if program is None:
            raise BatchError(f"kravix-batch: the solver {name} is not in {bindir}")
        try:
            write_file(os.path.join(folder, SOLUTION_FILE), b"")
            run = runner.run_process([program, "puzzle.txt"] + params, folder,
                                     os.path.join(folder, "output.txt"), timeout, stop)
            with open(os.path.join(folder, "output.txt"), "rb") as f:
                text = f.read().decode("latin-1")
        except OSError as e:
            raise BatchError(f"kravix-batch: cannot run {name} in {folder}: {e.strerror}")
        if before:
            # The console output holds both runs, kravix's first.
            try:
                write_file(os.path.join(folder, "output.txt"), (before + text).encode("latin-1"))
            except OSError as e:
                raise BatchError(f"kravix-batch: cannot write in {folder}: {e.strerror}")
        total += run["seconds"]
        peak = max(peak, run["peak_kb"])
        ran.append(name)
        if run["stopped"]:
            return None
        parsed = runner.parse_output(text)
        wider = "Error: Too many cells in puzzle" in text or \
            (parsed["verdict"] == "no solution" and parsed["searched_to"] == 254)
        if name == "kravix" and i + 1 < len(programs) and wider and not run["timed_out"]:
            before = text + "\n"
            continue
        break
    status, message = classify(run, parsed)
    if status == "stopped":
        return None
    result = {"status": status, "message": message, "program": name, "programs_run": ran,
              "exit": run["exit"], "seconds": round(total, 3), "peak_mb": round(peak / 1024, 1),
              "pushes": parsed["pushes"], "moves": parsed["moves"], "T": parsed["T"],
              "goal": parsed["goal"] if status == "solved" else None,
              "banner": text.split("\n", 1)[0] if text.startswith("Kravix ") else "",
              "searched_to": parsed["searched_to"] if status == "no solution" else None,
              "at_least": proven_pushes(folder, before + text) if status == "time limit"
              else None}
    write_json(os.path.join(folder, "result.json"), result)
    return result


def proven_pushes(folder, text):
    try:
        with open(os.path.join(folder, "puzzle.txt"), "rb") as f:
            parity = runner.push_parity(f.read().decode("latin-1"))
    except OSError:
        return None
    return runner.proven_pushes(text, parity)


def status_text(result, bound=False):
    """The status as the report shows it, with how far the search went; with `bound`, also the
    fewest pushes still possible after a time limit (the CSV has a column for those)."""
    if result["status"] == "no solution" and result.get("searched_to") is not None:
        return f"no solution within {result['searched_to']} pushes"
    if bound and result["status"] == "time limit" and result.get("at_least") is not None:
        return f"time limit, at least {result['at_least']} pushes"
    return result["status"]


# The solver's line for a puzzle whose memory or stack ran out (exit status 3 when it was the
# last of its file).
INSUFFICIENT_MEMORY = "Insufficient memory for this puzzle"


def classify(run, parsed):
    verdict = parsed["verdict"]
    if verdict in ("solved", "no solution", "time limit"):
        return verdict, ""
    if run["timed_out"]:
        return "time limit", "killed after its time limit"
    if verdict == "aborted":
        return "stopped", ""
    if run["exit"] < 0:
        try:
            name = signal.Signals(-run["exit"]).name
        except ValueError:
            name = f"signal {-run['exit']}"
        return "crashed", f"ended by {name}"
    if parsed["error"].startswith("Error: " + INSUFFICIENT_MEMORY):
        return "out of memory", parsed["error"]
    if parsed["error"]:
        return "rejected", parsed["error"]
    return "crashed", f"no verdict, exit status {run['exit']}"
