"""The batch's settings checked before the first puzzle runs.

The solver refuses a bad value or parameter only when a puzzle runs, so a batch with one would
report every puzzle refused; a trial run of each solver on a board that is solved from the start
finds that once. A key or section that the solver does not read it ignores without a word, as
it must; the batch warns of those, since a misspelt key silently keeps its default.
"""
import difflib
import os
import re
import subprocess
import tempfile

from .errors import BatchError, EXIT_USAGE

# What the solver reads of Kravix.ini: the sections (matched without regard to case) and their
# keys (matched exactly). The test of this list reads it out of the solver's sources.
GENERAL_KEYS = ("LogFileName", "PuzzleSeconds", "SolutionFileName", "GroupBound", "StrongBound",
                "Threads", "Moves")
SETUP_KEYS = ("AvailableMemoryMBytes", "PushesPerProgressDisplay", "DeadEndGroupSize",
              "OptimizationLevel", "StateStoragePeriod", "MinPushes", "MaxPushes", "Label",
              "TerminationCell", "DynamicOptimization", "_PallLog")
SECTIONS = {"General": GENERAL_KEYS, "Setup": SETUP_KEYS, "Setup16Bit": SETUP_KEYS,
            "Setup8Bit": SETUP_KEYS}

# The solver's blanks, its section lines and its key lines ("Key=value", or a key and blanks).
BLANK = r"[ \t\n\v\f\r]"
SECTION_LINE = re.compile(rf"{BLANK}*\[([A-Za-z0-9]*){BLANK}*\]")
KEY_LINE = re.compile(rf"{BLANK}*([A-Za-z_][A-Za-z0-9]*)(?:{BLANK}*=|{BLANK}+$)")
# Any other line that starts with one of these is no comment, yet the solver takes nothing from it.
NOT_COMMENT = re.compile(rf"{BLANK}*[A-Za-z_\[]")

# A board whose one token is home from the start: every solver solves it at once.
TRIVIAL_BOARD = b"####\n#@*#\n####\n"


class SettingsError(BatchError):
    def __init__(self, message):
        super().__init__(message, EXIT_USAGE)


def ini_warnings(data, name="Kravix.ini"):
    """Warnings for the lines of an INI file (bytes) that the solver reads as sections or keys
    but ignores: unknown sections, keys unknown in their section, keys outside any section."""
    if data.startswith(b"\xef\xbb\xbf"):
        data = data[3:]
    known = {s.lower(): s for s in SECTIONS}
    warnings, section = [], None
    for number, line in enumerate(data.decode("latin-1").split("\n"), 1):
        line = line[:-1] if line.endswith("\r") else line
        where = f"{name} line {number}"
        header = SECTION_LINE.match(line)
        if header:
            section = known.get(header.group(1).lower(), header.group(1))
            if section not in SECTIONS:
                warnings.append(f"{where}: the solver reads no section [{section}] and ignores "
                                f"its keys{suggestion(section, SECTIONS, '[', ']')}")
            continue
        key = KEY_LINE.match(line)
        if not key:
            if NOT_COMMENT.match(line):
                warnings.append(f"{where}: {line.strip()!r} is neither a [Section] nor a "
                                "Key=value line; the solver ignores it")
            continue
        key = key.group(1)
        if section is None:
            warnings.append(f"{where}: {key} is in no section; the solver ignores it")
        elif section in SECTIONS and key not in SECTIONS[section]:
            home = [s for s in ("General", "Setup") if key in SECTIONS[s]]
            if home:
                warnings.append(f"{where}: the solver reads {key} only in [{home[0]}] and "
                                f"ignores it in [{section}]")
            else:
                warnings.append(f"{where}: the solver knows no key {key} in [{section}] and "
                                f"ignores it{suggestion(key, SECTIONS[section])}")
    return warnings


def suggestion(word, choices, before="", after=""):
    lower = {c.lower(): c for c in choices}
    close = difflib.get_close_matches(word.lower(), list(lower), n=1, cutoff=0.7)
    return f" (did you mean {before}{lower[close[0]]}{after}?)" if close else ""


# The one refusal that depends on the board: a TerminationCell outside the trial board's cells.
BOARD_REFUSAL = re.compile(r'^Error: Value -?\d+ of "TerminationCell" is invalid \[range: ')
REFUSAL = re.compile(r"^(?:Error: .*|(?:Invalid|Ambiguous) command line parameter: .*)$")


def check_settings(programs, ini, params):
    """Runs each solver once on a board solved from the start with the batch's Kravix.ini (bytes)
    and parameters. Raises SettingsError with the solver's message when it refuses them;
    returns the warnings it printed, such as a value moved into its range."""
    warnings = []
    for name, path in programs:
        with tempfile.TemporaryDirectory(prefix="kravix-batch-check-") as folder:
            with open(os.path.join(folder, "Kravix.ini"), "wb") as f:
                f.write(ini)
            with open(os.path.join(folder, "board.txt"), "wb") as f:
                f.write(TRIVIAL_BOARD)
            try:
                done = subprocess.run([path, "board.txt"] + params, cwd=folder,
                                      stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                      stderr=subprocess.STDOUT, timeout=120)
            except (OSError, subprocess.TimeoutExpired) as e:
                raise BatchError(f"kravix-batch: the trial run of {name} failed: {e}")
        lines = [l.rstrip("\r") for l in done.stdout.decode("latin-1").split("\n")]
        refused = [l for l in lines if REFUSAL.match(l) and not BOARD_REFUSAL.match(l)]
        if done.returncode != 0 and refused:
            raise SettingsError(f"kravix-batch: {name} refuses the batch's settings, so no "
                                "puzzle would run:\n" + "\n".join(refused))
        warnings += [f"{name}: {l}" for l in lines if l.startswith("Warning: ")]
    return warnings
