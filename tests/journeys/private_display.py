#!/usr/bin/python3
"""The private X server of the test harnesses keeps a client that is still connecting while the
last other client leaves.

A server that resets when its last client leaves drops every connection it has not finished
setting up: a program started beside a client that only sets a property and leaves (as the
accessibility bus launcher does) then could not connect. For the X server start of the journeys
(and the benchmarks) and that of the accessibility tests: a connection is opened and left waiting,
another client connects and leaves, and the waiting one must still be served.

Exit status 0 when every server keeps the waiting client, 1 when one drops it, 77 when Xvfb is
missing (the test is then skipped).
"""

import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "libs", "ui", "tests", "atspi"))
from harness.desktop import start_x as journey_start_x  # noqa: E402
from caption_list_reader import start_x as accessibility_start_x  # noqa: E402

# Little-endian, protocol 11.0, no authorization.
SETUP_REQUEST = struct.pack("<BxHHHHxx", 0x6C, 11, 0, 0, 0)


def connect(display):
    """A connection to the server's socket, as the X client libraries open it (abstract name)."""
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.connect("\0/tmp/.X11-unix/X" + display.lstrip(":"))
    return s


def set_up(connection):
    """Sends the connection set-up; returns what the server answered ("accepted", "refused: ..."
    or "closed")."""
    try:
        connection.sendall(SETUP_REQUEST)
        head = connection.recv(8, socket.MSG_WAITALL)
    except OSError as e:
        return f"closed ({e.strerror})"
    if len(head) < 8:
        return "closed"
    status, reason_length, _, _, words = struct.unpack("<BBHHH", head)
    rest = connection.recv(words * 4, socket.MSG_WAITALL)
    if status == 1:
        return "accepted"
    return "refused: " + rest[:reason_length].decode(errors="replace")


def check(name, start):
    work = tempfile.mkdtemp(prefix="zorvel-display-")
    env = {"PATH": os.environ.get("PATH", ""), "HOME": work, "XDG_RUNTIME_DIR": work}
    server, display = start(env)
    try:
        waiting = connect(display)  # accepted before the next one: one listening socket, in order
        leaving = connect(display)
        if (answer := set_up(leaving)) != "accepted":
            print(f"{name}: the first client was not served ({answer})")
            return False
        leaving.close()
        # A later client is served only after the server has seen the first one leave.
        later = connect(display)
        set_up(later)
        answer = set_up(waiting)
        later.close()
        waiting.close()
        if answer != "accepted":
            print(f"{name}: the client connecting while the last one left was dropped ({answer})")
            return False
        print(f"{name}: the client connecting while the last one left was served")
        return True
    finally:
        server.send_signal(signal.SIGTERM)
        server.wait()
        shutil.rmtree(work, ignore_errors=True)


def main():
    if shutil.which("Xvfb") is None:
        print("skipped: Xvfb is not installed")
        return 77
    starts = [
        ("journey desktop", journey_start_x),
        ("accessibility session", lambda env: accessibility_start_x(env, subprocess.DEVNULL)),
    ]
    results = [check(name, start) for name, start in starts]
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
