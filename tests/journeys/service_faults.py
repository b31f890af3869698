#!/usr/bin/python3
"""Journey: faults while live, and the way back without restarting the program.

Signed in, a meeting session with a caption. The hosted service goes down mid-session (its
port refuses connections, every open connection is cut): the user sees the connection banner
and keeps the captions. The service comes back: a new session starts from the same window and
translates again. The virtual microphone is unloaded mid-session and the user is told; loading it
back and translating again, and the sound server stopped and started, are steps that wait for
their mends (harness/gaps.py).
"""

import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Journey, PATIENCE  # noqa: E402
from harness.common import TEST_CABLES, caption_rows  # noqa: E402

journey = Journey("service_faults", __doc__)
SETTINGS = 'provider = "qwen"\nqwen_realtime_clone = false\nonboarding_complete = true\n' + TEST_CABLES
START = re.compile("^(开始翻译|重新开始)$")
state = {}


def start_session(j):
    j.press("push button", START, limit_s=30 * PATIENCE)
    j.tree.wait_for("push button", "停止", limit_s=30 * PATIENCE, what='the stop button "停止" (the session live)')


def caption(j, side="我"):
    before = sum(1 for s, _ in caption_rows(j.tree) if s == side)
    j.sounds.speak("Good morning everyone, thank you for joining.", "ZorvelMicFeed")
    j.tree.wait(f'a new caption for "{side}"',
                lambda: sum(1 for s, _ in caption_rows(j.tree) if s == side) > before, 30 * PATIENCE)


def live_with_caption(j):
    start_session(j)
    caption(j)
    state["captions"] = caption_rows(j.tree)


def service_down(j):
    j.fake.set_down(True)
    j.tree.wait_for(None, re.compile("^无法连接到"), limit_s=30 * PATIENCE, what="the connection banner")
    kept = caption_rows(j.tree)
    if kept[:len(state["captions"])] != state["captions"]:
        raise AssertionError(f"the captions before the outage were {state['captions']}, now {kept}")


def service_back(j):
    j.fake.set_down(False)
    start_session(j)
    caption(j)


def virtual_mic_unloaded(j):
    for line in j.desktop.pactl("list", "short", "modules").splitlines():
        if "sink_name=ZorvelVirtualMic" in line:
            state["virtual_mic_module"] = line.split("\t")[0]
            j.desktop.pactl("unload-module", state["virtual_mic_module"])
    j.tree.wait_for(None, re.compile("^虚拟麦克风不可用"), limit_s=20 * PATIENCE,
                    what='the notice "虚拟麦克风不可用…" (the virtual microphone is gone)')


def virtual_mic_back(j):
    j.desktop.pactl("load-module", "module-null-sink", "sink_name=ZorvelVirtualMic",
                    "sink_properties=device.description=ZorvelVirtualMic", "rate=48000", "channels=2")
    caption(j)


def sound_server_restarted(j):
    j.press("push button", "停止")
    j.desktop.pulse("stop")
    j.desktop.pulse("start")
    start_session(j)
    caption(j)


STEPS = [
    ("live with a caption", live_with_caption),
    ("service down: banner, captions kept", service_down),
    ("service back: a new session works", service_back),
    ("virtual microphone unloaded", virtual_mic_unloaded),
    ("virtual microphone back", virtual_mic_back),
    ("sound server restarted", sound_server_restarted),
]

if __name__ == "__main__":
    sys.exit(journey.run(STEPS, settings=SETTINGS, signed_in=True))
