#!/usr/bin/python3
"""Journey: the captions of a meeting session survive the program being killed.

Signed in, a meeting session; the user and the meeting take turns, one short sentence every two
seconds, ten in all. The archive writes a session's record at most once every two seconds and
writes a change held back by that spacing once the two seconds are over: so once the ten are on
disk and the record has been quiet for longer than the spacing, the user says two more things,
the second a moment after the first: the first is written at once, the second comes within two
seconds of that write (the journey checks it did), so only the held-back write can take it to
disk. As soon as the
record holds every caption shown, the program is killed (SIGKILL: nothing of it runs any more,
no stop, no exit); the record holds them all, each with its translation. Started again, the
History lists the session and opening it shows its captions.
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
# The archive's spacing of a session's writes: at most one write every two seconds.
WRITE_SPACING_S = 2.0
# How much later than the spacing the held-back write may land on a loaded machine.
WRITE_SLACK_S = 3.0 * PATIENCE
# A change shown this soon after the record's last write (its file's time) came less than the
# spacing after that write was asked for, so only the write held back by the spacing can take it
# to disk: the rest of the spacing is left for the time between asking for the write and its
# file's time (a thread's wake and a small file's write, well under 0.2 s on two busy cores).
HELD_BACK_WITHIN_S = 1.8
# When the user's second word starts after the first: "Hello there." is voiced for 0.66 s, and
# the service ends an utterance after 0.4 s of quiet, so the two are heard apart.
SECOND_AFTER_S = 1.2
state = {}


def complete(rows):
    """The caption bubbles that show whole utterances (the fake hears "hello", says "你好")."""
    return [(side, tuple(texts)) for side, texts in rows if utterances(side, texts)]


def signed_in_and_ready(j):
    j.tree.wait_for("push button", "开始翻译", what='the start button "开始翻译" (signed in, devices ready)')
    j.tree.wait("the start button enabled", lambda: j.tree.find("push button", "开始翻译").enabled(), 20 * PATIENCE)


def start(j):
    j.press("push button", "开始翻译")
    j.tree.wait_for("push button", "停止", limit_s=30 * PATIENCE, what='the stop button "停止" (the session live)')


def ten_turns(j):
    # The list scrolls with the newest caption: the bubbles are gathered as they show, also
    # while the turns are spoken.
    state["seen"], state["texts"] = [], {}

    def all_shown():
        gather(j)
        return len(state["seen"]) == TURNS

    begun = time.monotonic()
    for turn in range(TURNS):
        while time.monotonic() < begun + 2 * turn:
            all_shown()
            time.sleep(max(0.0, min(0.2, begun + 2 * turn - time.monotonic())))
        j.sounds.speak("Hello there.", "ZorvelMicFeed" if turn % 2 == 0 else "ZorvelMeetingBus")
    try:
        j.tree.wait(f"{TURNS} captions, each reading \"hello\" and \"你好\"", all_shown, 30 * PATIENCE, show_tree=False)
    except AssertionError as error:
        raise AssertionError(f"{error}; seen: {state['seen']}") from None
    sides = [side for side, _ in state["seen"]]
    if sides != ["我" if turn % 2 == 0 else "对方" for turn in range(TURNS)]:
        raise AssertionError(f"the captions' speakers were {sides}, not alternately 我 and 对方")


def read_record(j):
    """(captions as (mine, original, translation), the time of the file's last write), or
    (None, None) while there is none; the archive replaces the file whole, so one open reads one
    write."""
    records = glob.glob(os.path.join(j.desktop.settings_folder, "sessions", "*.json"))
    if len(records) > 1:
        raise AssertionError(f"expected the session's one record on disk, found {records}")
    if not records:
        return None, None
    with open(records[0], encoding="utf-8") as f:
        written = os.fstat(f.fileno()).st_mtime
        captions = json.load(f)["captions"]
    return [(c["mine"], c["original"], c["translation"]) for c in captions], written


def lines(side, texts):
    """(what was said, its translation) of a bubble: the user's bubble reads the words first,
    the other side's its translation first; between them stands the language chip."""
    first, second = (texts[1], texts[3]) if len(texts) >= 4 else ("", "")
    return (first, second) if side == "我" else (second, first)


def utterances(side, texts):
    """How many of the fake's utterances a bubble shows whole (a speaker's next words join
    their last bubble): as many "hello"s said as "你好"s translated; 0 while one waits."""
    said, translated = lines(side, texts)
    count = said.count("hello")
    return count if count and translated.count("你好") == count else 0


def expected_record():
    """The record's captions as the bubbles seen show them."""
    return [(side == "我", *lines(side, state["texts"][(side, time_text)])) for side, time_text in state["seen"]]


def shown_utterances():
    return sum(utterances(side, state["texts"][(side, t)]) for side, t in state["seen"])


def gather(j):
    """Takes in the bubbles shown after the last one seen, in the list's order, as far as they
    are whole (a bubble still waiting for its translation holds back the ones after it, as the
    record keeps the list's order), and the newest texts of those seen; True when something
    whole was added. A bubble is known by its side and its time (its first text), which stay
    while its lines grow."""
    rows = [((side, texts[0] if texts else ""), tuple(texts)) for side, texts in caption_rows(j.tree)]
    keys = [key for key, _ in rows]
    seen, held = state["seen"], state["texts"]
    start = keys.index(seen[-1]) if seen and seen[-1] in keys else 0
    added = False
    for key, texts in rows[start:]:
        if not utterances(key[0], texts):
            break
        if key not in seen:
            seen.append(key)
            added = True
        elif held[key] != texts:
            added = True
        held[key] = texts
    return added


def wait_record_complete(j, limit_s, after):
    """Waits until the record on disk holds every caption shown; else fails saying what it
    holds `after` (what happened last)."""
    try:
        return j.tree.wait("the record on disk holding every caption shown",
                           lambda: read_record(j)[0] == expected_record(), limit_s, show_tree=False)
    except AssertionError:
        found, written = read_record(j)
        found = found or []
        age = f"last written {time.time() - written:.1f} s ago" if written else "never written"
        raise AssertionError(f"{limit_s:.1f} s {after} the record on disk ({age}) holds {len(found)} of the "
                             f"{len(expected_record())} captions shown, the last {found[-2:]} where "
                             f"{expected_record()[-2:]} were shown: a change held back by the "
                             f"{WRITE_SPACING_S:.0f}-second write spacing never reached the disk"
                             ) from None


def last_caption_after_a_write(j):
    """Makes the last caption's change come within the spacing after a write of the record: once
    the record has been quiet for longer than the spacing the user speaks, so that caption is
    written at once, and again a moment later, a change that comes well within the spacing.
    Checked: when it shows, the record's last write is less than 1.8 s old and does not hold it
    (else the user speaks again)."""
    for attempt in range(1, 4):
        wait_record_complete(j, WRITE_SPACING_S + WRITE_SLACK_S, "after the last caption showed")
        _, written = read_record(j)
        quiet_until = written + WRITE_SPACING_S + 0.3
        while time.time() < quiet_until:
            gather(j)
            time.sleep(max(0.0, min(0.2, quiet_until - time.time())))
        before = shown_utterances()
        # The user says two things, the second a moment after the first (the service hears two
        # utterances): the first is written at once, the second comes well within the spacing
        # after that write. Both may stand in one bubble.
        j.sounds.speak("Hello there.", "ZorvelMicFeed")
        second_at = time.monotonic() + SECOND_AFTER_S
        second = []

        def shown():
            if not second and time.monotonic() >= second_at:
                second.append(j.sounds.speak("Yes.", "ZorvelMicFeed"))
            if gather(j) and shown_utterances() >= before + 2:
                return (time.time(), *read_record(j))
            return None

        try:
            shown_at, found, written = j.tree.wait("the user's two new utterances, each read \"hello\" and \"你好\"", shown,
                                                   30 * PATIENCE, show_tree=False)
        except AssertionError as error:
            raise AssertionError(f"{error}; the list shows {caption_rows(j.tree)[-3:]}, the last seen "
                                 f"{state['seen'][-2:]}") from None
        if found != expected_record() and shown_at - written < HELD_BACK_WITHIN_S:
            state["last_shown_at"], state["write_before"] = shown_at, written
            print(f"     the user's second utterance showed {shown_at - written:.2f} s after the record's last "
                  f"write, which holds {found[-1] if found else None} (attempt {attempt})")
            return
        print(f"     attempt {attempt}: the user's second utterance showed {shown_at - written:.2f} s after the "
              f"record's last write ({'which holds it' if found == expected_record() else 'which does not hold it'}); "
              "again")
    raise AssertionError("in three attempts no caption showed within "
                         f"{HELD_BACK_WITHIN_S} s after a write of the record that did not hold it")


def killed(j):
    after = state["last_shown_at"] - state["write_before"]
    limit = max(0.0, state["write_before"] + WRITE_SPACING_S + WRITE_SLACK_S - time.time())
    try:
        wait_record_complete(j, limit, f"after the last caption showed ({after:.2f} s after the record's last write)")
    finally:
        os.kill(j.program.pid, signal.SIGKILL)
        j.program.popen.wait()
    found, _ = read_record(j)
    if found != expected_record():
        raise AssertionError(f"killed, the record on disk holds {len(found or [])} of the {len(state['seen'])} captions "
                             f"shown: {found}")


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
    ("a last caption within the write spacing after a write", last_caption_after_a_write),
    ("killed once every caption shown is on disk", killed),
    ("started again: History shows the session", history_after_restart),
]

if __name__ == "__main__":
    sys.exit(journey.run(STEPS, settings=SETTINGS, signed_in=True))
