#!/usr/bin/python3
"""Journey: a signed-in meeting session with a system voice, from Start to an empty History.

The account is signed in (the fake hosted service wrote its refresh token), the meeting page's
devices are the test server's microphone, virtual microphone and meeting bus. The user starts
the session, speaks into the microphone and the meeting speaks into the meeting bus; both
captions are read from the accessibility tree, the translated speech is heard on the virtual
microphone (the meeting's side) and on the speakers (the user's side), and the control bar's
level meter shows a −20 dBFS tone at about two thirds. Mid-session the sound server stops for 5 s (its process
stopped, as a hung server; PipeWire's graph for 30 s, after which it feeds only the outputs opened
since): the session and its captions stay, the notice says the server does not respond, and once it
runs again the notice goes, what both sides say from that moment on is captioned, its first words
heard by the service too, and their translated speech is heard again in the meeting and on the
speakers. Then the microphone and the meeting bus deliver nothing for a few seconds (their sinks
suspended; on PipeWire their links to the program cut): the session stays, the notice says which
device it waits for, and once they deliver again it goes and both sides are translated again.
Then Stop, History lists the session, it opens, exports to a SubRip file holding both cues, and is
deleted to the empty state.
"""

import glob
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Journey, PATIENCE  # noqa: E402
from harness.common import TEST_CABLES, caption_rows, has_caption, level_meter_reading, list_rows, nav  # noqa: E402
from harness.faults import Frozen, sound_server_pid  # noqa: E402
from harness.sound import speech_seconds  # noqa: E402

journey = Journey("live_session", __doc__)
SETTINGS = 'provider = "qwen"\nqwen_realtime_clone = false\nonboarding_complete = true\n' + TEST_CABLES
state = {}


def signed_in_and_ready(j):
    j.tree.wait_for("push button", "开始翻译", what='the start button "开始翻译" (signed in, devices ready)')
    j.tree.wait("the start button enabled",
                lambda: j.tree.find("push button", "开始翻译").enabled(), 20 * PATIENCE)


def start(j):
    state["speakers"] = j.listen("ZorvelSpeakers.monitor")
    state["virtual_mic"] = j.listen("ZorvelVirtualMic.monitor")
    j.press("push button", "开始翻译")
    j.tree.wait_for("push button", "停止", limit_s=30 * PATIENCE, what='the stop button "停止" (the session live)')


MY_WORDS = "Good morning everyone, thank you for joining."
THEIR_WORDS = "The quarterly numbers look good."


def session_of(j, since):
    """The echo fake's session that was sent the most speech since `since`."""
    speech = {}
    for session, seconds, at, loud in j.fake.heard_audio(loud=True):
        if loud and at >= since:
            speech[session] = speech.get(session, 0.0) + seconds
    if not speech:
        raise AssertionError("no session sent the service any speech")
    return max(speech, key=speech.get)


def my_speech(j):
    state["mine_from"] = time.monotonic()
    j.sounds.speak(MY_WORDS, "ZorvelMicFeed")
    j.tree.wait('a caption for "我" reading "hello" and "你好" in the live caption list',
                lambda: has_caption(j.tree, "我"), 30 * PATIENCE)
    state["mine_session"] = session_of(j, state["mine_from"])


def translated_into_meeting(j):
    state["virtual_mic"].wait_for_sound(state["mine_from"], 0.5, 20 * PATIENCE,
                                        "the translated speech of \"我\" on the virtual microphone")


def their_speech(j):
    state["theirs_from"] = time.monotonic()
    j.sounds.speak(THEIR_WORDS, "ZorvelMeetingBus")
    j.tree.wait('a caption for "对方" reading "你好" and "hello" in the live caption list',
                lambda: has_caption(j.tree, "对方"), 30 * PATIENCE)
    state["theirs_session"] = session_of(j, state["theirs_from"])


def translated_to_speakers(j):
    state["speakers"].wait_for_sound(state["theirs_from"], 0.5, 20 * PATIENCE,
                                     "the translated speech of \"对方\" on the speakers")


NOT_RESPONDING = "系统声音服务没有响应，暂时收不到声音；恢复后翻译会自动继续"
# PipeWire stops feeding the output streams that were open during a long stall of its graph.
PAUSE_S = 30 if os.environ.get("ZORVEL_SOUND_SERVER") == "pipewire" else 5


def mine(j):
    return [texts for side, texts in caption_rows(j.tree) if side == "我"]


def theirs(j):
    return [texts for side, texts in caption_rows(j.tree) if side == "对方"]


# A stopped server hands a recording the time it missed at once when it runs again; the capture
# drops it but for a tenth of a second at its end, and holds the live audio after it for half a
# second before it goes on: a session sends that within a fraction of a second, with the live
# audio of that half second.
CATCH_UP_WATCH_S = 4.0
BURST_WINDOW_S = 0.5
MOST_AUDIO_IN_A_BURST_S = 2.0
# Of what each side says from the moment the server runs again, the service hears all the speech
# but for a piece or two where the pieces cut it differently from the speech file's.
FIRST_WORDS_SLACK_S = 0.3


def most_audio_in_a_burst(heard, since, until):
    """The most seconds of audio one session sent within any half second from `since` to `until`."""
    most = 0.0
    for session in {s for s, _, _ in heard}:
        pieces = [(at, seconds) for s, seconds, at in heard if s == session and since <= at <= until]
        for start, _ in pieces:
            most = max(most, sum(seconds for at, seconds in pieces if start <= at < start + BURST_WINDOW_S))
    return most


def speech_heard(j, session, since):
    """The seconds of speech `session` sent since `since`, and the length of its pieces."""
    pieces = [(seconds, loud) for s, seconds, at, loud in j.fake.heard_audio(loud=True) if s == session and at >= since]
    lengths = sorted(seconds for seconds, _ in pieces)
    return sum(seconds for seconds, loud in pieces if loud), (lengths[len(lengths) // 2] if lengths else 0.1)


def words_heard_whole(j, side, player, since):
    """The speech of `player` reached `side`'s session whole: none of its first words is lost."""
    heard, piece = speech_heard(j, state[f"{side}_session"], since)
    spoken = speech_seconds(player.wav, piece)
    if heard < spoken - FIRST_WORDS_SLACK_S:
        raise AssertionError(f'the session of "{"我" if side == "mine" else "对方"}" was sent {heard:.2f} s of the '
                             f"{spoken:.2f} s of speech said from the moment the sound server ran again")
    return heard, spoken


def utterances(j, side):
    """How many utterances of `side` are captioned: each one's source text ("hello") once, whether
    it opened a bubble of its own or joined the side's last one."""
    return sum(text.count("hello") for side_label, texts in caption_rows(j.tree) if side_label == side
               for text in texts[1:])


def caption_counts(j):
    """How many utterances of each side ("我", "对方") are captioned now."""
    return utterances(j, "我"), utterances(j, "对方")


def both_sides_speak(j):
    """Both sides start speaking at once, live (as a voice: never ahead of real time); returns the
    players."""
    return {"mine": j.sounds.speak(MY_WORDS, "ZorvelMicFeed", live=True),
            "theirs": j.sounds.speak(THEIR_WORDS, "ZorvelMeetingBus", live=True)}


def both_sides_heard(j, counts, since, what):
    """What both sides said since `since` is captioned, and its translated speech is heard on the
    other side."""
    said, heard = counts
    j.tree.wait(f'a new caption for "我" {what}', lambda: utterances(j, "我") > said, 30 * PATIENCE)
    j.tree.wait(f'a new caption for "对方" {what}', lambda: utterances(j, "对方") > heard, 30 * PATIENCE)
    state["virtual_mic"].wait_for_sound(since, 0.5, 20 * PATIENCE,
                                        f'the translated speech of "我" on the virtual microphone {what}')
    state["speakers"].wait_for_sound(since, 0.5, 20 * PATIENCE, f'the translated speech of "对方" on the speakers {what}')


def sound_server_pause(j):
    """The sound server stops mid-session: the session runs on with its captions on screen and the
    notice says the server does not respond; once it runs again the notice goes by itself, what
    both sides say from that moment on is captioned whole (their first words too), and its
    translated speech is heard on both sides."""
    for side in ("virtual_mic", "speakers"):
        state[side].wait_for_quiet(1.0, 20 * PATIENCE, f"the translated speech on {state[side].source} over")
    before = len(caption_rows(j.tree))
    began = time.monotonic()
    with Frozen(sound_server_pid(j)):
        j.tree.wait_for(None, NOT_RESPONDING, limit_s=PAUSE_S, what=f'the notice "{NOT_RESPONDING}"')
        told = time.monotonic() - began
        j.shot("the sound server does not respond")
        if j.tree.find("push button", "停止") is None or len(caption_rows(j.tree)) < before:
            raise AssertionError("the session or its captions went while the sound server was stopped")
        # Counted while nothing is said: a walk of the tree on a busy machine can take longer than
        # a caption of what is said from the resume takes to come, and a caption that joins its
        # side's last bubble leaves no new bubble to tell it by.
        counts = caption_counts(j)
        time.sleep(max(0.0, PAUSE_S - (time.monotonic() - began)))
    resumed = time.monotonic()
    # Both sides speak from the moment the server runs again: captions for both (the bubbles before
    # stay as they are for the History steps), and their translated speech reaches the meeting
    # and the user.
    players = both_sides_speak(j)
    j.tree.wait("the notice gone once the sound server runs again",
                lambda: j.tree.find(None, NOT_RESPONDING) is None, 10 * PATIENCE)
    gone = time.monotonic() - resumed
    both_sides_heard(j, counts, resumed, "said as the sound server ran again")
    if j.tree.find("push button", "停止") is None or len(caption_rows(j.tree)) < before:
        raise AssertionError("the session or its captions went after the sound server stopped")
    # What the server renders at once for the time it stood still is not sent on as live audio.
    time.sleep(max(0.0, resumed + CATCH_UP_WATCH_S - time.monotonic()))
    burst = most_audio_in_a_burst(j.fake.heard_audio(), resumed, resumed + CATCH_UP_WATCH_S)
    if burst > MOST_AUDIO_IN_A_BURST_S:
        raise AssertionError(f"a session sent the service {burst:.1f} s of audio within {BURST_WINDOW_S} s after "
                             f"the sound server ran again (at most {MOST_AUDIO_IN_A_BURST_S} s)")
    words = [words_heard_whole(j, side, player, resumed) for side, player in players.items()]
    print(f"     a {PAUSE_S} s pause told after {told:.1f} s; the notice gone {gone:.1f} s after it ended; "
          f"at most {burst:.1f} s of audio sent in {BURST_WINDOW_S} s after it; speech heard of what was said "
          f"from the resume: " + ", ".join(f"{heard:.2f} of {spoken:.2f} s" for heard, spoken in words))


MIC_WAITS = "所选麦克风不可用：所选麦克风没有传来音频，正在等待"
BUS_WAITS = "对方音频来源不可用：会议声卡没有传来音频，正在等待"
WAITS = re.compile("^(" + re.escape(MIC_WAITS) + "|" + re.escape(BUS_WAITS) + ")$")
MIC_BACK = "麦克风已恢复"
BUS_BACK = "会议音频已恢复"
DELIVERS_AGAIN = re.compile("^(" + re.escape(MIC_BACK) + "|" + re.escape(BUS_BACK) + ")$")
ASKED_TO_START_AGAIN = re.compile("请重新开始")
# The program's own lines when a device's state says it delivers nothing and waits for it.
STALL_TOLD = re.compile(r'^(ZORVEL_MIC_STATE .* error=Some\("selected microphone delivers no audio; waiting for it"\)|'
                        r'ZORVEL_MEETING_BUS .* error=Some\("meeting bus delivers no audio; waiting for it"\))$', re.M)
SILENT_S = 5
PIPEWIRE = os.environ.get("ZORVEL_SOUND_SERVER") == "pipewire"


def cut_capture_links(j):
    """PipeWire's pulse server keeps a suspended device running while it is captured: there the
    links from the microphone and the meeting bus to the program's recordings are cut instead, as
    a session manager that lost them leaves them (the recordings the program opens anew are linked)."""
    listed = subprocess.run(["pw-link", "-l"], capture_output=True, text=True, env=j.desktop.env, check=True).stdout
    out = None
    for line in listed.splitlines():
        if not line.startswith(" "):
            out = line.strip() if line.startswith(("ZorvelMicrophone:capture", "ZorvelMeetingBus:monitor")) else None
        elif out and "|->" in line:
            subprocess.run(["pw-link", "-d", out, line.split("|->", 1)[1].strip()], env=j.desktop.env, check=True)


def waiting_told(j, since, back_before):
    """How the window told that a device delivers nothing and that it waits: "on show" while the
    notice is, else "come and gone" once a device's state said so on standard error (after `since`)
    and the notice that it delivers again took the waiting one's place (the window writes that one
    only over the waiting notice; on PipeWire a recording opened anew is linked at once, so the
    waiting notice may stand for less than a walk of the tree takes on a busy machine). None
    while neither is seen."""
    if j.tree.find(None, WAITS) is not None:
        return "on show"
    if back_before or not STALL_TOLD.search(j.program_err()[since:]):
        return None
    return "come and gone" if j.tree.find(None, DELIVERS_AGAIN) is not None else None


def devices_deliver_nothing(j):
    """The microphone and the meeting bus deliver nothing for a few seconds (a laptop's sink
    suspended, a headset asleep): the session runs on with its captions, the notice says that a
    device delivers nothing and that it waits; once they deliver again the notice goes by itself,
    nothing asks for a new start, and what both sides say next is captioned and translated."""
    for side in ("virtual_mic", "speakers"):
        state[side].wait_for_quiet(1.0, 20 * PATIENCE, f"the translated speech on {state[side].source} over")
    before = len(caption_rows(j.tree))
    back_before = j.tree.find(None, DELIVERS_AGAIN) is not None
    since = len(j.program_err())
    began = time.monotonic()
    if PIPEWIRE:
        cut_capture_links(j)
    else:
        for sink in ("ZorvelMicFeed", "ZorvelMeetingBus"):
            j.desktop.pactl("suspend-sink", sink, "1")
    try:
        seen = j.tree.wait(f'the notice "{MIC_WAITS}" or "{BUS_WAITS}"', lambda: waiting_told(j, since, back_before),
                           10 * PATIENCE)
        told = time.monotonic() - began
        j.shot("a device delivers nothing")
        time.sleep(max(0.0, SILENT_S - (time.monotonic() - began)))
        if j.tree.find("push button", "停止") is None or len(caption_rows(j.tree)) < before:
            raise AssertionError("the session or its captions went while the devices delivered nothing")
    finally:
        if not PIPEWIRE:
            for sink in ("ZorvelMicFeed", "ZorvelMeetingBus"):
                j.desktop.pactl("suspend-sink", sink, "0")
    back = time.monotonic()
    j.tree.wait("the notice gone once the devices deliver again", lambda: j.tree.find(None, WAITS) is None,
                10 * PATIENCE)
    gone = time.monotonic() - back
    # What takes the waiting notice's place says that the device is back, not a line of another matter.
    j.tree.wait_for(None, DELIVERS_AGAIN, limit_s=5 * PATIENCE,
                    what=f'the notice "{MIC_BACK}" or "{BUS_BACK}" once the devices deliver again')
    if j.tree.find(None, ASKED_TO_START_AGAIN) is not None:
        raise AssertionError("the window asks for a new start although the devices only delivered nothing for a while")
    if j.tree.find("push button", "停止") is None:
        raise AssertionError("the session ended after the devices delivered nothing for a while")
    counts = caption_counts(j)
    spoken = time.monotonic()
    both_sides_speak(j)
    both_sides_heard(j, counts, spoken, "after the devices delivered nothing")
    print(f"     {SILENT_S} s without audio from both devices told after {told:.1f} s (the notice {seen}); the notice "
          f"gone {gone:.1f} s after they delivered again")


def level_meter(j):
    readings = []
    j.tree.wait("the microphone's level meter at rest in silence",
                lambda: readings.append(level_meter_reading(j)) or (readings[-1] or 0) <= 0.1, 10 * PATIENCE,
                show_tree=False)
    player = j.sounds.tone(-20, 8, "ZorvelMicFeed")

    def steady():
        readings.append(level_meter_reading(j))
        last = readings[-4:]
        return len(last) == 4 and all(r is not None and abs(r - 0.67) <= 0.05 for r in last)

    try:
        j.tree.wait("the microphone's level meter to read 0.67 ± 0.05 for a −20 dBFS tone", steady,
                    6 * PATIENCE, show_tree=False)
    except AssertionError as error:
        raise AssertionError(f"{error}; it read {readings[-8:]}") from None
    finally:
        player.terminate()
    print(f"     the level meter read {readings[-4:]}")


def stop(j):
    j.press("push button", "停止")
    j.tree.wait_for("push button", re.compile("^(开始翻译|重新开始)$"), limit_s=20 * PATIENCE,
                    what="the start button back after Stop")


def history_lists(j):
    nav(j, "历史记录")
    rows = j.tree.wait("the session in the History list", lambda: list_rows(j.tree, re.compile("^hello")),
                       20 * PATIENCE)
    state["row"] = rows[0].name


def search_without_match(j):
    """A search that leaves no session: the screen reader reads the no-match notice and no row,
    as the screen shows; the emptied search lists the session again."""
    j.type_into("搜索历史记录", "会场")
    j.tree.wait_for("label", "没有与“会场”匹配的记录", limit_s=10 * PATIENCE, what="the search's no-match notice")
    j.tree.wait("no session row read out while the search matches none", lambda: not list_rows(j.tree),
                5 * PATIENCE)
    j.type_into("搜索历史记录", "")
    j.tree.wait("the session listed again", lambda: list_rows(j.tree, re.compile("^hello")), 10 * PATIENCE)


def open_session(j):
    j.press("push button", state["row"])
    j.tree.wait('both captions ("我" and "对方", each "hello" / "你好") in the opened session',
                lambda: has_caption(j.tree, "我") and has_caption(j.tree, "对方"), 20 * PATIENCE)


def export(j):
    j.press("push button", "导出")
    files = j.tree.wait("a SubRip file in the Downloads folder",
                        lambda: glob.glob(os.path.join(j.desktop.downloads_folder, "*.srt")), 20 * PATIENCE)
    with open(files[0], encoding="utf-8-sig") as f:
        text = f.read()
    cues = [block for block in re.split(r"\n\s*\n", text.strip()) if "-->" in block]
    if len(cues) < 2:
        raise AssertionError(f"the SubRip file holds {len(cues)} cue(s), expected both captions:\n{text}")
    for word in ("hello", "你好"):
        if word not in text:
            raise AssertionError(f"the SubRip file does not hold {word!r}:\n{text}")


def delete(j):
    j.press("push button", "删除")
    j.tree.wait_for("label", "删除这条记录？", what="the delete confirmation")
    # The confirmation's own button comes after the record's in the tree.
    j.tree.find_all("push button", "删除")[-1].act("Press")
    j.tree.wait_for("label", "还没有会话记录", limit_s=20 * PATIENCE, what="the History's empty state \"还没有会话记录\"")


STEPS = [
    ("signed in and ready", signed_in_and_ready),
    ("start", start),
    ("caption for my speech", my_speech),
    ("translated speech into the meeting", translated_into_meeting),
    ("caption for their speech", their_speech),
    ("translated speech on the speakers", translated_to_speakers),
    ("a sound-server pause keeps the session and its captions", sound_server_pause),
    ("devices that deliver nothing for a while keep the session", devices_deliver_nothing),
    ("level meter reads a -20 dBFS tone", level_meter),
    ("stop", stop),
    ("history lists the session", history_lists),
    ("a search without a match lists no row", search_without_match),
    ("open the session", open_session),
    ("export to SubRip", export),
    ("delete to the empty state", delete),
]

if __name__ == "__main__":
    sys.exit(journey.run(STEPS, settings=SETTINGS, signed_in=True))
