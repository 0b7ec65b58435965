#!/usr/bin/env python3
"""kill_then_rerun.py RIVELO RIVELO_TOOL: kills the updater (SIGKILL) at a
fixed point inside a run, runs the same command again, and requires that the
second run finishes the job: every file at its new version, a series' counter
at its last number, success (status 0 with --exit-status, .log files and no
.err), and nothing of the updater's left in the folder (journal, working
files).

The table: one update file, a series of three, an all-or-nothing file; each
killed early (while the first rebuild writes its working file, nothing placed
yet) and late (after a file is in place, before the last one; in the series,
inside its second file).  The points are found by watching the folder: the
files are large enough (20 MiB each) that a rebuild takes tens of
milliseconds, and every file is placed alone (a new version over 16 MiB
fills a placement batch by itself), so a replaced file shows as a new inode
long before the next is placed.  A kill that missed its point (the run went
past it between two looks) is tried again, and whether it hit is checked
after the kill from what the folder holds.
"""
import ctypes
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import zlib

RIVELO, TOOL = (os.path.abspath(p) for p in sys.argv[1:3])
FILES = [f"data/big{i}.bin" for i in range(3)] + ["readme.txt"]
BIG = 20 << 20
COUNTER = "Software\\Rivelo\\Counter"
WORKING = re.compile(r"^riv[0-9a-f]+\.tmp$", re.IGNORECASE)
TRIES = 4

_libc = ctypes.CDLL(None, use_errno=True)


def die_with_parent():
    # PR_SET_PDEATHSIG: a child never outlives this test, killed or not.
    _libc.prctl(1, signal.SIGKILL)


def write_versions(root, versions):
    """versions + 1 product versions; each next one edits every big file at a
    few places and grows it, so every file is a rebuild entry."""
    r = random.Random(5)
    block = r.randbytes(1 << 16)
    data = {name: bytearray(block * (BIG >> 16)) for name in FILES[:-1]}
    for v in range(versions + 1):
        folder = os.path.join(root, f"v{v}")
        os.makedirs(os.path.join(folder, "data"))
        for name, d in data.items():
            with open(os.path.join(folder, name), "wb") as h:
                h.write(d)
            for _ in range(20):
                p = r.randrange(len(d))
                d[p:p + 64] = r.randbytes(64)
            d += b"%d" % v
        with open(os.path.join(folder, "readme.txt"), "w") as h:
            h.write(f"version {v}\n")


def make_updates(root):
    """The update files: v0 -> v1 (normal, which is also the series' first,
    and all-or-nothing), v1 -> v2 and v2 -> v3 for the series.  Made two at a
    time, never two reading the same folder (the tool keeps others out of the
    files it reads)."""
    series = os.path.join(root, "series")
    os.makedirs(series)

    def job(a, b, out, extra=(), old_folder=None):
        return [TOOL, "make", old_folder or os.path.join(root, f"v{a}"), os.path.join(root, f"v{b}"), out, "--fast",
                "--no-check", "--old-label", str(a), "--new-label", str(b), *extra]

    v1_copy = shutil.copytree(os.path.join(root, "v1"), os.path.join(root, "v1-copy"))
    waves = [[job(0, 1, os.path.join(root, "one.upd")), job(2, 3, os.path.join(series, "patch003.upd"))],
             [job(0, 1, os.path.join(root, "aon.upd"), ["--all-or-nothing"]),
              job(1, 2, os.path.join(series, "patch002.upd"), old_folder=v1_copy)]]
    for wave in waves:
        procs = [subprocess.Popen(cmd, stdout=subprocess.DEVNULL, preexec_fn=die_with_parent) for cmd in wave]
        if [p.wait() for p in procs] != [0] * len(procs):
            sys.exit("kill_then_rerun: rivelo-tool make failed")
    shutil.copy(os.path.join(root, "one.upd"), os.path.join(series, "patch001.upd"))
    shutil.rmtree(v1_copy)


def crc_tree(folder):
    out = {}
    for name in FILES:
        with open(os.path.join(folder, name), "rb") as h:
            out[name] = zlib.crc32(h.read())
    return out


def inodes(target):
    out = {}
    for name in FILES[:-1]:
        try:
            out[name] = os.stat(os.path.join(target, name)).st_ino
        except FileNotFoundError:
            pass  # set aside for a moment (all-or-nothing)
    return out


def ours_left(target):
    return [os.path.relpath(os.path.join(base, f), target) for base, dirs, files in os.walk(target)
            for f in files + dirs if f == "Rivelo.journal" or WORKING.match(f)]


def working_file_growing(target):
    """A working file of over 1 MiB: a rebuild under way."""
    for folder in (target, os.path.join(target, "data")):
        try:
            with os.scandir(folder) as entries:
                for e in entries:
                    if WORKING.match(e.name) and e.stat(follow_symlinks=False).st_size > (1 << 20):
                        return True
        except FileNotFoundError:
            pass  # gone between the listing and the look
    return False


class Case:
    def __init__(self, root, kind, point):
        self.root, self.kind, self.point = root, kind, point
        self.target = os.path.join(root, f"target-{kind}-{point}")
        self.env = dict(os.environ, RIVELO_UI="console", RIVELO_REGISTRY=os.path.join(root, f"reg-{kind}-{point}"))
        self.env["ASAN_OPTIONS"] = (os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0").lstrip(":")
        if kind == "series":
            self.command = [RIVELO, "--exit-status", os.path.join(root, "series", "patch???.upd"), self.target, COUNTER]
            self.last = 3
        else:
            self.command = [RIVELO, "--exit-status", os.path.join(root, "one.upd" if kind == "one" else "aon.upd"),
                            self.target]
            self.last = 1
        self.new_tree = crc_tree(os.path.join(root, f"v{self.last}"))

    def fresh(self):
        shutil.rmtree(self.target, ignore_errors=True)
        shutil.rmtree(self.env["RIVELO_REGISTRY"], ignore_errors=True)
        os.makedirs(self.env["RIVELO_REGISTRY"])
        shutil.copytree(os.path.join(self.root, "v0"), self.target)

    def counter(self):
        hive = os.path.join(self.env["RIVELO_REGISTRY"], "HKEY_LOCAL_MACHINE.reg")
        if not os.path.exists(hive):
            return ""
        with open(hive, encoding="utf-8", errors="replace") as h:
            m = re.search(r'^"Counter"="(.*)"\r?$', h.read(), re.MULTILINE)
        return m.group(1) if m else ""

    def reached(self, replaced):
        """Whether the run stands at the case's point, by the count of big
        files replaced so far."""
        per_file = len(FILES) - 1
        if self.point == "early":
            return replaced == 0 and working_file_growing(self.target)
        if self.kind == "series":
            return replaced >= per_file + 1  # inside the second file of the series
        return replaced >= 1

    def kill_at_point(self):
        """Runs the command and kills it at the point; the count of big files
        replaced before the kill, or None when the run got past the point."""
        self.fresh()
        seen = inodes(self.target)
        replaced = 0
        p = subprocess.Popen(self.command, env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                             preexec_fn=die_with_parent)
        try:
            while p.poll() is None:
                now = inodes(self.target)
                for name, ino in now.items():
                    if seen.get(name) != ino:
                        replaced += 1
                        seen[name] = ino
                if self.reached(replaced):
                    p.send_signal(signal.SIGKILL)
                    break
                time.sleep(0.0005)
        finally:
            if p.poll() is None:
                p.kill()
            p.wait()
        if p.returncode != -signal.SIGKILL:
            return None  # it ended by itself
        return replaced

    def check_killed_state(self, replaced):
        """Whether the kill hit its point, from the folder after it."""
        per_file = len(FILES) - 1
        if not os.path.exists(os.path.join(self.target, "Rivelo.journal")):
            return False  # between two files of a series, say: not inside a run
        if self.point == "early":
            return replaced == 0 and self.counter() == ""
        if self.kind == "series":
            return self.counter() == "001" and per_file < replaced < 2 * per_file
        return 0 < replaced < per_file

    def run(self):
        for tries in range(1, TRIES + 1):
            replaced = self.kill_at_point()
            if replaced is not None and self.check_killed_state(replaced):
                break
        else:
            return [f"the kill never hit its point in {TRIES} tries"]
        t0 = time.monotonic()
        rerun = subprocess.run(self.command, env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                               preexec_fn=die_with_parent)
        took = time.monotonic() - t0
        faults = []
        if rerun.returncode != 0:
            faults.append(f"the rerun ended with status {rerun.returncode}: {rerun.stderr.decode(errors='replace')}")
        if self.kind == "series":
            if self.counter() != f"{self.last:03d}":
                faults.append(f"the counter is '{self.counter()}' after the rerun")
            logs = [f"patch{n:03d}" for n in range(1, self.last + 1)]
        else:
            logs = [os.path.splitext(os.path.basename(self.command[2]))[0]]
        for name in logs:
            if not os.path.exists(os.path.join(self.target, name + ".log")):
                faults.append(f"no {name}.log")
            if os.path.exists(os.path.join(self.target, name + ".err")):
                faults.append(f"{name}.err written")
        if crc_tree(self.target) != self.new_tree:
            faults.append("not every file is at its new version")
        if ours_left(self.target):
            faults.append(f"left in the folder: {ours_left(self.target)}")
        print(f"kill_then_rerun: {self.kind:6} {self.point:5} killed after {replaced} replaced (try {tries}), rerun {took:.2f} s: "
              + ("ok" if not faults else "FAILED"))
        return faults


def main():
    with tempfile.TemporaryDirectory(prefix="rivelo-kill-rerun-") as root:
        write_versions(root, 3)
        make_updates(root)
        bad = 0
        for kind in ("one", "series", "aon"):
            for point in ("early", "late"):
                case = Case(root, kind, point)
                for fault in case.run():
                    print(f"FAIL: {kind} killed {point}: {fault}", file=sys.stderr)
                    bad += 1
                shutil.rmtree(case.target, ignore_errors=True)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
