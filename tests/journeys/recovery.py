#!/usr/bin/python3
"""Journey: a settings folder that cannot be written, and the starts that follow.

Signed in, the program started without root's file-permission override and its settings folder
read-only; a dead process left temporary files in it. The account's refresh would spend the only
token on disk (the service rotates it) while nothing could be written to bring the new one back,
so it waits: the window says why, the token file stays as it was, and the account stays signed in.
Dark mode is switched on: the user is told at once that it could not be saved. The folder becomes
writable: the change is saved and the user is told; the account's next use (the account tab)
refreshes, writes the new token and says the sign-in is saved. After a restart the account is
still signed in and the window dark, the dead process's temporary files are gone and a live
process's are kept. Then the spent token is put back, as an old copy of the folder would: the next
start is signed out and says to sign in again.
"""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Journey, PATIENCE  # noqa: E402
from harness.common import TEST_CABLES  # noqa: E402
from harness.faults import ended_pid, file_bytes, restart_program, run_without_file_override, set_writable  # noqa: E402

journey = Journey("recovery", __doc__)
SETTINGS = 'onboarding_complete = true\nprovider = "qwen"\nqwen_realtime_clone = false\n' + TEST_CABLES
SAVE_FAILED = "设置未能保存，已保留本次更改，稍后会自动重试"
SAVED = "设置已保存"
NOT_SYNCED = "账户信息待同步"
SIGN_IN_AGAIN = "登录已失效，请重新登录"
REFRESH_WAITS = "登录信息无法写入设置文件夹，为免丢失登录暂不续期，稍后会自动重试"
SIGN_IN_SAVED = "登录信息已保存"
# What the program writes on standard error when a refresh waits, and on standard output once a
# refresh that waited went ahead and its token is written; what it writes when it sends a refresh
# whose token it then cannot write.
REFRESH_WAITS_LINE = "ZORVEL_ACCOUNT the refresh waits"
REFRESH_DONE_LINE = "ZORVEL_ACCOUNT the refresh that waited went ahead and its new token is saved"
TOKEN_KEPT = "refresh token is kept for this run"
state = {}


folder = journey.in_settings_folder


def window_dark(j):
    _, _, rgb = j.screen.pixels()
    samples = [sum(rgb[i:i + 3]) / 3 for i in range(0, len(rgb) - 3, 97 * 3)]
    return sum(samples) / len(samples) < 90


def before_start(j):
    run_without_file_override(j)
    os.makedirs(folder("sessions"), exist_ok=True)
    dead = ended_pid()
    with open(folder("settings.toml")) as f:
        whole = f.read()
    # What a kill between write and rename leaves, what a failed write leaves, and a session's.
    state["stale"] = {folder(f"settings.{dead}.tmp"): whole, folder(f"credentials.{dead}.1700000000000000000.tmp"): "",
                      folder("sessions", f"20250101-120000-abcd.json.{dead}.tmp"): "{"}
    # This script runs: its temporary file is a live writer's.
    state["live"] = folder(f"settings.{os.getpid()}.tmp")
    for path, text in {**state["stale"], state["live"]: whole}.items():
        with open(path, "w") as f:
            f.write(text)
    state["token"] = file_bytes(folder("auth.dpapi"))
    state["settings"] = file_bytes(folder("settings.toml"))
    set_writable(folder(), False)


def open_tab(j, name):
    """Opens a tab of the settings window (shown once its page title, a heading, is there)."""
    if j.tree.find("push button", "关闭设置") is None:
        j.press("push button", "设置")
    j.press("page tab", name)
    j.tree.wait(f"the settings tab {name!r}", lambda: j.tree.find("heading", name), 10 * PATIENCE)


def account_shown(j):
    """The account tab shows the account ("测试用户"), not the pending-sync state."""
    open_tab(j, "账号")
    j.tree.wait("the account's name \"测试用户\" on the account tab",
                lambda: j.tree.find(None, "测试用户") and not j.tree.find(None, NOT_SYNCED), 15 * PATIENCE)


def chip_notice(j):
    chip = j.tree.wait_for("push button", "我的账号", what='the account chip "我的账号" (signed in)')
    return chip.node.description or ""


def signed_in_read_only(j):
    j.tree.wait_for("push button", "我的账号", what='the account chip "我的账号" (signed in)')
    j.tree.wait("the program's word that the refresh waits", lambda: REFRESH_WAITS_LINE in j.program_err(),
                10 * PATIENCE, show_tree=False)
    j.tree.wait(f'the account chip saying "{REFRESH_WAITS}"', lambda: chip_notice(j) == REFRESH_WAITS,
                10 * PATIENCE, show_tree=False)
    if TOKEN_KEPT in j.program_err():
        raise AssertionError("a refresh was sent whose new token could not be written: the only token on disk is "
                             "spent, and any end of the program signs out")
    if file_bytes(folder("auth.dpapi")) != state["token"]:
        raise AssertionError("auth.dpapi changed although its folder cannot be written")


def failed_save_told(j):
    open_tab(j, "通用")
    j.press("radio button", "深色")
    j.tree.wait_for(None, re.compile(r"(^|\n)" + re.escape(SAVE_FAILED) + r"($|\n)"), limit_s=5 * PATIENCE,
                    what=f'the notice "{SAVE_FAILED}"')
    j.tree.wait("a dark window", lambda: window_dark(j), 10 * PATIENCE, show_tree=False)
    if file_bytes(folder("settings.toml")) != state["settings"]:
        raise AssertionError("settings.toml changed although its folder cannot be written")


def writable_saved(j):
    state["writable_at"] = len(j.program_out())
    set_writable(folder(), True)
    # The toast says one thing a line; the kept sign-in's news may share it.
    saved = re.compile(r"(^|\n)" + re.escape(SAVED) + r"($|\n)")
    j.tree.wait_for(None, saved, limit_s=10 * PATIENCE, what=f'the notice "{SAVED}" (the retry saved it)')
    settings = j.settings()
    if settings.get("dark_mode") is not True or settings.get("onboarding_complete") is not True:
        raise AssertionError(f"settings.toml holds {settings} after the retry")


def token_saved(j):
    account_shown(j)  # the account's next use
    try:
        j.tree.wait("the refresh that waited done", lambda: REFRESH_DONE_LINE in j.program_out()[state["writable_at"]:],
                    10 * PATIENCE, show_tree=False)
    except AssertionError:
        raise AssertionError(f"the folder is writable and the account was used, and the refresh that waited did not "
                             f"go ahead: no line {REFRESH_DONE_LINE!r} on standard output") from None
    if file_bytes(folder("auth.dpapi")) == state["token"]:
        raise AssertionError(f"the program wrote {REFRESH_DONE_LINE!r}, but auth.dpapi still holds the token its "
                             "refresh spent")
    j.tree.wait_for(None, re.compile(r"(^|\n)" + re.escape(SIGN_IN_SAVED) + r"($|\n)"), limit_s=5 * PATIENCE,
                    what=f'the notice "{SIGN_IN_SAVED}"')
    if TOKEN_KEPT in j.program_err():
        raise AssertionError("the refresh's new token could not be written although the folder is writable")
    j.press("push button", "关闭设置")
    j.tree.wait("the account chip without a notice", lambda: chip_notice(j) == "", 10 * PATIENCE, show_tree=False)


def restarted(j):
    restart_program(j)
    j.tree.wait_for("push button", "我的账号", what='the account chip "我的账号" after the restart (signed in)')
    j.tree.wait("a dark window after the restart", lambda: window_dark(j), 10 * PATIENCE, show_tree=False)
    left = [p for p in state["stale"] if os.path.exists(p)]
    if left:
        raise AssertionError(f"the temporary files of a dead process are still there: {left}")
    if not os.path.exists(state["live"]):
        raise AssertionError(f"the temporary file of a running process was removed: {state['live']}")
    account_shown(j)


def spent_token_signs_out(j):
    j.close_window()
    with open(folder("auth.dpapi"), "wb") as f:
        f.write(state["token"])  # spent by the first start's refresh
    j.start_program()
    j.press("push button", "登录", limit_s=20 * PATIENCE)
    j.tree.wait_for(None, SIGN_IN_AGAIN, limit_s=10 * PATIENCE, what=f'the message "{SIGN_IN_AGAIN}" in the sign-in dialog')
    if j.settings().get("dark_mode") is not True:
        raise AssertionError("settings.toml lost dark mode")
    j.screen.key("Escape")


STEPS = [
    ("signed in with the folder read-only: the refresh waits and says why", signed_in_read_only),
    ("a failed appearance save is told", failed_save_told),
    ("the folder writable: the change saved", writable_saved),
    ("the account used: the refresh goes ahead and its token is saved", token_saved),
    ("restarted: signed in, dark, stale temporaries gone", restarted),
    ("a spent sign-in: signed out, told to sign in again", spent_token_signs_out),
]

if __name__ == "__main__":
    status = journey.run(STEPS, settings=SETTINGS, signed_in=True, before_start=before_start)
    sys.exit(status)
