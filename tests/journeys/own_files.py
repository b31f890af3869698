#!/usr/bin/python3
"""Journey: the user's folder holds things the program did not put there.

A FIFO stands at settings.toml, at the sign-in token auth.dpapi and at the stored keys
credentials.dpapi; a session record of an earlier version lies readable by others in a sessions
folder open to others. The window opens all the same (on the first-run wizard, as for any
settings file that cannot be read), the sign-in dialog says in its own words that the token file
cannot be read, and the record is private once the history has loaded. A hard link to a file
elsewhere is planted at the name of the program's temporary settings file: finishing the wizard
saves the settings without writing through it. The FIFOs are kept, beside or in place.
"""

import glob
import json
import os
import stat
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Journey, PATIENCE  # noqa: E402

journey = Journey("own_files", __doc__)
RECORD_ID = "20250101T120000.000Z-abcd"
TOKEN_UNREADABLE = "账户令牌文件无法读取"
state = {}


folder = journey.in_settings_folder


def mode(path):
    return stat.S_IMODE(os.stat(path).st_mode)


def before_start(j):
    os.makedirs(folder("sessions"), exist_ok=True)
    os.chmod(folder("sessions"), 0o755)
    record = folder("sessions", RECORD_ID + ".json")
    with open(record, "w") as f:
        json.dump({"id": RECORD_ID, "started_at": "2025-01-01T12:00:00Z", "provider": "p", "direction": "d",
                   "captions": [{"mine": True, "original": "你好", "translation": "hello", "elapsed_ms": 0}]}, f)
    os.chmod(record, 0o644)
    state["record"] = record
    for name in ("settings.toml", "auth.dpapi", "credentials.dpapi"):
        if os.path.lexists(folder(name)):
            os.remove(folder(name))
        os.mkfifo(folder(name), 0o600)


def window_opens(j):
    j.tree.wait_for(None, "欢迎使用 Zorvel", limit_s=20 * PATIENCE, what="the first-run wizard")
    err = j.program_err()
    for said in ("ZORVEL_SETTINGS the settings file cannot be read", "ZORVEL_ACCOUNT auth.dpapi unreadable"):
        if said not in err:
            raise AssertionError(f"the program did not write {said!r} on standard error")
    if "not a regular file" not in err:
        raise AssertionError("standard error does not say what stands under the names is not a regular file")


def sessions_private(j):
    j.tree.wait("the sessions folder 0700 and its record 0600",
                lambda: mode(folder("sessions")) == 0o700 and mode(state["record"]) == 0o600, 10 * PATIENCE,
                show_tree=False)


def link_not_written_through(j):
    victim = os.path.join(j.desktop.work, "someone-elses-file")
    with open(victim, "w") as f:
        f.write("untouched")
    os.link(victim, folder(f"settings.{j.program.pid}.tmp"))
    j.press("push button", "开始设置")
    j.tree.wait_for(None, "允许 Zorvel 听到声音", limit_s=10 * PATIENCE)
    j.press("push button", "继续")
    j.tree.wait_for(None, "创建两个虚拟声卡", limit_s=10 * PATIENCE)
    j.press("push button", "继续")
    j.tree.wait_for(None, "选择翻译服务", limit_s=10 * PATIENCE)
    j.press("push button", "继续")
    j.tree.wait_for(None, "在会议软件里选好设备", limit_s=10 * PATIENCE)
    j.press("push button", "开始使用")
    j.tree.wait("settings.toml with onboarding_complete = true",
                lambda: not stat.S_ISFIFO(os.lstat(folder("settings.toml")).st_mode) and
                j.settings().get("onboarding_complete") is True, 10 * PATIENCE, show_tree=False)
    with open(victim) as f:
        held = f.read()
    if held != "untouched":
        raise AssertionError(f"the save wrote through the link planted at its temporary name: the file holds {held!r}")
    if os.stat(folder("settings.toml")).st_nlink != 1:
        raise AssertionError("settings.toml is linked to another file")


def token_message(j):
    j.press("push button", "登录", limit_s=20 * PATIENCE)
    j.tree.wait_for(None, TOKEN_UNREADABLE, limit_s=10 * PATIENCE, what=f'the message "{TOKEN_UNREADABLE}"')
    j.screen.key("Escape")


def fifos_kept(j):
    kept = glob.glob(folder("settings.toml.unreadable-*"))
    if len(kept) != 1 or not stat.S_ISFIFO(os.lstat(kept[0]).st_mode):
        raise AssertionError(f"the FIFO that stood at settings.toml is not kept beside it: {kept}")
    for name in ("auth.dpapi", "credentials.dpapi"):
        if not stat.S_ISFIFO(os.lstat(folder(name)).st_mode):
            raise AssertionError(f"{name} is no longer the FIFO that stood there")


STEPS = [
    ("the window opens over FIFOs", window_opens),
    ("the sessions folder and its record made private", sessions_private),
    ("a link at the temporary name is not written through", link_not_written_through),
    ("the sign-in dialog says the token file cannot be read", token_message),
    ("the FIFOs kept", fifos_kept),
]

if __name__ == "__main__":
    sys.exit(journey.run(STEPS, signed_in=True, before_start=before_start))
