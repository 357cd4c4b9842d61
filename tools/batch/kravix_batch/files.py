"""Small file and name helpers shared by the parts of kravix-batch."""
import json
import os
import re
import shutil

from .errors import BatchError


def latin1(name):
    return os.fsencode(name).decode("latin-1")


def find_program(bindir, name):
    candidate = os.path.join(bindir, name)
    if os.path.isfile(candidate) and os.access(candidate, os.X_OK):
        return candidate
    return shutil.which(name)


def slug(text, width=40):
    return re.sub(r"[^A-Za-z0-9]+", "_", text).strip("_")[:width] or "puzzle"


def find_in_bin(bindir, name):
    path = os.path.join(bindir, name)
    return path if os.path.isfile(path) and os.access(path, os.X_OK) else None


def write_file(path, data):
    """Writes a whole file under a temporary name first, so that no reader sees half of it."""
    temp = path + ".part"
    with open(temp, "wb") as f:
        f.write(data)
    os.replace(temp, path)


def write_json(path, value):
    try:
        write_file(path, json.dumps(value, indent=1).encode())
    except OSError as e:
        raise BatchError(f"kravix-batch: cannot write {path}: {e.strerror}")
