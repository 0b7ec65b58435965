#!/usr/bin/env python3
"""on-terminal.py COMMAND...: runs COMMAND with standard input and standard
error on a new pseudo-terminal (standard output stays where it was), copies
what the terminal showed to standard error, and exits with its status.
Ends it after 20 seconds: a command typed at a terminal must never wait on a
window."""
import os
import pty
import subprocess
import sys

master, slave = pty.openpty()
proc = subprocess.Popen(sys.argv[1:], stdin=slave, stderr=slave)
os.close(slave)
shown = b""
while True:
    try:
        chunk = os.read(master, 4096)
    except OSError:  # the terminal's other end closed
        break
    if not chunk:
        break
    shown += chunk
try:
    status = proc.wait(timeout=20)
except subprocess.TimeoutExpired:
    proc.kill()
    sys.stderr.write("the command was still waiting after 20 seconds\n")
    sys.exit(124)
sys.stderr.write(shown.decode("utf-8", "replace").replace("\r\n", "\n"))
sys.exit(status)
