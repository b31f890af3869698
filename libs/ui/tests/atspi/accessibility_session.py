#!/usr/bin/python3
"""Runs a command as a program runs beside a screen reader: on a private X server (Xvfb) with a
private session bus and the accessibility bus, Qt's accessibility layer on (the AT-SPI bridge
always active). The interface tests that check what assistive technology is told of the window
(the events, not only the tree) run this way: on the offscreen platform Qt tells nothing.

Usage: accessibility_session.py COMMAND [ARGUMENT...]
Exit status: the command's; 77 when a needed program is missing (the test is then skipped).
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from caption_list_reader import skip, start_x  # noqa: E402

LAUNCHER = "/usr/libexec/at-spi-bus-launcher"


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    for program in ("Xvfb", "dbus-daemon"):
        if shutil.which(program) is None:
            skip(f"{program} is not installed")
    if not os.path.exists(LAUNCHER):
        skip("at-spi2-core is not installed")
    work = tempfile.mkdtemp(prefix="zorvel-atspi-")
    env = dict(os.environ)
    env["XDG_RUNTIME_DIR"] = work
    env["HOME"] = work
    processes = []
    try:
        with open(os.path.join(work, "xvfb.log"), "wb") as log:
            server, display = start_x(env, log)
        processes.append(server)
        env["DISPLAY"] = display
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"], env=env,
                               stdout=subprocess.PIPE, text=True)
        processes.append(bus)
        env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()
        processes.append(subprocess.Popen([LAUNCHER, "--launch-immediately"], env=env,
                                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        env.update({"QT_QPA_PLATFORM": "xcb", "QT_QUICK_BACKEND": "software",
                    "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1", "QT_ACCESSIBILITY": "1"})
        return subprocess.run(sys.argv[1:], env=env).returncode
    finally:
        for process in reversed(processes):
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
