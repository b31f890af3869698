#!/usr/bin/python3
"""Journey: devices that go away and come back, while idle and during a session.

Signed in on the meeting page with the test server's devices. The meeting bus (the virtual
device the meeting program plays into) is removed while idle: within about two seconds the
ready panel, the side bar and the notice say that it is missing, and the audio-devices tab marks
the meeting bus, not the virtual microphone, as not created, also after "刷新设备". A session
started now says that "我听" waits for its source and translates the user; a "刷新设备" during
the wait keeps that promise: the setup script brings the bus back, the window says so within
about two seconds, and "我听" starts by itself and translates the meeting. The virtual
microphone removed mid-session stops "我说", and the meeting's microphone carries nothing of the
speakers meanwhile; once it is back the notice says so and asks for a new start, the virtual
microphone's queue line says that "我说" is stopped, and Stop and Start translate the user again.
The sound server stopped mid-session: the banner offers to check the audio devices (not the
service and key), and the disabled start button says that the sound server is not connected. The
program started while the sound server is stopped shows its window at once and says the server does
not respond, calling no device missing; once the server runs the devices are found and ready.
"""

import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Journey, PATIENCE  # noqa: E402
from harness.common import TEST_CABLES, has_caption  # noqa: E402
from harness.desktop import wait_until  # noqa: E402
from harness.faults import Frozen, sound_server_pid  # noqa: E402

journey = Journey("device_changes", __doc__)
SETTINGS = 'provider = "qwen"\nqwen_realtime_clone = false\nonboarding_complete = true\n' + TEST_CABLES
# How long the window may take to agree with the sound server after a device left or arrived.
AGREE_S = 3 * PATIENCE
START = "开始翻译"
AGAIN = re.compile("^(开始翻译|重新开始)$")
BUS_UNAVAILABLE = re.compile("^对方音频来源不可用")
VIRTUAL_MIC_UNAVAILABLE = re.compile("^虚拟麦克风不可用")
LISTEN_WAITS = "我听未开始：对方音频来源不可用，恢复后自动开始"
VIRTUAL_MIC_BACK = "虚拟麦克风已恢复；请重新开始我说"
CARD_STATES = ("已就绪", "未创建")
state = {}


def unload(j, sink):
    """Removes a null sink of the test server as a user's `pactl unload-module` does."""
    for line in j.desktop.pactl("list", "short", "modules").splitlines():
        if f"sink_name={sink}" in line:
            j.desktop.pactl("unload-module", line.split("\t")[0])
            return
    raise AssertionError(f"the sound server has no module for the sink {sink}")


def setup_script(j):
    """Makes whatever of the two virtual devices is missing, as a user runs the setup script."""
    subprocess.run([os.path.join(j.desktop.source_dir, "scripts", "setup-virtual-cables.sh")], check=True,
                   capture_output=True, env=j.desktop.env)


def shown_names(j):
    return [e.name for e in j.tree.shown() if e.name]


def agree(j, what, checks):
    """Waits until every check holds (a name -> probe of the shown names), at most AGREE_S, and
    says how long the window took; on failure names the checks that did not hold."""
    begun = time.monotonic()

    def failing():
        names = shown_names(j)
        return [name for name, probe in checks.items() if not probe(names)]

    try:
        wait_until(what, lambda: not failing(), AGREE_S, 0.1)
    except AssertionError as error:
        raise AssertionError(f"{error}; still not true: {failing()}\nthe window showed:\n{j.tree.listing()}") from None
    print(f"     {what}: {time.monotonic() - begun:.1f} s")


def showing(text):
    return lambda names: any(text.search(n) if isinstance(text, re.Pattern) else n == text for n in names)


def not_showing(text):
    inner = showing(text)
    return lambda names: not inner(names)


def card_status(names, title):
    """The status the audio-devices tab shows on the card of a virtual device."""
    for i, name in enumerate(names):
        if name == title:
            following = [n for n in names[i + 1:i + 4] if n in CARD_STATES]
            if following:
                return following[0]
    return None


def open_audio_tab(j):
    if j.tree.find("push button", "关闭设置") is None:
        j.press("push button", "设置")
    j.press("page tab", "音频设备")
    j.tree.wait("the audio-devices tab", lambda: card_status(shown_names(j), "ZorvelMeetingBus"), 10 * PATIENCE)


def close_settings(j):
    j.press("push button", "关闭设置")
    j.tree.wait_gone("push button", "关闭设置", limit_s=10 * PATIENCE)


def refresh_devices(j):
    """"刷新设备" on the audio-devices tab; returns once the program has applied the new list."""
    applied = len(re.findall("ZORVEL_CATALOG applied", j.program_err()))
    open_audio_tab(j)
    before = len(j.program_err())
    j.press("push button", "刷新设备")
    try:
        wait_until("the device list applied after \"刷新设备\" (a line \"ZORVEL_CATALOG applied\")",
                   lambda: len(re.findall("ZORVEL_CATALOG applied", j.program_err())) > applied, 15 * PATIENCE, 0.1)
    except AssertionError as error:
        since = [line for line in j.program_err()[before:].splitlines() if "ZORVEL_CATALOG" in line]
        status = [name for name in shown_names(j) if "刷新" in name]
        raise AssertionError(f"{error}; the program's catalog lines since the press: {since or 'none'}; "
                             f"the window's lines about refreshing: {status or 'none'}") from None


def ready(j):
    j.tree.wait("the start button enabled (signed in, devices ready)",
                lambda: (lambda b: b is not None and b.enabled())(j.tree.find("push button", START)), 30 * PATIENCE)
    j.tree.wait_for(None, "双向音频路由已就绪", what='"双向音频路由已就绪" on the ready panel')


def default_speaker_changes(j):
    """Another default speaker chosen on the system: the speaker labels follow without a refresh."""
    j.desktop.pactl("set-default-sink", "ZorvelMicFeed")
    agree(j, "the speaker labels follow the system's new default", {
        '"系统默认 · ZorvelMicFeed"': showing("系统默认 · ZorvelMicFeed"),
        'no "系统默认 · ZorvelSpeakers"': not_showing("系统默认 · ZorvelSpeakers"),
    })
    j.desktop.pactl("set-default-sink", "ZorvelSpeakers")
    agree(j, "the speaker labels follow the default back", {'"系统默认 · ZorvelSpeakers"': showing("系统默认 · ZorvelSpeakers")})


def microphone_gone_idle(j):
    """The microphone's source removed: the microphone reads missing, not switched off."""
    for line in j.desktop.pactl("list", "short", "modules").splitlines():
        if "source_name=ZorvelMicrophone " in line + " ":
            j.desktop.pactl("unload-module", line.split("\t")[0])
    agree(j, "the window says the microphone is missing", {
        '"系统默认（未找到麦克风）"': showing("系统默认（未找到麦克风）"),
        'no "不翻译我说的话"': not_showing("不翻译我说的话"),
    })
    j.desktop.pactl("load-module", "module-remap-source", "source_name=ZorvelMicrophone", "master=ZorvelMicFeed.monitor",
                    "source_properties=device.description=ZorvelMicrophone")
    j.desktop.pactl("set-default-source", "ZorvelMicrophone")
    agree(j, "the microphone is back", {'no "系统默认（未找到麦克风）"': not_showing("系统默认（未找到麦克风）")})


def bus_gone_idle(j):
    unload(j, "ZorvelMeetingBus")
    agree(j, "the window says the meeting bus is gone", {
        'ready panel "需创建虚拟声卡 ZorvelMeetingBus"': showing("需创建虚拟声卡 ZorvelMeetingBus"),
        'side bar "音频路由未配置"': showing("音频路由未配置"),
        'notice "对方音频来源不可用…"': showing(BUS_UNAVAILABLE),
        "the start button (my speech still works)": showing(START),
    })


def cards_after_refresh(j):
    open_audio_tab(j)
    agree(j, "the audio-devices tab marks the meeting bus alone not created", {
        'ZorvelMeetingBus "未创建"': lambda names: card_status(names, "ZorvelMeetingBus") == "未创建",
        'ZorvelVirtualMic "已就绪"': lambda names: card_status(names, "ZorvelVirtualMic") == "已就绪",
    })
    refresh_devices(j)
    names = shown_names(j)
    for title, expected in (("ZorvelVirtualMic", "已就绪"), ("ZorvelMeetingBus", "未创建")):
        if card_status(names, title) != expected:
            raise AssertionError(f'after "刷新设备" the card {title} reads {card_status(names, title)!r}, '
                                 f'not {expected!r}')
    close_settings(j)


def bus_back_idle(j):
    setup_script(j)
    agree(j, "the window says the meeting bus is back", {
        'ready panel "双向音频路由已就绪"': showing("双向音频路由已就绪"),
        'side bar "音频路由已就绪"': showing("音频路由已就绪"),
        "no notice that the source is unavailable": not_showing(BUS_UNAVAILABLE),
        'no "设备未连接 · ZorvelMeetingBus"': not_showing("设备未连接 · ZorvelMeetingBus"),
    })
    open_audio_tab(j)
    agree(j, "the audio-devices tab marks both devices ready", {
        f'{title} "已就绪"': (lambda t: lambda names: card_status(names, t) == "已就绪")(title)
        for title in ("ZorvelVirtualMic", "ZorvelMeetingBus")
    })
    close_settings(j)


def session_waits_for_the_bus(j):
    unload(j, "ZorvelMeetingBus")
    agree(j, "the window says the meeting bus is gone", {'notice "对方音频来源不可用…"': showing(BUS_UNAVAILABLE)})
    j.press("push button", START)
    j.tree.wait_for("push button", "停止", limit_s=30 * PATIENCE, what='the stop button "停止" (the session live)')
    j.tree.wait_for(None, LISTEN_WAITS, limit_s=10 * PATIENCE, what=f'the notice "{LISTEN_WAITS}"')
    j.sounds.speak("Good morning everyone, thank you for joining.", "ZorvelMicFeed")
    j.tree.wait('a caption for "我" (my speech runs)', lambda: has_caption(j.tree, "我"), 30 * PATIENCE)
    refresh_devices(j)
    close_settings(j)


def bus_back_in_session(j):
    setup_script(j)
    agree(j, "the window says the meeting bus is back", {
        'side bar "音频路由已就绪"': showing("音频路由已就绪"),
        "no notice that the source is unavailable or waited for":
            lambda names: not_showing(BUS_UNAVAILABLE)(names) and not_showing(LISTEN_WAITS)(names),
    })
    j.sounds.speak("The quarterly numbers look good.", "ZorvelMeetingBus")
    j.tree.wait('a caption for "对方" ("我听" started by itself once the bus was back)',
                lambda: has_caption(j.tree, "对方"), 30 * PATIENCE)


def sources(j):
    return [line.split("\t")[1] for line in j.desktop.pactl("list", "short", "sources").splitlines() if "\t" in line]


def virtual_mic_lost_in_session(j):
    # What the meeting records meanwhile: the virtual microphone's source (or, once it is gone,
    # where the server moves the recording: the default microphone, silent in this step).
    meeting_mic = j.listen("ZorvelVirtualMicSource")
    wait_until("the recording of ZorvelVirtualMicSource running", lambda: meeting_mic.levels, 5 * PATIENCE)
    # PipeWire keeps the source when its sink goes, and WirePlumber links it to the default sink's
    # monitor within milliseconds, before the program can unload it; the program wins that race
    # most of the time, not always. So the sink goes while the speakers are quiet (the other
    # side's speech of the step before may still be playing), and what is checked is the program's
    # part: the source goes, and the speakers' sound played after that never reaches the meeting.
    speakers = j.listen("ZorvelSpeakers.monitor")
    speakers.wait_for_quiet(0.5, 20 * PATIENCE, "the speakers to fall quiet before the virtual microphone goes")
    speakers.close()
    lost_at = time.monotonic()
    unload(j, "ZorvelVirtualMic")
    wait_until("the virtual microphone's source ZorvelVirtualMicSource gone from the sound server with its sink "
               "(left, it records the speakers)", lambda: "ZorvelVirtualMicSource" not in sources(j), AGREE_S, 0.05)
    j.tree.wait_for(None, VIRTUAL_MIC_UNAVAILABLE, limit_s=10 * PATIENCE,
                    what='the notice "虚拟麦克风不可用…" (the virtual microphone is gone)')
    # The other side's speech on the user's speakers must not reach the meeting's microphone.
    tone_at = time.monotonic()
    j.sounds.tone(-12, 1.5, "ZorvelSpeakers").wait()
    # The tone has been played out; the recording is read until it holds sound from past then
    # (its blocks come in order, 50 ms each, and lag the sound by their latency).
    ended = time.monotonic()
    def recorded():
        return sum(meeting_mic.BLOCK / meeting_mic.RATE for at, _ in list(meeting_mic.levels) if at >= lost_at)

    try:
        wait_until("the recording of ZorvelVirtualMicSource past the end of the speakers' sound",
                   lambda: recorded() >= ended - lost_at + 0.3, 5 * PATIENCE, 0.05)
    except AssertionError as error:
        raise AssertionError(f"{error}: it holds {recorded():.2f} s since the sink was removed "
                             f"{ended - lost_at:.2f} s before the tone ended, so the meeting's microphone was "
                             "not heard all the while") from None
    if meeting_mic.loud_seconds(lost_at) > 0:
        # When each loud block was read, from the sink's removal: blocks before the tone hold what
        # the speakers (or the virtual microphone, just before) carried while the source was left.
        loud = [f"{at - lost_at:.2f} s {level:.1f} dBFS (block {k})"
                for k, (at, level) in enumerate(list(meeting_mic.levels)) if at >= lost_at and level > -45.0]
        kept = meeting_mic.save(os.path.join(j.out, "ZorvelVirtualMicSource.wav"))
        raise AssertionError(f"with the virtual microphone's sink gone, ZorvelVirtualMicSource carried "
                             f"{meeting_mic.loud_seconds(lost_at):.2f} s of the speakers' sound, loudest "
                             f"{meeting_mic.loudest(lost_at):.1f} dBFS; the blocks, read after the sink's "
                             f"removal: {', '.join(loud[:10])}; the tone on the speakers from "
                             f"{tone_at - lost_at:.2f} s to {ended - lost_at:.2f} s; the recording, 50 ms a "
                             f"block: {kept}")
    print(f"     ZorvelVirtualMicSource while the sink was gone: loudest {meeting_mic.loudest(lost_at):.1f} dBFS")
    meeting_mic.close()


def virtual_mic_back_in_session(j):
    setup_script(j)
    agree(j, "the window says the virtual microphone is back and my speech is stopped", {
        f'notice "{VIRTUAL_MIC_BACK}"': showing(VIRTUAL_MIC_BACK),
        'queue line "虚拟麦待播：我说已停止"': showing("虚拟麦待播：我说已停止"),
    })
    j.shot("virtual microphone back, my speech stopped")
    j.press("push button", "停止")
    j.press("push button", AGAIN, limit_s=20 * PATIENCE)
    j.tree.wait_for("push button", "停止", limit_s=30 * PATIENCE, what='the stop button "停止" (the session live)')
    j.sounds.speak("Good morning everyone, thank you for joining.", "ZorvelMicFeed")
    j.tree.wait('a caption for "我" in the new session (the new start translates the user again)',
                lambda: has_caption(j.tree, "我"), 30 * PATIENCE)


def sound_server_gone(j):
    j.desktop.pulse("stop")
    j.tree.wait_for(None, re.compile("^翻译已停止，已出现的字幕会保留。系统声音服务恢复后"), limit_s=10 * PATIENCE,
                    what='the banner "无法连接到 系统声音服务 / 翻译已停止…" (the session ended by the sound server)')
    j.tree.wait_for("push button", "检查音频设备", limit_s=5 * PATIENCE,
                    what='the banner\'s action "检查音频设备"')
    if j.tree.find("push button", "检查服务与密钥") is not None:
        raise AssertionError('the sound server\'s banner offers "检查服务与密钥"')
    j.tree.wait("the disabled start button reading \"声音服务未连接\"",
                lambda: any(not e.enabled() for e in j.tree.find_all("push button", "声音服务未连接")), 10 * PATIENCE)
    if j.tree.find("push button", "选择音频来源") is not None:
        raise AssertionError('the start button reads "选择音频来源" while the sound server is gone')
    j.shot("sound server gone")
    j.press("push button", "检查音频设备")
    j.tree.wait("the audio-devices tab saying the sound server is not reachable",
                lambda: "系统声音服务无法连接" in shown_names(j), 10 * PATIENCE)
    close_settings(j)
    j.desktop.pulse("start")
    j.tree.wait("the start button enabled again once the sound server is back",
                lambda: any(e.enabled() for e in j.tree.find_all("push button", AGAIN)), 20 * PATIENCE)
    # The ended session's banner stays, and says no longer that the server cannot be reached.
    agree(j, "the banner says the sound server is back", {
        '"系统声音服务已恢复"': showing("系统声音服务已恢复"),
        'the sentence that it is back': lambda names: any(n.startswith("现在可以重新开始。") for n in names),
        'no "无法连接到 系统声音服务"': lambda names: not any("无法连接到 系统声音服务" in n for n in names),
    })


# What the page says while the sound server does not respond, and what it must not say then.
NOT_RESPONDING = "系统声音服务没有响应"
MISSING = re.compile("^(需创建|双向会议需先创建|系统默认（未找到|设备未连接)")


def start_while_the_server_is_stopped(j):
    """The sound server's process stopped before the program starts: the window comes without
    waiting for it and names the server that does not respond, with no device called missing and
    the start button saying so; once the server runs the devices are found, as after its return."""
    j.close_window()
    with Frozen(sound_server_pid(j, protocol=True)):
        begun = time.monotonic()
        j.start_program()
        shown = time.monotonic() - begun
        if shown > 4 * PATIENCE:
            raise AssertionError(f"the window waited {shown:.1f} s for a sound server that does not answer")
        agree(j, "the page names the sound server that does not respond", {
            f'"{NOT_RESPONDING}"': showing(NOT_RESPONDING),
            'no device called missing': lambda names: not any(MISSING.search(n) for n in names),
        })
        j.tree.wait('the disabled start button reading "声音服务没有响应"',
                    lambda: any(not e.enabled() for e in j.tree.find_all("push button", "声音服务没有响应")),
                    10 * PATIENCE)
        j.shot("started while the sound server is stopped")
    answered = time.monotonic()
    j.tree.wait("the start button enabled once the sound server answers",
                lambda: any(e.enabled() for e in j.tree.find_all("push button", START)), 10 * PATIENCE)
    j.tree.wait_for(None, "双向音频路由已就绪", limit_s=5 * PATIENCE, what='"双向音频路由已就绪" on the ready panel')
    print(f"     the window after {shown:.1f} s; the devices ready {time.monotonic() - answered:.1f} s after the "
          "server answered")


STEPS = [
    ("ready", ready),
    ("another default speaker", default_speaker_changes),
    ("microphone gone while idle", microphone_gone_idle),
    ("meeting bus gone while idle", bus_gone_idle),
    ("audio-devices tab, before and after a refresh", cards_after_refresh),
    ("meeting bus back while idle", bus_back_idle),
    ("a session waits for the bus, refreshed meanwhile", session_waits_for_the_bus),
    ("meeting bus back: my listening starts", bus_back_in_session),
    ("virtual microphone lost mid-session", virtual_mic_lost_in_session),
    ("virtual microphone back: told, started again by the user", virtual_mic_back_in_session),
    ("sound server gone mid-session", sound_server_gone),
    ("a start while the sound server is stopped", start_while_the_server_is_stopped),
]

if __name__ == "__main__":
    sys.exit(journey.run(STEPS, settings=SETTINGS, signed_in=True))
