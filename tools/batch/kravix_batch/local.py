"""Running the batch's puzzles on this machine, side by side in threads of one process."""
import os
import time
from concurrent.futures import ThreadPoolExecutor

from .errors import BatchError
from .solve import run_one


def run_local(out, pending, jobs, bindir, stop, progress):
    errors = []

    def work(entry):
        if stop.is_set():
            return
        progress.started(entry)
        result = None
        try:
            result = run_one(os.path.join(out, "puzzles", entry["dir"]), bindir, stop)
        except BatchError as e:
            errors.append(str(e))
            stop.set()
        finally:
            if result is None:
                progress.stopped(entry)
            else:
                progress.finished(entry, result)

    with ThreadPoolExecutor(max_workers=max(1, min(jobs, len(pending)))) as pool:
        futures = [pool.submit(work, e) for e in pending]
        while not all(f.done() for f in futures):
            progress.draw()
            time.sleep(0.2)
    progress.draw()
    if errors:
        raise BatchError(errors[0])
