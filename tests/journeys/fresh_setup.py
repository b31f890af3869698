#!/usr/bin/python3
"""Journey: a new user's default set-up translates, with no setting touched.

Fresh folders and a fresh desktop: no settings file, no account, the sound server without the
program's two virtual devices. The user walks the wizard pressing only its own buttons (the
translation service stays the hosted "Zorvel 服务 · 自动" with the real-time clone of the
speaker's voice), creates the devices with scripts/setup-virtual-cables.sh while the wizard
waits for them, signs in with an SMS code and starts a two-way session: both sides get their
caption and their translated speech (the user's into the meeting, the meeting's on the
speakers). The settings the program wrote still hold its defaults.
"""

import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Journey, PATIENCE  # noqa: E402
from harness.common import has_caption  # noqa: E402

journey = Journey("fresh_setup", __doc__)
state = {}


def setup_script(j, *args):
    script = os.path.join(j.desktop.source_dir, "scripts", "setup-virtual-cables.sh")
    done = subprocess.run([script, *args], env=j.desktop.env, capture_output=True, text=True)
    if done.returncode != 0:
        raise AssertionError(f"setup-virtual-cables.sh {' '.join(args)} failed ({done.returncode}): {done.stderr}")


def fresh_desktop(j):
    """A home the program has never run in (the fake service made its settings folder, empty, for
    a token file it was not asked to write) and the sound server as a desktop without the
    program has it."""
    os.rmdir(j.desktop.settings_folder)
    setup_script(j, "--remove")


def title(j, text):
    j.tree.wait_for(None, text, what=f"the wizard page titled {text!r}", limit_s=20 * PATIENCE)


def welcome(j):
    title(j, "欢迎使用 Zorvel")
    j.press("push button", "开始设置")
    title(j, "允许 Zorvel 听到声音")
    j.press("push button", "继续")


def devices_by_the_script(j):
    title(j, "创建两个虚拟声卡")
    j.tree.wait_for("label", "未创建", what='the devices marked "未创建"')
    setup_script(j)
    begun = time.monotonic()
    j.tree.wait("both devices marked \"已就绪\" and \"继续\" enabled after the setup script",
                lambda: len(j.tree.find_all("label", "已就绪")) >= 2 and j.tree.find("push button", "继续") is not None
                and j.tree.find("push button", "继续").enabled(), 10 * PATIENCE)
    print(f"     the wizard saw the devices {time.monotonic() - begun:.1f} s after the script")


def service_and_meeting_app(j):
    j.press("push button", "继续")
    title(j, "选择翻译服务")
    j.press("push button", "继续")
    title(j, "在会议软件里选好设备")
    j.press("push button", "开始使用")
    j.tree.wait_for(None, "准备好了就开始", limit_s=20 * PATIENCE, what="the ready panel of the live page")


def sign_in(j):
    j.press("push button", "登录")
    j.tree.wait_for(None, "欢迎使用 Zorvel", what="the sign-in dialog")
    j.type_into("手机号", "13800000000")
    j.press("push button", re.compile("^(获取验证码|发送验证码)$"))
    j.tree.wait_for(None, re.compile("^验证码已发送至"), what="the note that the code was sent", limit_s=10 * PATIENCE)
    j.type_into("6 位验证码", "123456")
    # The dialog's own button comes after the top bar's chip of the same name.
    j.tree.wait("the dialog's sign-in button", lambda: [e for e in j.tree.find_all("push button", "登录")
                                                          if e.enabled()], 10 * PATIENCE)[-1].act("Press")
    j.tree.wait_gone(None, "欢迎使用 Zorvel", limit_s=15 * PATIENCE, what="the sign-in dialog to close")
    def start_enabled():
        button = j.tree.find("push button", "开始翻译")
        return button is not None and button.enabled()
    j.tree.wait("the start button \"开始翻译\" enabled (signed in, devices ready)", start_enabled, 20 * PATIENCE)


def start(j):
    state["virtual_mic"] = j.listen("ZorvelVirtualMic.monitor")
    state["speakers"] = j.listen("ZorvelSpeakers.monitor")
    j.press("push button", "开始翻译")
    j.tree.wait_for("push button", "停止", limit_s=30 * PATIENCE, what='the stop button "停止" (the session live)')


def my_speech(j):
    since = time.monotonic()
    j.sounds.speak("Good morning everyone, thank you for joining.", "ZorvelMicFeed")
    j.tree.wait('a caption for "我" reading "hello" and "你好"', lambda: has_caption(j.tree, "我"), 30 * PATIENCE)
    state["virtual_mic"].wait_for_sound(since, 0.5, 20 * PATIENCE, "the translated speech of \"我\" on the virtual microphone")


def their_speech(j):
    since = time.monotonic()
    j.sounds.speak("The quarterly numbers look good.", "ZorvelMeetingBus")
    j.tree.wait('a caption for "对方" reading "你好" and "hello"', lambda: has_caption(j.tree, "对方"), 30 * PATIENCE)
    state["speakers"].wait_for_sound(since, 0.5, 20 * PATIENCE, "the translated speech of \"对方\" on the speakers")


def stop_with_the_defaults_kept(j):
    j.press("push button", "停止")
    j.tree.wait_for("push button", re.compile("^(开始翻译|重新开始)$"), limit_s=20 * PATIENCE,
                    what="the start button back after Stop")
    settings = j.settings()
    kept = {key: settings.get(key, default) for key, default in
            (("access_mode", "managed"), ("qwen_realtime_clone", True), ("onboarding_complete", False))}
    if kept != {"access_mode": "managed", "qwen_realtime_clone": True, "onboarding_complete": True}:
        raise AssertionError(f"settings.toml no longer holds the defaults the wizard kept: {kept}")


STEPS = [
    ("welcome and permissions", welcome),
    ("virtual devices by the setup script", devices_by_the_script),
    ("translation service and meeting app", service_and_meeting_app),
    ("sign in with an SMS code", sign_in),
    ("start", start),
    ("my speech: caption and translated speech into the meeting", my_speech),
    ("their speech: caption and translated speech on the speakers", their_speech),
    ("stop, the defaults kept", stop_with_the_defaults_kept),
]

if __name__ == "__main__":
    sys.exit(journey.run(STEPS, signed_in=False, before_start=fresh_desktop))
