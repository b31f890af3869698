#!/usr/bin/python3
"""Journey: saves that fail are told from the first one, and only what is true is said.

Signed in, the program started without root's file-permission override and its settings folder
read-only; the settings name no virtual devices yet. Start-up saves the devices it finds on the
sound server, which cannot be written; its refresh would spend the only token on disk while
nothing could be written to bring the new one back, so it waits. The window says both. A theme
change that cannot be saved either is told again. A meeting language choice, which is taken only
once it is saved, says it was not saved, and nothing says it was kept. The refresh that waits
stays in view on the account chip after the toast has gone. Closing the window while the settings
cannot be written is refused once, with the word of what closing would lose (the sign-in is not
among it: nothing of it was spent). The folder becomes writable: the kept changes are written at
their next retry, the account's next use refreshes and writes the new token, and the window says
so; the dropped language choice is nowhere. The folder made writable and the window closed at once
(before any retry is due): the kept change is on disk after the exit. After a restart the account
is still signed in, the window dark and the devices named in the settings. A theme change kept
unsaved is written by the exit when the program is ended by a signal once the folder is writable.
Started again read-only and ended by a signal while its refresh waits, nothing of the sign-in is
lost: the next start is signed in. A second start on the same folder brings the running window
forward and ends by itself.
"""

import os
import re
import signal
import subprocess
import sys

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
SETTINGS_LOST_ON_CLOSE = "设置仍未能保存，关闭后本次更改将丢失；再次关闭即退出"
SIGN_IN_LOST_ON_CLOSE = "登录信息仍未能保存，关闭后需要重新登录；再次关闭即退出"
SIGN_IN_LOST_AT_EXIT = "上次退出时登录信息未能保存，请重新登录"
REFRESH_WAITS = "登录信息无法写入设置文件夹，为免丢失登录暂不续期，稍后会自动重试"
SIGN_IN_EXPIRED = "登录已失效，请重新登录"
# What the program writes on standard error each time a retry of a kept change fails.
SETTINGS_RETRY_FAILED = "ZORVEL_SETTINGS save retry failed"
SIGN_IN_LOST_LINE = "could not be saved at exit"
# What the program writes on standard error when a refresh waits, and when it sent a refresh whose
# new token it cannot write.
REFRESH_WAITS_LINE = "ZORVEL_ACCOUNT the refresh waits"
TOKEN_KEPT = "refresh token is kept for this run"
# What the exit writes on standard output when it wrote a kept settings change.
SETTINGS_SAVED_AT_EXIT = "ZORVEL_SETTINGS the settings change kept for this run is saved at exit"
state = {}


folder = journey.in_settings_folder


def line(text):
    """A toast (or any label) that says `text` on one of its lines."""
    return re.compile(r"(^|\n)" + re.escape(text) + r"($|\n)")


def told(j, text, limit_s=10):
    j.tree.wait_for(None, line(text), limit_s=limit_s * PATIENCE, what=f'the notice "{text}"')


def toast_gone(j):
    j.tree.wait("the toast to go", lambda: all(j.tree.find(None, line(said)) is None
                                               for said in (SAVE_FAILED, SIGN_IN_FAILED, REFRESH_WAITS)),
                15 * PATIENCE, show_tree=False)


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
    """Opens a tab of the settings window (shown once its page title, a heading, is there)."""
    if j.tree.find("push button", "关闭设置") is None:
        j.press("push button", "设置")
    j.press("page tab", name)
    j.tree.wait(f"the settings tab {name!r}", lambda: j.tree.find("heading", name), 10 * PATIENCE)


def retry_failed(j, line, since, what):
    """Waits until a retry of `what` failed after offset `since` of standard error (the line the
    program writes for each one); returns the offset after that line. A retry is due every 2 s
    while the save fails, so the next one is about 2 s away when this returns."""
    def seen():
        at = j.program_err().find(line, since)
        return at + len(line) if at >= 0 else None
    try:
        return j.tree.wait(f"a failed retry of {what}", seen, 10 * PATIENCE, show_tree=False)
    except AssertionError:
        raise AssertionError(f"{what} was not tried again while it could not be written: no line "
                             f"{line!r} on standard error in {10 * PATIENCE} s") from None


def chip_notice(j):
    chip = j.tree.wait_for("push button", "我的账号", what='the account chip "我的账号" (signed in)')
    return chip.node.description or ""


def start_up_failures_told(j):
    j.tree.wait_for("push button", "我的账号", what='the account chip "我的账号" (signed in)')
    # Both are told at the save watch's first passes, in one toast that shows for 6 s; the journey
    # may first look later than that. The account chip keeps saying why the refresh waits, and the
    # next failed settings save is told again (below).
    j.tree.wait(f'the account chip saying "{REFRESH_WAITS}"', lambda: chip_notice(j) == REFRESH_WAITS,
                10 * PATIENCE, show_tree=False)
    err = j.program_err()
    for said in ("virtual device routes save failed", REFRESH_WAITS_LINE):
        if said not in err:
            raise AssertionError(f"the program did not write {said!r} on standard error")
    no_refresh_spent(j)
    unchanged_on_disk()


def no_refresh_spent(j):
    if TOKEN_KEPT in j.program_err():
        raise AssertionError("a refresh was sent whose new token could not be written: the only token on disk is "
                             "spent, and any end of the program signs out")


def refresh_waiting_in_view(j):
    toast_gone(j)
    # The settings change is tried again meanwhile (every 2 s): the notice outlasts two retries.
    since = len(j.program_err())
    for _ in range(2):
        since = retry_failed(j, SETTINGS_RETRY_FAILED, since, "the settings change kept for this run")
    said = chip_notice(j)
    if said != REFRESH_WAITS:
        raise AssertionError(f'the toast has gone and the refresh still waits, but the account chip says '
                             f'{said!r}, not "{REFRESH_WAITS}"')
    no_refresh_spent(j)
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
    # A change kept unsaved is told at the save watch's next pass, and the theme change still
    # kept is tried again only at a later one: until a retry of it fails after the notice, the
    # toast is watched for a word that the language choice was kept.
    since = len(j.program_err())

    def kept_told_or_retried():
        if j.tree.find(None, line(SAVE_FAILED)) is not None:
            return "told"
        return "retried" if SETTINGS_RETRY_FAILED in j.program_err()[since:] else None

    try:
        seen = j.tree.wait("a failed retry of the theme change kept for this run", kept_told_or_retried,
                           10 * PATIENCE, show_tree=False)
    except AssertionError:
        raise AssertionError(f"the theme change kept for this run was not tried again after the language notice: "
                             f"no line {SETTINGS_RETRY_FAILED!r} on standard error in {10 * PATIENCE} s") from None
    if seen == "told" or j.tree.find(None, line(SAVE_FAILED)) is not None:
        raise AssertionError(f'a language choice that was not saved is told as kept ("{SAVE_FAILED}")')
    unchanged_on_disk()


def close_refused(j):
    toast_gone(j)
    j.screen.key("alt+F4")
    j.tree.wait("the program to end or to say what closing loses",
                lambda: j.program.popen.poll() is not None or j.tree.find(None, line(SETTINGS_LOST_ON_CLOSE)),
                10 * PATIENCE, show_tree=False)
    if j.program.popen.poll() is not None:
        raise AssertionError("the window closed at once although the settings change and the sign-in kept for this "
                             "run could not be saved: nothing said they would be lost")
    if j.tree.find(None, line(SIGN_IN_LOST_ON_CLOSE)) is not None:
        raise AssertionError(f'a close is said to lose the sign-in ("{SIGN_IN_LOST_ON_CLOSE}") although its refresh '
                             "waits and the token on disk is unspent")
    unchanged_on_disk()


def writable_saved(j):
    set_writable(folder(), True)
    told(j, SAVED)
    # The account's next use (the account page's 刷新; else its check every 30 s): the refresh
    # that waited goes ahead.
    open_tab(j, "账号")
    j.press("push button", "刷新")
    told(j, SIGN_IN_SAVED)
    no_refresh_spent(j)
    j.press("push button", "关闭设置")
    check_saved_on_disk(j)
    if j.settings().get("dark_mode") is not True:
        raise AssertionError(f"settings.toml holds {j.settings()} after the retry, without dark mode")
    if chip_notice(j):
        raise AssertionError(f"the account chip still says {chip_notice(j)!r} after the sign-in was saved")


def check_saved_on_disk(j):
    settings = j.settings()
    if settings.get("windows_audio", {}).get("speak_render_id") != "ZorvelVirtualMic":
        raise AssertionError(f"settings.toml names no virtual devices after the retry: {settings}")
    if settings.get("direction", "zh-en") != "zh-en":
        raise AssertionError(f"the language choice that was not saved reached the file: {settings}")
    if file_bytes(folder("auth.dpapi")) == state["token"]:
        raise AssertionError("auth.dpapi still holds the token the refresh spent")


def restarted(j):
    restart_program(j)
    j.tree.wait_for("push button", "我的账号", what='the account chip "我的账号" after the restart (signed in)')
    j.tree.wait("a dark window after the restart", lambda: window_dark(j), 10 * PATIENCE, show_tree=False)
    for said in (SAVE_FAILED, SIGN_IN_FAILED, REFRESH_WAITS):
        if j.tree.find(None, line(said)) is not None:
            raise AssertionError(f'"{said}" after a restart with a writable folder')
    if chip_notice(j):
        raise AssertionError(f"the account chip says {chip_notice(j)!r} after a restart with a writable folder")


def end_by_signal(j):
    """Ends the program as a session's end does (SIGTERM) and checks its status."""
    j.program.popen.send_signal(signal.SIGTERM)
    try:
        status = j.program.popen.wait(timeout=10 * PATIENCE)
    except subprocess.TimeoutExpired:
        raise AssertionError(f"the program was still running {10 * PATIENCE} s after SIGTERM") from None
    if status != 0:
        raise AssertionError(f"the program ended with status {status} after SIGTERM")


def started_read_only(j):
    """Starts the program with its folder read-only; its start-up refresh waits."""
    set_writable(folder(), False)
    state["token"] = file_bytes(folder("auth.dpapi"))
    j.start_program()
    j.tree.wait_for("push button", "我的账号", what='the account chip "我的账号" (signed in)')
    told(j, REFRESH_WAITS)


def kept_change_written_at_a_close(j):
    j.close_window()
    started_read_only(j)
    open_tab(j, "通用")
    j.press("radio button", "浅色")
    told(j, SAVE_FAILED, 5)
    # Right after a failed retry the next one is 2 s away: the close, not a retry, meets the
    # writable folder.
    retry_failed(j, SETTINGS_RETRY_FAILED, len(j.program_err()), "the settings change kept for this run")
    set_writable(folder(), True)
    try:
        j.close_window()
    except AssertionError as error:
        raise AssertionError(f"the window, closed once its folder was writable again, did not close as it should "
                             f"(nothing needs to be lost): {error}") from None
    if j.settings().get("dark_mode", False) is not False:
        raise AssertionError("the window was closed at once after its folder became writable, and the light theme "
                             f"chosen while it could not be saved is not on disk: {j.settings()}")
    no_refresh_spent(j)


def kept_change_written_at_a_signal(j):
    """Started with the folder writable (its start-up refresh writes the rotated sign-in), a theme
    change made once the folder is read-only is kept. The folder writable again right after a
    failed retry of it (the next is 2 s away) and the program ended by SIGTERM at once, which
    closes the window without the close's own write: the exit writes the kept change, and says so
    on standard output."""
    token = file_bytes(folder("auth.dpapi"))
    j.start_program()
    j.tree.wait_for("push button", "我的账号", what='the account chip "我的账号" (signed in)')
    j.tree.wait("the start-up's rotated sign-in written", lambda: file_bytes(folder("auth.dpapi")) != token,
                10 * PATIENCE, show_tree=False)
    set_writable(folder(), False)
    open_tab(j, "通用")
    j.press("radio button", "深色")
    told(j, SAVE_FAILED, 5)
    retry_failed(j, SETTINGS_RETRY_FAILED, len(j.program_err()), "the settings change kept for this run")
    set_writable(folder(), True)
    end_by_signal(j)
    if j.settings().get("dark_mode") is not True:
        raise AssertionError("the program, ended by SIGTERM with its folder writable again, did not write the theme "
                             f"change kept for this run: {j.settings()}")
    if SETTINGS_SAVED_AT_EXIT not in j.program_out():
        raise AssertionError(f"the exit wrote the kept change without saying {SETTINGS_SAVED_AT_EXIT!r} on standard "
                             "output")
    if SETTINGS_SAVED_AT_EXIT in j.program_err():
        raise AssertionError(f"the exit said {SETTINGS_SAVED_AT_EXIT!r} on standard error, among the failures")


def waiting_sign_in_kept_through_a_signal(j):
    started_read_only(j)
    end_by_signal(j)
    no_refresh_spent(j)
    if SIGN_IN_LOST_LINE in j.program_err():
        raise AssertionError(f"the exit wrote {SIGN_IN_LOST_LINE!r} although the refresh waited and nothing was spent")
    if file_bytes(folder("auth.dpapi")) != state["token"]:
        raise AssertionError("auth.dpapi changed although its folder could not be written")
    set_writable(folder(), True)
    j.start_program()
    j.tree.wait_for("push button", "我的账号", what='the account chip "我的账号" (still signed in after the signal)')
    j.tree.wait("the start-up's refresh written", lambda: file_bytes(folder("auth.dpapi")) != state["token"],
                10 * PATIENCE, show_tree=False)
    for said in (SIGN_IN_LOST_AT_EXIT, SIGN_IN_EXPIRED):
        if j.tree.find(None, line(said)) is not None:
            raise AssertionError(f'the start after a signal ended a waiting refresh says "{said}"')
    if j.tree.find("push button", "我的账号") is None:
        raise AssertionError("signed out after the start-up's refresh")


def second_start_hands_over(j):
    env = dict(j.desktop.env)
    env.update({"ZORVEL_AUDIO_HOST": j.args.audio_host, "QT_QPA_PLATFORM": "xcb", "QT_QUICK_BACKEND": "software"})
    try:
        done = subprocess.run([j.args.program], env=env, capture_output=True, text=True, timeout=30 * PATIENCE)
    except subprocess.TimeoutExpired:
        raise AssertionError(f"a second start on the same folder was still running after {30 * PATIENCE} s") from None
    said = done.stdout.strip().splitlines()
    if done.returncode != 0 or len(said) != 1 or "Zorvel is already running" not in said[0]:
        raise AssertionError(f"a second start on the same folder ended with status {done.returncode} and wrote "
                             f"{said[:5]!r} on standard output, not one line saying Zorvel is already running "
                             "(more lines: it went on to start up)")
    if done.stderr:
        raise AssertionError(f"a second start on the same folder wrote on standard error: {done.stderr[:300]!r}")
    j.wait_out_line("the running window brought forward for it", r"^ZORVEL_WINDOW brought forward for another start$")
    if j.program.popen.poll() is not None:
        raise AssertionError("the running copy ended when a second start asked for its window")


STEPS = [
    ("the start-up's failed saves told", start_up_failures_told),
    ("the refresh that waits stays in view", refresh_waiting_in_view),
    ("a theme change that cannot be saved told again", theme_change_told_again),
    ("a language choice not saved is not called kept", dropped_language_not_kept),
    ("a close that would lose them says so first", close_refused),
    ("the folder writable: kept changes saved, the refresh done, both told", writable_saved),
    ("restarted: signed in, dark", restarted),
    ("the folder writable, the window closed at once: the kept change on disk", kept_change_written_at_a_close),
    ("a kept settings change written when a signal ends the program", kept_change_written_at_a_signal),
    ("a signal while the refresh waits: nothing lost, the next start signed in", waiting_sign_in_kept_through_a_signal),
    ("a second start on the same folder hands over to the running window", second_start_hands_over),
]

if __name__ == "__main__":
    status = journey.run(STEPS, settings=SETTINGS, signed_in=True, before_start=before_start)
    sys.exit(status)
