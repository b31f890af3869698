#!/usr/bin/python3
"""Journey: the other side heard through the capture host, which is killed, frozen and killed again.

Signed in on the meeting page with the test server's devices. The user chooses
"系统声音（所有应用）" as the other side's audio in the settings, starts the session, and the
meeting speaks into the meeting bus: the capture host records it and "对方" is captioned. The host
is killed mid-session: another runs at once, nothing is said, and the meeting's next words are
captioned. The host is frozen (SIGSTOP), as a host that hangs: within a few seconds the window
says that the system audio delivers nothing and waits, another host runs, the meeting's next words
are captioned and the notice goes; the frozen host is gone, so letting it go on (SIGCONT) changes
nothing. Then each new host is killed a few seconds after it starts: after a few the program
starts none again, says why, and stops "我听" while the session runs on. The session stopped and
started again tries the capture again: "我听" starts by itself and captures the meeting again. Its
hosts killed in turn once more are stopped the same way, and choosing the source again starts
"我听" again by itself and captures the meeting again.
"""

import os
import re
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Journey, PATIENCE  # noqa: E402
from harness.common import TEST_CABLES, caption_rows  # noqa: E402
from harness.desktop import wait_until  # noqa: E402

journey = Journey("system_audio", __doc__)
SETTINGS = 'provider = "qwen"\nqwen_realtime_clone = false\nonboarding_complete = true\n' + TEST_CABLES
SYSTEM_AUDIO = "系统声音（所有应用）"
SOURCE_FIELD = re.compile("^对方音频来源: ")
THEIR_WORDS = "The quarterly numbers look good."
SYSTEM_AUDIO_WAITS = "对方音频来源不可用：系统声音没有传来音频，正在等待"
ABOUT_THE_SOURCE = re.compile("^对方音频(来源不可用|采集)")
HOSTS_KEEP_FAILING = "对方音频来源不可用：音频采集程序多次停止工作，请重新选择来源"
LISTEN_WAITS = "我听未开始：对方音频来源不可用，恢复后自动开始"
# A host started anew that ends again within this long of its start is not started again either;
# the hosts here are killed later than that, so it is the bound in all that stops them.
RAN_S = 4
state = {}


def capture_hosts(j):
    """The capture hosts the program runs now: its children running `zorvel_audio_host --target`."""
    hosts = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                argv = f.read().split(b"\0")
        except OSError:
            continue
        fields = stat[stat.rindex(")") + 2:].split()
        if int(fields[1]) == j.program.pid and fields[0] != "Z" and b"--target" in argv \
                and os.path.basename(argv[0]) == b"zorvel_audio_host":
            hosts.append(int(entry))
    return hosts


def the_host(j, other_than=None, limit_s=10 * PATIENCE):
    """The one capture host that runs, once it is another than `other_than`."""
    def running():
        hosts = capture_hosts(j)
        return hosts[0] if len(hosts) == 1 and hosts[0] != other_than else None
    what = "a capture host" if other_than is None else f"another capture host than {other_than}"
    try:
        return wait_until(what, running, limit_s, 0.05)
    except AssertionError as error:
        raise AssertionError(f"{error}; the program runs {capture_hosts(j) or 'none'}") from None


def theirs(j):
    return sum(text.count("hello") for side, texts in caption_rows(j.tree) if side == "对方" for text in texts[1:])


def they_speak(j, what):
    """The meeting speaks into the meeting bus; its words are captioned for "对方". Returns once
    they are, and the player has ended (nothing plays meanwhile), with how long the caption took."""
    before = theirs(j)
    said = time.monotonic()
    player = j.sounds.speak(THEIR_WORDS, "ZorvelMeetingBus")
    j.tree.wait(f'a new caption for "对方" {what}', lambda: theirs(j) > before, 30 * PATIENCE)
    took = time.monotonic() - said
    player.wait(timeout=30 * PATIENCE)
    return took


def signed_in_and_ready(j):
    j.tree.wait_for("push button", "开始翻译", what='the start button "开始翻译" (signed in, devices ready)')
    j.tree.wait("the start button enabled",
                lambda: j.tree.find("push button", "开始翻译").enabled(), 20 * PATIENCE)


def choose_system_audio(j):
    """Settings → 音频设备 → 对方音频来源 → 系统声音（所有应用）: a capture host runs."""
    j.press("push button", "设置")
    j.press("page tab", "音频设备")
    j.press("push button", SOURCE_FIELD)
    # The row of the source in use reads "… · 已选择"; choosing it again starts it anew.
    j.press(None, re.compile("^" + re.escape(SYSTEM_AUDIO)),
            within=j.tree.wait_for("dialog", "选择对方音频", limit_s=10 * PATIENCE))
    j.tree.wait_for("push button", "对方音频来源: " + SYSTEM_AUDIO, limit_s=10 * PATIENCE,
                    what=f'the source field naming "{SYSTEM_AUDIO}"')
    j.tree.wait_gone("dialog", "选择对方音频", limit_s=10 * PATIENCE, what="the source list closed by the choice")
    j.press("push button", "关闭设置")
    j.tree.wait_gone("push button", "关闭设置", limit_s=10 * PATIENCE)
    state["host"] = the_host(j)
    with open(j.in_settings_folder("settings.toml")) as f:
        if 'listen_source = "system"' not in f.read():
            raise AssertionError("settings.toml does not keep the source chosen")


def start(j):
    j.press("push button", "开始翻译")
    j.tree.wait_for("push button", "停止", limit_s=30 * PATIENCE, what='the stop button "停止" (the session live)')


def their_speech(j):
    took = they_speak(j, "through the capture host")
    print(f"     captioned {took:.1f} s after the words began")


def killed_host(j):
    """The host killed mid-session: another runs, nothing is said of the source, and the
    meeting's next words are captioned."""
    killed = state["host"]
    os.kill(killed, signal.SIGKILL)
    began = time.monotonic()
    state["host"] = the_host(j, other_than=killed)
    anew = time.monotonic() - began
    took = they_speak(j, "after the capture host was killed")
    said = j.tree.find(None, ABOUT_THE_SOURCE)
    if said is not None:
        raise AssertionError(f"the window said {said.name!r} of a capture host that was started anew at once")
    print(f"     another host ran {anew:.2f} s after the kill; captioned {took:.1f} s after the words began")


def frozen_host(j):
    """The host frozen mid-session, as a host that hangs: the window says that the system audio
    delivers nothing and waits, another host runs, the meeting's next words are captioned and the
    notice goes; the frozen one is gone, and letting it go on changes nothing."""
    frozen = state["host"]
    os.kill(frozen, signal.SIGSTOP)
    began = time.monotonic()
    try:
        j.tree.wait_for(None, SYSTEM_AUDIO_WAITS, limit_s=15 * PATIENCE, what=f'the notice "{SYSTEM_AUDIO_WAITS}"')
        told = time.monotonic() - began
        j.shot("a frozen capture host told")
        if j.tree.find("push button", "停止") is None:
            raise AssertionError("the session ended while the capture host was frozen")
        state["host"] = the_host(j, other_than=frozen)
        anew = time.monotonic() - began
        if j.tree.find(None, SYSTEM_AUDIO_WAITS) is None:
            raise AssertionError("the notice went before anything was heard of the system audio again")
        spoken = time.monotonic()
        took = they_speak(j, "while the host that froze is still frozen")
        j.tree.wait("the notice gone once the system audio is heard again",
                    lambda: j.tree.find(None, SYSTEM_AUDIO_WAITS) is None, 10 * PATIENCE)
        gone = time.monotonic() - spoken
    finally:
        try:
            os.kill(frozen, signal.SIGCONT)
            continued = True
        except ProcessLookupError:
            continued = False
    if continued:
        raise AssertionError(f"the frozen capture host {frozen} still existed once another ran")
    if capture_hosts(j) != [state["host"]]:
        raise AssertionError(f"the program runs the capture hosts {capture_hosts(j)}, not {state['host']} alone")
    print(f"     told {told:.1f} s into the freeze, another host ran {anew:.1f} s into it; captioned {took:.1f} s "
          f"after the words began, the notice gone by {gone:.1f} s")


def hosts_that_keep_failing(j):
    """Each new host killed a few seconds after it runs: after a few no host is started again,
    the window says why, with the first thing it says of the source, and the session runs on
    without "我听"."""
    killed = 0
    said = None
    while said is None:
        host = state["host"]
        time.sleep(RAN_S)
        os.kill(host, signal.SIGKILL)
        killed += 1

        # Either another host runs, or the window says something of the source.
        def answered():
            hosts = capture_hosts(j)
            if len(hosts) == 1 and hosts[0] != host:
                return ("host", hosts[0])
            node = j.tree.find(None, ABOUT_THE_SOURCE)
            return ("said", node.name) if node is not None else None
        what, value = wait_until(f"another capture host than {host}, or a word on the source", answered,
                                 10 * PATIENCE, 0.02)
        if what == "host":
            state["host"] = value
            if killed > 5:
                raise AssertionError(f"{killed} capture hosts killed in turn, each {RAN_S} s after it ran, were "
                                     "all started anew")
        else:
            said = value
    if said != HOSTS_KEEP_FAILING:
        raise AssertionError(f"the window first said {said!r} of the source, not {HOSTS_KEEP_FAILING!r}")
    j.tree.wait_for(None, HOSTS_KEEP_FAILING, limit_s=10 * PATIENCE, what=f'the notice "{HOSTS_KEEP_FAILING}"')
    if j.tree.find("push button", "停止") is None:
        raise AssertionError("the session ended with the capture, though the user's side still runs")
    if capture_hosts(j):
        raise AssertionError(f"the program still runs the capture hosts {capture_hosts(j)}")
    print(f"     no host started again after {killed} kill(s); the window said why first")


def new_session_tries_again(j):
    """The session stopped and started again after its hosts kept failing: a host runs, "我听"
    starts by itself, no notice stays about the source, and the meeting is captioned again."""
    j.press("push button", "停止")
    j.tree.wait_for("push button", "开始翻译", limit_s=30 * PATIENCE, what='the start button "开始翻译"')
    began = time.monotonic()
    start(j)
    state["host"] = the_host(j)
    anew = time.monotonic() - began
    j.tree.wait("no notice about the source once the capture runs again",
                lambda: j.tree.find(None, LISTEN_WAITS) is None and j.tree.find(None, ABOUT_THE_SOURCE) is None,
                10 * PATIENCE)
    took = they_speak(j, "in a new session after the hosts kept failing")
    print(f"     a host ran {anew:.2f} s after the start; captioned {took:.1f} s after the words began")


def source_chosen_again(j):
    """The source chosen again, as the notice asks: a host runs, "我听" starts again by itself, the
    notice goes and the meeting is captioned again."""
    choose_system_audio(j)
    j.tree.wait("the notice gone once the source is chosen again",
                lambda: j.tree.find(None, HOSTS_KEEP_FAILING) is None, 10 * PATIENCE)
    they_speak(j, "once the source was chosen again")


STEPS = [
    ("signed in and ready", signed_in_and_ready),
    ("system audio chosen as the other side's source", choose_system_audio),
    ("start", start),
    ("caption for their speech through the capture host", their_speech),
    ("a killed capture host is started anew, untold", killed_host),
    ("a frozen capture host is told and replaced", frozen_host),
    ("hosts that keep failing stop the capture, told", hosts_that_keep_failing),
    ("a new session tries the capture again", new_session_tries_again),
    ("hosts that keep failing in it stop the capture, told", hosts_that_keep_failing),
    ("the source chosen again captures again", source_chosen_again),
]

if __name__ == "__main__":
    sys.exit(journey.run(STEPS, settings=SETTINGS, signed_in=True))
