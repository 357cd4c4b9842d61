"""The solver page in headless Chromium, opened from disk as a user opens it: it solves the quick
fixtures at their proven push counts and its solutions play to the end in the player, a bad
level shows the program's own error line, a search too deep for the page's stack ends in order,
and Stop ends a long search and leaves the page ready for the next one.

    python3 solve_page_test.py PAGE_DIR OUT_DIR

PAGE_DIR is the page's folder of the wasm build; OUT_DIR keeps solve-page.png, a screenshot
of the page after the Microban fixture, for a person to look at. Exits 77 when there is no
Chromium.
"""
import csv
import json
import os
import pathlib
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser import Browser, NoBrowser  # noqa: E402

FIXTURES = pathlib.Path(__file__).resolve().parent.parent / "fixtures"
PAGE_DIR = OUT_DIR = None


def proven_pushes():
    with open(FIXTURES / "optimal.tsv", newline="") as f:
        return {row["label"]: int(row["pushes"]) for row in csv.DictReader(f, delimiter="\t")
                if row["status"] == "optimal"}


def comb(teeth, length=122):
    """Teeth of one token each off a shared corridor: every token goes straight to its home
    at the far end, length + 1 pushes a tooth, so the solution's depth is set exactly."""
    width = length + 5
    rows = ["#" * width, "#@" + "#" * (width - 2)]
    for _ in range(teeth):
        rows += ["# $" + " " * length + ".#", "# " + "#" * (width - 2)]
    rows[-1] = "#" * width
    return "\n".join(rows) + "\n[Setup]\nDeadEndGroupSize=1\n"


class SolvePage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.browser = Browser(timeout=60)
        cls.page = cls.browser.open_page((pathlib.Path(PAGE_DIR).resolve() / "solve.html").as_uri())

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()

    def solve(self, level, build="16", memory=16, wait=True):
        p = self.page
        p.evaluate("document.getElementById('level').value = %s;"
                   "document.getElementById('build').value = %s;"
                   "document.getElementById('memory').value = %d;"
                   % (json.dumps(level), json.dumps(build), memory))
        p.click("#solve")
        if wait:
            p.wait_for("kravixSolvePage.state !== 'running'", timeout=120)
        return p.evaluate("kravixSolvePage.state"), p.evaluate("kravixSolvePage.status")

    def console_lines(self):
        return self.page.evaluate("kravixSolvePage.consoleText()").split("\n")

    def test_quick_fixtures_solve_at_proven_pushes_and_replay(self):
        proven = proven_pushes()
        for fixture, build in (("microban-quick.txt", "16"), ("boxoban-quick.txt", "8")):
            with self.subTest(fixture=fixture, build=build):
                text = (FIXTURES / fixture).read_text()
                labels = [line[len("Label="):] for line in text.splitlines()
                          if line.startswith("Label=")]
                self.assertEqual(self.solve(text, build), ("done", 0))
                lines = self.console_lines()
                self.assertRegex(lines[0], rf"^Kravix {build}-bit, version \S+$")
                # Each push limit that the search tried is shown, as the console shows it.
                self.assertTrue(any(line.startswith("D=") and " T=" in line for line in lines))
                solved = self.page.evaluate(
                    "kravixSolvePage.puzzles.map(function (p) {"
                    " return [p.label, p.pushes, p.moves.length]; })")
                self.assertEqual([s[0] for s in solved], labels)
                for index, (label, pushes, moves) in enumerate(solved):
                    if label in proven:
                        self.assertEqual(pushes, proven[label], label)
                    # The player replays what the page parsed from the console.
                    state = self.page.evaluate(
                        "(function () { var s = document.getElementById('solution');"
                        " s.value = '%d'; s.onchange(); var p = kravixSolvePage.player;"
                        " p.toEnd(); return p.state(); })()" % index)
                    self.assertTrue(state["solved"], (label, state))
                    self.assertEqual((state["pushes"], state["moves"]), (pushes, moves), label)
                    self.assertIsNone(state["failedAt"], label)
                if fixture.startswith("microban"):
                    self.page.evaluate("document.getElementById('solution').value = '0';"
                                       "document.getElementById('solution').onchange()")
                    self.page.screenshot(os.path.join(OUT_DIR, "solve-page.png"))
        self.assertEqual(self.page.errors, [])
        self.assertEqual(self.page.requests, [])

    def test_bad_level_shows_the_program_error_line(self):
        cases = [
            ("#####\n#@$ #\n#####\n", "16",
             "Error: Token count/home-cell count mismatch", 2),
            ("#" * 20 + "\n#@$." + " " * 15 + "#\n" + ("#" + " " * 18 + "#\n") * 13 +
             "#" * 20 + "\n", "8",
             "Error: Too many cells in puzzle; try LKravix.exe", 2),
            ("a title and no grid\n", "16", "No puzzle found in file: level.txt", 0),
        ]
        for level, build, line, status in cases:
            with self.subTest(line=line):
                self.assertEqual(self.solve(level, build), ("done", status))
                self.assertIn(line, self.console_lines())
                self.assertEqual(self.page.evaluate("kravixSolvePage.puzzles.length"), 0)

    def test_deep_search_within_the_depth_limit_or_ending_in_order(self):
        self.solve(comb(1))
        warning = [line for line in self.console_lines() if line.startswith("Warning: Search")]
        self.assertEqual(len(warning), 1, warning)
        limit = int(warning[0].split()[5])
        length = 122
        within = limit // (length + 1)
        state = self.solve(comb(within))
        self.assertEqual(state, ("done", 0))
        self.assertEqual(self.page.evaluate("kravixSolvePage.puzzles[0].pushes"),
                         within * (length + 1))
        # One tooth more is deeper than the stack holds: the program's own verdict, no crash.
        self.assertEqual(self.solve(comb(within + 1)), ("done", 3))
        self.assertIn(f"Error: Insufficient memory for this puzzle [search depth limit: {limit}]",
                      self.console_lines())

    def test_stop_ends_a_long_search(self):
        self.solve((FIXTURES / "long-solve.txt").read_text(), wait=False)
        p = self.page
        p.wait_for("kravixSolvePage.consoleText().indexOf('\\nD=') >= 0", timeout=60)
        time.sleep(0.5)
        self.assertEqual(p.evaluate("kravixSolvePage.state"), "running")
        p.click("#stop")
        p.wait_for("kravixSolvePage.state === 'stopped'", timeout=5)
        self.assertEqual(p.evaluate("document.getElementById('solve').disabled"), False)
        # The page takes the next level at once.
        self.assertEqual(self.solve("#####\n#@$.#\n#####\n"), ("done", 0))
        self.assertEqual(p.evaluate("kravixSolvePage.puzzles[0].moves"), "R")


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    PAGE_DIR, OUT_DIR = sys.argv[1], sys.argv[2]
    try:
        Browser().close()
    except NoBrowser as e:
        print(f"skipped: {e}")
        sys.exit(77)
    sys.exit(0 if unittest.main(argv=sys.argv[:1], exit=False, verbosity=2).result
             .wasSuccessful() else 1)
