"""Running the batch's puzzles on ssh hosts through GNU parallel, and the job lines of
--emit-jobs for a batch scheduler."""
import os
import re
import secrets
import shlex
import shutil
import signal
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor

from . import runner
from .errors import BatchError, UsageError
from .files import write_file
from .plan import SOLUTION_FILE
from .solve import load_result

DEFAULT_SSH = "ssh -o BatchMode=yes -o ConnectTimeout=15"


def run_hosts(out, pending, args, stop, progress):
    try:
        return hand_to_parallel(out, pending, args, stop, progress)
    except OSError as e:
        raise BatchError(f"kravix-batch: cannot run GNU parallel in {out}: {e.strerror}")


def job_command(args):
    """The start of a job's command line, quoted for the shell: kravix-batch on the host, in
    --remote-bin (beside its solvers there) or, as here, with the solvers of --bin."""
    if args.remote_bin:
        return shlex.quote(os.path.join(args.remote_bin, "kravix-batch"))
    command = shlex.quote(os.path.join(args.home, "kravix-batch"))
    if args.bin:
        command += f" --bin {shlex.quote(os.path.abspath(args.bin))}"
    return command


def hand_to_parallel(out, pending, args, stop, progress):
    if shutil.which("parallel") is None:
        raise BatchError("kravix-batch: GNU parallel is not installed (apt-get install parallel)")
    try:
        version = subprocess.run(["parallel", "--version"], stdin=subprocess.DEVNULL,
                                 capture_output=True, timeout=60).stdout
    except (OSError, subprocess.TimeoutExpired):
        version = b""
    if b"GNU parallel" not in version:
        raise BatchError("kravix-batch: the parallel on the PATH is not GNU parallel "
                         "(apt-get install parallel)")
    remote = job_command(args)
    listing = os.path.join(out, "pending.txt")
    with open(listing, "w") as f:
        f.writelines(f"puzzles/{e['dir']}\n" for e in pending)
    logins = reachable(read_logins(args.hosts), args.ssh or DEFAULT_SSH)
    with open(os.path.join(out, "hosts.txt"), "w") as f:
        f.writelines(login + "\n" for login in logins)
    # Each job in a folder of its own right in the host's home: with parallel's own "..." the
    # folders share parents that the cleanup of one job removes while another job is creating
    # its folder there, which then runs without some of its files.
    workdir = f".kravix-batch-{os.getpid()}-{secrets.token_hex(4)}-{{#}}"
    command = ["parallel", "--will-cite", "--workdir", workdir, "--cleanup", "--sshloginfile",
               "hosts.txt"]
    if args.jobs:
        command += ["--jobs", str(args.jobs)]
    # Without a terminal ssh cannot ask for a password, and a host that does not answer would
    # hold a job for minutes: by default neither is waited for.
    command += ["--ssh", args.ssh or DEFAULT_SSH]
    for name in ("Kravix.ini", "puzzle.txt", "job.json"):
        command += ["--transferfile", "{}/" + name]
    for name in ("output.txt", "result.json", SOLUTION_FILE):
        command += ["--return", "{}/" + name]
    # parallel hands the command to a shell on each host: the path is quoted for it, and {}
    # is quoted by parallel itself.
    command += [f"{remote} --run-one {{}} --batch-dir {shlex.quote(os.path.abspath(out))}",
                "::::", "pending.txt"]
    known = {e["dir"] for e in pending if load_result(os.path.join(out, "puzzles", e["dir"]))}
    with open(os.path.join(out, "parallel.log"), "ab") as log:
        proc = subprocess.Popen(command, cwd=out, stdin=subprocess.DEVNULL, stdout=log,
                                stderr=log, start_new_session=True, env=parallel_environment())
        stopping_since = None
        while proc.poll() is None:
            for e in pending:
                if e["dir"] not in known:
                    result = load_result(os.path.join(out, "puzzles", e["dir"]))
                    if result:
                        known.add(e["dir"])
                        progress.finished(e, result)
            progress.draw(local=False)
            if stop.is_set():
                if stopping_since is None:
                    stopping_since = time.monotonic()
                    # Twice TERM: parallel then ends its running jobs rather than wait for them.
                    proc.send_signal(signal.SIGTERM)
                    time.sleep(0.1)
                    proc.send_signal(signal.SIGTERM)
                elif time.monotonic() - stopping_since > 15:
                    runner.kill_group(proc.pid)
            time.sleep(0.2)
    for e in pending:
        if e["dir"] not in known:
            result = load_result(os.path.join(out, "puzzles", e["dir"]))
            if result:
                progress.finished(e, result)
    progress.draw(local=False)
    return proc.returncode


def parallel_environment():
    """GNU parallel quotes the command of a host for the shell that SHELL names; under a service
    or a login without a shell (SHELL unset, nologin, false) the quoting is wrong and no job
    runs, so it gets the POSIX shell there."""
    env = dict(os.environ)
    shell = env.get("SHELL", "")
    if not (os.path.isabs(shell) and os.access(shell, os.X_OK)) or \
            os.path.basename(shell) in ("nologin", "false"):
        env["SHELL"] = "/bin/sh"
    return env


def read_logins(hosts):
    """The GNU parallel sshlogins of --hosts: the lines of a file (less empty and '#' lines), or
    a comma-separated list."""
    if os.path.isfile(hosts):
        try:
            with open(hosts, encoding="latin-1") as f:
                lines = [l.strip() for l in f]
        except OSError as e:
            raise BatchError(f"kravix-batch: cannot read {hosts}: {e.strerror}")
        logins = [l for l in lines if l and not l.startswith("#")]
    else:
        logins = [h.strip() for h in hosts.split(",") if h.strip()]
    if not logins:
        raise UsageError(f"--hosts {hosts} names no host")
    return logins


def reachable(logins, ssh):
    """The logins that answer `true` over ssh, checked side by side. GNU parallel would try a
    host that does not answer once for every file of every puzzle; its own --filter-hosts cannot
    be used with the per-puzzle working folders of --workdir."""
    def check(login):
        target = re.sub(r"^(@[^/]*/)?(\d+/)?", "", login)
        # A login with a space carries its own ssh command, which is left to GNU parallel.
        if target.startswith("-"):
            return False, "not a host name"
        if target == ":" or re.search(r"\s", target):
            return True, ""
        try:
            done = subprocess.run(shlex.split(ssh) + [target, "true"], stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                  timeout=60, start_new_session=True)
        except (OSError, ValueError, subprocess.TimeoutExpired) as e:
            return False, str(e)
        return done.returncode == 0, done.stderr.decode("latin-1").strip()

    try:
        argv = shlex.split(ssh)
    except ValueError:
        argv = []
    if not argv:
        raise UsageError(f"--ssh {ssh!r} is no command")
    with ThreadPoolExecutor(max_workers=min(32, len(logins))) as pool:
        answers = list(pool.map(check, logins))
    for login, (ok, why) in zip(logins, answers):
        if not ok:
            why = why.splitlines()[-1] if why else "no answer"
            print(f"kravix-batch: {login} cannot be reached ({why}); it gets no puzzle",
                  file=sys.stderr)
    up = [login for login, (ok, _) in zip(logins, answers) if ok]
    if not up:
        raise BatchError("kravix-batch: no host of --hosts can be reached")
    return up


def emit_jobs(out, batch, args):
    remote = job_command(args)
    lines = [f"{remote} --run-one "
             f"{shlex.quote(os.path.join(os.path.abspath(out), 'puzzles', e['dir']))}\n"
             for e in batch["puzzles"]
             if load_result(os.path.join(out, "puzzles", e["dir"])) is None]
    path = os.path.join(out, "jobs.txt")
    try:
        write_file(path, os.fsencode("".join(lines)))
    except OSError as e:
        raise BatchError(f"kravix-batch: cannot write {path}: {e.strerror}")
    print(f"{len(lines)} jobs: {path}")
    print(f"When they have run: kravix-batch --resume {shlex.quote(out)}")
