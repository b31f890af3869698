#!/usr/bin/python3
"""What a screen reader reads of the live caption list, over AT-SPI.

Starts a private X server (Xvfb), a private session bus with the accessibility bus, and the
interface tool (zorvel_ui_screenshot --keep-open) showing the meeting page with three caption
lines; then walks the window's accessibility tree with pyatspi and checks that the caption list
is a list whose bubbles read, in order, the side label, the time, the first line, the language
chip and the second line, and that no hidden measuring sample ("Mg") is exposed anywhere.

Usage: caption_list_reader.py PATH/TO/zorvel_ui_screenshot
Exit status 0 when the tree reads as expected, 1 with the tree printed when not, 77 when a
needed program is missing (the test is then skipped).
"""

import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

ROWS = [
    {"source_text": "你好", "translated_text": "Hello", "mine": True},
    {"source_text": "How are you", "translated_text": "你好吗", "mine": False},
    {"source_text": "很好", "translated_text": "", "mine": True},
]
LINES = ["10:00:01", "10:00:04", "10:00:09"]
# The meeting page's rows read like the interface test's (tst_caption_bubbles.qml).
EXPECTED = ["我", "10:00:01", "你好", "EN", "Hello",
            "对方", "10:00:04", "你好吗", "EN", "How are you",
            "我", "10:00:09", "很好", "EN", "正在翻译"]
LIMIT_S = 60


def skip(reason):
    print(f"skipped: {reason}")
    sys.exit(77)


def start_x(env, log):
    """A private X server on a display number it chose itself; returns (process, ":N").

    The server serves the test until it is ended: without -noreset it would reset whenever its
    last client leaves, and drop every client still connecting at that moment. The accessibility
    bus launcher is such a client: it connects only to set its root window property and leaves at
    once, and a program starting beside it was cut off ("could not connect to display")."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x900x24",
                               "-nolisten", "tcp", "-noreset"], pass_fds=(write_end,), env=env,
                              stdout=subprocess.DEVNULL, stderr=log)
    os.close(write_end)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_end, 16)
        if not chunk:
            break
        number += chunk
    os.close(read_end)
    if not number.strip():
        server.kill()
        raise RuntimeError("Xvfb did not start")
    return server, ":" + number.decode().strip()


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    tool = os.path.abspath(sys.argv[1])
    for program in ("Xvfb", "dbus-daemon"):
        if shutil.which(program) is None:
            skip(f"{program} is not installed")
    launcher = "/usr/libexec/at-spi-bus-launcher"
    if not os.path.exists(launcher):
        skip("at-spi2-core is not installed")

    work = tempfile.mkdtemp(prefix="zorvel-atspi-")
    env = dict(os.environ)
    env["XDG_RUNTIME_DIR"] = work
    env["HOME"] = work
    processes = []
    try:
        xvfb_log = os.path.join(work, "xvfb.log")
        with open(xvfb_log, "wb") as log:
            server, display = start_x(env, log)
        processes.append(server)
        env["DISPLAY"] = display
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"], env=env,
                               stdout=subprocess.PIPE, text=True)
        processes.append(bus)
        env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()
        processes.append(subprocess.Popen([launcher, "--launch-immediately"], env=env,
                                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        env.update({"QT_QPA_PLATFORM": "xcb", "QT_QUICK_BACKEND": "software",
                    "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1", "QT_ACCESSIBILITY": "1"})
        png = os.path.join(work, "captions.png")
        app = subprocess.Popen([tool, "--output", png, "--keep-open", "--set", "translating=true",
                                "--rows", "transcript_rows=" + json.dumps(ROWS, ensure_ascii=False),
                                "--rows", "transcript_lines=" + json.dumps(LINES)], env=env)
        processes.append(app)

        os.environ.update({k: env[k] for k in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR")})
        try:
            import pyatspi  # after the bus address is set: it connects on import
        except ImportError:
            skip("python3-pyatspi is not installed")

        deadline = time.monotonic() + LIMIT_S
        application = None
        while time.monotonic() < deadline:
            if app.poll() is not None:
                print(f"the interface tool ended early ({app.returncode}); Xvfb on {display}: "
                      + ("running" if server.poll() is None else f"ended ({server.returncode})"))
                with open(xvfb_log, errors="replace") as log:
                    print("Xvfb said:", log.read()[-2000:])
                return 1
            if os.path.exists(png):
                desktop = pyatspi.Registry.getDesktop(0)
                for candidate in desktop:
                    if candidate is not None and candidate.get_process_id() == app.pid:
                        application = candidate
                if application is not None:
                    break
            time.sleep(0.2)
        if application is None:
            print("the window did not appear on the accessibility bus")
            return 1

        nodes = []

        def walk(node, depth):
            if node is None:
                return
            # A screen reader reads what is showing; hidden items may still be in the tree.
            if not node.getState().contains(pyatspi.STATE_VISIBLE):
                hidden.append((node.getRoleName(), node.name or ""))
                return
            nodes.append((depth, node.getRoleName(), node.name or ""))
            for child in node:
                walk(child, depth + 1)

        hidden = []

        walk(application, 0)
        listing = "\n".join(f"{'  ' * d}{role}: {name!r}" for d, role, name in nodes)
        lists = [i for i, (_, role, _) in enumerate(nodes) if role == "list"]
        read = []
        # The texts under the caption list, in tree order.
        for start in lists:
            depth = nodes[start][0]
            texts = []
            for d, role, name in nodes[start + 1:]:
                if d <= depth:
                    break
                if role in ("label", "static", "text") and name:
                    texts.append(name)
            if texts[:1] == EXPECTED[:1] or any(t in texts for t in ("你好", "Hello")):
                read = texts
        problems = []
        if read != EXPECTED:
            problems.append(f"the caption list reads {read}, expected {EXPECTED}")
        if any(name.startswith("Mg") for name in [n for _, _, n in nodes] + [n for _, n in hidden]):
            problems.append('a hidden sample "Mg" is exposed')
        if problems:
            print("\n".join(problems))
            print(listing)
            print("hidden:", hidden)
            return 1
        print("caption list over AT-SPI:", " | ".join(read))
        return 0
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
