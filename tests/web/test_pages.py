"""The pages in headless Chromium: report.html of a small batch and the page of kravix-batch
--view, opened from disk. Each test reads back what the page shows, through its player's
state() and the DOM, and checks it against the batch's own report and the replay of
kravix-batch --check.

KRAVIX_BIN names the folder of the built programs, KRAVIX_FIXTURES the fixtures, KRAVIX_SOURCE
the checkout and KRAVIX_SCREENSHOTS the folder for a screenshot of each page. Without Chromium
the script exits with 77, which CTest counts as skipped.
"""
import csv
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from browser import Browser, find_chromium

BIN = os.environ.get("KRAVIX_BIN", "")
FIXTURES = os.environ.get("KRAVIX_FIXTURES", "")
SOURCE = os.environ.get("KRAVIX_SOURCE", "")
SHOTS = os.environ.get("KRAVIX_SCREENSHOTS") or os.path.join(tempfile.gettempdir(),
                                                             "kravix-web-screenshots")
BATCH = os.path.join(BIN, "kravix-batch")
SKIP = 77

sys.path.insert(0, os.path.join(SOURCE, "tools", "batch"))
from kravix_batch import check, page as pages  # noqa: E402


def run_batch(args, cwd):
    done = subprocess.run([sys.executable, BATCH] + args, cwd=cwd, stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, encoding="latin-1", timeout=300,
                          env=dict(os.environ, HOME=cwd))
    if done.returncode != 0:
        raise AssertionError(f"kravix-batch {' '.join(args)} exited with {done.returncode}:\n"
                             f"{done.stdout}{done.stderr}")
    return done


def url(path):
    return "file://" + os.path.abspath(path)


# The puzzle's player after `code` ran on it (`p` in the code), and its state.
def player_state(page, number, code=""):
    return page.evaluate(f"(function(){{var p=kravixPage.player({number});{code}"
                         "return p.state();})()")


def section_text(page, number, selector):
    return page.evaluate(f"(function(){{var e=document.querySelector('#puzzle-{number} "
                         f"{selector}');return e?e.textContent:null;}})()")


class PageTestCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="kravix-web-")
        cls.browser = Browser()

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        shutil.rmtree(cls.dir, ignore_errors=True)

    def open(self, path, width=1280, height=900):
        page = self.browser.open_page(url(path), width, height)
        page.wait_for("window.kravixPage")
        self.addCleanup(self.close_clean, page)
        return page

    def close_clean(self, page):
        page.close()
        self.assertEqual(page.errors, [], "errors in the page's console")
        self.assertEqual(page.requests, [], "the page asked the network")


class ReportPageTest(PageTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        run_batch(["--jobs", "2", "--seconds", "60", "--memory", "64", "--out", "out",
                   os.path.join(FIXTURES, "batch-small.txt")], cls.dir)
        cls.out = os.path.join(cls.dir, "out")
        with open(os.path.join(cls.out, "summary.csv"), newline="", encoding="latin-1") as f:
            cls.rows = list(csv.DictReader(f))

    def setUp(self):
        self.page = self.open(os.path.join(self.out, "report.html"))

    def test_header_and_totals_are_those_of_summary_md(self):
        with open(os.path.join(self.out, "summary.md"), encoding="latin-1") as f:
            md = f.read().split("\n")
        self.assertEqual(self.page.evaluate("document.querySelector('h1').textContent"),
                         md[0][2:])
        facts = self.page.evaluate("Array.from(document.querySelectorAll('.facts li'))"
                                   ".map(function(li){return li.textContent})")
        self.assertEqual(facts, [l[2:] for l in md if l.startswith("- ")])
        self.assertEqual(self.page.evaluate("document.querySelector('.total').textContent"),
                         next(l for l in md if l.startswith("Total: ")))

    def test_one_board_per_puzzle_drawn_when_its_link_is_followed(self):
        self.assertEqual(self.page.evaluate("kravixPage.count"), len(self.rows))
        for n in range(1, len(self.rows) + 1):
            self.page.click(f"table.summary a[href='#puzzle-{n}']")
            self.page.wait_for(f"document.querySelectorAll('#puzzle-{n} svg.kravix-board')"
                               ".length === 1")
        self.assertEqual(self.page.evaluate("document.querySelectorAll('svg.kravix-board')"
                                            ".length"), len(self.rows))

    def test_each_solution_played_to_its_end_puts_every_token_home(self):
        solved = [n for n, r in enumerate(self.rows, 1) if r["status"] == "solved"]
        self.assertEqual(len(solved), 3)
        for n in solved:
            row = self.rows[n - 1]
            with self.subTest(row["title"]):
                s = player_state(self.page, n, "p.toEnd();")
                self.assertEqual((s["move"], s["moves"]), (int(row["moves"]),) * 2)
                self.assertEqual((s["push"], s["pushes"]), (int(row["pushes"]),) * 2)
                self.assertTrue(s["solved"])
                self.assertEqual(s["tokensHome"], s["tokens"])
                self.assertEqual(s["tokens"], int(row["boxes"]))
                self.assertIsNone(s["failedAt"])
                self.assertEqual(section_text(self.page, n, ".kravix-counter"),
                                 f"move {row['moves']}/{row['moves']}, "
                                 f"push {row['pushes']}/{row['pushes']}")
                self.assertEqual(self.page.evaluate(
                    f"document.querySelectorAll('#puzzle-{n} .kravix-on-home').length"),
                    s["tokens"])
                start = player_state(self.page, n, "p.toStart();")
                self.assertEqual((start["move"], start["push"]), (0, 0))

    def test_steps_by_move_and_by_push(self):
        moves = self.page.evaluate("JSON.parse(document.getElementById('kravix-data')"
                                   ".textContent).puzzles[0].solutions[0].moves")
        after_push = [i + 1 for i, c in enumerate(moves) if c.isupper()]
        self.assertGreaterEqual(len(after_push), 2)
        steps = [  # (what is done, the move reached, the push reached)
            ("p.toStart();", 0, 0),
            ("p.stepMove(-1);", 0, 0),
            ("p.stepMove(1);", 1, 0),
            ("p.stepPush(1);", after_push[0], 1),
            ("p.stepPush(1);", after_push[1], 2),
            ("p.stepMove(1);", after_push[1] + 1, 2 + moves[after_push[1]].isupper()),
            ("p.stepPush(-1);", after_push[0], 1),
            ("p.stepPush(-1);", 0, 0),
            ("p.toEnd();", len(moves), len(after_push)),
            ("p.stepMove(1);p.stepPush(1);", len(moves), len(after_push)),
            ("p.stepPush(-1);", after_push[-2], len(after_push) - 1),
        ]
        for code, move, push in steps:
            s = player_state(self.page, 1, code)
            self.assertEqual((s["move"], s["push"]), (move, push), code)

    def test_buttons_and_keys_drive_the_player(self):
        player_state(self.page, 1, "p.toStart();")
        # (a button's action or a key, the move reached afterwards)
        moves = self.page.evaluate("kravixPage.player(1).state().moves")
        first_push = self.page.evaluate(
            "JSON.parse(document.getElementById('kravix-data').textContent)"
            ".puzzles[0].solutions[0].moves.search(/[LURD]/) + 1")
        for kind, name, move in [("button", "move", 1), ("button", "backMove", 0),
                                 ("button", "push", first_push), ("button", "end", moves),
                                 ("button", "start", 0), ("key", "ArrowRight", 1),
                                 ("key", "End", moves), ("key", "ArrowLeft", moves - 1),
                                 ("key", "Home", 0), ("key", "ArrowUp", first_push)]:
            if kind == "button":
                self.page.click(f"#puzzle-1 button[data-action={name}]")
            else:
                self.page.evaluate("kravixPage.player(1).element.focus()")
                self.page.key(name)
            self.assertEqual(player_state(self.page, 1)["move"], move, f"{kind} {name}")

    def test_the_table_sorts_by_a_column_either_way(self):
        def titles():
            return self.page.evaluate("Array.from(document.querySelectorAll('table.summary "
                                      "tbody td.title')).map(function(td){return "
                                      "td.textContent})")

        def header(label):
            return ("(function(){var b=Array.from(document.querySelectorAll('button.sort'))"
                    f".find(function(b){{return b.textContent==={json.dumps(label)}}});"
                    "b.click();return b.parentNode.getAttribute('aria-sort');})()")

        given = [r["title"] for r in self.rows]
        self.assertEqual(titles(), given)

        def ordered(key, numeric, down=False):
            # Blanks last either way; ties keep the page's order (Python's sort is stable
            # also in reverse).
            value = (lambda r: float(r[key])) if numeric else (lambda r: r[key])
            filled = sorted((r for r in self.rows if r[key] != ""), key=value, reverse=down)
            return [r["title"] for r in filled] + [r["title"] for r in self.rows
                                                   if r[key] == ""]

        for label, key, numeric in [("Status", "status", False), ("Moves", "moves", True),
                                    ("Seconds", "seconds", True), ("Title", "title", False)]:
            with self.subTest(label):
                self.assertEqual(self.page.evaluate(header(label)), "ascending")
                self.assertEqual(titles(), ordered(key, numeric))
                self.assertEqual(self.page.evaluate(header(label)), "descending")
                self.assertEqual(titles(), ordered(key, numeric, down=True))
        self.assertNotEqual(ordered("moves", True), given)

    def test_screenshot(self):
        # The header, the table and the first board in mid-play: docs/report-page.png.
        self.page.resize(1280, 1000)
        player_state(self.page, 1, "p.stepPush(1);p.stepPush(1);p.stepPush(1);")
        # Past the pieces' glide to their cells.
        time.sleep(0.3)
        self.page.screenshot(os.path.join(SHOTS, "report-small.png"))
        self.page.evaluate("document.getElementById('puzzle-2').scrollIntoView()")
        self.page.screenshot(os.path.join(SHOTS, "report-small-puzzles.png"))


class ManyPuzzlesTest(PageTestCase):
    """A page of a thousand puzzles draws only the boards near the screen."""

    def test_boards_are_drawn_as_they_come_into_view(self):
        board = "#####\n#@$.#\n#####"
        count = 1000
        data = {"title": "many", "facts": [], "total": "", "picture": "",
                "columns": [pages.column("title", "Title")],
                "puzzles": [{"number": n, "title": f"Puzzle {n}", "status": "solved",
                             "failed": False, "values": {"title": f"Puzzle {n}"},
                             "board": board, "notes": [],
                             "solutions": [{"title": "Solution", "moves": "R", "summary": ""}]}
                            for n in range(1, count + 1)]}
        path = os.path.join(self.dir, "many.html")
        pages.write_page(path, data)
        page = self.open(path, 1000, 800)
        drawn = "document.querySelectorAll('svg.kravix-board').length"
        # The table of a thousand rows fills the screen at first.
        self.assertEqual(page.evaluate(drawn), 0)
        for n in (1, count // 2, count):
            page.click(f"a[href='#puzzle-{n}']")
            page.wait_for(f"document.querySelector('#puzzle-{n} svg.kravix-board')")
        self.assertLess(page.evaluate(drawn), count // 10)
        s = player_state(page, count, "p.toEnd();")
        self.assertTrue(s["solved"])


class ViewPageTest(PageTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.check_page = os.path.join(cls.dir, "check.html")
        run_batch(["--view", os.path.join(FIXTURES, "check-solutions.sok"), "--out",
                   cls.check_page], cls.dir)

    def data(self, page):
        return page.evaluate("JSON.parse(document.getElementById('kravix-data').textContent)")

    def test_each_given_solution_stops_where_check_says_with_its_reason(self):
        page = self.open(self.check_page)
        reasons = set()
        for n, p in enumerate(self.data(page)["puzzles"], 1):
            board = check.read_board(p["board"])
            for k, s in enumerate(p["solutions"]):
                with self.subTest(puzzle=p["title"], solution=s["title"]):
                    expected = check.replay(board, s["moves"])
                    choose = f"document.querySelectorAll('#puzzle-{n} .choice button')[{k}]" \
                             ".click();p=kravixPage.player({n});" if len(p["solutions"]) > 1 \
                        else ""
                    got = player_state(page, n, choose.replace("{n}", str(n)) + "p.toEnd();")
                    self.assertEqual(got["failedAt"], expected["fail_move"])
                    self.assertEqual(got["reason"], expected["reason"])
                    self.assertEqual((got["moves"], got["pushes"]),
                                     (expected["moves"], expected["pushes"]))
                    self.assertEqual(got["solved"], expected["solves"])
                    reached = expected["fail_move"] - 1 if expected["fail_move"] \
                        else expected["moves"]
                    self.assertEqual(got["move"], reached)
                    note = section_text(page, n, ".kravix-note")
                    if expected["fail_move"]:
                        self.assertEqual(note, f"Stops at move {expected['fail_move']}: "
                                               f"{expected['reason']}")
                    elif not expected["solves"]:
                        self.assertEqual(note, f"Ends unsolved: {expected['reason']}")
                    else:
                        self.assertEqual(note, "Solved: every token is on a home")
                    reasons.add(expected["reason"])
        self.assertTrue({"walks into a wall", "a step (lower case) into a token",
                         "a push (upper case) of no token", "'3' is not a move",
                         "1 token is off the homes", ""} <= reasons, reasons)

    def test_a_broken_solution_opens_at_its_failing_move(self):
        page = self.open(self.check_page)
        broken = next(n for n, p in enumerate(self.data(page)["puzzles"], 1)
                      if p["title"] == "Broken")
        page.click(f"a[href='#puzzle-{broken}']")
        page.wait_for(f"document.querySelector('#puzzle-{broken} .kravix-failed')")
        self.assertEqual(section_text(page, broken, ".kravix-note"),
                         "Stops at move 2: a step (lower case) into a token")
        self.assertEqual(section_text(page, broken, ".kravix-counter"), "move 1/3, push 0/1")
        self.assertEqual(section_text(page, broken, "p.status"),
                         "does not solve (move 2: a step (lower case) into a token)")
        page.screenshot(os.path.join(SHOTS, "view-check-solutions.png"))

    def test_the_player_replays_as_check_does(self):
        page = self.open(self.check_page)
        cases = [  # (board, moves)
            ("#####\n#@$#\n#####", "R"),
            ("######\n#@$$ #\n######", "R"),
            ("#####\n# $.#\n#####", "r"),
            ("#####\n#@$.#\n#####", "R"),
            ("#####\n#@$.#\n#####", "r"),
            ("#####\n#@ .#\n#####", "R"),
            ("#####\n#@$.#\n#####", ""),
            ("#####\n#@$.#\n#####", "L"),
            ("####\n#@.$#\n####", "rL"),
            ("#####\n#@$.#\n#####", "'"),
            ("#####\n#@$.#\n#####", "\\"),
            ("#####\n#@$.#\n#####", "\x01"),
            ("#####\n#@$.#\n#####", "\xe9"),
            ("#####\n#@$.#\n#####", " R"),
            ("#####\n#@$.#\n#####", "Rr"),
            ("######\n#ptx #\n######", "R"),
            ("######\n#P t #\n# T  #\n######", "rL"),
            # Floor at a row's end is outside: a wall for the pusher.
            ("  ###\n  @$.#\n  ###", "l"),
            ("#####\n#@$.#; a note $$\n#####", "R"),
            ("#######\n#@$ $.#\n#   . #\n#######", "RRdR"),
        ]
        script = ("(function(cases){return cases.map(function(c){var r=KravixPlayer.replay("
                  "KravixPlayer.parse(c[0]),c[1]);return [r.failedAt,r.reason,r.solves,"
                  f"r.moves,r.pushes];}})}})({json.dumps(cases)})")
        got = page.evaluate(script)
        for (board, moves), g in zip(cases, got):
            expected = check.replay(check.read_board(board), moves)
            with self.subTest(board=board, moves=moves):
                self.assertEqual(g, [expected["fail_move"], expected["reason"],
                                     expected["solves"], expected["moves"],
                                     expected["pushes"]])

    def test_titles_are_shown_as_text(self):
        title = "</script><script>window.injected=1</script><b>&amp; \u00e9</b>"
        path = os.path.join(self.dir, "titles.sok")
        with open(path, "wb") as f:
            f.write(f"{title}\n#####\n#@$.#\n#####\n\nSolution\nR\n".encode("latin-1"))
        out = os.path.join(self.dir, "titles.html")
        run_batch(["--view", path, "--out", out], self.dir)
        page = self.open(out)
        self.assertIsNone(page.evaluate("window.injected"))
        self.assertEqual(page.evaluate("document.querySelectorAll('script').length"), 3)
        self.assertEqual(page.evaluate("document.querySelector('#puzzle-1 h2').textContent"),
                         "1. " + title)
        self.assertEqual(page.evaluate("document.querySelector('td.title').textContent"), title)
        self.assertTrue(player_state(page, 1, "p.toEnd();")["solved"])

    def test_the_solvers_console_output(self):
        level = os.path.join(self.dir, "two.txt")
        with open(level, "w") as f:
            f.write("######\n#    #\n# #@ #\n# $* #\n# .* #\n#    #\n######\n[Setup]\n"
                    "Label=Microban 2\n\n####\n# .#\n#  ###\n#*@  #\n#  $ #\n#  ###\n####\n"
                    "[Setup]\nLabel=Microban 1\n")
        with open(os.path.join(self.dir, "Kravix.ini"), "w") as f:
            f.write("[General]\n")
        output = subprocess.run([os.path.join(BIN, "kravix"), level], cwd=self.dir,
                                stdin=subprocess.DEVNULL, capture_output=True,
                                timeout=120).stdout.decode("latin-1")
        console = os.path.join(self.dir, "console.txt")
        with open(console, "w", encoding="latin-1") as f:
            f.write(output)
        out = os.path.join(self.dir, "console.html")
        run_batch(["--view", console, "--out", out], self.dir)
        page = self.open(out)
        data = self.data(page)
        self.assertEqual([p["title"] for p in data["puzzles"]], ["Microban 2", "Microban 1"])
        for n, p in enumerate(data["puzzles"], 1):
            with self.subTest(p["title"]):
                self.assertEqual(len(p["solutions"]), 1)
                s = player_state(page, n, "p.toEnd();")
                self.assertTrue(s["solved"])
                self.assertEqual(s["move"], s["moves"])
        # The moves as many as the solver counted, in the order it printed them.
        counts = [int(c) for c in re.findall(r"^Solution moves: (\d+)$", output, re.M)]
        self.assertEqual([len(p["solutions"][0]["moves"]) for p in data["puzzles"]], counts)
        page.screenshot(os.path.join(SHOTS, "view-console.png"))


if __name__ == "__main__":
    if not find_chromium():
        print("SKIPPED: no Chromium (apt-get install chromium, or set KRAVIX_CHROMIUM); "
              "scripts/ensure-tools.sh installs it for scripts/test.sh")
        sys.exit(SKIP)
    unittest.main()
