#!/usr/bin/python3
"""Journey: a venue session with a system voice.

Signed in, the venue page's capture device is the test microphone and its playback speaker the
test speakers. The user starts the interpretation, someone speaks at the venue, a caption
appears and the interpretation is heard on the speakers; Stop, and History lists the session.
A search finds it, it is opened and deleted: the screen reader then reads the search's no-match
notice and no session row, as the screen shows. A new session loses its speaker (the sink is
unloaded): the banner names the playback speaker, not the service, and its check opens the
speaker's list.
"""

import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Journey, PATIENCE  # noqa: E402
from harness.common import TEST_CABLES, has_caption, list_rows, nav  # noqa: E402

journey = Journey("venue_session", __doc__)
SETTINGS = ('onboarding_complete = true\nprovider = "qwen"\nqwen_realtime_clone = false\n'
            '[venue]\nprovider = "qwen"\nsource_language = "en"\ntarget_language = "zh"\n'
            'qwen_realtime_clone = false\n' + TEST_CABLES)
state = {}


def venue_page(j):
    nav(j, "会场口译")
    j.press("push button", "开始口译", limit_s=20 * PATIENCE)
    state["speakers"] = j.listen("ZorvelSpeakers.monitor")
    j.tree.wait_for("push button", "停止", limit_s=30 * PATIENCE, what='the stop button "停止" (the venue session live)')


def caption(j):
    state["from"] = time.monotonic()
    j.sounds.speak("Welcome to the annual meeting of our society.", "ZorvelMicFeed")
    j.tree.wait('a caption for "会场" reading "hello" and "你好" in the caption list',
                lambda: has_caption(j.tree, "会场"), 30 * PATIENCE)


def interpretation_heard(j):
    state["speakers"].wait_for_sound(state["from"], 0.5, 20 * PATIENCE, "the interpretation on the speakers")


def stop(j):
    j.press("push button", "停止")
    j.tree.wait_for("push button", re.compile("^(开始口译|重新开始)$"), limit_s=20 * PATIENCE,
                    what="the start button back after Stop")


def in_history(j):
    nav(j, "历史记录")
    j.tree.wait("the venue session in the History list", lambda: list_rows(j.tree, re.compile("^会场口译 · hello")),
                20 * PATIENCE)


def found_opened_and_deleted(j):
    """Searched, opened and deleted: the list the screen reader reads is the one on the screen,
    without the deleted session."""
    j.type_into("搜索历史记录", "会场")
    row = j.tree.wait("the venue session found by \"会场\"", lambda: list_rows(j.tree, re.compile("^会场口译 · hello")),
                      10 * PATIENCE)[0]
    j.press("push button", row.name)
    j.tree.wait_for("push button", "导出", what="the opened session (its export button)")
    j.press("push button", "删除")
    j.tree.wait_for("label", "删除这条记录？", what="the delete confirmation")
    # The confirmation's own button comes after the record's in the tree.
    j.tree.find_all("push button", "删除")[-1].act("Press")
    j.tree.wait_for("label", "没有与“会场”匹配的记录", limit_s=20 * PATIENCE, what="the search's no-match notice")
    j.tree.wait("no session row read out once the only match is deleted", lambda: not list_rows(j.tree),
                5 * PATIENCE)


def speaker_unplugged(j):
    nav(j, "会场口译")
    j.press("push button", re.compile("^(开始口译|重新开始)$"), limit_s=20 * PATIENCE)
    j.tree.wait_for("push button", "停止", limit_s=30 * PATIENCE, what='the stop button "停止" (the venue session live)')
    modules = j.desktop.pactl("list", "short", "modules")
    speakers = [line.split()[0] for line in modules.splitlines() if "sink_name=ZorvelSpeakers" in line]
    assert speakers, f"no module of ZorvelSpeakers in:\n{modules}"
    j.desktop.pactl("unload-module", speakers[0])
    j.tree.wait_for("label", "无法连接到 播报扬声器", limit_s=20 * PATIENCE, what="the banner naming the lost speaker")
    assert j.tree.find("label", re.compile("^无法连接到 .*服务")) is None, "the banner blames the service"
    j.press("push button", "检查音频设备")
    j.tree.wait_for("label", "目标语言译声从这里播报；不显示 Zorvel 虚拟声卡。", limit_s=10 * PATIENCE,
                    what="the speaker's list opened by the check")


STEPS = [
    ("start the venue session", venue_page),
    ("caption of the venue speech", caption),
    ("interpretation on the speakers", interpretation_heard),
    ("stop", stop),
    ("the session in History", in_history),
    ("found by a search, opened and deleted", found_opened_and_deleted),
    ("a lost speaker named in the banner", speaker_unplugged),
]

if __name__ == "__main__":
    sys.exit(journey.run(STEPS, settings=SETTINGS, signed_in=True))
