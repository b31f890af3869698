#!/usr/bin/python3
"""Journey: the first run, from an empty home through the wizard to the ready page.

The sound server has a microphone and speakers but not the program's two virtual devices; the
wizard's "创建虚拟声卡" creates them there. Every step is passed with its own button; at the end
the live page shows the ready panel and the settings file says the onboarding is complete and
names the created devices.
"""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Journey, PATIENCE  # noqa: E402

journey = Journey("first_run", __doc__)
VIRTUAL = ("ZorvelVirtualMic", "ZorvelMeetingBus")


def remove_virtual_devices(j):
    """The server as a fresh desktop has it: the test server's virtual devices unloaded."""
    modules = []
    for line in j.desktop.pactl("list", "short", "modules").splitlines():
        index, _, arguments = (line.split("\t") + ["", ""])[:3]
        if any(f"_name={name}" in arguments for name in VIRTUAL):
            modules.append(int(index))
    for index in sorted(modules, reverse=True):  # the remapped source before the sink it reads
        j.desktop.pactl("unload-module", str(index))
    left = j.desktop.pactl("list", "short", "sinks")
    assert not any(name in left for name in VIRTUAL), left


def title(j, text):
    j.tree.wait_for(None, text, what=f"the wizard page titled {text!r}", limit_s=20 * PATIENCE)


def welcome(j):
    title(j, "欢迎使用 Zorvel")
    j.press("push button", "开始设置")


def permissions(j):
    title(j, "允许 Zorvel 听到声音")
    j.press("push button", "继续")


def devices_missing(j):
    title(j, "创建两个虚拟声卡")
    j.tree.wait_for("label", "未创建", what='the devices marked "未创建"')
    cont = j.tree.find("push button", "继续")
    if cont is not None and cont.enabled():
        raise AssertionError('"继续" is enabled while the virtual devices are missing')


def create_devices(j):
    j.press("push button", "创建虚拟声卡")
    dialog_title = j.tree.wait_for(None, "创建 Zorvel 虚拟声卡", what="the create-devices dialog")
    del dialog_title
    j.press("push button", "创建")
    j.tree.wait_for("label", "已就绪", limit_s=20 * PATIENCE, what='the devices marked "已就绪"')
    sinks = j.desktop.pactl("list", "short", "sinks")
    sources = j.desktop.pactl("list", "short", "sources")
    for name in VIRTUAL:
        if name not in sinks:
            raise AssertionError(f"the sound server has no sink {name} after the devices were created:\n{sinks}")
    if "ZorvelVirtualMic" not in sources:
        raise AssertionError(f"the sound server has no virtual microphone source:\n{sources}")


def service(j):
    j.press("push button", "继续")
    title(j, "选择翻译服务")
    j.press("push button", "继续")


def meeting_setup(j):
    title(j, "在会议软件里选好设备")
    j.press("push button", "开始使用")


def ready_page(j):
    j.tree.wait_for(None, "准备好了就开始", limit_s=20 * PATIENCE, what="the ready panel of the live page")
    j.tree.wait_for(None, "双向音频路由已就绪", what='"双向音频路由已就绪" on the ready panel')


def ready_to_start(j):
    j.tree.wait_for("label", "一个服务，同时翻译我说与我听", limit_s=20 * PATIENCE,
                    what='the hint "一个服务，同时翻译我说与我听" (both directions ready) under the start button')


def settings_saved(j):
    def saved():
        settings = j.settings()
        return settings.get("onboarding_complete") is True and \
            settings.get("windows_audio", {}).get("speak_render_id") == "ZorvelVirtualMic"
    j.tree.wait("settings.toml with onboarding_complete = true and the created devices", saved, 10 * PATIENCE,
                show_tree=False)


STEPS = [
    ("welcome", welcome),
    ("permissions", permissions),
    ("virtual devices missing", devices_missing),
    ("create virtual devices", create_devices),
    ("translation service", service),
    ("meeting app setup", meeting_setup),
    ("ready page", ready_page),
    ("ready to start both directions", ready_to_start),
    ("settings saved", settings_saved),
]

if __name__ == "__main__":
    sys.exit(journey.run(STEPS, before_start=remove_virtual_devices))
