#!/usr/bin/env python3
"""The layering check itself: it must pass a tree whose layers hold and fail,
naming the include, a tree with an upward include or an include cycle, unless
the include is on the list of known exceptions."""
import os
import subprocess
import sys
import tempfile

SCRIPT = sys.argv[1]


def check(files, allowed=""):
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), "w") as f:
                f.write(text)
        with open(os.path.join(root, "allowed"), "w") as f:
            f.write(allowed)
        run = subprocess.run([sys.executable, SCRIPT, "--check", "--root", root, "--allowed",
                              os.path.join(root, "allowed")], capture_output=True, text=True)
        return run.returncode, run.stdout


DOWN = {"platform/a.h": "", "engine/e.h": '#include "platform/a.h"\n', "ui/u.cc": '#include "engine/e.h"\n'}
UP = dict(DOWN, **{"platform/a.h": '#include "codecs/c.h"\n', "codecs/c.h": ""})
SIDEWAYS = dict(DOWN, **{"authoring/w.h": '#include "engine/e.h"\n'})
CYCLE = dict(DOWN, **{"platform/a.h": '#include "platform/b.h"\n', "platform/b.h": '#include "platform/a.h"\n'})

failures = []
cases = [
    ("layers hold", DOWN, "", 0, "layers hold"),
    ("upward include", UP, "", 1, "platform/a.h includes codecs/c.h"),
    ("include between siblings", SIDEWAYS, "", 1, "authoring/w.h includes engine/e.h"),
    ("include cycle", CYCLE, "", 1, "include cycle: platform/a.h -> platform/b.h, platform/b.h -> platform/a.h"),
    ("known exception", UP, "platform/a.h -> codecs/c.h  # going\n", 0, "1 known exception"),
    ("stale exception", DOWN, "ui/u.cc -> app/x.h\n", 0, "allows ui/u.cc -> app/x.h, which no longer occurs"),
]
for name, files, allowed, want_status, want_text in cases:
    status, out = check(files, allowed)
    if status != want_status or want_text not in out:
        failures.append(f"{name}: status {status} (want {want_status}), output:\n{out}")
print("\n".join(failures) if failures else f"{len(cases)} cases passed")
sys.exit(1 if failures else 0)
