"""The progress shown while a batch runs: a bar redrawn in place on a terminal, else a line per
finished puzzle."""
import sys
import threading
import time

from .solve import status_text


class Progress:
    def __init__(self, total, tty, stream=sys.stdout):
        self.total, self.tty, self.stream = total, tty, stream
        self.done = self.solved = 0
        self.start = time.monotonic()
        self.lock = threading.Lock()
        self.shown = False
        self.last = ""

    def finished(self, entry, result):
        with self.lock:
            self.done += 1
            if result and result["status"] == "solved":
                self.solved += 1
            if not self.tty and result:
                detail = f" {result['pushes']} pushes" if result["pushes"] is not None else ""
                self.stream.write(f"[{self.done}/{self.total}] {entry['title']}: "
                                  f"{status_text(result, bound=True)}{detail} ({result['seconds']:.1f} s)\n")
                self.stream.flush()

    def draw(self, running):
        if not self.tty:
            return
        with self.lock:
            elapsed = time.monotonic() - self.start
            left = elapsed / self.done * (self.total - self.done) if self.done else None
            filled = 30 * self.done // max(1, self.total)
            bar = "#" * filled + "." * (30 - filled)
            run = "" if running is None else f", {running} running"
            line = (f"[{bar}] {self.done}/{self.total} done, {self.solved} solved{run}, "
                    f"{clock(elapsed)} elapsed, {'?' if left is None else clock(left)} left")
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


