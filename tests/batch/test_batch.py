"""End-to-end tests of kravix-batch: the built program runs small collections in temporary
folders, and its report is checked against the solver's own console output and a replay of
every solution on its board.

KRAVIX_BIN names the folder of the built programs (kravix-batch beside the solvers),
KRAVIX_FIXTURES the folder of the fixture collections and KRAVIX_SOURCE the checkout.
"""
import csv
import json
import os
import pty
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

BIN = os.environ.get("KRAVIX_BIN", "")
FIXTURES = os.environ.get("KRAVIX_FIXTURES", "")
SOURCE = os.environ.get("KRAVIX_SOURCE", "")
BATCH = os.path.join(BIN, "kravix-batch")
SMALL = os.path.join(FIXTURES, "batch-small.txt")
SMALL_SOK = os.path.join(FIXTURES, "batch-small.sok")
SLOW = os.path.join(FIXTURES, "batch-slow.txt")
CHECK_SOK = os.path.join(FIXTURES, "check-solutions.sok")
HAVE_SOKCONVERT = os.access(os.path.join(BIN, "sokconvert"), os.X_OK)
HAVE_PARALLEL = shutil.which("parallel") is not None


def home_in(folder):
    """The environment with HOME in the test's folder: GNU parallel keeps its files there."""
    return dict(os.environ, HOME=folder)


def batch(args, cwd):
    return subprocess.run([sys.executable, BATCH] + args, cwd=cwd, stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, encoding="latin-1", timeout=300,
                          env=home_in(cwd))


def read_rows(out):
    with open(os.path.join(out, "summary.csv"), newline="", encoding="latin-1") as f:
        return list(csv.DictReader(f))


def read_text(path):
    with open(path, "rb") as f:
        return f.read().decode("latin-1")


def solver_verdicts(level_file, cwd):
    """Label -> (pushes or None, has an error) from one plain lkravix run over the whole file,
    the oracle that the batch's rows must agree with."""
    with open(os.path.join(cwd, "Kravix.ini"), "w") as f:
        f.write("[General]\n")
    text = subprocess.run([os.path.join(BIN, "lkravix"), os.path.abspath(level_file)], cwd=cwd,
                          stdin=subprocess.DEVNULL, capture_output=True).stdout.decode("latin-1")
    # Each puzzle starts with its label, printed alone on the line after an empty one (or the
    # key hint), and ends with its elapsed time or its error.
    results, start = [], 0
    for end in re.finditer(r"^(?:Time elapsed: |Error: ).*$", text, flags=re.M):
        block, start = text[start:end.end()], end.end()
        lines = [l for l in block.split("\n") if l.strip()]
        first = next(i for i, l in enumerate(lines) if not l.startswith(("Kravix ", "Ctrl+Q")))
        pushes = re.search(r"^Solution pushes: (\d+)$", block, re.M)
        results.append((lines[first], int(pushes.group(1)) if pushes else None,
                        "Error:" in block))
    return results


def parse_solutions(path):
    """The entries of a SOK solutions file: (title, board rows, pushes, moves, LURD)."""
    entries, board, title = [], [], None
    lines = read_text(path).split("\n")
    i = 0
    while i < len(lines):
        line = lines[i]
        if line.startswith("Title: "):
            title = line[7:]
        elif re.match(r"^[ #_-]*#", line) and title is None:
            board.append(line)
        m = re.match(r"^Solution (\d+) pushes, (\d+) moves", line)
        if m:
            moves = ""
            i += 1
            while i < len(lines) and re.fullmatch(r"[lurdLURD]+", lines[i]):
                moves += lines[i]
                i += 1
            entries.append((title, board, int(m.group(1)), int(m.group(2)), moves))
            board, title = [], None
            continue
        i += 1
    return entries


def replay(board, lurd):
    """Plays a LURD string on a board; returns (every token home, pushes), or raises
    AssertionError on an illegal move."""
    walls, homes, tokens, pusher = set(), set(), set(), None
    for y, row in enumerate(board):
        for x, c in enumerate(row):
            if c == "#":
                walls.add((x, y))
            if c in ".*+xTPB":
                homes.add((x, y))
            if c in "$*tTbB":
                tokens.add((x, y))
            if c in "@+pP":
                pusher = (x, y)
    assert pusher is not None, "the board has no pusher"
    step = {"l": (-1, 0), "u": (0, -1), "r": (1, 0), "d": (0, 1)}
    pushes = 0
    for c in lurd:
        dx, dy = step[c.lower()]
        ahead = (pusher[0] + dx, pusher[1] + dy)
        assert ahead not in walls, f"walks into a wall at {ahead}"
        if c.isupper():
            beyond = (ahead[0] + dx, ahead[1] + dy)
            assert ahead in tokens, f"pushes no token at {ahead}"
            assert beyond not in walls and beyond not in tokens, f"blocked push to {beyond}"
            tokens.remove(ahead)
            tokens.add(beyond)
            pushes += 1
        else:
            assert ahead not in tokens, f"a step into a token at {ahead}"
        pusher = ahead
    return tokens == homes, pushes


class BatchCase(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="kravix-batch-test-")
        self.addCleanup(shutil.rmtree, self.work, True)
        with open(os.path.join(self.work, "Kravix.ini"), "w") as f:
            f.write("[General]\n")

    def run_batch(self, args, status=0):
        done = batch(args, self.work)
        self.assertNotIn("Traceback", done.stderr)
        self.assertEqual(done.returncode, status, done.stdout + done.stderr)
        return done

    def path(self, *names):
        return os.path.join(self.work, *names)

    def fake_bin(self, script):
        """A folder of solvers that act as `script` says on some puzzles and else run the real
        ones."""
        fake = self.path("bin")
        os.makedirs(fake, exist_ok=True)
        for name in ("kravix", "lkravix"):
            path = os.path.join(fake, name)
            with open(path, "w") as f:
                f.write(f"#!/bin/sh\n{script}\nexec '{os.path.join(BIN, name)}' \"$@\"\n")
            os.chmod(path, 0o755)
        return fake


class LocalRunTest(BatchCase):
    """A small layout collection through the runner with three jobs."""

    def setUp(self):
        super().setUp()
        self.done = self.run_batch(["--jobs", "3", "--seconds", "60", "--out", "out", SMALL])
        self.out = self.path("out")
        self.rows = read_rows(self.out)
        self.oracle = solver_verdicts(SMALL, self.path())

    def test_rows_agree_with_the_solver(self):
        self.assertEqual(len(self.rows), len(self.oracle))
        for number, (row, (label, pushes, error)) in enumerate(zip(self.rows, self.oracle), 1):
            with self.subTest(row=row["title"]):
                self.assertEqual(row["number"], str(number))
                self.assertEqual(row["file"], "batch-small.txt")
                if label != "(no label)":
                    self.assertEqual(row["title"], label)
                else:
                    self.assertEqual(row["title"], f"batch-small.txt {number}")
                expected = "solved" if pushes is not None else "rejected" if error else None
                self.assertEqual(row["status"], expected)
                self.assertEqual(row["pushes"], "" if pushes is None else str(pushes))
                output = read_text(self.path("out", "puzzles", self.dir_of(number), "output.txt"))
                self.assertIn("\n" + row["title"] + "\n", output)
                maze = output.split("Minimum pushes", 1)[0]
                if row["status"] == "solved":
                    self.assertEqual(int(row["boxes"]), maze.count("$") + maze.count("*"))
                    self.assertGreater(float(row["seconds"]), 0)
                    self.assertGreater(int(row["pushes_made"]), 0)
                    self.assertGreater(float(row["peak_mb"]), 0)
                else:
                    self.assertIn("Error: Location of Tobble not specified", row["message"])

    def dir_of(self, number):
        with open(self.path("out", "batch.json")) as f:
            return json.load(f)["puzzles"][number - 1]["dir"]

    def test_markdown_has_every_row_and_the_total(self):
        md = read_text(self.path("out", "summary.md"))
        solved = sum(r["status"] == "solved" for r in self.rows)
        self.assertIn(f"\nTotal: {solved} of {len(self.rows)} solved\n", md)
        self.assertIn("- Time limit: 60 s per puzzle", md)
        self.assertRegex(md, r"- Cores used: 3 of \d+")
        self.assertRegex(md, r"- Program: Kravix (8|16)-bit, version ")
        table = [l for l in md.split("\n") if l.startswith("| batch-small.txt |")]
        self.assertEqual(len(table), len(self.rows))
        if shutil.which("gnuplot"):
            self.assertTrue(os.path.exists(self.path("out", "solved.png")))
            self.assertIn("](solved.png)", md)
        else:
            self.assertIn("solved.png: skipped (gnuplot is not installed", md)

    def test_solutions_replay_on_their_boards(self):
        entries = parse_solutions(self.path("out", "solutions.sok"))
        solved = [r for r in self.rows if r["status"] == "solved"]
        self.assertEqual([e[0] for e in entries], [r["title"] for r in solved])
        for (title, board, pushes, moves, lurd), row in zip(entries, solved):
            with self.subTest(title=title):
                home, counted = replay(board, lurd)
                self.assertTrue(home)
                self.assertEqual(counted, pushes)
                self.assertEqual(str(pushes), row["pushes"])
                self.assertEqual(len(lurd), moves)
                self.assertEqual(str(moves), row["moves"])

    def test_plain_progress_lines_when_not_a_terminal(self):
        lines = re.findall(r"^\[(\d+)/(\d+)\] (.*): (\w[\w ]*?)(?: \d+ pushes)? \(",
                           self.done.stdout, re.M)
        self.assertEqual(sorted(int(l[0]) for l in lines), list(range(1, len(self.rows) + 1)))
        self.assertEqual(sorted(l[2] for l in lines), sorted(r["title"] for r in self.rows))
        self.assertNotIn("\r", self.done.stdout)


class TerminalTest(BatchCase):
    def on_a_terminal(self, args):
        """The batch's console text on a terminal, once it has ended with status 0."""
        master, slave = pty.openpty()
        proc = subprocess.Popen([sys.executable, BATCH] + args, cwd=self.work,
                                stdin=subprocess.DEVNULL, stdout=slave, stderr=subprocess.PIPE)
        os.close(slave)
        text = b""
        while True:
            try:
                chunk = os.read(master, 4096)
            except OSError:  # the terminal's other end is closed once the batch ends
                break
            if not chunk:
                break
            text += chunk
        os.close(master)
        proc.wait(timeout=60)
        self.assertEqual(proc.returncode, 0)
        return text.decode("latin-1").replace("\r\n", "\n")

    def test_a_terminal_gets_a_progress_bar_redrawn_in_place(self):
        text = self.on_a_terminal(["--jobs", "3", "--out", "out", SMALL])
        bars = re.findall(r"\r\x1b\[K\[([#.]{30})\] (\d+)/4 done, (\d+) solved, (\d+) running, "
                          r"\d+:\d\d:\d\d elapsed, (?:\?|\d+:\d\d:\d\d) left", text)
        self.assertTrue(bars, text)
        self.assertEqual(bars[-1], ("#" * 30, "4", "3", "0"))
        # No line per puzzle, as without a terminal.
        self.assertNotRegex(text, r"\[\d+/4\] ")
        self.assertIn("\nTotal: 3 of 4 solved", text)


    def test_no_time_left_is_guessed_while_every_puzzle_left_runs(self):
        """Once the quick puzzles are done, the pace of those says nothing of the slow ones
        that still run: the bar shows how long they have run instead."""
        text = self.on_a_terminal(["--jobs", "6", "--seconds", "2", "--out", "out", SMALL,
                                   SLOW])
        bars = re.findall(r"\r\x1b\[K\[[#.]{30}\] (\d)/6 done, \d solved, (\d) running, "
                          r"\d+:\d\d:\d\d elapsed, (\?|\d+:\d\d:\d\d) left"
                          r"(?:, longest running (\d+:\d\d:\d\d))?(?=\r|\n)", text)
        self.assertTrue(bars, text)
        for done, running, left, longest in bars:
            with self.subTest(bar=(done, running, left, longest)):
                if int(done) + int(running) == 6 and int(running):
                    self.assertEqual(left, "?")
                    self.assertRegex(longest, r"\d+:\d\d:\d\d")
                if done == "6":
                    self.assertEqual((left, longest), ("0:00:00", ""))
        self.assertIn(("4", "2"), [b[:2] for b in bars])

    def test_titles_are_shown_as_their_text(self):
        """A title in UTF-8 and one in Latin-1 both reach a UTF-8 console as their letters; the
        report keeps their bytes."""
        with open(SMALL, "rb") as f:
            data = f.read()
        data = data.replace(b"Label=Microban 1", "Label=Mikroban \u00fc 1".encode("utf-8"))
        data = data.replace(b"Label=Microban 2", "Label=Mikroban \u00fc 2".encode("latin-1"))
        with open(self.path("titles.txt"), "wb") as f:
            f.write(data)
        done = subprocess.run([sys.executable, BATCH, "--out", "out", "titles.txt"],
                              cwd=self.work, stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=300, env=dict(home_in(self.work), LC_ALL="C.UTF-8"))
        self.assertEqual(done.returncode, 0, done.stderr)
        shown = done.stdout.decode("utf-8")
        self.assertRegex(shown, r"(?m)^\[\d/4\] Mikroban \u00fc 1: solved 8 pushes")
        self.assertRegex(shown, r"(?m)^\[\d/4\] Mikroban \u00fc 2: solved 3 pushes")
        titles = [r["title"].encode("latin-1") for r in read_rows(self.path("out"))]
        self.assertEqual(titles[:2], ["Mikroban \u00fc 1".encode("utf-8"),
                                      "Mikroban \u00fc 2".encode("latin-1")])


@unittest.skipUnless(HAVE_SOKCONVERT, "sokconvert is not built yet")
class SokInputTest(BatchCase):
    def test_a_sok_collection_gives_the_rows_of_its_layout_twin(self):
        self.run_batch(["--jobs", "3", "--out", "sok", SMALL_SOK])
        self.run_batch(["--jobs", "3", "--out", "txt", SMALL])
        sok, txt = read_rows(self.path("sok")), read_rows(self.path("txt"))
        self.assertEqual(len(sok), len(txt))
        for a, b in zip(sok, txt):
            with self.subTest(title=b["title"]):
                for key in ("number", "boxes", "status", "pushes", "moves", "pushes_made"):
                    self.assertEqual(a[key], b[key], key)
                if b["title"].startswith("Microban") or b["title"] == "No pusher":
                    self.assertEqual(a["title"], b["title"])
        solved = sum(r["status"] == "solved" for r in sok)
        self.assertIn(f"\nTotal: {solved} of {len(sok)} solved\n",
                      read_text(self.path("sok", "summary.md")))
        entries = parse_solutions(self.path("sok", "solutions.sok"))
        self.assertEqual(len(entries), solved)
        for title, board, pushes, moves, lurd in entries:
            self.assertEqual(replay(board, lurd), (True, pushes), title)

    def test_a_board_too_large_keeps_its_number_and_gets_a_row(self):
        small = "####\n# .#\n#  ###\n#*@  #\n#  $ #\n#  ###\n####\n"
        wide = "#" * 130 + "\n#@$" + " " * 125 + ".#\n" + "#" * 130 + "\n"
        with open(self.path("wide.sok"), "w") as f:
            f.write(f"First\n{small}\n{wide}Title: Wide\n\n{small}\n{wide}\n{small}"
                    "Title: Last\n")
        too_large = "its board of 130 x 3 cells is larger than the solver takes"
        first, last = ("1", "First", "solved", ""), ("5", "Last", "solved", "")
        cases = [
            ([], [first, ("2", "Wide", "too large", too_large), ("3", "wide 3", "solved", ""),
                  ("4", "wide 4", "too large", too_large), last], "3 of 5"),
            (["--select", "5"], [last], "1 of 1"),
            (["--select", "2,Last"], [("2", "Wide", "too large", too_large), last], "1 of 2"),
        ]
        for index, (select, expected, total) in enumerate(cases):
            with self.subTest(select=select):
                out = f"out{index}"
                self.run_batch(["--out", out] + select + ["wide.sok"])
                rows = read_rows(self.path(out))
                self.assertEqual([(r["number"], r["title"], r["status"], r["message"])
                                  for r in rows], expected)
                for r in rows:
                    if r["status"] == "too large":
                        self.assertEqual((r["cells"], r["boxes"], r["seconds"], r["pushes"]),
                                         ("390", "", "", ""))
                self.assertIn(f"\nTotal: {total} solved\n",
                              read_text(self.path(out, "summary.md")))
        # No job for a board that cannot run; --resume has nothing left to do.
        self.run_batch(["--emit-jobs", "--out", "jobs", "wide.sok"])
        with open(self.path("jobs", "jobs.txt")) as f:
            self.assertEqual(len(f.read().splitlines()), 3)
        self.assertIn("0 of 5 puzzles to run", self.run_batch(["--resume", "out0"]).stdout)


class SelectTest(BatchCase):
    def selected(self, selects, status=0):
        out = f"out{len(os.listdir(self.work))}"
        args = ["--emit-jobs", "--out", out, SMALL]
        for s in selects:
            args += ["--select", s]
        done = self.run_batch(args, status)
        if status:
            return done.stderr
        with open(self.path(out, "batch.json")) as f:
            return [p["number"] for p in json.load(f)["puzzles"]]

    def test_forms(self):
        cases = [
            (["1-2"], [1, 2]),
            (["3"], [3]),
            (["1,4"], [1, 4]),
            ([" 2 - 3 "], [2, 3]),
            (["Microban"], [1, 2]),
            (["^No"], [3]),
            (["4,Micro.*1$"], [1, 4]),
            (["3,x{0,1}Microban 1"], [1, 3]),
            (["1", "txt 4$"], [1, 4]),
            (["4-12"], [4]),
        ]
        for selects, expected in cases:
            with self.subTest(selects=selects):
                self.assertEqual(self.selected(selects), expected)

    def test_bad_forms_are_usage_errors(self):
        for item, message in [("0", "count from 1"), ("3-2", "not a range"),
                              ("1,(", "not a regular expression")]:
            with self.subTest(item=item):
                self.assertIn(message, self.selected([item], status=2))

    def test_a_selection_that_matches_nothing_is_a_usage_error(self):
        cases = [
            (["9-12"], "no puzzle matches --select 9-12 (batch-small.txt has 4 puzzles)"),
            (["nothing like this"], "no puzzle matches --select 'nothing like this' "
                                    "(batch-small.txt has 4 puzzles)"),
            (["200", "^x"], "no puzzle matches --select 200 --select '^x' (batch-small.txt "
                            "has 4 puzzles)"),
        ]
        for selects, message in cases:
            with self.subTest(selects=selects):
                self.assertIn(message, self.selected(selects, status=2))
        # Run at once, not only prepared: no batch is left behind.
        done = self.run_batch(["--select", "9", "--out", "none", SMALL], status=2)
        self.assertIn("no puzzle matches --select 9", done.stderr)
        self.assertFalse(os.path.exists(self.path("none")))


class ResumeTest(BatchCase):
    def test_emitted_jobs_then_resume_runs_only_what_is_missing(self):
        # A name that needs quoting for the shell and is no UTF-8.
        out = "out dir's \udcff"
        self.run_batch(["--emit-jobs", "--out", out, SMALL])
        with open(self.path(out, "jobs.txt"), "rb") as f:
            jobs = f.read().splitlines()
        self.assertEqual(len(jobs), 4)
        self.assertFalse(os.path.exists(self.path(out, "summary.csv")))
        # A scheduler runs the job lines through a shell: the second one now.
        subprocess.run([b"sh", b"-c", jobs[1]], check=True, cwd="/")
        with open(self.path(out, "batch.json")) as f:
            dirs = [p["dir"] for p in json.load(f)["puzzles"]]
        marked = self.path(out, "puzzles", dirs[1], "result.json")
        with open(marked) as f:
            result = json.load(f)
        self.assertEqual(result["status"], "solved")
        result["marker"] = "kept"
        with open(marked, "w") as f:
            json.dump(result, f)

        done = self.run_batch(["--resume", out])
        self.assertIn("3 of 4 puzzles to run", done.stdout)
        with open(marked) as f:
            self.assertEqual(json.load(f).get("marker"), "kept")
        rows = read_rows(self.path(out))
        self.assertEqual([r["status"] for r in rows], ["solved", "solved", "rejected", "solved"])

        again = self.run_batch(["--resume", out])
        self.assertIn("0 of 4 puzzles to run", again.stdout)
        self.assertEqual(read_rows(self.path(out)), rows)


class StopTest(BatchCase):
    def wait_for(self, condition, proc, what):
        deadline = time.monotonic() + 120
        while not condition():
            self.assertIsNone(proc.poll(), f"the batch ended before {what}")
            self.assertLess(time.monotonic(), deadline, f"no {what}")
            time.sleep(0.05)

    def test_sigint_leaves_a_complete_report_and_resume_takes_the_rest(self):
        self.stop_in_the_middle([], "out")
        puzzles = self.path("out", "puzzles")
        # The stopped puzzles have no result, so a resumed batch takes them up again.
        proc = subprocess.Popen([sys.executable, BATCH, "--resume", "out"], cwd=self.work,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, env=home_in(self.work))
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        line = proc.stdout.readline()
        self.assertIn(b"2 of 6 puzzles to run", line)
        self.wait_for(lambda: all(os.path.getsize(os.path.join(puzzles, n, "output.txt"))
                                  for n in sorted(os.listdir(puzzles))[4:]), proc, "restart")
        proc.send_signal(signal.SIGINT)
        proc.communicate(timeout=60)
        self.assertEqual(proc.returncode, 130)
        self.assertEqual([r["status"] for r in read_rows(self.path("out"))][4:],
                         ["stopped", "stopped"])

    @unittest.skipUnless(HAVE_PARALLEL, "GNU parallel is not installed (apt-get install parallel)")
    def test_sigint_stops_the_jobs_of_gnu_parallel_too(self):
        self.stop_in_the_middle(["--hosts", ":"], "hosts")
        # No solver process of the batch outlives it: none runs in its folders.
        folders = os.path.realpath(self.path("hosts"))
        left = []
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                cwd = os.readlink(f"/proc/{pid}/cwd")
            except OSError:
                continue
            if cwd.startswith(folders + os.sep):
                left.append(pid)
        self.assertEqual(left, [])

    def stop_in_the_middle(self, options, out_dir):
        """Runs the quick and the slow collection with three jobs and sends SIGINT once the
        quick puzzles are done and the slow ones run; checks the report."""
        proc = subprocess.Popen([sys.executable, BATCH, "--jobs", "3", "--out", out_dir, SMALL,
                                 SLOW] + options, cwd=self.work, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                env=home_in(self.work))
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        puzzles = self.path(out_dir, "puzzles")

        def quick_done_slow_running():
            if not os.path.isdir(puzzles):
                return False
            names = sorted(os.listdir(puzzles))
            if len(names) < 6:
                return False
            done = [os.path.exists(os.path.join(puzzles, n, "result.json")) for n in names]
            started = [os.path.exists(os.path.join(puzzles, n, "output.txt")) for n in names]
            return all(done[:4]) and all(started[4:])

        self.wait_for(quick_done_slow_running, proc, "start of the slow puzzles")
        proc.send_signal(signal.SIGINT)
        _, err = proc.communicate(timeout=60)
        self.assertNotIn(b"Traceback", err)
        self.assertEqual(proc.returncode, 130, err)
        rows = read_rows(self.path(out_dir))
        self.assertEqual([r["status"] for r in rows],
                         ["solved", "solved", "rejected", "solved", "stopped", "stopped"])
        self.assertEqual([r["title"] for r in rows[4:]], ["Microban 144", "Microban 153"])
        self.assertIn("Total: 3 of 6 solved", read_text(self.path(out_dir, "summary.md")))
        self.assertEqual(len(parse_solutions(self.path(out_dir, "solutions.sok"))), 3)


class OutcomeTest(BatchCase):
    """Rows for every way a puzzle can end, and the settings that reach each process."""

    def test_crashes_and_rejections_get_their_rows(self):
        cases = [
            ("grep -q '^Label=Microban 2$' puzzle.txt && kill -SEGV $$",
             "Microban 2", "crashed", "ended by SIGSEGV"),
            ("grep -q '^Label=Microban 2$' puzzle.txt && exit 3",
             "Microban 2", "crashed", "no verdict, exit status 3"),
            ("grep -q '^Label=Microban 2$' puzzle.txt && { echo 'Error: Made up'; exit 2; }",
             "Microban 2", "rejected", "Error: Made up"),
            ("grep -q '^Label=Microban 2$' puzzle.txt && { echo 'Error: Insufficient memory for "
             "this puzzle [AvailableMemoryMBytes: 64]'; exit 3; }",
             "Microban 2", "out of memory",
             "Error: Insufficient memory for this puzzle [AvailableMemoryMBytes: 64]"),
        ]
        for index, (script, title, status, message) in enumerate(cases):
            with self.subTest(status=status, message=message):
                out = f"out{index}"
                self.run_batch(["--bin", self.fake_bin(script), "--jobs", "3", "--out", out,
                                SMALL])
                rows = {r["title"]: r for r in read_rows(self.path(out))}
                self.assertEqual(rows[title]["status"], status)
                self.assertEqual(rows[title]["message"], message)
                self.assertEqual(rows["Microban 1"]["status"], "solved")
                self.assertEqual(rows["No pusher"]["status"], "rejected")

    def test_the_peak_memory_is_the_solvers_own(self):
        """Not that of the Python process that started it, some 14 MB or more before the solver
        has touched a page."""
        cases = [(1, 0, 8), (64, 64, 72)]
        for index, (megabytes, low, high) in enumerate(cases):
            with self.subTest(megabytes=megabytes):
                fake = self.fake_bin("grep -q '^Label=Microban 2$' puzzle.txt && exec dd "
                                     f"if=/dev/zero of=/dev/null bs={megabytes}M count=1")
                out = f"out{index}"
                self.run_batch(["--bin", fake, "--jobs", "3", "--out", out, SMALL])
                rows = {r["title"]: r for r in read_rows(self.path(out))}
                peak = float(rows["Microban 2"]["peak_mb"])
                self.assertGreaterEqual(peak, low)
                self.assertLess(peak, high)

    def test_a_solver_that_outlives_its_time_limit_is_killed(self):
        fake = self.fake_bin("grep -q '^Label=Microban 2$' puzzle.txt && exec sleep 300")
        self.run_batch(["--bin", fake, "--seconds", "1", "--jobs", "3", "--out", "out", SMALL])
        rows = {r["title"]: r for r in read_rows(self.path("out"))}
        self.assertEqual((rows["Microban 2"]["status"], rows["Microban 2"]["message"]),
                         ("time limit", "killed after its time limit"))
        self.assertEqual(rows["Microban 1"]["status"], "solved")

    def test_time_limits_and_builds(self):
        cases = [
            (["--seconds", "1", SLOW], {"Microban 144": ("time limit", "kravix"),
                                        "Microban 153": ("time limit", "lkravix")}),
            (["--build", "8", "--select", "2", SLOW],
             {"Microban 153": ("no solution within 254 pushes", "kravix")}),
            (["--build", "16", "--select", "1", SMALL], {"Microban 1": ("solved", "lkravix")}),
        ]
        for index, (args, expected) in enumerate(cases):
            with self.subTest(args=args):
                out = f"out{index}"
                self.run_batch(["--jobs", "2", "--out", out] + args)
                rows = {r["title"]: (r["status"], r["program"]) for r in read_rows(self.path(out))}
                self.assertEqual(rows, expected)

    def test_a_time_limit_reports_the_fewest_pushes_still_possible(self):
        self.run_batch(["--seconds", "1", "--jobs", "2", "--out", "out", SLOW])
        md = read_text(self.path("out", "summary.md"))
        with open(self.path("out", "batch.json")) as f:
            dirs = {p["title"]: p["dir"] for p in json.load(f)["puzzles"]}
        for row in read_rows(self.path("out")):
            with self.subTest(title=row["title"]):
                self.assertEqual(row["status"], "time limit")
                fewest = int(row["at_least_pushes"])
                self.assertIn(f"| time limit, at least {fewest} pushes |", md)
                folder = self.path("out", "puzzles", dirs[row["title"]])
                # The limit that ran out of time is the claim; one push fewer, searched to its
                # end, holds no solution.
                self.assertRegex(read_text(os.path.join(folder, "output.txt")),
                                 rf"(?m)^D={fewest}  T=")
                check = self.path("check")
                os.makedirs(check, exist_ok=True)
                shutil.copy(os.path.join(folder, "puzzle.txt"), check)
                with open(os.path.join(check, "Kravix.ini"), "w") as f:
                    f.write("[General]\n")
                done = subprocess.run([os.path.join(BIN, row["program"]), "puzzle.txt",
                                       f"MaxPushes={fewest - 1}"], cwd=check,
                                      stdin=subprocess.DEVNULL, capture_output=True, timeout=300)
                self.assertIn(f"\nSearch complete (to {fewest - 1} pushes): No solution\n",
                              done.stdout.decode("latin-1"))

    def test_the_fewest_pushes_that_a_console_text_proves(self):
        sys.path.insert(0, os.path.join(SOURCE, "tools", "batch"))
        self.addCleanup(sys.path.remove, os.path.join(SOURCE, "tools", "batch"))
        from kravix_batch import runner
        boards = [
            ("#####\n#@$.#\n#####\n", 1),
            ("######\n#@$ .#\n######\n", 0),
            ("######\n#@$ .#\n#  * #\n######\n", 0),
            (" ######\n #@$ .#;$ a comment\n######\n", 0),
            ("######\n#@$..#\n######\n", None),
        ]
        for board, parity in boards:
            with self.subTest(board=board):
                self.assertEqual(runner.push_parity(board), parity)
        limit = "D={}  T=5  M=9  U=1  R=0\n"
        texts = [
            ("Minimum pushes required: 10\n", None, 10),
            ("Minimum pushes required: 10\n", 1, 11),
            ("Minimum pushes required: 10\n" + limit.format(10) + "No solution\n" +
             limit.format(12) + "<time limit reached>\n", 0, 12),
            ("Minimum pushes required: 10\n" + limit.format(10) + "No solution\n", None, 11),
            ("Minimum pushes required: 10\n" + limit.format(12) + "First pushes: 1,2U\n", 0,
             10),
            ("Minimum pushes required: 255\nNothing to do!\nSearch complete (to 254 pushes): "
             "No solution\nMinimum pushes required: 300\n" + limit.format(300) +
             "No solution\n", 0, 302),
            ("Error: Made up\n", None, None),
        ]
        for text, parity, fewest in texts:
            with self.subTest(text=text, parity=parity):
                self.assertEqual(runner.proven_pushes(text, parity), fewest)

    def test_the_users_ini_and_parameters_reach_every_puzzle(self):
        cases = [
            ("[Setup]\nMaxPushes=9\n", [],
             ["solved", "solved", "rejected", "no solution within 9 pushes"], ""),
            ("[General]\n", ["MaxPushes=9"],
             ["solved", "solved", "rejected", "no solution within 9 pushes"], ""),
            ("[General]\n", ["ma=5"], ["no solution within 5 pushes", "solved", "rejected",
                                      "no solution within 5 pushes"], ""),
            ("[General]\nLogFileName=run.log\n", [], ["solved", "solved", "rejected", "solved"],
             ""),
        ]
        for index, (ini, items, statuses, message) in enumerate(cases):
            with self.subTest(ini=ini, items=items):
                with open(self.path("Kravix.ini"), "w") as f:
                    f.write(ini)
                out = f"out{index}"
                self.run_batch(["--jobs", "3", "--out", out, SMALL] + items)
                rows = read_rows(self.path(out))
                self.assertEqual([r["status"] for r in rows], statuses)
                self.assertEqual(rows[0]["message"], message)
                logs = [n for n in os.listdir(self.path(out, "puzzles", os.listdir(
                    self.path(out, "puzzles"))[0])) if n.endswith(".log")]
                self.assertEqual(logs, [])


class SettingsTest(BatchCase):
    """The settings are tried once before the first puzzle; keys the solver ignores are named."""

    def test_refused_settings_stop_the_batch_before_the_first_puzzle(self):
        cases = [
            ("[Setup]\nDeadEndGroupSize=x\n", [], [], "kravix",
             "Error: Invalid value syntax for DeadEndGroupSize [expected: number]"),
            ("[General]\nThreads=many\n", [], [], "kravix",
             "Error: Invalid value syntax for Threads [expected: number]"),
            ("[Setup16Bit]\nMaxPushes=x\n", ["--build", "16"], [], "lkravix",
             "Error: Invalid value syntax for MaxPushes [expected: number]"),
            ("[General]\n", [], ["bogus=1"], "kravix",
             'Invalid command line parameter: "bogus=1"'),
            ("[General]\n", [], ["m=5"], "kravix", 'Ambiguous command line parameter: "m=5"'),
            ("[General]\n", ["--emit-jobs"], ["TerminationCell=a"], "kravix",
             'Error: Value "a" of TerminationCell is invalid [expected: I or X,Y]'),
        ]
        for index, (ini, options, params, program, message) in enumerate(cases):
            with self.subTest(ini=ini, options=options, params=params):
                with open(self.path("Kravix.ini"), "w") as f:
                    f.write(ini)
                out = f"out{index}"
                done = self.run_batch(options + ["--out", out, SMALL] + params, status=2)
                self.assertIn(f"kravix-batch: {program} refuses the batch's settings, so no "
                              f"puzzle would run:\n{message}\n", done.stderr)
                self.assertNotIn("Try kravix-batch --help", done.stderr)
                self.assertEqual(done.stdout, "")
                self.assertFalse(os.path.exists(self.path(out)))

    def test_settings_that_depend_on_the_puzzle_or_another_build_still_run(self):
        cases = [
            # kravix never reads [Setup16Bit]; a cell is checked on each puzzle's own board.
            ("[Setup16Bit]\nMaxPushes=x\n", ["--build", "8"], [],
             ["solved", "solved", "rejected", "solved"]),
            ("[General]\n", [], ["TerminationCell=1000"], ["rejected"] * 4),
        ]
        for index, (ini, options, params, statuses) in enumerate(cases):
            with self.subTest(ini=ini, options=options, params=params):
                with open(self.path("Kravix.ini"), "w") as f:
                    f.write(ini)
                out = f"out{index}"
                self.run_batch(options + ["--out", out, SMALL] + params)
                self.assertEqual([r["status"] for r in read_rows(self.path(out))], statuses)

    def test_keys_and_sections_that_the_solver_ignores_are_warned_of(self):
        cases = [
            ("[Setup]\nMinPushs=3\n", "Kravix.ini line 2: the solver knows no key MinPushs in "
             "[Setup] and ignores it (did you mean MinPushes?)"),
            ("[Setpu]\nAvailableMemoryMBytes=1024\n", "Kravix.ini line 1: the solver reads no "
             "section [Setpu] and ignores its keys (did you mean [Setup]?)"),
            ("[Setup]\nPuzzleSeconds=5\n", "Kravix.ini line 2: the solver reads PuzzleSeconds "
             "only in [General] and ignores it in [Setup]"),
            ("[general]\nMaxPushes=5\n", "Kravix.ini line 2: the solver reads MaxPushes only in "
             "[Setup] and ignores it in [General]"),
            ("[Setup]\nmaxpushes=5\n", "Kravix.ini line 2: the solver knows no key maxpushes in "
             "[Setup] and ignores it (did you mean MaxPushes?)"),
            ("Threads=2\n[General]\n", "Kravix.ini line 1: Threads is in no section; the "
             "solver ignores it"),
            ("[Setup]\nMaxPushes 5\n", "Kravix.ini line 2: 'MaxPushes 5' is neither a "
             "[Section] nor a Key=value line; the solver ignores it"),
            ("[Setup8Bit]\nMaxPushes=99999\n", "kravix: Warning: Adjusting value 99999 of "
             "MaxPushes to 254 [range: 0 to 254]"),
            ("[Setup]\nMoves=fewest\n", "Kravix.ini line 2: the solver reads Moves only in "
             "[General] and ignores it in [Setup]"),
            ("; all read\n[SETUP8BIT]\n_PallLog=off\n[Setup16Bit]\nLabel=x\n[General]\n"
             "LogFileName=\nGroupBound=off\n", None),
        ]
        for index, (ini, warning) in enumerate(cases):
            with self.subTest(ini=ini):
                with open(self.path("Kravix.ini"), "w") as f:
                    f.write(ini)
                done = self.run_batch(["--emit-jobs", "--out", f"out{index}", SMALL])
                warnings = [l for l in done.stderr.splitlines() if "warning" in l]
                expected = [] if warning is None else [f"kravix-batch: warning: {warning}"]
                self.assertEqual(warnings, expected)

    def test_the_known_keys_are_those_that_the_solver_reads(self):
        """The batch's list of sections and keys, against the solver's sources: every section
        that a function of the driver selects, and every key that it looks up there."""
        sys.path.insert(0, os.path.join(SOURCE, "tools", "batch"))
        self.addCleanup(sys.path.remove, os.path.join(SOURCE, "tools", "batch"))
        from kravix_batch.settings import SECTIONS

        def source(*names):
            with open(os.path.join(SOURCE, "solver", *names)) as f:
                return f.read()

        header = source("driver", "parameters.h")
        indices = re.findall(r"\b(Param\w+),", header.split("enum ParameterIndex", 1)[1]
                             .split("};", 1)[0])
        table = dict(zip(indices, re.findall(r'\{"(\w+)", ParameterKind::', header.split(
            "ParameterTable = {{", 1)[1])))
        build_sections = re.findall(r'BuildSetupSection = "(\w+)"', source("types.h"))
        self.assertEqual(len(build_sections), 2)
        read = {}
        driver = os.path.join(SOURCE, "solver", "driver")
        # board_solve.cpp reads the plugin's own INI file, not Kravix.ini.
        for name in sorted(n for n in os.listdir(driver)
                           if n.endswith(".cpp") and n != "board_solve.cpp"):
            for body in re.findall(r"^(?!namespace)[A-Za-z][^;{}]*\)[^;{}\n]*\{\n(.*?)^\}",
                                   source("driver", name), re.M | re.S):
                sections = re.findall(r'selectSection\("(\w+)"\)', body)
                if "selectSection(BuildSetupSection)" in body:
                    sections += build_sections
                entries = dict(re.findall(r'ParameterEntry (\w+) = \{"(\w+)"', body))
                keys = set(re.findall(r'find\("(\w+)"', body))
                keys |= {table[i] for i in re.findall(r"\b(Param\w+)\b", body) if i in table}
                named = re.findall(r"\b(\w+)\.name\b|\bnumber\((\w+),", body)
                keys |= {entries[e] for pair in named for e in pair if e in entries}
                for section in sections:
                    read.setdefault(section, set()).update(keys)
        self.assertEqual(set(read), {"General", "Setup"} | set(build_sections))
        self.maxDiff = None
        self.assertEqual({s: set(k) for s, k in SECTIONS.items()}, read)


def batch_module(case, name):
    """A module of the kravix_batch package of the checkout, for tests of its parts."""
    sys.path.insert(0, os.path.join(SOURCE, "tools", "batch"))
    case.addCleanup(sys.path.remove, os.path.join(SOURCE, "tools", "batch"))
    import importlib
    return importlib.import_module(f"kravix_batch.{name}")


@unittest.skipUnless(HAVE_SOKCONVERT, "sokconvert is not built yet")
class CheckTest(BatchCase):
    """--check on the solutions of a collection, --moves, and the goal that each row met."""

    # Title -> the verdict, and each given solution, with Moves=any.
    GIVEN = {
        "Right": ["Solution: 2 pushes, 3 moves, solves"],
        "More pushes": ["Solution: 4 pushes, 13 moves, solves"],
        "More moves": ["Solution: 2 pushes, 5 moves, solves"],
        "Broken": [
            "Lower-case push: 1 push, 3 moves, does not solve (move 2: a step (lower case) into "
            "a token)",
            "Wall: 2 pushes, 3 moves, does not solve (move 1: walks into a wall)",
            "Unsolved: 1 push, 2 moves, does not solve (after move 2: 1 token is off the homes)",
            "Upper-case step: 3 pushes, 3 moves, does not solve (move 1: a push (upper case) of "
            "no token)",
            "Unreadable count: 2 pushes, 3 moves, does not solve (move 1: '3' is not a move)"],
        "Best of three": [
            "Wall: 2 pushes, 3 moves, does not solve (move 1: walks into a wall)",
            "Solution 2/5: 2 pushes, 5 moves, solves",
            "Solution 2/3: 2 pushes, 3 moves, solves"],
        "None given": [],
    }
    VERDICTS = {"Right": "optimal", "More pushes": "improved by 2 pushes",
                "More moves": "optimal",
                "Broken": "does not solve (move 2: a step (lower case) into a token)",
                "Best of three": "optimal", "None given": "no solution given"}

    def checked(self, out, options=()):
        self.run_batch(["--check", "--jobs", "3", "--out", out] + list(options) + [CHECK_SOK])
        return {r["title"]: r for r in read_rows(self.path(out))}

    def test_the_given_solutions_are_replayed_and_judged(self):
        rows = self.checked("out", ["--moves", "any"])
        self.assertEqual(list(rows), list(self.GIVEN))
        md = read_text(self.path("out", "summary.md"))
        for title, row in rows.items():
            with self.subTest(title=title):
                # Every board of the fixture needs 2 pushes and 3 moves.
                self.assertEqual((row["status"], row["pushes"], row["moves"], row["goal"]),
                                 ("solved", "2", "3", "fewest pushes"))
                self.assertEqual(row["check"], self.VERDICTS[title])
                self.assertEqual(row["given_solutions"], "; ".join(self.GIVEN[title]))
                self.assertEqual(row["given"], str(len(self.GIVEN[title])))
                solving = [g for g in self.GIVEN[title] if g.endswith(", solves")]
                self.assertEqual(row["given_solving"], str(len(solving)))
                best = min((tuple(int(n) for n in re.findall(r"(\d+) (?:push|move)", g))
                            for g in solving), default=("", ""))
                self.assertEqual((row["best_given_pushes"], row["best_given_moves"]),
                                 tuple(str(n) for n in best))
                self.assertRegex(md, rf"(?m)^\| check-solutions\.sok \| {row['number']} \| "
                                     rf"{re.escape(title)} \|.* \| fewest pushes \|.* \| "
                                     rf"{re.escape(self.VERDICTS[title])} \|$")
                listed = [f"- check-solutions.sok {row['number']} {title}: "
                          f"{self.VERDICTS[title]}"] + [f"  - {g}" for g in self.GIVEN[title]]
                self.assertIn("\n" + "\n".join(listed) + "\n", md)
        # The better solution is in solutions.sok, and replays.
        entries = {e[0]: e for e in parse_solutions(self.path("out", "solutions.sok"))}
        title, board, pushes, moves, lurd = entries["More pushes"]
        self.assertEqual(replay(board, lurd), (True, 2))

    def test_fewest_moves_are_judged_with_moves_fewest(self):
        rows = self.checked("out", ["--moves", "fewest"])
        expected = dict(self.VERDICTS, **{"More moves": "improved by 2 moves"})
        self.assertEqual({t: r["check"] for t, r in rows.items()}, expected)
        self.assertEqual({r["goal"] for r in rows.values()}, {"fewest pushes, then moves"})
        self.assertIn("(push-optimal, fewest moves)",
                      read_text(self.path("out", "solutions.sok")))

    def test_the_moves_option_sets_the_batchs_moves(self):
        with open(self.path("Kravix.ini"), "w") as f:
            f.write("[General]\nMoves=fewest\n")
        for index, (options, last) in enumerate([([], "Moves=fewest"),
                                                 (["--moves", "any"], "Moves=any"),
                                                 (["--moves", "fewest"], "Moves=fewest")]):
            with self.subTest(options=options):
                out = f"out{index}"
                self.run_batch(["--emit-jobs", "--out", out] + options + [SMALL])
                with open(self.path(out, "batch.json")) as f:
                    dirs = [p["dir"] for p in json.load(f)["puzzles"]]
                for name in dirs:
                    ini = read_text(self.path(out, "puzzles", name, "Kravix.ini"))
                    # The last Moves line of [General] is the one the solver keeps.
                    self.assertEqual(re.findall(r"(?m)^Moves=.*$", ini)[-1], last)
                    self.assertEqual(ini.count("Moves="), 1 + bool(options))
                md_moves = options[1] if options else None
                self.run_batch(["--resume", out])
                md = read_text(self.path(out, "summary.md"))
                if md_moves:
                    self.assertIn(f"\n- Moves: {md_moves}\n", md)
                else:
                    self.assertNotIn("\n- Moves:", md)
        for args, message in [(["--moves", "least", SMALL], "invalid choice: 'least'"),
                              (["--resume", "out0", "--moves", "any"],
                               "--moves cannot be given with it"),
                              (["--resume", "out0", "--check"], "--check cannot be given"),
                              (["--check", "--format", "layout", CHECK_SOK],
                               "--check reads XSB/SOK collections")]:
            with self.subTest(args=args):
                done = self.run_batch(args, status=2)
                self.assertIn(message, done.stderr)

    def test_the_goal_that_the_console_text_tells(self):
        runner = batch_module(self, "runner")
        solved = "Solution moves: 3\nrRR\n\n*** SOLVED ***\n"
        cases = [
            (solved + "Time elapsed: 0s\n", "fewest pushes"),
            (solved + "Fewest moves among the fewest-push solutions\nTime elapsed: 0s\n",
             "fewest pushes, then moves"),
            (solved + "Moves not proved fewest: the search was stopped\n<time limit reached>\n",
             "fewest pushes; moves not proved"),
            ("No solution\n<time limit reached>\nFewest moves among the fewest-push "
             "solutions\n", None),
            ("Fewest moves among the fewest-push solutions\n" + solved, "fewest pushes"),
        ]
        for text, goal in cases:
            with self.subTest(text=text):
                self.assertEqual(runner.parse_output(text)["goal"], goal)

    def test_a_resumed_check_keeps_its_solutions(self):
        self.run_batch(["--check", "--emit-jobs", "--out", "out", "--select", "2,6",
                        CHECK_SOK])
        self.run_batch(["--resume", "out"])
        rows = read_rows(self.path("out"))
        self.assertEqual([(r["title"], r["check"]) for r in rows],
                         [("More pushes", "improved by 2 pushes"),
                          ("None given", "no solution given")])
        with open(self.path("out", "batch.json")) as f:
            saved = json.load(f)
        saved["puzzles"][0]["given"] = [{"title": "x"}]
        with open(self.path("out", "batch.json"), "w") as f:
            json.dump(saved, f)
        done = self.run_batch(["--resume", "out"], status=1)
        self.assertIn("the batch.json of out cannot be read", done.stderr)

    def test_the_replay_rules(self):
        check = batch_module(self, "check")
        open_board = "#######\n#     #\n#@ $ .#\n#     #\n#######\n"
        # Floor at the ends of a row is outside: the pusher cannot walk onto it.
        ragged = "  #####\n###@$.#\n  #####\n"
        two = "#######\n#@$$..#\n#######\n"
        blocked = "######\n#@$. #\n######\n"
        cases = [
            (open_board, "rRR", None, (2, 3, True, None, "")),
            (open_board, "rRRR", None, (3, 4, False, 4, "pushes a token into a wall")),
            (open_board, "urdRRu", None, (2, 6, True, None, "")),
            (ragged, "lR", None, (1, 2, False, 1, "walks into a wall")),
            (ragged, "R", None, (1, 1, True, None, "")),
            (two, "R", None, (1, 1, False, 1, "pushes a token into another token")),
            (two, "rR", None, (1, 2, False, 1, "a step (lower case) into a token")),
            (open_board, "rRRx", None, (2, 3, False, 4, "'x' is not a move")),
            (open_board, "rRu", None, (1, 3, False, None, "1 token is off the homes")),
            (blocked, "R", (4, 1), (1, 1, False, None,
                                    "the pusher cannot reach the termination cell")),
            (blocked, "R", (1, 1), (1, 1, True, None, "")),
            ("#####\n# $.#\n#####\n", "R", None, (1, 1, False, None,
                                                    "the board has no pusher")),
        ]
        for board, moves, termination, expected in cases:
            with self.subTest(board=board, moves=moves, termination=termination):
                r = check.replay(check.read_board(board), moves, termination)
                self.assertEqual((r["pushes"], r["moves"], r["solves"], r["fail_move"],
                                  r["reason"]), expected)

    def test_the_termination_cell_is_read_as_the_solver_reads_it(self):
        check = batch_module(self, "check")
        folder = self.path("puzzle")
        os.makedirs(folder)
        cases = [
            ("[General]\n", "", [], "kravix", None),
            ("[Setup]\nTerminationCell=3,1\n", "", [], "kravix", (3, 1)),
            # The build's own section wins over [Setup], and only that build reads it.
            ("[Setup]\nTerminationCell=3,1\n[Setup8Bit]\nTerminationCell=2,1\n", "", [],
             "kravix", (2, 1)),
            ("[Setup]\nTerminationCell=3,1\n[Setup8Bit]\nTerminationCell=2,1\n", "", [],
             "lkravix", (3, 1)),
            # The puzzle's own section, then the job's parameters; one number sets X alone.
            ("[Setup]\nTerminationCell=3,1\n", "[Setup]\nTerminationCell=4\n", [], "kravix",
             (4, 1)),
            ("[Setup]\nTerminationCell=3,1\n", "", ["ter=1,2"], "kravix", (1, 2)),
            ("[Setup]\nTerminationCell= 0 , 1\n", "", [], "kravix", None),
            # An index past the end of a row is a cell of the next row.
            ("[Setup]\nTerminationCell=8\n", "", [], "kravix", (1, 1)),
        ]
        for ini, own, params, program, expected in cases:
            with self.subTest(ini=ini, own=own, params=params, program=program):
                with open(os.path.join(folder, "Kravix.ini"), "w") as f:
                    f.write(ini)
                with open(os.path.join(folder, "puzzle.txt"), "w") as f:
                    f.write("#######\n#@ $ .#\n#######\n" + own)
                with open(os.path.join(folder, "job.json"), "w") as f:
                    json.dump({"programs": [program], "params": params, "seconds": 1}, f)
                self.assertEqual(check.termination_cell(folder, program, 7), expected)


# Stands in for ssh to a host of its own: drops the options and the host name and runs the
# command here, in another home folder, where GNU parallel and rsync copy the puzzles to.
FAKE_SSH = """#!/bin/sh
while [ $# -gt 0 ]; do
  case "$1" in
    -l|-p|-o|-i|-S) shift 2;;
    --) shift; break;;
    -*) shift;;
    *) shift; break;;
  esac
done
[ "$1" = "--" ] && shift
cd "$FAKE_HOME" && HOME="$FAKE_HOME" exec sh -c "$*"
"""


@unittest.skipUnless(HAVE_PARALLEL, "GNU parallel is not installed (apt-get install parallel)")
def page_data(path):
    """The puzzles that a page of kravix-batch carries, and the page's raw text."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    m = re.search(r'<script type="application/json" id="kravix-data">(.*?)</script>', text,
                  re.S)
    return json.loads(m.group(1)), text, m.group(1)


class PageTest(BatchCase):
    """report.html and --view, read without a browser: what they carry and how it is escaped
    (tests/web plays them in one)."""

    HOSTILE = "</script><!-- & <b>"

    def test_report_html_carries_every_row_and_its_solution(self):
        with open(self.path("levels.txt"), "w", encoding="latin-1") as f:
            f.write(read_text(SMALL) + f"\n#####\n#@$.#\n#####\n[Setup]\nLabel={self.HOSTILE}\n")
        self.run_batch(["--jobs", "3", "--out", "out", "levels.txt"])
        rows = read_rows(self.path("out"))
        data, text, raw = page_data(self.path("out", "report.html"))
        # Nothing in the data can end its element or start markup.
        self.assertNotIn("<", raw)
        self.assertNotIn("&", raw)
        self.assertEqual(text.count("</script>"), 3)
        self.assertEqual(data["title"], "levels.txt")
        md = read_text(self.path("out", "summary.md")).split("\n")
        self.assertEqual(data["total"], next(l for l in md if l.startswith("Total: ")))
        self.assertEqual([f"{k}: {v}" for k, v in data["facts"]],
                         [l[2:] for l in md if l.startswith("- ")])
        self.assertEqual([p["title"] for p in data["puzzles"]], [r["title"] for r in rows])
        self.assertEqual(rows[-1]["title"], self.HOSTILE)
        for p, r in zip(data["puzzles"], rows):
            with self.subTest(title=r["title"]):
                self.assertEqual(p["values"]["shown_status"], r["status"])
                self.assertTrue(p["board"])
                if r["status"] != "solved":
                    self.assertEqual(p["solutions"], [])
                    continue
                moves = p["solutions"][0]["moves"]
                home, pushes = replay(p["board"].split("\n"), moves)
                self.assertTrue(home)
                self.assertEqual((pushes, len(moves)), (int(r["pushes"]), int(r["moves"])))

    @unittest.skipUnless(HAVE_SOKCONVERT, "sokconvert is not built")
    def test_view_of_a_collection_with_solutions(self):
        done = self.run_batch(["--view", CHECK_SOK])
        self.assertEqual(done.stdout, "Page: check-solutions.html\n")
        data, _, _ = page_data(self.path("check-solutions.html"))
        self.assertEqual(data["total"], "Solved: 4 of 6 puzzles")
        puzzles = {p["title"]: p for p in data["puzzles"]}
        self.assertEqual(list(puzzles), list(CheckTest.GIVEN))
        for title, given in CheckTest.GIVEN.items():
            with self.subTest(title=title):
                p = puzzles[title]
                self.assertEqual(p["notes"], given)
                status = CheckTest.VERDICTS[title]
                self.assertEqual(p["status"], "solves" if status == "optimal" or
                                 status.startswith("improved") else status)
                # The first solution that solves is the one shown first.
                solving = [i for i, g in enumerate(given) if g.endswith(", solves")]
                self.assertEqual(p["shown"], solving[0] if solving else 0)

    def test_view_of_the_solvers_console_output(self):
        output = subprocess.run([os.path.join(BIN, "kravix"), SMALL], cwd=self.work,
                                stdin=subprocess.DEVNULL, capture_output=True,
                                timeout=120).stdout.decode("latin-1")
        with open(self.path("run.log"), "w", encoding="latin-1") as f:
            f.write(output)
        self.run_batch(["--view", "run.log", "--out", "run.html"])
        data, _, _ = page_data(self.path("run.html"))
        # The solver prints no maze for the puzzle without a pusher, and names the last one
        # as it does any puzzle without a label.
        labels = ["Microban 1", "Microban 2", "(no label)"]
        self.assertEqual([p["title"] for p in data["puzzles"]], labels)
        self.assertEqual([p["status"] for p in data["puzzles"]], ["solves"] * 3)
        counts = [int(n) for n in re.findall(r"^Solution moves: (\d+)$", output, re.M)]
        self.assertEqual([len(p["solutions"][0]["moves"]) for p in data["puzzles"]
                          if p["solutions"]], counts)


class HostsTest(BatchCase):
    KEEP = ("file", "number", "title", "boxes", "cells", "status", "pushes", "moves",
            "pushes_made", "program", "message")

    def rows(self, out):
        return [{k: r[k] for k in self.KEEP} for r in read_rows(self.path(out))]

    def test_the_local_login_gives_the_rows_of_the_local_run(self):
        self.run_batch(["--jobs", "3", "--out", "local", SMALL])
        self.run_batch(["--hosts", ":", "--jobs", "3", "--out", "hosts", SMALL])
        local = self.rows("local")
        self.assertEqual(self.rows("hosts"), local)
        self.assertEqual(len(parse_solutions(self.path("hosts", "solutions.sok"))),
                         sum(r["status"] == "solved" for r in local))

    @unittest.skipUnless(shutil.which("rsync"), "rsync is not installed (apt-get install rsync)")
    def test_a_host_over_ssh_gets_the_files_and_sends_back_the_results(self):
        self.run_batch(["--jobs", "3", "--out", "local", SMALL])
        ssh, home = self.path("fake-ssh"), self.path("far-home")
        os.makedirs(home)
        with open(ssh, "w") as f:
            f.write(FAKE_SSH)
        os.chmod(ssh, 0o755)
        os.environ["FAKE_HOME"] = home
        self.addCleanup(os.environ.pop, "FAKE_HOME")
        self.run_batch(["--hosts", "far.example", "--ssh", ssh, "--jobs", "2", "--out",
                        "hosts", SMALL])
        self.assertEqual(self.rows("hosts"), self.rows("local"))
        self.assertEqual(read_text(self.path("hosts", "solutions.sok")).split("\n")[3:],
                         read_text(self.path("local", "solutions.sok")).split("\n")[3:])
        # The host's copies are removed once they are back.
        left = [os.path.join(d, n) for d, _, names in os.walk(home) for n in names]
        self.assertEqual(left, [])

    def test_the_jobs_run_the_solvers_of_bin(self):
        """--bin reaches the jobs that GNU parallel runs, here and on a host with the programs at
        the same paths, and the job lines of --emit-jobs."""
        fake = self.fake_bin("grep -q '^Label=Microban 2$' puzzle.txt && "
                             "{ echo 'Error: Made up'; exit 2; }")
        ssh, home = self.path("fake-ssh"), self.path("far-home")
        os.makedirs(home)
        with open(ssh, "w") as f:
            f.write(FAKE_SSH)
        os.chmod(ssh, 0o755)
        os.environ["FAKE_HOME"] = home
        self.addCleanup(os.environ.pop, "FAKE_HOME")
        expected = [("Microban 1", "solved", ""), ("Microban 2", "rejected", "Error: Made up"),
                    ("No pusher", "rejected", None), ("batch-small.txt 4", "solved", "")]
        cases = [["--hosts", ":"]]
        if shutil.which("rsync"):
            cases.append(["--hosts", "far.example", "--ssh", ssh])
        for index, options in enumerate(cases):
            with self.subTest(options=options):
                out = f"out{index}"
                self.run_batch(["--bin", fake, "--jobs", "2", "--out", out] + options + [SMALL])
                rows = read_rows(self.path(out))
                self.assertEqual([(r["title"], r["status"],
                                   None if r["title"] == "No pusher" else r["message"])
                                  for r in rows], expected)
        self.run_batch(["--bin", "bin", "--emit-jobs", "--out", "jobs", "--select", "2", SMALL])
        with open(self.path("jobs", "jobs.txt"), "rb") as f:
            job = f.read().strip()
        subprocess.run([b"sh", b"-c", job], check=True, cwd="/")
        self.assertIn("0 of 1 puzzles to run", self.run_batch(["--resume", "jobs"]).stdout)
        self.assertEqual([(r["status"], r["message"]) for r in read_rows(self.path("jobs"))],
                         [("rejected", "Error: Made up")])

    def test_a_host_that_cannot_be_reached_leaves_rows_not_run(self):
        ssh = self.path("no-ssh")
        with open(ssh, "w") as f:
            f.write("#!/bin/sh\necho 'no route to host' >&2\nexit 255\n")
        os.chmod(ssh, 0o755)
        done = self.run_batch(["--hosts", "far.example,near.example", "--ssh", ssh, "--out",
                               "hosts", "--select", "1-2", SMALL], status=1)
        for host in ("far.example", "near.example"):
            self.assertIn(f"{host} cannot be reached (no route to host)", done.stderr)
        self.assertIn("no host of --hosts can be reached", done.stderr)
        rows = read_rows(self.path("hosts"))
        self.assertEqual([r["status"] for r in rows], ["not run"] * 2)
        self.assertIn("Total: 0 of 2 solved", read_text(self.path("hosts", "summary.md")))

    def test_a_host_name_is_never_an_ssh_option(self):
        done = self.run_batch(["--hosts=-oProxyCommand=touch injected", "--out", "hosts",
                               "--select", "1", SMALL], status=1)
        self.assertIn("-oProxyCommand=touch injected cannot be reached (not a host name)",
                      done.stderr)
        self.assertFalse(os.path.exists(self.path("injected")))
        self.assertFalse(os.path.exists(self.path("hosts", "injected")))

    def test_the_hosts_that_answer_get_the_puzzles(self):
        """One host of two answers ssh; the other's puzzles come back from it."""
        self.run_batch(["--jobs", "3", "--out", "local", SMALL])
        ssh, home = self.path("half-ssh"), self.path("far-home")
        os.makedirs(home)
        with open(ssh, "w") as f:
            f.write(FAKE_SSH.replace("while", 'for a in "$@"; do [ "$a" = down.example ] && '
                                              'exit 255; done\nwhile', 1))
        os.chmod(ssh, 0o755)
        os.environ["FAKE_HOME"] = home
        self.addCleanup(os.environ.pop, "FAKE_HOME")
        # As under a service, which has no SHELL: GNU parallel must still reach a shell there.
        if "SHELL" in os.environ:
            self.addCleanup(os.environ.__setitem__, "SHELL", os.environ.pop("SHELL"))
        hosts = self.path("hosts.txt")
        with open(hosts, "w") as f:
            f.write("# the machines\n2/down.example\n\n2/up.example\n")
        done = self.run_batch(["--hosts", hosts, "--ssh", ssh, "--out", "hosts", SMALL])
        self.assertIn("2/down.example cannot be reached", done.stderr)
        self.assertEqual(self.rows("hosts"), self.rows("local"))


class BadInputTest(BatchCase):
    def test_clear_messages_and_statuses(self):
        os.makedirs(self.path("full"))
        with open(self.path("full", "x"), "w") as f:
            f.write("x")
        os.makedirs(self.path("garbled"))
        with open(self.path("garbled", "batch.json"), "wb") as f:
            f.write(b"\xff{not json")
        os.makedirs(self.path("empty-bin"))
        with open(self.path("plain-file"), "w") as f:
            f.write("x")
        cases = [
            ([], 2, "no FILE named"),
            (["missing.txt"], 1, "missing.txt: no such file"),
            (["--jobs", "0", SMALL], 2, "not a positive number"),
            (["--jobs", "many", SMALL], 2, "not a whole number"),
            (["--jobs", "0", SMALL], 2, "it must be at least 1"),
            (["--jobs", "-1", SMALL], 2, "argument --jobs: '-1' is not a positive number: it "
                                         "must be at least 1"),
            (["--jobs", "x", SMALL], 2, "argument --jobs: 'x' is not a whole number"),
            (["--jobs", "1.5", SMALL], 2, "argument --jobs: '1.5' is not a whole number"),
            (["--memory", "3000", SMALL], 2, "not in 1 to 2047"),
            (["--seconds", "-5", SMALL], 2, "not a whole number"),
            (["--seconds", "4294968", SMALL], 2, "not in 0 to 4294967"),
            (["--build", "32", SMALL], 2, "invalid choice"),
            (["--no-such-option", SMALL], 2, "unrecognized arguments"),
            (["--hosts", "", SMALL], 2, "needs a file or a list"),
            ([SMALL, "Label=a\nb"], 2, "control character"),
            (["--out", "full", SMALL], 2, "is not empty"),
            (["--out", "plain-file/out", SMALL], 1, "cannot create plain-file/out"),
            (["--bin", "empty-bin", SMALL], 1, "is not in"),
            (["--resume", "nowhere"], 1, "holds no batch"),
            (["--resume", "garbled"], 1, "cannot be read"),
            (["--resume", "full", SMALL], 2, "keeps the batch's settings"),
            (["--run-one", "full"], 1, "no readable job.json"),
            (["--view", "missing.sok"], 1, "missing.sok: no such file"),
            (["--view", "full"], 1, "full: not a file"),
            (["--view", "plain-file"], 1, "holds no board"),
            (["--view", CHECK_SOK, SMALL], 2, "--view writes a page and runs nothing: FILE"),
            (["--view", CHECK_SOK, "--check"], 2, "cannot be given with it"),
            (["--view", CHECK_SOK, "--out", "plain-file/page.html"], 1,
             "cannot write plain-file/page.html"),
        ]
        for args, status, message in cases:
            with self.subTest(args=args):
                done = batch(args, self.work)
                self.assertEqual(done.returncode, status, done.stderr)
                self.assertIn(message, done.stderr)
                self.assertNotIn("Traceback", done.stderr)

    @unittest.skipUnless(shutil.which("gnuplot"), "gnuplot is not installed")
    def test_a_file_name_with_line_breaks_is_drawn_and_never_runs_in_gnuplot(self):
        name = self.path("a\nsystem('touch injected')\nb.txt")
        shutil.copy(SMALL, name)
        self.run_batch(["--format", "layout", "--out", "out", name])
        with open(self.path("out", "solved.png"), "rb") as f:
            picture = f.read()
        self.assertTrue(picture.startswith(b"\x89PNG") and b"IEND" in picture)
        self.assertIn("](solved.png)", read_text(self.path("out", "summary.md")))
        self.assertFalse(os.path.exists(self.path("injected")))
        self.assertFalse(os.path.exists(self.path("out", "injected")))

    def test_a_damaged_batch_is_a_message_and_a_damaged_result_is_run_again(self):
        self.run_batch(["--out", "out", SMALL])
        with open(self.path("out", "batch.json")) as f:
            saved = json.load(f)
        damaged = [
            lambda b: b.update(puzzles=7),
            lambda b: b["puzzles"][0].update(dir="../../elsewhere"),
            lambda b: b["puzzles"][1].pop("title"),
            lambda b: b["puzzles"][2].update(number="3"),
            lambda b: b.update(seconds=None),
            lambda b: b.update(files=[1]),
        ]
        for index, damage in enumerate(damaged):
            with self.subTest(index=index):
                copy = json.loads(json.dumps(saved))
                damage(copy)
                with open(self.path("out", "batch.json"), "w") as f:
                    json.dump(copy, f)
                done = batch(["--resume", "out"], self.work)
                self.assertEqual(done.returncode, 1, done.stderr)
                self.assertIn("the batch.json of out cannot be read", done.stderr)
                self.assertNotIn("Traceback", done.stderr)
        with open(self.path("out", "batch.json"), "w") as f:
            json.dump(saved, f)

        folder = self.path("out", "puzzles", saved["puzzles"][0]["dir"])
        for result in ['{"status": "solved", "seconds": "x"}', '[]', '{"status": "won"}',
                       '\xff']:
            with self.subTest(result=result):
                with open(os.path.join(folder, "result.json"), "w", encoding="latin-1") as f:
                    f.write(result)
                done = self.run_batch(["--resume", "out"])
                self.assertIn("1 of 4 puzzles to run", done.stdout)
                self.assertEqual(read_rows(self.path("out"))[0]["status"], "solved")

    def test_a_job_file_names_only_the_solvers_and_sane_values(self):
        self.run_batch(["--emit-jobs", "--out", "out", "--select", "1", SMALL])
        folder = self.path("out", "puzzles", os.listdir(self.path("out", "puzzles"))[0])
        for job in [{"programs": ["../../bin/sh"], "params": [], "seconds": 1},
                    {"programs": ["lkravix"], "params": [7], "seconds": 1},
                    {"programs": ["lkravix"], "params": [], "seconds": 1e300},
                    {"programs": [], "params": [], "seconds": 1},
                    {"programs": ["lkravix"], "params": {"a": 1}, "seconds": 1},
                    ["lkravix"]]:
            with self.subTest(job=job):
                with open(os.path.join(folder, "job.json"), "w") as f:
                    json.dump(job, f)
                done = batch(["--run-one", folder], self.work)
                self.assertEqual(done.returncode, 1)
                self.assertIn("no readable job.json", done.stderr)
                self.assertNotIn("Traceback", done.stderr)
                self.assertFalse(os.path.exists(os.path.join(folder, "output.txt")))

    def test_random_bytes_never_crash_it(self):
        rng = random.Random(17)
        for index in range(4):
            data = bytes(rng.randrange(256) for _ in range(rng.randrange(1, 3000)))
            if index % 2:
                # Mostly grid characters, so that the bytes cut into puzzles.
                data = bytes(rng.choice(b"# $.@*\n\r-_;[]=") for _ in range(len(data)))
            name = self.path(f"noise{index}.txt")
            with open(name, "wb") as f:
                f.write(data)
            for fmt in ("layout", "auto"):
                with self.subTest(index=index, fmt=fmt):
                    done = batch(["--format", fmt, "--seconds", "2", "--out",
                                  f"out{index}{fmt}", name], self.work)
                    self.assertIn(done.returncode, (0, 1), done.stderr)
                    self.assertNotIn("Traceback", done.stderr)
                    if done.returncode == 0:
                        rows = read_rows(self.path(f"out{index}{fmt}"))
                        self.assertTrue(all(r["status"] for r in rows))


if __name__ == "__main__":
    unittest.main()
