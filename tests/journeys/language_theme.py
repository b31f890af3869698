#!/usr/bin/python3
"""Journey: English and dark at run time, and back.

Signed in, Chinese and light at start. The other side's language list names every language in
its own script, and a font draws each of them. From Settings → General the user switches the interface
to English and the theme to dark. Then no text shown on the live page, its control bar, any
settings tab or the account page holds a Chinese character, except what really is Chinese:
language names, the user's own data (the account's name) and device names. The window is
dark. Then back to Chinese and light.
"""

import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Journey, PATIENCE  # noqa: E402
from harness.common import TEST_CABLES, nav  # noqa: E402

journey = Journey("language_theme", __doc__)
SETTINGS = 'onboarding_complete = true\nprovider = "qwen"\nqwen_realtime_clone = false\n' + TEST_CABLES
CJK = re.compile(r"[\u3000-\u303f\u3400-\u4dbf\u4e00-\u9fff\uff00-\uffef]")
# Texts that really are Chinese in an English interface: language names (as the language's
# own name) and the account's display name (user data). They are taken out of a text before it
# is checked, so "I speak 中文" passes and "I speak 中文 · 默认" does not.
CHINESE_ALLOWED = ("简体中文", "繁體中文", "中文", "普通话", "粤语", "测试用户")
# Whole texts that are a language's name: the side bar's switch to Chinese.
WHOLE_ALLOWED = {"中"}
SETTINGS_TABS = ("Translation", "Audio devices", "General", "Account", "Usage & billing")


def chinese_texts(j):
    """The shown texts with a Chinese character that is not allowed, with their roles."""
    found = []
    for entry in j.tree.shown():
        text = entry.name
        if text in WHOLE_ALLOWED:
            continue
        for allowed in CHINESE_ALLOWED:
            text = text.replace(allowed, "")
        if CJK.search(text):
            found.append(f"{entry.role} {entry.name!r}")
    return found


def no_chinese(j, where):
    """Waits until the shown texts of `where` hold no Chinese; fails naming what was left."""
    left = []

    def clean():
        left[:] = chinese_texts(j)
        return not left

    try:
        j.tree.wait(f"English texts on {where}", clean, 5 * PATIENCE, show_tree=False)
    except AssertionError:
        raise AssertionError(f"on {where} a user of the English interface still reads Chinese: "
                             + "; ".join(left[:12])) from None


def window_dark(j, dark):
    width, height, rgb = j.screen.pixels()
    step = 97  # a sparse sample of the screen is enough for its overall lightness
    samples = [sum(rgb[i:i + 3]) / 3 for i in range(0, len(rgb) - 3, step * 3)]
    light = sum(samples) / len(samples)
    return light < 90 if dark else light > 160


def open_tab(j, name):
    """Opens a tab of the settings window; its page is shown once the page title (a heading with
    the tab's name) is there."""
    j.press("page tab", name)
    j.tree.wait(f"the settings page {name!r}",
                lambda: j.tree.find("heading", name), 10 * PATIENCE)


def undrawable(j, text):
    """The characters of `text` that no font the program can use draws (fontconfig, with the
    program's own font settings)."""
    wanted = sorted({ord(c) for c in text if ord(c) > 0x7F and not c.isspace()})
    if not wanted:
        return ""
    found = subprocess.run(["fc-list", ":charset=" + " ".join(f"{c:x}" for c in wanted), "family"],
                           capture_output=True, text=True, env=j.desktop.env).stdout.strip()
    return "" if found else "".join(chr(c) for c in wanted)


def language_list_drawn(j):
    """Every language the list offers is named in its own script, and a font draws that script
    (Thai, Devanagari, Arabic and Urdu, Hebrew, ...); drawing the list leaves no line of a
    missing script font on standard error (checked at the end of every journey)."""
    j.press("push button", re.compile("^对方说"))
    j.tree.wait_for("label", "对方说的语言", what="the language list of the other side")
    names = [e.name.split(" · ")[0] for e in j.tree.find_all("list item", re.compile(" · "))]
    if not any(ord(c) > 0x2FF for name in names for c in name if not CJK.search(c)):
        raise AssertionError(f"the language list names no language in a script beyond Latin and CJK: {names}")
    missing = {name: chars for name in names if (chars := undrawable(j, name))}
    if missing:
        raise AssertionError(f"no font draws these language names: {missing}")
    j.screen.key("Escape")
    j.tree.wait_gone("label", "对方说的语言", what="the language list to close")


def open_general(j):
    nav(j, "设置")
    open_tab(j, "通用")
    j.tree.wait_for(None, "界面语言", what="the General settings page")


def to_english_dark(j):
    j.press("radio button", "English")
    j.tree.wait_for(None, "Interface language", what="the General page in English", limit_s=10 * PATIENCE)
    j.press("radio button", "Dark")
    j.tree.wait("a dark window", lambda: window_dark(j, True), 10 * PATIENCE, show_tree=False)
    settings = j.settings()
    if settings.get("ui_language") != "en" or settings.get("dark_mode") is not True:
        raise AssertionError(f"settings.toml holds ui_language={settings.get('ui_language')!r} "
                             f"dark_mode={settings.get('dark_mode')!r} after the switch")


def settings_tab(name):
    def step(j):
        open_tab(j, name)
        no_chinese(j, f"the settings tab {name!r}")
    return step


def live_page(j):
    j.press("push button", "Close settings")
    nav(j, "Meeting translation")
    j.tree.wait_for(None, "Ready when you are", what="the live page's ready panel in English")
    no_chinese(j, "the live page and its control bar")


def account_page(j):
    j.press("push button", "My account")
    j.tree.wait_for(None, "Balance", what="the account page in English", limit_s=15 * PATIENCE)
    no_chinese(j, "the account page")


def back_to_chinese_light(j):
    # The account page is in the settings, which cover the side bar: its entry is not there.
    if j.tree.find("push button", "Close settings") is None:
        nav(j, "Settings")
    open_tab(j, "General")
    j.press("radio button", "简体中文")
    j.tree.wait_for(None, "界面语言", what="the General page back in Chinese", limit_s=10 * PATIENCE)
    j.press("radio button", "浅色")
    j.tree.wait("a light window", lambda: window_dark(j, False), 10 * PATIENCE, show_tree=False)
    settings = j.settings()
    if settings.get("ui_language") != "zh" or settings.get("dark_mode") is not False:
        raise AssertionError(f"settings.toml holds ui_language={settings.get('ui_language')!r} "
                             f"dark_mode={settings.get('dark_mode')!r} after switching back")


STEPS = [
    ("the language list drawn in every script", language_list_drawn),
    ("open General settings", open_general),
    ("English and dark", to_english_dark),
] + [(f"settings tab {name}", settings_tab(name)) for name in SETTINGS_TABS] + [
    ("live page and control bar", live_page),
    ("account page", account_page),
    ("back to Chinese and light", back_to_chinese_light),
]

if __name__ == "__main__":
    sys.exit(journey.run(STEPS, settings=SETTINGS, signed_in=True))
