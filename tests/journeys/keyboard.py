#!/usr/bin/python3
"""Journey: an SMS sign-in and a two-way meeting session by keyboard alone, followed by a
screen reader.

Signed out at start, with a control focused before any key; every step is keys (Tab, Shift+Tab,
Space, Return, Escape, arrows) and typing, and where the focus is comes from the accessibility
tree, as a screen reader follows it (the focused node says it is focused). The user Tabs to
"登录" and opens the sign-in dialog, in which the page behind it is hidden from the screen reader;
types the number, asks for the code (the focus goes on to the code field as "获取验证码" counts
down), types a wrong code (the focus stays on "登录"), then the fake's code and signs in. Tab goes
round the window, and at each stop the screen reader hears which control has the focus. The
language picker opened by Space gives the focus back to its field after a choice. In the
settings, the key dialog closed by Escape gives the focus back to "设置密钥" and Tab never leaves
the settings for the page behind; on the translation and audio-devices tabs Shift+Tab retraces
every stop of Tab, the voice fields included; Escape closes them and the focus is on "设置" again. The voice
library and the reference audio go round by Tab and Shift+Tab, and a recording starts and stops
by Return on one button. Then Start by keyboard, both sides speak and are captioned, and Stop by
keyboard. After every key (and every typed character) exactly one shown control says it holds
the focus: never none, never two.
"""

import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Journey, PATIENCE  # noqa: E402
from harness.common import TEST_CABLES, has_caption  # noqa: E402

journey = Journey("keyboard", __doc__)
SETTINGS = 'provider = "qwen"\nqwen_realtime_clone = false\nonboarding_complete = true\n' + TEST_CABLES
SEND = re.compile("^(获取验证码|发送验证码)$")
KEY_BUTTON = re.compile("^(设置密钥|更换密钥)$")
SIDE_BAR = ("会议翻译", "会场口译", "历史记录", "设置")
state = {}


def press_key(j, combo):
    """Presses a key as the user does, then checks that exactly one shown control holds the
    keyboard focus once the key has been handled."""
    j.screen.key(combo)
    state["keys"] = state.get("keys", 0) + 1
    return j.tree.wait_one_control_focused(f"after the key {combo!r} (key {state['keys']} of the journey)")


def press_to_move(j, key, before):
    """Presses `key` as press_key does; returns the focused node once it is another than
    `before` (an entry, or None), or None when the focus stayed there for 2 s. The focus that
    press_key found is taken when it has moved already, so no further look is needed."""
    entry = press_key(j, key)
    if before is None or entry.node != before.node:
        return entry
    try:
        return j.tree.wait("the focus to move", lambda: (lambda now: now is not None and now.node != before.node and now)(
            focused(j)), 2 * PATIENCE, show_tree=False)
    except AssertionError:
        return None


def typed(j, text):
    """Types text key by key, checking the focus after each character as after any key."""
    for ch in text:
        j.screen.type(ch)
        state["keys"] = state.get("keys", 0) + 1
        j.tree.wait_one_control_focused(f"after typing {ch!r} (key {state['keys']} of the journey)")


def focused(j):
    """The node that says it holds the keyboard focus (the last such in tree order), or None."""
    found = j.tree.focused_nodes()
    return found[-1] if found else None


def wait_focus(j, role, name, what, limit_s=5 * PATIENCE):
    """Waits until the focused node is the `role` named `name` (a text or a pattern)."""
    def probe():
        entry = focused(j)
        return entry if entry is not None and entry.role == role and \
            (name.search(entry.name) if isinstance(name, re.Pattern) else entry.name == name) else None
    return j.tree.wait(f"the keyboard focus on {what}", probe, limit_s)


def tab_to(j, role, name, what, limit=40, key="Tab"):
    """Presses Tab (or `key`) until the focused node is the `role` named `name`; each press is
    awaited until the focus has moved, so a screen reader could read every stop."""
    seen = []
    entry = focused(j)
    for _ in range(limit):
        if entry is not None and entry.role == role and \
                (name.search(entry.name) if isinstance(name, re.Pattern) else entry.name == name):
            return entry
        seen.append(repr(entry))
        entry = press_to_move(j, key, entry) or focused(j)
    shown = [e for e in j.tree.find_all(role, name)]
    why = (" (it is shown but not enabled, so it is no Tab stop)" if shown and not any(e.enabled() for e in shown)
           else "" if shown else " (it is not shown)")
    raise AssertionError(f"{limit} presses of {key} never reached {what}{why}; the focus went over {seen}")


def devices_said(j):
    """The program's last word on each device of the two directions (its standard error)."""
    last = {}
    for line in j.program_err().splitlines():
        match = re.match(r"(ZORVEL_(MIC_STATE|OUTPUT_STATE|SOURCE_STATE|MEETING_BUS|VIRTUAL_MIC)) ", line)
        if match:
            last[match.group(1)] = line
    return list(last.values())


def window_ready(j):
    j.tree.wait('the start button "开始翻译" enabled (devices ready)',
                lambda: any(e.enabled() for e in j.tree.find_all("push button", "开始翻译")), 20 * PATIENCE)
    j.tree.wait_for("push button", "登录", what='the sign-in chip "登录"')


def open_sign_in(j):
    tab_to(j, "push button", "登录", 'the sign-in chip "登录"')
    press_key(j, "Return")
    j.tree.wait_for(None, "欢迎使用 Zorvel", what="the sign-in dialog", limit_s=10 * PATIENCE)
    names = [e.name for e in j.tree.shown() if e.role == "push button"]
    covered = [name for name in SIDE_BAR + ("开始翻译",) if name in names]
    if covered:
        raise AssertionError(f"the page behind the sign-in dialog is still read out: {covered} among {names}")


def number_and_code(j):
    tab_to(j, "text", "手机号", 'the phone number field "手机号"')
    typed(j, "13800000000")
    j.tree.wait("the number typed", lambda: focused(j).text() == "13800000000", 5 * PATIENCE)
    tab_to(j, "push button", SEND, 'the button "获取验证码"')
    press_key(j, "Return")
    j.tree.wait_for(None, re.compile("^验证码已发送至"), what="the note that the code was sent", limit_s=10 * PATIENCE)
    j.tree.wait_for("push button", re.compile(r"^重新获取 \(\d+s\)$"), what='the countdown "重新获取 (59s)"')
    # The counting-down button can no longer be pressed: the focus went on to the code field.
    wait_focus(j, "text", "6 位验证码", 'the code field "6 位验证码"')
    wrong_code_keeps_the_focus(j)
    typed(j, "123456")
    j.tree.wait("the code typed", lambda: focused(j).text() == "123456", 5 * PATIENCE)
    tab_to(j, "push button", "登录", 'the dialog\'s "登录"', limit=3)
    press_key(j, "Return")
    j.tree.wait_gone(None, "欢迎使用 Zorvel", limit_s=15 * PATIENCE, what="the sign-in dialog to close")
    j.tree.wait_for("push button", "我的账号", what='the account chip "我的账号" (signed in)')


def starts_focused(j):
    """Before any key, one control holds the keyboard focus, so a screen reader starting with the
    window says where the user is."""
    entry = j.tree.wait_one_control_focused("at start, before any key")
    print(f"     at start the focus is on {entry!r}")


def wrong_code_keeps_the_focus(j):
    """A wrong code: "登录" keeps the focus while the code is checked and after the refusal (it
    does not jump to "取消"); Shift+Tab goes back to the code field, whose text is chosen again."""
    typed(j, "000000")
    tab_to(j, "push button", "登录", 'the dialog\'s "登录"', limit=3)
    press_key(j, "Return")
    j.tree.wait_for(None, re.compile("INVALID_CODE|验证码.*(错|无效|不正确)"), what="a message that the code is wrong",
                    limit_s=10 * PATIENCE)
    wait_focus(j, "push button", "登录", 'the dialog\'s "登录" after the wrong code')
    tab_to(j, "text", "6 位验证码", 'the code field "6 位验证码" again', limit=3, key="shift+Tab")
    press_key(j, "ctrl+a")


def voice_windows(j):
    """The voice windows by keyboard: Shift+Tab goes back round the library as Tab goes forward,
    its rows and buttons each say they are focused; in the reference audio "开始录制" keeps the
    focus, so the second Return stops the recording instead of leaving the window; Escape closes
    one window after the other."""
    tab_to(j, "push button", "设置", 'the side bar\'s "设置"', key="shift+Tab")
    press_key(j, "space")
    j.tree.wait_for("push button", "关闭设置", what="the settings", limit_s=10 * PATIENCE)
    tab_to(j, "page tab", "音频设备", 'the settings tab "音频设备"')
    press_key(j, "space")
    tab_to(j, "push button", "管理千问克隆音色", 'the button "管理千问克隆音色"', limit=60)
    press_key(j, "space")
    j.tree.wait_for(None, "千问 · 我的音色", what="the voice library", limit_s=10 * PATIENCE)
    stops = []
    entry = focused(j)
    for key in ("shift+Tab", "shift+Tab", "Tab", "Tab", "Tab"):
        moved = press_to_move(j, key, entry)
        if moved is None:
            raise AssertionError(f"{key} in the voice library left the focus on {entry!r} (after {stops})")
        entry = moved
        stops.append(f"{key}: {entry!r}")
    print(f"     the voice library by Tab and Shift+Tab: {stops}")
    tab_to(j, "push button", "准备参考音频", 'the library\'s "准备参考音频"')
    press_key(j, "Return")
    j.tree.wait_for(None, "千问 · 参考音频", what="the reference audio", limit_s=10 * PATIENCE)
    tab_to(j, "push button", "开始录制", 'the button "开始录制"')
    press_key(j, "Return")
    wait_focus(j, "push button", "停止录制", 'the recording\'s "停止录制"', limit_s=15 * PATIENCE)
    j.tree.wait_for(None, re.compile("^正在录制"), what="the recording under way")
    press_key(j, "Return")
    wait_focus(j, "push button", re.compile("^(重新录制|开始录制)$"), "the record button after the recording",
               limit_s=15 * PATIENCE)
    if j.tree.find(None, "千问 · 参考音频") is None:
        raise AssertionError("the second Return left the reference audio")
    for title in ("千问 · 参考音频", "千问 · 我的音色"):
        press_key(j, "Escape")
        j.tree.wait_gone(None, title, limit_s=10 * PATIENCE, what=f"{title!r} to close")
    press_key(j, "Escape")
    j.tree.wait_gone("push button", "关闭设置", limit_s=10 * PATIENCE, what="the settings to close")


def every_stop_reports_the_focus(j):
    """Tab once round the main window: at every stop the screen reader learns which control has
    the focus."""
    stops = []
    entry = focused(j)
    for _ in range(60):
        entry = press_to_move(j, "Tab", entry)
        if entry is None:
            raise AssertionError(f"after the stops {[repr(e) for e in stops]} a Tab left no node saying it is "
                                 "focused") from None
        if stops and entry.node == stops[0].node:
            break
        stops.append(entry)
    roles = sorted({e.role for e in stops})
    print(f"     {len(stops)} stops round the window, each reported focused ({', '.join(roles)})")
    if len(stops) < 15 or not any(e.name == "开始翻译" for e in stops):
        raise AssertionError(f"Tab went round only {[repr(e) for e in stops]}")


def open_picker(j, field):
    """Space on the focused language field; returns once its picker is open (the focus has left
    the field, or a list is shown), so the keys that follow go to the picker."""
    press_key(j, "space")
    try:
        j.tree.wait("the language picker open", lambda: (lambda now: now is None or now.name != field.name)(
            focused(j)) or j.tree.find("list") is not None, 5 * PATIENCE, show_tree=False)
    except AssertionError:
        raise AssertionError(f"Space on the focused language field {field.name!r} did not open its picker: the focus "
                             f"stayed on the field and no list is shown\nthe window showed:\n{j.tree.listing()}") from None


def language_picker(j):
    field = tab_to(j, "push button", re.compile("^对方说 "), 'the other side\'s language field "对方说 …"')
    state["language"] = field.name
    open_picker(j, field)
    for key in ("Down", "Down", "Return"):
        press_key(j, key)
    # The field names the new language; the focus is back on it.
    field = wait_focus(j, "push button", re.compile("^对方说 "), "the language field again after the choice")
    if field.name == state["language"]:
        raise AssertionError(f"Down, Down and Return in the language picker left the field on {field.name!r}")
    open_picker(j, field)
    for key in ("Up", "Up", "Return"):
        press_key(j, key)
    wait_focus(j, "push button", state["language"], f"the language field back on {state['language']!r}",
               limit_s=10 * PATIENCE)


def retraced_round(j, where):
    """Presses Tab 30 times in the settings, then Shift+Tab as often: Shift+Tab must retrace
    every stop of Tab in reverse, back to where it began. Returns the stops' names."""
    entry = focused(j)
    stops = [entry]
    for key in ["Tab"] * 30 + ["shift+Tab"] * 30:
        before = entry
        entry = press_to_move(j, key, before)
        if entry is None:
            raise AssertionError(f"a {key} on {where} left the focus on {before!r} (or on nothing) after "
                                 f"{[e.name for e in stops]}") from None
        stops.append(entry)
    forward, back = stops[:31], stops[30:]
    names = [e.name for e in forward]
    if [e.name for e in back] != names[::-1]:
        raise AssertionError(f"Shift+Tab on {where} did not retrace Tab: Tab went {names}, "
                             f"Shift+Tab came back {[e.name for e in back]}")
    print(f"     {where}: Shift+Tab retraced {len(set(names))} stops of Tab")
    return names


def settings_and_key_dialog(j):
    tab_to(j, "push button", "设置", 'the side bar\'s "设置"', key="shift+Tab")
    press_key(j, "space")
    j.tree.wait_for("push button", "关闭设置", what='the settings (their button "关闭设置")', limit_s=10 * PATIENCE)
    key_button = tab_to(j, "push button", KEY_BUTTON, 'the button "设置密钥"')
    press_key(j, "space")
    j.tree.wait_for(None, "设置 API 密钥", what='the key dialog "设置 API 密钥"', limit_s=10 * PATIENCE)
    press_key(j, "Escape")
    j.tree.wait_gone(None, "设置 API 密钥", limit_s=10 * PATIENCE, what="the key dialog to close")
    wait_focus(j, "push button", key_button.name, f"the button {key_button.name!r} again after the key dialog closed")
    title = j.tree.app[0].name if j.tree.app.childCount else ""
    seen = set(retraced_round(j, "the translation tab"))
    # The audio-devices tab, with its voice fields, by the same round.
    tab_to(j, "page tab", "音频设备", 'the tab "音频设备"')
    press_key(j, "space")
    wait_focus(j, "page tab", "音频设备", 'the tab "音频设备" after it was chosen')
    seen.update(retraced_round(j, "the audio-devices tab"))
    for voice in ("千问音色", "豆包音色"):
        if not any(name.startswith(voice + " ") for name in seen):
            raise AssertionError(f"the round of the audio-devices tab passed no {voice!r} field: {sorted(seen)}")
    behind = [name for name in SIDE_BAR if name in seen]
    if behind:
        raise AssertionError(f"Tab reached the page behind the settings: {behind} (went over {sorted(seen)})")
    if j.tree.app.childCount and j.tree.app[0].name != title:
        raise AssertionError(f"the window behind the settings changed to {j.tree.app[0].name!r}")
    press_key(j, "Escape")
    j.tree.wait_gone("push button", "关闭设置", limit_s=10 * PATIENCE, what="the settings to close")
    wait_focus(j, "push button", "设置", 'the side bar\'s "设置" after the settings closed')


def start_by_keyboard(j):
    state["speakers"] = j.listen("ZorvelSpeakers.monitor")
    state["virtual_mic"] = j.listen("ZorvelVirtualMic.monitor")
    # The start button is a Tab stop only while it is enabled (the devices ready).
    try:
        j.tree.wait('the start button "开始翻译" enabled',
                    lambda: any(e.enabled() for e in j.tree.find_all("push button", "开始翻译")), 20 * PATIENCE,
                    show_tree=False)
    except AssertionError:
        raise AssertionError(f'the start button "开始翻译" stayed disabled for {20 * PATIENCE} s: the devices are '
                             f'not ready; the program said last: {devices_said(j)}') from None
    tab_to(j, "push button", "开始翻译", 'the start button "开始翻译"')
    press_key(j, "Return")
    j.tree.wait_for("push button", "停止", limit_s=30 * PATIENCE, what='the stop button "停止" (the session live)')


def both_sides(j):
    mine_from = time.monotonic()
    j.sounds.speak("Good morning everyone, thank you for joining.", "ZorvelMicFeed")
    j.tree.wait('a caption for "我" reading "hello" and "你好"', lambda: has_caption(j.tree, "我"), 30 * PATIENCE)
    state["virtual_mic"].wait_for_sound(mine_from, 0.5, 20 * PATIENCE,
                                        "the translated speech of \"我\" on the virtual microphone")
    theirs_from = time.monotonic()
    j.sounds.speak("The quarterly numbers look good.", "ZorvelMeetingBus")
    j.tree.wait('a caption for "对方" reading "你好" and "hello"', lambda: has_caption(j.tree, "对方"), 30 * PATIENCE)
    state["speakers"].wait_for_sound(theirs_from, 0.5, 20 * PATIENCE, "the translated speech of \"对方\" on the speakers")


def stop_by_keyboard(j):
    tab_to(j, "push button", "停止", 'the stop button "停止"')
    press_key(j, "Return")
    j.tree.wait_for("push button", re.compile("^(开始翻译|重新开始)$"), limit_s=20 * PATIENCE,
                    what="the start button back after Stop")


STEPS = [
    ("the window is ready", window_ready),
    ("a control has the focus at start", starts_focused),
    ("the sign-in dialog by keyboard", open_sign_in),
    ("number, code and sign-in by keyboard", number_and_code),
    ("every stop of the window reports the focus", every_stop_reports_the_focus),
    ("the language picker gives the focus back", language_picker),
    ("the settings keep the focus", settings_and_key_dialog),
    ("the voice windows by keyboard", voice_windows),
    ("start by keyboard", start_by_keyboard),
    ("both sides captioned", both_sides),
    ("stop by keyboard", stop_by_keyboard),
]

if __name__ == "__main__":
    sys.exit(journey.run(STEPS, settings=SETTINGS, signed_in=False))
