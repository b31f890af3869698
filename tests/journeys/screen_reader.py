#!/usr/bin/python3
"""Journey: a first run by keyboard alone with the screen reader Orca, as a blind user meets it.

Orca runs beside the program on the journey's desktop; every check is on what Orca says (its
spoken lines), after keys only. The sound server has no virtual devices and History holds one
earlier session. The wizard is read out: its welcome dialog, each button reached, the
confirmation that creates the devices (a dialog named by its title, read with its text), the
service cards as radio buttons with their state, the copy buttons naming what they copy. On the
live page the appearance button says which theme is on, the language picker reads each row as
the highlight reaches it and the field names the language chosen, and the sign-in dialog reads
the country code and a phone number typed into its field whole. The settings open as a dialog
named "设置", said with its one short description and nothing else, whose tabs are page tabs; in
History's search field a word question at the end of the text is answered at once and Orca reads
the word as Ctrl+Left and Ctrl+Right move over it.

What the window shows by itself is heard as it appears, while the focus stays where it was: each
wizard step's title and text as the step changes, the devices made with the focus on "继续", the
toast of a copy, the theme now on, the language pair a swap has just made (both ways, each
once, never the pair from before the press). A side-bar entry's page is said once as Return
switches to it, before Orca takes any part of the page being built. The settings say which tab
is current; a language is chosen in the settings by the arrow keys and Return, each row read as
the highlight reaches it and the box read with its new value, neither the opening nor the choice
reading the settings dialog out again.

History, the devices made again, the SMS sign-in and sessions are read with the first run done
(screen_reader_sessions.py, with these steps).

What Orca says of a key is found by the control both name: the program's focused node and the
object of Orca's own focus change in its debug file, never by when it was said.
"""

import json
import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Journey, PATIENCE  # noqa: E402
from harness.desktop import wait_until  # noqa: E402
from harness import speech  # noqa: E402
from harness.common import has_caption  # noqa: E402
from harness.faults import Frozen, sound_server_pid  # noqa: E402

VIRTUAL = ("ZorvelVirtualMic", "ZorvelMeetingBus")
RECORD_ID = "20250101T120000.000Z-abcd"
# How long Orca may take to say what follows a key (its speech follows the program's events).
SAY_S = 10 * PATIENCE
NOT_RESPONDING = "系统声音服务没有响应"
state = {}


def before_start(j):
    """A fresh desktop's sound server (no virtual devices), one earlier session in History, and
    Orca listening before the program starts."""
    unload_virtual_devices(j)
    start_with_history_and_orca(j)


def start_with_history_and_orca(j):
    """One earlier session in History, and Orca listening before the program starts."""
    sessions = j.in_settings_folder("sessions")
    os.makedirs(sessions, exist_ok=True)
    with open(os.path.join(sessions, RECORD_ID + ".json"), "w") as f:
        json.dump({"id": RECORD_ID, "started_at": "2025-01-01T12:00:00Z", "provider": "p", "direction": "d",
                   "captions": [{"mine": True, "original": "你好", "translation": "hello", "elapsed_ms": 0},
                                {"mine": False, "original": "thank you", "translation": "谢谢", "elapsed_ms": 4000}]}, f)
    lacking = speech.missing()
    if lacking:
        raise AssertionError(f"{lacking} is not installed (scripts/install-deps.sh installs it)")
    state["orca"] = speech.ScreenReader(j.desktop, j.out)


def orca(j):
    reader = state["orca"]
    reader.stuck = lambda: j.tree.watch.stuck(ended=False)
    return reader


def focused_control(j, limit_s=SAY_S):
    """The one control the program says holds the focus (its accessibility tree), or None. On a
    loaded machine one read of the tree can take seconds: the limit is Orca's, not a read's."""
    try:
        return j.tree.wait_one_control_focused("a focused control", limit_s)
    except AssertionError:
        return None


def heard_on_focus(j, control, after=0):
    """What Orca said as its own focus came to `control` (an entry the program says is focused):
    the lines of that focus change, key echoes left out; [] when it never moved its focus there."""
    try:
        said = orca(j).wait_value(f"Orca to move its focus to {control!r}",
                                  lambda: (lambda lines: None if lines is None else (lines,))(
                                      orca(j).said_on_focus(control.role, control.name, after)), SAY_S)
    except AssertionError:
        return []
    return [line for line in said[0] if not line.endswith(" ")]


def key_and_follow(j, key, before):
    """Presses `key`, waits until the program's focus has left `before` (an entry, or None) and
    for what Orca said as its focus came to the control the program's focus reached. Returns (the
    control, those lines); (None, []) when the focus did not move. What Orca says is paired with
    the key by the control both name (the program's focused node, the object of Orca's focus
    change), not by when it was said: a line said late of one press is not taken for the next,
    nor lost when the tree is slow to read on a loaded machine."""
    changes = orca(j).focus_changes()
    j.screen.key(key)
    deadline = time.monotonic() + SAY_S
    now = None
    while now is None and time.monotonic() < deadline:
        now = focused_control(j, max(0.5, deadline - time.monotonic()))
        if now is not None and before is not None and now.node == before.node:
            now = None
    if now is None:
        return None, []
    # Orca's focus change of this key comes after the key.
    return now, heard_on_focus(j, now, changes)


def key_until_heard(j, key, pattern, what, limit=30):
    """Presses `key` until what Orca says of the control the focus reached has a line matching
    `pattern`; returns (that control, all it said of it, that line)."""
    regex = re.compile(pattern)
    heard = []
    entry = focused_control(j)
    for _ in range(limit):
        moved, said = key_and_follow(j, key, entry)
        if moved is None:
            heard.append("(the focus stayed)")
            continue
        entry = moved
        for candidate in said:
            if regex.search(candidate):
                return moved, said, candidate
        heard.append(" ".join(said) or f"(nothing of {moved!r})")
    raise AssertionError(f"{limit} presses of {key} never made Orca say {what} (/{pattern}/); it said {heard}")


def key_until_said(j, key, pattern, what, limit=30):
    """Presses `key` until what Orca says of the control the focus reached matches `pattern`;
    returns that line."""
    return key_until_heard(j, key, pattern, what, limit)[2]


def press_and_hear(j, key, pattern, what):
    mark = orca(j).mark()
    j.screen.key(key)
    return orca(j).wait_said(what, pattern, SAY_S, mark)


def welcome(j):
    orca(j).wait_said('the wizard\'s welcome, "欢迎使用 Zorvel dialog"', r"^欢迎使用 Zorvel dialog", 30 * PATIENCE, 0)
    # The welcome's one control, "开始设置", has the focus as the window opens (Tab goes round to
    # it again, so Orca has nothing new to say on Tab): what Orca says of the focus once the
    # window is active is that button, not the window.
    orca(j).wait_said("the window active", r"^Zorvel · 会议翻译 frame", 30 * PATIENCE, 0)
    active = orca(j).after_last(r"^Zorvel · 会议翻译 frame")
    orca(j).wait_said('the button "开始设置" where the focus is once the window is active', r"^开始设置 push button",
                      SAY_S, active)
    state["welcome_left"] = orca(j).mark()
    j.screen.key("Return")


def step_button(j, title):
    """Tabs to the wizard's "继续", which Orca reads with the step it goes on from."""
    mark = orca(j).mark()
    key_until_said(j, "Tab", r"^继续 push button", 'the button "继续"')
    orca(j).wait_said(f'the step "{title}" with its "继续"', rf"^{re.escape(title)}", SAY_S, mark)


def permissions(j):
    step_button(j, "允许 Zorvel 听到声音")
    press_and_hear(j, "Return", r"^创建虚拟声卡 push button", 'the devices step\'s "创建虚拟声卡"')


def create_devices(j):
    key_until_said(j, "Tab", r"^创建虚拟声卡 push button", 'the button "创建虚拟声卡"')
    said = press_and_hear(j, "Return", r"^创建 Zorvel 虚拟声卡 dialog", 'the confirmation "创建 Zorvel 虚拟声卡 dialog"')
    if "ZorvelVirtualMic" not in said:
        raise AssertionError(f"the confirmation was announced without its text: {said!r}")
    state["confirmation"] = orca(j).read_from


def confirmation_focus(j):
    """The confirmation puts the focus on its safe button as it opens."""
    orca(j).wait_said('the confirmation\'s safe button "稍后 push button"', r"^稍后 push button", SAY_S,
                      state["confirmation"])


def confirm(j):
    # Tab, or Shift+Tab where Tab does not move the focus in the confirmation.
    try:
        key_until_said(j, "Tab", r"^创建 push button", 'the button "创建"', limit=3)
    except AssertionError:
        key_until_said(j, "shift+Tab", r"^创建 push button", 'the button "创建"', limit=3)
    j.screen.key("Return")

    def created():
        sinks = j.desktop.pactl("list", "short", "sinks")
        return all(name in sinks for name in VIRTUAL)
    j.tree.wait("the virtual devices on the sound server", created, 20 * PATIENCE, show_tree=False)


def service_cards(j):
    step_button(j, "创建两个虚拟声卡")
    j.screen.key("Return")
    # The focus read once the service step stands, not while the step before it is taken down.
    j.tree.wait("the service step's cards", lambda: len(j.tree.find_all("radio button")) >= 4, 10 * PATIENCE,
                show_tree=False)
    cards = []
    entry = focused_control(j)
    if entry is not None and entry.role == "radio button":  # the focus already on a card
        cards.append(" ".join(heard_on_focus(j, entry)))
    for _ in range(10):
        moved, lines = key_and_follow(j, "Tab", entry)
        if moved is None:
            continue  # the step still being built: the next Tab goes on from where the focus is
        entry = moved
        said = " ".join(lines)
        if "radio button" in said:
            cards.append(said)
        elif cards:
            break
    chosen = [c for c in cards if re.search(r"(?<!not )selected radio button", c)]
    if len(cards) != 4 or len(chosen) != 1:
        raise AssertionError(f"the four service cards were read as {cards}: four radio buttons, one selected")


def meeting_step(j):
    step_button(j, "选择翻译服务")
    j.screen.key("Return")
    copy = key_until_said(j, "Tab", r"^复制 \S+ push button", "a copy button naming its device")
    if not re.search(r"Zorvel(VirtualMic|MeetingBus)", copy):
        raise AssertionError(f"the copy button does not say which device it copies: {copy!r}")
    copy_toast_said(j)
    key_until_said(j, "Tab", r"^开始使用 push button", 'the button "开始使用"')
    j.screen.key("Return")
    key_until_said(j, "Tab", r"^会议翻译 push button", 'the side bar\'s "会议翻译" on the live page')


def theme_button(j):
    mark = orca(j).mark()
    key_until_said(j, "Tab", r"^外观 push button", 'the appearance button "外观"')
    if not orca(j).wait_said('which theme is on ("浅色")', r"^浅色", SAY_S, mark):
        raise AssertionError("the appearance button did not say which theme is on")


def language_picker(j):
    key_until_said(j, "Tab", r"^我说 中文", 'the language field "我说 中文"')
    press_and_hear(j, "space", r"^我说的语言", 'the picker\'s list "我说的语言"')
    orca(j).wait_said("the chosen row as the picker opens", r"^中文 · 已选择", SAY_S)
    press_and_hear(j, "Down", r"^English", 'the row "English" as the highlight reaches it')
    row = press_and_hear(j, "Down", r"^\S+ · ", "the third row as the highlight reaches it")
    language = row.split(" · ")[0]
    state["third_language"] = language
    press_and_hear(j, "Return", rf"^我说 {re.escape(language)} collapsed push button",
                   f'the field naming the language chosen, "我说 {language}"')


def settings_tabs(j):
    key_until_said(j, "shift+Tab", r"^设置 push button", 'the side bar\'s "设置"')
    # Said by its name and its one short description, none of its pages' texts read out with it.
    opened = press_and_hear(j, "space", r"^设置 dialog", 'the settings, "设置 dialog"')
    if opened != "设置 dialog 翻译、音频设备、通用与账号的设置":
        raise AssertionError(f"the settings were read as {opened!r}, not by their name and description alone")
    tabs = []
    entry = focused_control(j)
    for _ in range(10):
        entry, lines = key_and_follow(j, "Tab", entry)
        line = next((said for said in lines if re.search(r"\S+ (page tab|push button|combo box|radio button|text)", said)),
                    " ".join(lines))
        if "page tab" in line:
            tabs.append(line)
        elif tabs:
            break
    names = [t.split(" page tab")[0] for t in tabs]
    if names[:3] != ["翻译服务", "音频设备", "通用"]:
        raise AssertionError(f"the settings' tabs were read as {tabs}, not as page tabs 翻译服务, 音频设备, 通用 …")
    press_and_hear(j, "Escape", r"^设置 push button", 'the side bar\'s "设置" after the settings closed')


def history_delete(j):
    key_until_said(j, "shift+Tab", r"^历史记录 push button", 'the side bar\'s "历史记录"')
    j.screen.key("space")
    key_until_said(j, "Tab", r"你好|hello|12:00|2025", "the earlier session's row")
    j.screen.key("space")
    mark = orca(j).mark()
    key_until_said(j, "Tab", r"^删除 push button", 'the record\'s "删除"')
    orca(j).wait_said('the session list named "历史记录" as the focus passes into it', r"^历史记录\.$", SAY_S, mark)
    mark = orca(j).mark()
    press_and_hear(j, "space", r"^alert 删除这条记录？", 'the confirmation read as the message box "删除这条记录？"')
    # Read whole as it opens: which record goes, and that it cannot be undone.
    orca(j).wait_said("the confirmation's text", r"^“你好”的全部字幕会从本机删除，无法恢复。", SAY_S, mark)
    try:
        key_until_said(j, "Tab", r"^删除 push button", 'the confirmation\'s "删除"', limit=3)
    except AssertionError:
        key_until_said(j, "shift+Tab", r"^删除 push button", 'the confirmation\'s "删除"', limit=3)
    j.screen.key("space")
    j.tree.wait("the record gone from the sessions folder",
                lambda: not os.path.exists(j.in_settings_folder("sessions", RECORD_ID + ".json")), 10 * PATIENCE,
                show_tree=False)


def history_captions_read(j):
    """History's record opened by keyboard: Tab after its "删除" comes to its captions, a list
    named "字幕" whose first caption is read as the focus comes in; Down reads the next caption and
    Up the first again, one caption at a time."""
    focus_on(j, "shift+Tab", r"^历史记录 push button", "历史记录", 'the side bar\'s "历史记录"')
    j.screen.key("space")
    key_until_said(j, "Tab", r"你好|hello|12:00|2025", "the earlier session's row")
    j.screen.key("space")
    key_until_said(j, "Tab", r"^删除 push button", 'the record\'s "删除"')
    mark = orca(j).mark()
    first = key_until_said(j, "Tab", r"^我 .*你好", "the record's first caption, read as the focus comes into its captions",
                           limit=1)
    orca(j).wait_said('the captions named "字幕" as the focus passes into them', r"^字幕", SAY_S, mark)
    second = press_and_hear(j, "Down", r"^对方 .*谢谢", "the record's second caption")
    again = press_and_hear(j, "Up", r"^我 .*你好", "the first caption again")
    if "thank you" in first or "你好" in second:
        raise AssertionError(f"a caption was read with another one: {first!r}, {second!r}")
    state["history_captions_read"] = (first, second, again)


def word_question(j, field, offset, boundary, expected=None):
    """The window's answer to a question for the `boundary` (WORD_START, SENTENCE_START, ...) at
    `offset` of `field`, awaited with a bounded wait; fails unless it is `expected` (text, start,
    end), or without one, a piece of the field's text that holds the offset."""
    import pyatspi  # connected to the journey's bus once the desktop runs
    what = f"getTextAtOffset({offset}, {boundary}) on {field!r}"
    kind = getattr(pyatspi, f"TEXT_BOUNDARY_{boundary}")
    text, start, end = j.ask(what, lambda: tuple(field.node.queryText().getTextAtOffset(offset, kind)))
    whole = field.text()
    if expected:
        right = (text, start, end) == expected
    else:
        right = bool(text) and whole[start:end] == text and start <= offset < end
    if not right:
        raise AssertionError(f"{what} answered {(text, start, end)} for the text {whole!r}"
                             + (f", not {expected}" if expected else ""))


def word_read(j, field, key, offset, back, start):
    """Ctrl+`key` in `field`, which moves the caret from `start` to `offset` over the word
    "hello", with Ctrl held until Orca has spoken, as a user holds it: Orca reads the word. Orca
    tells a word move from a character move by the last key it has taken when it takes the caret
    move; on a loaded machine the key can reach it after the caret move (the program's toolkit
    waits 100 ms for Orca's verdict on a key, then acts on it), and Orca's own lines say so: then
    the caret is put back with `back` and the move made again."""
    order = []
    for _ in range(3):
        mark, heard = orca(j).debug_mark(), orca(j).mark()
        with j.screen.held("ctrl"):
            orca(j).wait_debug_line("Orca to take Ctrl", r"PROCESS ATSPI_KEY_PRESSED_EVENT: 'Control_L'", mark, SAY_S)
            j.screen.key(key)
            took_key = orca(j).wait_debug_line(f"Orca to take {key}", rf"PROCESS ATSPI_KEY_PRESSED_EVENT: '{key}'",
                                               mark, SAY_S)
            took_move = orca(j).wait_debug_line(f"Orca to take the caret's move to {offset}",
                                                rf"OBJECT EVENT: object:text-caret-moved \({offset}, ", mark, SAY_S)
            if took_key < took_move:
                orca(j).wait_said(f'the word "hello" as Ctrl+{key} moves over it', r"^hello$", SAY_S, heard)
                return
        order.append(f"the caret's move before {key}")
        mark = orca(j).debug_mark()
        j.screen.key(back)
        orca(j).wait_debug_line(f"Orca to take the caret's move back to {start}",
                                rf"OBJECT EVENT: object:text-caret-moved \({start}, ", mark, SAY_S)
    raise AssertionError(f"Orca never took Ctrl+{key} before the caret's move in three tries: {order}")


def word_at_the_end(j):
    """History's search field, "hello" typed with the caret after it: a word and a sentence
    question at the end of the field are answered at once, and Orca reads the word as Ctrl+Left
    and Ctrl+Right move over it."""
    key_until_said(j, "shift+Tab", r"^历史记录 push button", 'the side bar\'s "历史记录"')
    j.screen.key("space")
    field, _, _ = key_until_heard(j, "Tab", r"^搜索历史记录", 'History\'s search field "搜索历史记录"')
    typed = orca(j).debug_mark()
    j.screen.type("hello")
    j.tree.wait('the search field to hold "hello"', lambda: field.text() == "hello", 10 * PATIENCE, show_tree=False)
    j.tree.wait("the caret after it", lambda: field.node.queryText().caretOffset == 5, 10 * PATIENCE,
                show_tree=False)
    word_question(j, field, 5, "WORD_START", ("hello", 0, 5))
    word_question(j, field, 5, "SENTENCE_START", ("hello", 0, 5))
    orca(j).wait_debug_line("Orca to take the last key typed", r"PROCESS ATSPI_KEY_RELEASED_EVENT: 'o'", typed, SAY_S)
    word_read(j, field, "Left", 0, "End", 5)
    word_read(j, field, "Right", 5, "Home", 0)
    j.screen.key("ctrl+a")
    j.screen.key("BackSpace")
    j.tree.wait("the search field empty again", lambda: field.text() == "", 10 * PATIENCE, show_tree=False)


def phone_number_read_whole(j):
    """The sign-in dialog from the live page's "登录": the country code and a phone number typed into
    the phone field are read whole as the focus comes to them, and a word question at the start
    of the dialog's first field is answered."""
    key_until_said(j, "Tab", r"^登录 push button", 'the live page\'s "登录"')
    press_and_hear(j, "space", r"^欢迎使用 Zorvel dialog", 'the sign-in dialog "欢迎使用 Zorvel dialog"')
    phone, _, _ = key_until_heard(j, "Tab", r"^手机号", 'the phone field "手机号"')
    j.screen.type("13800000000")
    j.tree.wait('the phone field to hold "13800000000"', lambda: phone.text() == "13800000000", 10 * PATIENCE,
                show_tree=False)
    code, said, _ = key_until_heard(j, "shift+Tab", r"^\+86", 'the country code field "+86"')
    if not re.search(r"\+86(?!\d)", " ".join(said).split(" ", 1)[-1]):
        raise AssertionError(f"the country code was not read whole: {said}")
    word_question(j, code, 0, "WORD_END")
    _, said, _ = key_until_heard(j, "Tab", r"^手机号", 'the phone field "手机号" again')
    if "13800000000" not in " ".join(said):
        raise AssertionError(f"the phone number was not read whole: {said}")
    press_and_hear(j, "Escape", r"^登录 push button", 'the live page\'s "登录" after the dialog closed')


# ---- What the window says by itself, heard as it appears ------------------------------------
def focus_on(j, key, pattern, name, what):
    """Moves the focus with `key` to the control named `name` unless it is there already."""
    now = focused_control(j)
    if now is None or now.name != name:
        key_until_said(j, key, pattern, what, limit=40)


def notification(j, what, pattern, mark, limit_s=SAY_S):
    """Waits for Orca to speak a notification matching `pattern` (after "notification ") since
    `mark`; returns its text."""
    line = orca(j).wait_said(what, rf"^notification {pattern}", limit_s, mark)
    return line[len("notification "):]


def step_change_said(j):
    """Welcome → permissions with the focus left on the footer: the new step's title and text."""
    notification(j, 'the permissions step as it appears, "允许 Zorvel 听到声音。…"', r"允许 Zorvel 听到声音。\S",
                 state["welcome_left"])


def devices_made_said(j):
    """After "创建": what the devices step now shows is said, and the focus is on "继续"."""
    mark = state["confirmation"]
    notification(j, "the devices made", r"ZorvelVirtualMic 已就绪，ZorvelMeetingBus 已就绪", mark, 2 * SAY_S)
    orca(j).wait_said('the focus on "继续"', r"^继续 push button", SAY_S, mark)
    j.tree.wait('the program\'s focus on "继续"', lambda: getattr(focused_control(j), "name", None) == "继续",
                5 * PATIENCE, show_tree=False)


def key_and_notified(j, key, what, pattern, limit_s=SAY_S):
    """Presses `key` and waits for Orca to speak the notification it brings about."""
    mark = orca(j).mark()
    j.screen.key(key)
    return notification(j, what, pattern, mark, limit_s)


def copy_toast_said(j):
    key_and_notified(j, "space", 'the toast "已复制" of the copy', r"已复制")


def theme_change_said(j):
    """The appearance button pressed: the theme now on is said (the focus stays on the button)."""
    key_and_notified(j, "space", 'the theme now on, "深色"', r"深色")
    key_and_notified(j, "space", 'the theme now on, "浅色"', r"浅色")


def said_once(j, mark, line, what):
    """Fails where Orca, before saying `line` (since `mark`), read the window or the settings
    dialog out again: a box of the dialog opening or taking its choice says the box or the entry,
    nothing of what is around them."""
    said = orca(j).since(mark)
    ahead = said[:said.index(line)]
    again = [heard for heard in ahead if re.search(r"^Zorvel · | dialog\b", heard)]
    if again:
        raise AssertionError(f"{what} read the window out again before {line!r}: {ahead}")


def settings_by_keyboard(j):
    """The settings say which tab is current; "我说" is chosen by the arrow keys and Return."""
    focus_on(j, "shift+Tab", r"^设置 push button", "设置", 'the side bar\'s "设置"')
    mark = orca(j).mark()
    j.screen.key("space")
    orca(j).wait_said('the settings, "设置 dialog"', r"^设置 dialog", SAY_S, mark)
    mark = orca(j).mark()
    key_until_said(j, "Tab", r"^翻译服务 page tab", 'the tab "翻译服务"')
    orca(j).wait_said('the current tab saying so, "已选择"', r"已选择", SAY_S, mark)
    box = key_until_said(j, "Tab", r"^我说 .+ combo box", 'the combo box "我说" with its value')
    before = re.match(r"^我说 (.+?) combo box", box).group(1)
    mark = orca(j).mark()
    j.screen.key("space")
    opened = orca(j).wait_said("the language in use as the list opens", rf"^{re.escape(before)} · 已选择", SAY_S, mark)
    said_once(j, mark, opened, "the list opening")
    row = press_and_hear(j, "Down", r"^\S.* · |^\S+$", "the next language as the highlight reaches it")
    chosen = row.rstrip(".").split(" · ")[0]
    if chosen == before.split(" · ")[0]:
        raise AssertionError(f"Down left the highlight on the language in use: {row!r}")
    mark = orca(j).mark()
    j.screen.key("Return")
    said = orca(j).wait_said(f'the box with "{chosen}" chosen', rf"^我说 {re.escape(chosen)}.* combo box", SAY_S, mark)
    said_once(j, mark, said, "the choice")
    state["settings_language"] = (before, said)
    mark = orca(j).mark()
    j.screen.key("Escape")
    orca(j).wait_said('the side bar\'s "设置" after the settings closed', r"^设置 push button", SAY_S, mark)


def sms_sign_in_said(j):
    """The sign-in dialog by keyboard: the code sent and the wrong code are said as they appear.
    The dialog keeps the number typed when it was open before: each field's text is replaced, as a
    user replaces it, and the field read back holding what was typed before its button is pressed."""
    focus_on(j, "shift+Tab", r"^会议翻译 push button", "会议翻译", 'the side bar\'s "会议翻译"')
    j.screen.key("space")
    key_until_said(j, "Tab", r"^登录 push button", 'the sign-in chip "登录"', limit=40)
    mark = orca(j).mark()
    j.screen.key("space")
    orca(j).wait_said('the sign-in dialog', r"^欢迎使用 Zorvel dialog", SAY_S, mark)
    # Each field typed into, then its button pressed: what the service answered is said.
    for field, typed, button, what, answer in (
            (r"手机号", "13800000000", r"^(获取验证码|发送验证码) push button", 'that the code was sent, "验证码已发送至 …"',
             r"验证码已发送至 \+86 138\*{4}0000"),
            (r"验证码", "654321", r"^登录 push button", "that the code is wrong", r".*(验证码|INVALID_CODE)")):
        entry, _, _ = key_until_heard(j, "Tab", field, f"the field /{field}/")
        j.retype(entry, typed)
        key_until_said(j, "Tab", button, f"the button /{button}/")
        key_and_notified(j, "space", what, answer, 3 * SAY_S)
    entry, _, _ = key_until_heard(j, "shift+Tab", r"验证码", "the code field again")
    j.retype(entry, "123456")
    key_until_said(j, "Tab", r"^登录 push button", 'the dialog\'s "登录"')
    j.screen.key("space")
    j.tree.wait_for("push button", "我的账号", limit_s=15 * PATIENCE, what='the account chip "我的账号" (signed in)')


def session_captions_read(j):
    """A session started by keyboard is said as one state as it starts; a caption is read from the caption list
    by Tab and the arrow keys, newest last; the stop is said. The focus comes back from the sign-in
    dialog to the account chip, a button, which takes Ctrl+Return as its own press: the start is
    made with the focus on the start button, which takes it as its press too."""
    j.tree.wait("the start enabled (signed in)",
                lambda: any(e.enabled() for e in j.tree.find_all("push button", "开始翻译")), 20 * PATIENCE)
    key_until_said(j, "Tab", r"^开始翻译 push button", 'the start button "开始翻译"', limit=40)
    started = start_said_as_one_state(j)
    j.tree.wait_for("push button", "停止", limit_s=30 * PATIENCE, what='the stop button "停止" (the session live)')
    # The user speaks, then the meeting: two captions, the meeting's the newest.
    for side, words, sink in (("我", "Good morning everyone, thank you for joining.", "ZorvelMicFeed"),
                              ("对方", "The quarterly numbers look good.", "ZorvelMeetingBus")):
        j.sounds.speak(words, sink)
        j.tree.wait(f'a caption for "{side}"', lambda: has_caption(j.tree, side), 30 * PATIENCE, show_tree=False)
    newest = key_until_said(j, "Tab", r"^对方 .*你好", "the newest caption, read as the focus comes into the list",
                            limit=40)
    older = press_and_hear(j, "Up", r"^我 .*hello", "the older caption above it")
    again = press_and_hear(j, "Down", r"^对方 .*你好", "the newest caption again")
    state["captions_read"] = (newest, older, again)
    start_told_once(j, started)
    key_and_notified(j, "ctrl+Return", "the session stopped", r"未开始", 3 * SAY_S)


# ---- Said soon, said once -----------------------------------------------------------------------
SIDE_BAR_PAGES = ("会场口译", "历史记录", "会议翻译")


def page_switch_said_first(j):
    """Return on each entry of the side bar: the page it switches to is said once, and Orca takes
    the message before the new page's parts: its debug file queues no child added to the window
    between the key and the notification (a message that came after the page was built waited
    behind every part of it). Order, not time, is what is checked."""
    for entry in SIDE_BAR_PAGES:
        focus_on(j, "shift+Tab", rf"^{re.escape(entry)} push button", entry, f'the side bar\'s "{entry}"')
        mark, debug = orca(j).mark(), orca(j).debug_mark()
        j.screen.key("Return")
        notification(j, f'the page "{entry}" switched to', re.escape(entry), mark)
        pressed = orca(j).wait_debug_line("Orca to take Return", r"PROCESS ATSPI_KEY_PRESSED_EVENT: 'Return'", debug,
                                          SAY_S)
        shown = orca(j).wait_debug_line(f'Orca to queue the notification "{entry}"',
                                        rf"Queueing object:state-changed:showing \[notification \| {re.escape(entry)}\]",
                                        pressed, SAY_S)
        built = orca(j).debug_line(r"Queueing object:children-changed:add", pressed)
        if built is not None and built < shown:
            raise AssertionError(f'the page "{entry}" was said after parts of it were built (Orca queued a child added '
                                 f"at line {built} of its debug file, the notification at line {shown})")
        told = [line for line in orca(j).since(mark) if line.startswith(f"notification {entry}")]
        if len(told) != 1:
            raise AssertionError(f'Return on "{entry}" said the page {len(told)} times: {orca(j).since(mark)}')
    state["pages_said"] = SIDE_BAR_PAGES


def settings_tab_selected_said(j):
    """Space on a settings tab that is not the current one: Orca reads the tab again as it becomes
    checked, and the window says that it is selected now (Orca reads no new description of the
    focused control)."""
    focus_on(j, "shift+Tab", r"^设置 push button", "设置", 'the side bar\'s "设置"')
    mark = orca(j).mark()
    j.screen.key("space")
    orca(j).wait_said('the settings, "设置 dialog"', r"^设置 dialog", SAY_S, mark)
    key_until_said(j, "Tab", r"^音频设备 page tab", 'the tab "音频设备"')
    mark = orca(j).mark()
    j.screen.key("space")
    notification(j, 'the tab "音频设备" selected now, "已选择"', r"已选择", mark)


def devices_made_in_settings_said_once(j):
    """The virtual devices gone, then made again from the audio tab's "创建虚拟声卡" and its
    confirmation: the focus comes to the copy button of the virtual microphone, which Orca reads
    once with the device's name; the button is not renamed (nor said again) when the devices are
    listed after it. Whatever the window says of the listing comes before the next key's focus."""
    unload_virtual_devices(j)
    j.tree.wait_for("push button", "创建虚拟声卡", limit_s=20 * PATIENCE,
                    what='the audio tab\'s "创建虚拟声卡" once the devices are gone')
    key_until_said(j, "Tab", r"^创建虚拟声卡 push button", 'the audio tab\'s "创建虚拟声卡"', limit=40)
    mark = orca(j).mark()
    j.screen.key("Return")
    orca(j).wait_said('the confirmation "创建 Zorvel 虚拟声卡 dialog"', r"^创建 Zorvel 虚拟声卡 dialog", SAY_S, mark)
    # From before the confirmation: the program may list the new devices before they are seen here.
    since = len(j.program_err())
    made = orca(j).mark()
    confirm(j)
    notification(j, "the devices made", r"ZorvelVirtualMic 已就绪，ZorvelMeetingBus 已就绪", made, 2 * SAY_S)
    # The listing asked for once they were made, applied.
    wait_until("the devices listed after their creation",
               lambda: "ZORVEL_CATALOG applied" in j.program_err()[since:], 20 * PATIENCE, 0.1)
    copy = j.tree.wait("the focus on a copy button", lambda: (lambda c: c if c is not None and c.name.startswith("复制 ")
                                                                else None)(focused_control(j)), 10 * PATIENCE,
                       show_tree=False)
    heard_on_focus(j, copy)
    moved, _ = key_and_follow(j, "Tab", copy)
    if moved is None:
        raise AssertionError(f"Tab did not move the focus on from {copy.name!r}")
    read = [line for line in orca(j).since(made) if "复制 ZorvelVirtualMic" in line]
    if read != ["复制 ZorvelVirtualMic push button."] and read != ["复制 ZorvelVirtualMic push button"]:
        raise AssertionError(f"the copy button the focus came to was read {read} (once, as the focus came, is right)")
    state["copy_read"] = read
    mark = orca(j).mark()
    j.screen.key("Escape")
    orca(j).wait_said('the side bar\'s "设置" after the settings closed', r"^设置 push button", SAY_S, mark)


def unload_virtual_devices(j):
    """Takes the program's virtual devices off the sound server, as a restart of it would."""
    modules = []
    for line in j.desktop.pactl("list", "short", "modules").splitlines():
        index, _, arguments = (line.split("\t") + ["", ""])[:3]
        if any(f"_name={name}" in arguments for name in VIRTUAL):
            modules.append(int(index))
    for index in sorted(modules, reverse=True):  # the remapped source before the sink it reads
        j.desktop.pactl("unload-module", str(index))


# ---- The language swap and the session start, each said once as it holds --------------------
PAIRS = {"zh-en": ("中文", "English"), "en-zh": ("English", "中文")}
NAMES = {"zh": "中文", "en": "English"}


def pair_names(direction):
    """The two languages of a direction in settings.toml, as the fields name them: the two
    Chinese-English directions, or "<mine>-><theirs>" with the third language the picker chose."""
    if direction in PAIRS:
        return PAIRS[direction]
    mine, theirs = direction.split("->")
    return tuple(NAMES.get(code, state.get("third_language")) for code in (mine, theirs))


def language_fields(j):
    """What the live page's two language fields show: (my language, theirs), or None."""
    def value(caption):
        field = j.tree.find(None, re.compile(rf"^{caption} \S"))
        return field.name.split(" ", 1)[1] if field is not None else None
    mine, theirs = value("我说"), value("对方说")
    return (mine, theirs) if mine and theirs else None


def swap_said(j):
    """The swap button pressed twice by keyboard, the focus left on it: each press says the
    pair the program has just made, once, and never the pair from before the press; the fields
    and settings.toml hold what was said."""
    key_until_said(j, "Tab", r"^互换语言 push button", 'the swap button "互换语言"')
    heard = []
    for _ in range(2):
        before = j.settings().get("direction")
        mark = orca(j).mark()
        j.screen.key("space")
        j.tree.wait("settings.toml to hold the other direction", lambda: j.settings().get("direction") != before,
                    10 * PATIENCE, show_tree=False)
        direction = j.settings()["direction"]
        mine, theirs = pair_names(direction)
        pair = f"我说 {mine}，对方说 {theirs}"
        notification(j, f'the new pair "{pair}"', re.escape(pair), mark)
        j.tree.wait(f"the fields to show {pair}", lambda: language_fields(j) == (mine, theirs), 10 * PATIENCE,
                    show_tree=False)
        told = [line for line in orca(j).since(mark) if line.startswith("notification 我说")]
        if [re.sub(r"\.$", "", line) for line in told] != [f"notification {pair}"]:
            raise AssertionError(f"after the swap to {direction} Orca said {told}, not once the pair {pair!r}")
        heard.append(pair)
    if heard[0] == heard[1]:
        raise AssertionError(f"two swaps said the same pair: {heard}")
    state["swaps_said"] = heard


STATE_NAMES = re.compile(r"^notification (开始翻译|取消|停止|正在连接|翻译中|未开始)\.?$")


def start_said_as_one_state(j):
    """Ctrl+Return on the start button: the session's start is said by its state as each holds
    ("正在连接" while it connects, then "翻译中"), each once; the start button renamed on the way
    ("取消", "停止") is no message. Returns the mark the start was made at; `start_told_once`
    checks what was said, once the session has run a while."""
    mark = orca(j).mark()
    j.screen.key("ctrl+Return")
    notification(j, "the session live", r"翻译中", mark, 3 * SAY_S)
    return mark


def start_told_once(j, mark):
    told = [STATE_NAMES.match(line).group(1) for line in orca(j).since(mark) if STATE_NAMES.match(line)]
    if told not in (["正在连接", "翻译中"], ["翻译中"]):
        raise AssertionError(f"the session's start was said as {told}, not as its states, each once")
    state["start_said"] = told


def sound_server_return_said(j):
    """The program started again while the sound server's pulse server is stopped: the first of
    its notices said is that the server does not respond (never that no audio source can be
    chosen); once the server runs again and the devices are found, the ready page's route line is
    said."""
    j.close_window()
    first = orca(j).mark()
    with Frozen(sound_server_pid(j, protocol=True)):
        j.start_program()
        notification(j, 'that the sound server does not respond, "系统声音服务没有响应…"', r"系统声音服务没有响应",
                     first, 3 * SAY_S)
        back = orca(j).mark()
    notification(j, 'the sound server back: the route line "双向音频路由已就绪"', r"双向音频路由已就绪", back, 3 * SAY_S)
    told = [line for line in orca(j).since(first) if line.startswith("notification ")]
    wrong = [line for line in told if "请选择至少一路" in line]
    if wrong or not told or NOT_RESPONDING not in told[0]:
        raise AssertionError(f"the start while the sound server was stopped said {told}; its first notice must be "
                             f"that the server does not respond, and nothing said that no source can be chosen")
    state["server_return"] = told


def stop_after_a_used_list(j):
    """The ready panel's speakers list opened and closed by keyboard, then a session started and
    stopped by Return on the start button: the focus stays on the start button through the stop
    (the ready panel built again takes none), Orca's focus goes nowhere else, and the next Return
    starts again instead of opening the list."""
    field = key_until_said(j, "Tab", r"^我的扬声器 ", 'the ready panel\'s field "我的扬声器 …"', limit=40)
    name = re.split(r" (collapsed|expanded|push button)", field)[0]
    # Escape once Orca has read the list's row of the device in use.
    press_and_hear(j, "Return", r"· 已选择", "the speakers list's row of the device in use as the list opens")
    press_and_hear(j, "Escape", rf"^{re.escape(name)}", f'the field "{name}" as the list closes')
    key_until_said(j, "Tab", r"^开始翻译 push button", 'the start button "开始翻译"', limit=40)
    key_and_notified(j, "Return", "the session live", r"翻译中", 3 * SAY_S)
    j.tree.wait_for("push button", "停止", limit_s=30 * PATIENCE, what='the stop button "停止" (the session live)')
    changes = orca(j).focus_changes()
    key_and_notified(j, "Return", "the session stopped", r"未开始", 3 * SAY_S)
    j.tree.wait("the ready panel back", lambda: j.tree.find(None, re.compile(r"^我的扬声器 ")) is not None,
                10 * PATIENCE, show_tree=False)
    j.tree.wait('the program\'s focus on the start button "开始翻译"',
                lambda: getattr(focused_control(j, 2 * PATIENCE), "name", None) == "开始翻译", 10 * PATIENCE,
                show_tree=False)
    elsewhere = [moved for moved in orca(j).focus_moves(changes) if moved[1] not in ("取消", "停止", "开始翻译")]
    if elsewhere:
        raise AssertionError(f"Orca's focus moved to {elsewhere} as the session stopped; the focus stays on the "
                             f"start button")
    key_and_notified(j, "Return", "the next Return starting the session again", r"翻译中", 3 * SAY_S)
    if j.tree.find("push button", "刷新") is not None:
        raise AssertionError("the next Return opened the speakers list instead of starting")
    key_and_notified(j, "Return", "the session stopped again", r"未开始", 3 * SAY_S)
    state["stop_after_list"] = (name, orca(j).focus_moves(changes))


STEPS = [
    ("the wizard's welcome read out", welcome),
    ("the next step said as it appears", step_change_said),
    ("permissions", permissions),
    ("the create-devices confirmation read out", create_devices),
    ("the confirmation takes the focus on its safe button", confirmation_focus),
    ("the devices created from the confirmation", confirm),
    ("the devices made said, the focus on 继续", devices_made_said),
    ("the service cards read as radio buttons", service_cards),
    ("the meeting step's copy buttons and the start", meeting_step),
    ("the appearance button says its theme", theme_button),
    ("the theme change said", theme_change_said),
    ("a side-bar page said once, before the page is built", page_switch_said_first),
    ("languages chosen in the picker", language_picker),
    ("the language swap said with the new pair, both ways", swap_said),
    ("a phone number read whole in the sign-in dialog", phone_number_read_whole),
    ("the settings read as a dialog with page tabs", settings_tabs),
    ("a word question at the end of History's search field answered, and its word read", word_at_the_end),
    ("the current tab said, a language chosen by keyboard", settings_by_keyboard),
]

if __name__ == "__main__":
    sys.exit(Journey("screen_reader", __doc__).run(STEPS, before_start=before_start))
