#!/usr/bin/python3
"""Journey: saves that fail are told from the first one, and only what is true is said.

Signed in, the program started without root's file-permission override and its settings folder
read-only; the settings name no virtual devices yet. Start-up saves the devices it finds on the
sound server, and its refresh rotates the sign-in: neither can be written, and the window says
both. A theme change that cannot be saved either is told again. A meeting language choice, which
is taken only once it is saved, says it was not saved, and nothing says it was kept. The folder
becomes writable: the kept changes and the sign-in are written and the window says so; the
dropped language choice is nowhere. After a restart the account is still signed in, the window
dark and the devices named in the settings.
"""

import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Journey, PATIENCE  # noqa: E402
from harness.faults import file_bytes, restart_program, run_without_file_override, set_writable  # noqa: E402

journey = Journey("failed_saves", __doc__)
SETTINGS = 'onboarding_complete = true\nprovider = "qwen"\nqwen_realtime_clone = false\n'
SAVE_FAILED = "设置未能保存，已保留本次更改，稍后会自动重试"
SAVED = "设置已保存"
SIGN_IN_FAILED = "登录信息未能保存，本次运行仍保持登录，稍后会自动重试"
SIGN_IN_SAVED = "登录信息已保存"
LANGUAGE_NOT_SAVED = "语言设置保存失败，语言未更改，请重试"
state = {}


folder = journey.in_settings_folder


def line(text):
    """A toast (or any label) that says `text` on one of its lines."""
    return re.compile(r"(^|\n)" + re.escape(text) + r"($|\n)")


def told(j, text, limit_s=10):
    j.tree.wait_for(None, line(text), limit_s=limit_s * PATIENCE, what=f'the notice "{text}"')


def toast_gone(j):
    j.tree.wait("the toast to go", lambda: j.tree.find(None, line(SAVE_FAILED)) is None and
                j.tree.find(None, line(SIGN_IN_FAILED)) is None, 15 * PATIENCE, show_tree=False)


def window_dark(j):
    _, _, rgb = j.screen.pixels()
    samples = [sum(rgb[i:i + 3]) / 3 for i in range(0, len(rgb) - 3, 97 * 3)]
    return sum(samples) / len(samples) < 90


def before_start(j):
    run_without_file_override(j)
    state["token"] = file_bytes(folder("auth.dpapi"))
    state["settings"] = file_bytes(folder("settings.toml"))
    set_writable(folder(), False)


def unchanged_on_disk():
    if file_bytes(folder("settings.toml")) != state["settings"]:
        raise AssertionError("settings.toml changed although its folder cannot be written")
    if file_bytes(folder("auth.dpapi")) != state["token"]:
        raise AssertionError("auth.dpapi changed although its folder cannot be written")


def open_tab(j, name):
    """Opens a tab of the settings window (shown once its title stands beside the tab's label)."""
    if j.tree.find("push button", "关闭设置") is None:
        j.press("push button", "设置")
    j.press("push button", name)
    j.tree.wait(f"the settings tab {name!r}", lambda: len(j.tree.find_all("label", name)) >= 2, 10 * PATIENCE)


def start_up_failures_told(j):
    j.tree.wait_for("push button", "我的账号", what='the account chip "我的账号" (signed in)')
    told(j, SAVE_FAILED)
    told(j, SIGN_IN_FAILED)
    err = j.program_err()
    for said in ("virtual device routes save failed", "refresh token is kept for this run"):
        if said not in err:
            raise AssertionError(f"the program did not write {said!r} on standard error")
    unchanged_on_disk()


def theme_change_told_again(j):
    toast_gone(j)
    open_tab(j, "通用")
    j.press("radio button", "深色")
    told(j, SAVE_FAILED, 5)
    j.tree.wait("a dark window", lambda: window_dark(j), 10 * PATIENCE, show_tree=False)
    j.press("push button", "关闭设置")
    unchanged_on_disk()


def dropped_language_not_kept(j):
    toast_gone(j)
    picker = j.press("push button", re.compile(r"^我说 "))
    state["picker"] = picker.name
    row = j.tree.wait("a language other than Chinese in the list",
                      lambda: next((e for e in j.tree.find_all(None, re.compile(r"^(日本語|English|한국어)"))
                                    if e.role in ("push button", "list item", "radio button")), None),
                      10 * PATIENCE)
    state["language"] = row.name
    row.act("Press", "Toggle", "SetFocus")
    told(j, LANGUAGE_NOT_SAVED, 5)
    until = time.monotonic() + 2 * PATIENCE
    while time.monotonic() < until:
        if j.tree.find(None, line(SAVE_FAILED)) is not None:
            raise AssertionError(f'a language choice that was not saved is told as kept ("{SAVE_FAILED}")')
        time.sleep(0.1)
    unchanged_on_disk()


def writable_saved(j):
    set_writable(folder(), True)
    told(j, SAVED)
    told(j, SIGN_IN_SAVED)
    settings = j.settings()
    if settings.get("dark_mode") is not True:
        raise AssertionError(f"settings.toml holds {settings} after the retry, without dark mode")
    if settings.get("windows_audio", {}).get("speak_render_id") != "ZorvelVirtualMic":
        raise AssertionError(f"settings.toml names no virtual devices after the retry: {settings}")
    if settings.get("direction", "zh-en") != "zh-en":
        raise AssertionError(f"the language choice that was not saved reached the file: {settings}")
    if file_bytes(folder("auth.dpapi")) == state["token"]:
        raise AssertionError("auth.dpapi still holds the token the rotation spent")


def restarted(j):
    restart_program(j)
    j.tree.wait_for("push button", "我的账号", what='the account chip "我的账号" after the restart (signed in)')
    j.tree.wait("a dark window after the restart", lambda: window_dark(j), 10 * PATIENCE, show_tree=False)
    for said in (SAVE_FAILED, SIGN_IN_FAILED):
        if j.tree.find(None, line(said)) is not None:
            raise AssertionError(f'"{said}" after a restart with a writable folder')


STEPS = [
    ("the start-up's failed saves told", start_up_failures_told),
    ("a theme change that cannot be saved told again", theme_change_told_again),
    ("a language choice not saved is not called kept", dropped_language_not_kept),
    ("the folder writable: kept changes and sign-in saved and told", writable_saved),
    ("restarted: signed in, dark", restarted),
]

if __name__ == "__main__":
    status = journey.run(STEPS, settings=SETTINGS, signed_in=True, before_start=before_start)
    sys.exit(status)
