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
named "设置" whose tabs are page tabs; in History's search field a word question at the end of
the text is answered at once and Orca reads the word as Ctrl+Left and Ctrl+Right move over it;
History opens a record and deletes it through a confirmation dialog.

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
from harness import speech  # noqa: E402

journey = Journey("screen_reader", __doc__)
VIRTUAL = ("ZorvelVirtualMic", "ZorvelMeetingBus")
RECORD_ID = "20250101T120000.000Z-abcd"
# How long Orca may take to say what follows a key (its speech follows the program's events).
SAY_S = 10 * PATIENCE
state = {}


def before_start(j):
    """A fresh desktop's sound server (no virtual devices), one earlier session in History, and
    Orca listening before the program starts."""
    modules = []
    for line in j.desktop.pactl("list", "short", "modules").splitlines():
        index, _, arguments = (line.split("\t") + ["", ""])[:3]
        if any(f"_name={name}" in arguments for name in VIRTUAL):
            modules.append(int(index))
    for index in sorted(modules, reverse=True):  # the remapped source before the sink it reads
        j.desktop.pactl("unload-module", str(index))
    sessions = j.in_settings_folder("sessions")
    os.makedirs(sessions, exist_ok=True)
    with open(os.path.join(sessions, RECORD_ID + ".json"), "w") as f:
        json.dump({"id": RECORD_ID, "started_at": "2025-01-01T12:00:00Z", "provider": "p", "direction": "d",
                   "captions": [{"mine": True, "original": "你好", "translation": "hello", "elapsed_ms": 0}]}, f)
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
    press_and_hear(j, "Return", rf"^我说 {re.escape(language)} collapsed push button",
                   f'the field naming the language chosen, "我说 {language}"')


def settings_tabs(j):
    key_until_said(j, "shift+Tab", r"^设置 push button", 'the side bar\'s "设置"')
    press_and_hear(j, "space", r"^设置 dialog", 'the settings, "设置 dialog"')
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
    press_and_hear(j, "space", r"^删除这条记录？ dialog", 'the confirmation "删除这条记录？ dialog"')
    try:
        key_until_said(j, "Tab", r"^删除 push button", 'the confirmation\'s "删除"', limit=3)
    except AssertionError:
        key_until_said(j, "shift+Tab", r"^删除 push button", 'the confirmation\'s "删除"', limit=3)
    j.screen.key("space")
    j.tree.wait("the record gone from the sessions folder",
                lambda: not os.path.exists(j.in_settings_folder("sessions", RECORD_ID + ".json")), 10 * PATIENCE,
                show_tree=False)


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


STEPS = [
    ("the wizard's welcome read out", welcome),
    ("permissions", permissions),
    ("the create-devices confirmation read out", create_devices),
    ("the confirmation takes the focus on its safe button", confirmation_focus),
    ("the devices created from the confirmation", confirm),
    ("the service cards read as radio buttons", service_cards),
    ("the meeting step's copy buttons and the start", meeting_step),
    ("the appearance button says its theme", theme_button),
    ("languages chosen in the picker", language_picker),
    ("a phone number read whole in the sign-in dialog", phone_number_read_whole),
    ("the settings read as a dialog with page tabs", settings_tabs),
    ("a word question at the end of History's search field answered, and its word read", word_at_the_end),
    ("a History record deleted", history_delete),
]

if __name__ == "__main__":
    sys.exit(journey.run(STEPS, before_start=before_start))
