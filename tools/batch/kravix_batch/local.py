"""Running the batch's puzzles on this machine, side by side in threads of one process."""
import os
import threading
import time
from concurrent.futures import ThreadPoolExecutor

from .errors import BatchError
from .solve import run_one


def run_local(out, pending, jobs, bindir, stop, progress):
    running = [0]
    lock = threading.Lock()
    errors = []

    def work(entry):
        if stop.is_set():
            return
        with lock:
            running[0] += 1
        try:
            result = run_one(os.path.join(out, "puzzles", entry["dir"]), bindir, stop)
        except BatchError as e:
            errors.append(str(e))
            stop.set()
            result = None
        finally:
            with lock:
                running[0] -= 1
        if result is not None:
            progress.finished(entry, result)

    with ThreadPoolExecutor(max_workers=max(1, min(jobs, len(pending)))) as pool:
        futures = [pool.submit(work, e) for e in pending]
        while not all(f.done() for f in futures):
            progress.draw(running[0])
            time.sleep(0.2)
    progress.draw(0)
    if errors:
        raise BatchError(errors[0])


