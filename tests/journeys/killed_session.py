#!/usr/bin/python3
"""Journey: the captions of a meeting session survive the program being killed.

Signed in, a meeting session; the user and the meeting take turns, one short sentence every two
seconds, ten in all. Once the last caption has been on screen for a few seconds the program is
killed (SIGKILL: nothing of it runs any more, no stop, no exit). The session's record on disk
holds every caption that was shown, each with its translation. Started again, the History lists
the session and opening it shows its captions.
"""

import glob
import json
import os
import re
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Journey, PATIENCE  # noqa: E402
from harness.common import TEST_CABLES, caption_rows, list_rows, nav  # noqa: E402

journey = Journey("killed_session", __doc__)
SETTINGS = 'provider = "qwen"\nqwen_realtime_clone = false\nonboarding_complete = true\n' + TEST_CABLES
TURNS = 10
# The record on disk may lag what is shown by two seconds (writes are spaced that far apart)
# and the time one write takes; the program is killed this long after the last caption showed.
KILL_AFTER_S = 4
state = {}


def complete(rows):
    """The caption bubbles that read "hello" and "你好" (the fake hears "hello", says "你好"), as
    (side, their texts): a bubble's texts hold its time, so two bubbles differ."""
    return [(side, tuple(texts)) for side, texts in rows if "hello" in texts and "你好" in texts]


def signed_in_and_ready(j):
    j.tree.wait_for("push button", "开始翻译", what='the start button "开始翻译" (signed in, devices ready)')
    j.tree.wait("the start button enabled", lambda: j.tree.find("push button", "开始翻译").enabled(), 20 * PATIENCE)


def start(j):
    j.press("push button", "开始翻译")
    j.tree.wait_for("push button", "停止", limit_s=30 * PATIENCE, what='the stop button "停止" (the session live)')


def ten_turns(j):
    # The list scrolls with the newest caption: the bubbles are gathered as they show, also
    # while the turns are spoken.
    seen = []

    def all_shown():
        for bubble in complete(caption_rows(j.tree)):
            if bubble not in seen:
                seen.append(bubble)
        return len(seen) == TURNS

    begun = time.monotonic()
    for turn in range(TURNS):
        while time.monotonic() < begun + 2 * turn:
            all_shown()
            time.sleep(max(0.0, min(0.2, begun + 2 * turn - time.monotonic())))
        j.sounds.speak("Hello there.", "ZorvelMicFeed" if turn % 2 == 0 else "ZorvelMeetingBus")
    try:
        j.tree.wait(f"{TURNS} captions, each reading \"hello\" and \"你好\"", all_shown, 30 * PATIENCE, show_tree=False)
    except AssertionError as error:
        raise AssertionError(f"{error}; seen: {seen}") from None
    state["shown_at"] = time.monotonic()
    sides = [side for side, _ in seen]
    if sides != ["我" if turn % 2 == 0 else "对方" for turn in range(TURNS)]:
        raise AssertionError(f"the captions' speakers were {sides}, not alternately 我 and 对方")


def killed(j):
    time.sleep(max(0.0, state["shown_at"] + KILL_AFTER_S - time.monotonic()))
    os.kill(j.program.pid, signal.SIGKILL)
    j.program.popen.wait()
    records = glob.glob(os.path.join(j.desktop.settings_folder, "sessions", "*.json"))
    if len(records) != 1:
        raise AssertionError(f"expected the session's one record on disk, found {records}")
    with open(records[0], encoding="utf-8") as f:
        captions = json.load(f)["captions"]
    found = [(c["mine"], c["original"], c["translation"]) for c in captions]
    expected = [(turn % 2 == 0, "hello", "你好") for turn in range(TURNS)]
    if found != expected:
        raise AssertionError(f"{KILL_AFTER_S} s after the last of {TURNS} captions showed the record on disk holds "
                             f"{len(found)}: {found}")


def history_after_restart(j):
    j.start_program()
    nav(j, "历史记录")
    rows = j.tree.wait("the session in the History list", lambda: list_rows(j.tree, re.compile("^hello")),
                       20 * PATIENCE)
    j.press("push button", rows[0].name)

    def opened():
        rows = caption_rows(j.tree)
        return rows and [side for side, _ in complete(rows)] == [side for side, _ in rows] and rows[0][0] == "我"

    j.tree.wait("the opened session showing its captions from the first (\"我\"), each with its translation", opened,
                20 * PATIENCE, show_tree=False)


STEPS = [
    ("signed in and ready", signed_in_and_ready),
    ("start", start),
    ("ten turns, each captioned", ten_turns),
    ("killed: every caption shown is on disk", killed),
    ("started again: History shows the session", history_after_restart),
]

if __name__ == "__main__":
    sys.exit(journey.run(STEPS, settings=SETTINGS, signed_in=True))
