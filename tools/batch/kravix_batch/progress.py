"""The progress shown while a batch runs: a bar redrawn in place on a terminal, else a line per
finished puzzle."""
import re
import sys
import threading
import time

from .solve import status_text


def shown_title(title):
    """A title (its file's bytes read as Latin-1) for the console: the bytes as UTF-8 where they
    are that, else as Latin-1, with control characters, which would move the cursor, as '?'."""
    raw = title.encode("latin-1")
    try:
        text = raw.decode("utf-8")
    except UnicodeDecodeError:
        text = title
    return re.sub(r"[\x00-\x1f\x7f-\x9f]", "?", text)


class Progress:
    def __init__(self, total, tty, stream=sys.stdout):
        self.total, self.tty, self.stream = total, tty, stream
        self.done = self.solved = 0
        self.start = time.monotonic()
        self.lock = threading.Lock()
        self.shown = False
        self.last = ""
        self.running = {}

    def started(self, entry):
        with self.lock:
            self.running[entry["dir"]] = time.monotonic()

    def stopped(self, entry):
        with self.lock:
            self.running.pop(entry["dir"], None)

    def finished(self, entry, result):
        with self.lock:
            self.running.pop(entry["dir"], None)
            self.done += 1
            if result and result["status"] == "solved":
                self.solved += 1
            if not self.tty and result:
                detail = f" {result['pushes']} pushes" if result["pushes"] is not None else ""
                self.stream.write(f"[{self.done}/{self.total}] {shown_title(entry['title'])}: "
                                  f"{status_text(result, bound=True)}{detail} "
                                  f"({result['seconds']:.1f} s)\n")
                self.stream.flush()

    def draw(self, local=True):
        """Redraws the bar. The puzzles running are known when they run here (`local`), not
        on hosts. The time left is the pace so far applied to the puzzles left while some
        wait for their turn; once every puzzle left is running, the pace says nothing about
        them, and the bar shows how long the longest of them has run instead."""
        if not self.tty:
            return
        with self.lock:
            now = time.monotonic()
            elapsed = now - self.start
            left = self.total - self.done
            running = len(self.running) if local else None
            waiting = None if running is None else left - running
            if left == 0 or (self.done and (waiting is None or waiting > 0)):
                estimate = clock(elapsed / max(1, self.done) * left)
            else:
                estimate = "?"
            filled = 30 * self.done // max(1, self.total)
            bar = "#" * filled + "." * (30 - filled)
            run = "" if running is None else f", {running} running"
            line = (f"[{bar}] {self.done}/{self.total} done, {self.solved} solved{run}, "
                    f"{clock(elapsed)} elapsed, {estimate} left")
            if running and waiting is not None and waiting <= 0 and self.running:
                line += f", longest running {clock(now - min(self.running.values()))}"
            if line != self.last:
                self.stream.write("\r\x1b[K" + line)
                self.stream.flush()
                self.last = line
            self.shown = True

    def end(self):
        if self.tty and self.shown:
            self.stream.write("\n")
            self.stream.flush()


def clock(seconds):
    seconds = int(seconds)
    return f"{seconds // 3600}:{seconds // 60 % 60:02d}:{seconds % 60:02d}"
