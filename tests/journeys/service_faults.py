#!/usr/bin/python3
"""Journey: faults while live, and the way back without restarting the program.

Signed in, a meeting session with a caption. The hosted service goes down mid-session (its
port refuses connections, every open connection is cut): the user sees the connection banner
and keeps the captions. The service comes back: a new session starts from the same window and
translates again. The sound server is stopped and started mid-session: the session ends with
the sound-server banner, its captions stay on screen and on disk, and once the server is back a
new session translates. The same while idle: the devices come back and a session translates.
The hosted service freezes mid-session (its process stopped): the session ends within the
connection's idle limit with the connection banner, the captions kept. The virtual microphone
is unloaded mid-session and the user is told; the setup script brings it back, and after Stop
and Start the user's speech is translated again.
"""

import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Journey, PATIENCE  # noqa: E402
from harness.common import TEST_CABLES, caption_rows  # noqa: E402
from harness.desktop import wait_until  # noqa: E402
from harness.faults import Frozen, archived_captions, wait_archived, wait_devices_back  # noqa: E402

journey = Journey("service_faults", __doc__)
SETTINGS = 'provider = "qwen"\nqwen_realtime_clone = false\nonboarding_complete = true\n' + TEST_CABLES
START = re.compile("^(开始翻译|重新开始)$")
SOUND_SERVER_GONE = re.compile("^翻译已停止，已出现的字幕会保留。系统声音服务恢复后")
SOUND_SERVER_UNREACHABLE = "系统声音服务无法连接，暂时无法刷新音频设备"
CONNECTION_BANNER = re.compile("^无法连接到")
# How long a service may send nothing before its open connection counts as lost.
IDLE_LIMIT_S = 15
state = {}


def start_session(j):
    state["earlier_records"] = {name for name, _ in archived_captions(j)}
    j.press("push button", START, limit_s=30 * PATIENCE)
    j.tree.wait_for("push button", "停止", limit_s=30 * PATIENCE, what='the stop button "停止" (the session live)')
    state["rows_before_session"] = len(caption_rows(j.tree))


def caption(j, side="我"):
    # Within one session a speaker's consecutive sentences share a bubble: a new caption is a
    # new bubble of `side` or more text in its last one.
    def bubbles():
        return [texts for s, texts in caption_rows(j.tree) if s == side]

    before = bubbles()
    j.sounds.speak("Good morning everyone, thank you for joining.", "ZorvelMicFeed")
    j.tree.wait(f'a new caption for "{side}"', lambda: bubbles() != before, 30 * PATIENCE)


def live_with_caption(j):
    start_session(j)
    caption(j)
    state["captions"] = caption_rows(j.tree)


# Why a direction stopped, as the banner and the notice say it: "我说：…" / "我听：…".
DIRECTION_FAILURE = re.compile("^(我说|我听)：")
# Names that stay as they are in a Chinese sentence.
NAMES = re.compile("Zorvel|WebSocket|HTTPS?|TLS|API|VPN|Gemini|OpenAI")


def failure_read_in_chinese(j, where):
    """The reasons shown for a stopped direction are sentences of the Chinese interface, with no
    English words of the program's own."""
    reasons = j.tree.wait(f"{where}: the reason the session stopped (\"我说：…\" or \"我听：…\")",
                          lambda: [t for t in j.tree.texts() if DIRECTION_FAILURE.search(t)], 10 * PATIENCE)
    english = [t for t in reasons if re.search("[A-Za-z]", NAMES.sub("", t))]
    if english:
        raise AssertionError(f"{where}: the Chinese interface gives the reason in English: {english}")
    print(f"     {where}: {reasons[0]}")


def service_down(j):
    j.fake.set_down(True)
    j.tree.wait_for(None, re.compile("^无法连接到"), limit_s=30 * PATIENCE, what="the connection banner")
    kept = caption_rows(j.tree)
    if kept[:len(state["captions"])] != state["captions"]:
        raise AssertionError(f"the captions before the outage were {state['captions']}, now {kept}")
    failure_read_in_chinese(j, "the service down mid-session")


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
    # As a user brings it back: the setup script makes whatever of the pair is missing (the
    # sink went, and the microphone source built on its monitor went with it). The session's
    # "my speech" stopped with the device; once the device is open again the user starts the
    # session again, and their speech is translated.
    since = len(j.program_err())
    subprocess.run([os.path.join(j.desktop.source_dir, "scripts", "setup-virtual-cables.sh")], check=True,
                   capture_output=True, env=j.desktop.env)
    wait_until("the virtual microphone open again (a line \"ZORVEL_VIRTUAL_MIC ready=true\" on the program's errors)",
               lambda: "ZORVEL_VIRTUAL_MIC ready=true" in j.program_err()[since:], 20 * PATIENCE, 0.1)
    j.press("push button", "停止")
    start_session(j)
    caption(j)


def captions_kept(j, where):
    """The captions shown before the fault are still shown, and the session's record on disk
    holds every one of them."""
    kept = caption_rows(j.tree)
    if kept[:len(state["captions"])] != state["captions"]:
        raise AssertionError(f"{where}: the captions shown were {state['captions']}, now {kept}")
    shown = len(state["captions"]) - state["rows_before_session"]

    def saved(records):
        return any(name not in state["earlier_records"] and len(captions) >= shown
                   and all(c.get("original") and c.get("translation") for c in captions)
                   for name, captions in records)

    wait_archived(j, f"{where}: the session's record on disk with its {shown} caption(s)", saved, 10 * PATIENCE)


def sound_server_restarted(j):
    state["captions"] = caption_rows(j.tree)
    j.desktop.pulse("stop")
    j.tree.wait_for(None, SOUND_SERVER_GONE, limit_s=10 * PATIENCE,
                    what='the banner "无法连接到 系统声音服务 / 翻译已停止…" (the session ended by the sound server)')
    captions_kept(j, "after the sound server went away")
    j.shot("sound server gone mid-session")
    since = len(j.program_err())
    j.desktop.pulse("start")
    wait_devices_back(j, since, 15 * PATIENCE)
    start_session(j)
    caption(j)


def sound_server_restarted_idle(j):
    j.press("push button", "停止")
    j.tree.wait_for("push button", START, limit_s=20 * PATIENCE, what="the start button back after Stop")
    j.desktop.pulse("stop")
    j.tree.wait("no start button to press while the sound server is gone",
                lambda: not any(e.enabled() for e in j.tree.find_all("push button", START)), 10 * PATIENCE)
    j.tree.wait_for(None, SOUND_SERVER_UNREACHABLE, limit_s=5 * PATIENCE,
                    what=f'the notice "{SOUND_SERVER_UNREACHABLE}" (one sentence in the interface language)')
    j.tree.wait_for(None, "系统声音服务无法连接", limit_s=5 * PATIENCE,
                    what='the virtual devices\' row "系统声音服务无法连接" on the ready panel')
    j.shot("sound server gone while idle")
    back = time.monotonic()
    since = len(j.program_err())
    j.desktop.pulse("start")
    wait_devices_back(j, since, 15 * PATIENCE)
    j.tree.wait("the start button enabled again (the devices back)",
                lambda: any(e.enabled() for e in j.tree.find_all("push button", START)), 10 * PATIENCE)
    print(f"     ready {time.monotonic() - back:.1f} s after the sound server was started again")
    j.tree.wait_gone(None, SOUND_SERVER_UNREACHABLE, limit_s=5 * PATIENCE,
                     what="the notice that the sound server is not reachable to go once it is back")
    start_session(j)
    caption(j)


def frozen_service(j):
    state["captions"] = caption_rows(j.tree)
    with Frozen(j.fake.pid):
        frozen_at = time.monotonic()
        j.sounds.speak("Is anybody still there?", "ZorvelMicFeed")
        j.tree.wait_for(None, CONNECTION_BANNER, limit_s=IDLE_LIMIT_S + 10 * PATIENCE,
                        what=f"the connection banner within the idle limit ({IDLE_LIMIT_S} s) of a frozen service")
        took = time.monotonic() - frozen_at
        print(f"     the frozen service's session ended after {took:.1f} s")
        captions_kept(j, "after the service froze")
        failure_read_in_chinese(j, "the service frozen mid-session")
        j.shot("frozen service: banner")
    start_session(j)
    caption(j)


STEPS = [
    ("live with a caption", live_with_caption),
    ("service down: banner, captions kept", service_down),
    ("service back: a new session works", service_back),
    ("sound server restarted", sound_server_restarted),
    ("sound server restarted while idle", sound_server_restarted_idle),
    ("frozen service: connection banner within the idle limit", frozen_service),
    ("virtual microphone unloaded", virtual_mic_unloaded),
    ("virtual microphone back", virtual_mic_back),
]

if __name__ == "__main__":
    sys.exit(journey.run(STEPS, settings=SETTINGS, signed_in=True))
