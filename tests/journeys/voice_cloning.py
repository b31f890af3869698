#!/usr/bin/python3
"""Journey: a cloned voice with the Qwen set, from reference audio to the voice in use.

Own-key mode with a Qwen key; the provider's hosts are the fakes' (behind their proxy). The
user opens the voice manager, records reference audio from the microphone while a sentence is
spoken into it, continues to the creation page, names the voice, uploads it and sees its
status (the upload by keyboard, the focus then on the voice library's button); in the voice
library the new voice is used, and the live page's voice field shows it.
Then the Doubao set: an existing prepaid slot is chosen in its library, a WAV file of the home
folder is chosen through the file chooser and then a clip is recorded, and the creation page
opens in the prepaid-slot kind with the slot's id.
"""

import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Journey, PATIENCE  # noqa: E402
from harness.common import TEST_CABLES  # noqa: E402

journey = Journey("voice_cloning", __doc__)
SETTINGS = ('onboarding_complete = true\nprovider = "qwen"\naccess_mode = "personal_key"\n'
            'qwen_realtime_clone = true\n' + TEST_CABLES)
NAME = "Journey voice"
DOUBAO_SLOT = "S_journey1"
REFERENCE_FILE = "reference.wav"
SENTENCE = ("Hello everyone. Today we are discussing the progress of our project, "
            "and I will read this sample slowly and clearly.")


def open_manager(j):
    j.press("push button", "设置")
    j.press("page tab", "音频设备")
    j.tree.wait("the audio-devices tab", lambda: j.tree.find("heading", "音频设备"), 10 * PATIENCE)
    j.scroll_to("push button", "管理千问克隆音色", over="用于翻译你自己讲话的输入设备")
    j.press("push button", "管理千问克隆音色")
    j.tree.wait_for(None, "千问 · 我的音色", what="the voice manager's Qwen library")


def record_reference(j):
    j.press("push button", "准备参考音频")
    j.tree.wait_for(None, "千问 · 参考音频", what="the reference audio page")
    j.press("push button", "开始录制")
    j.tree.wait_for(None, re.compile("^正在录制"), what="the recording under way")
    speech = j.sounds.speak(SENTENCE, "ZorvelMicFeed")
    j.tree.wait("the spoken sentence to end", lambda: speech.poll() is not None, 30 * PATIENCE, show_tree=False)
    j.tree.wait_for(None, re.compile("^正在录制 · 00:0[5-9]|^正在录制 · 00:[1-5]"),
                    what="at least five seconds recorded", limit_s=10 * PATIENCE)
    j.press("push button", "停止录制")
    j.tree.wait_for(None, "录制的音频", what="the recorded clip", limit_s=15 * PATIENCE)


def create_voice(j):
    j.press("push button", "继续创建音色")
    j.tree.wait_for(None, "千问 · 创建音色", what="the creation page")
    j.type_into("显示名称", NAME)
    j.type_into("千问名称前缀", "journey")
    # By keyboard: Tab on to "上传并创建音色" and Return. The button keeps the focus while the
    # upload runs; once the voice is saved the focus is on "查看音色库", where the result sends
    # the user.
    for _ in range(8):
        if getattr(j.tree.wait_one_control_focused("a focused control"), "name", None) == "上传并创建音色":
            break
        j.screen.key("Tab")
    else:
        raise AssertionError('Tab never reached "上传并创建音色"')
    j.screen.key("Return")
    j.tree.wait_for(None, "音色已就绪并保存，请到音色库选择使用", limit_s=30 * PATIENCE,
                    what="the voice created and saved")
    j.tree.wait('the focus on "查看音色库" once the voice is saved',
                lambda: getattr(j.tree.wait_one_control_focused("a focused control"), "name", None) == "查看音色库",
                5 * PATIENCE)


def library_status(j):
    j.press("push button", "查看音色库")
    j.tree.wait_for(None, NAME, what=f"the voice {NAME!r} in the library")
    j.tree.wait_for(None, "qwen-tts-vc-journey-7f3a", what="the voice's id from the service, alone, in its row")
    j.tree.wait_for("push button", "使用此音色", what="the voice ready to use")


def use_voice(j):
    j.press("push button", "使用此音色")
    j.tree.wait_for(None, "使用中", what="the voice marked in use", limit_s=10 * PATIENCE)
    j.tree.wait("settings.toml naming the voice as chosen",
                lambda: j.settings().get("selected_qwen_clone"), 10 * PATIENCE, show_tree=False)
    j.press("push button", "关闭音色管理")
    # The ready panel is on the page under the settings, which hide it while they are open.
    j.press("push button", "关闭设置")
    j.tree.wait_for("push button", re.compile(f"^音色 · .*{NAME}$"), what="the ready panel's voice field naming the voice")


def doubao_library(j):
    """The Doubao set's library is reached the same way; its lookup takes an existing prepaid
    slot and its id."""
    j.press("push button", "设置")
    j.press("page tab", "音频设备")
    j.tree.wait("the audio-devices tab", lambda: j.tree.find("heading", "音频设备"), 10 * PATIENCE)
    j.scroll_to("push button", "管理豆包克隆音色", over="用于翻译你自己讲话的输入设备")
    j.press("push button", "管理豆包克隆音色")
    j.tree.wait_for(None, "豆包 · 我的音色", what="the voice manager's Doubao library")
    j.press("radio button", "已有预付费槽位")
    j.type_into("豆包槽位 ID", DOUBAO_SLOT)


def doubao_reference_file(j):
    """The reference audio from a WAV file: the file chooser fills the window, starts in the home
    folder, where the file is, and speaks Chinese; the chosen file becomes the clip."""
    j.sounds.speech_file(SENTENCE, name=os.path.join("home", REFERENCE_FILE))
    j.press("push button", "准备参考音频")
    j.tree.wait_for(None, "豆包 · 参考音频", what="the Doubao reference audio page")
    # The voice manager is a dialog itself: the chooser is the dialog that opens on the button.
    before = [e.name for e in j.tree.find_all("dialog")]
    j.press("push button", "选择 WAV 文件")
    dialog = j.tree.wait("the file chooser", lambda: next(
        (e for e in j.tree.find_all("dialog") if e.name not in before), None), 20 * PATIENCE)
    _, _, window_width, window_height = j.tree.find("frame").extents()
    _, _, width, height = dialog.extents()
    if width < 0.9 * window_width or height < 0.8 * window_height:
        raise AssertionError(f"the file chooser is {width} × {height} in a window of {window_width} × {window_height}")
    entry = j.tree.wait("the WAV file of the home folder listed in the chooser",
                        lambda: next((e.parent for e in j.tree.find_all("label", REFERENCE_FILE, within=dialog)
                                      if e.parent is not None and e.parent.role == "list item"), None), 10 * PATIENCE)
    j.click(entry)
    # The chooser speaks the interface's language: its buttons read "打开" and "取消".
    accept = j.tree.wait("the chooser's button \"打开\" enabled once the file is selected",
                         lambda: next((b for b in j.tree.find_all("push button", "打开", within=dialog) if b.enabled()),
                                      None), 10 * PATIENCE)
    if j.tree.find("push button", "取消", within=dialog) is None:
        raise AssertionError("the chooser has no button \"取消\"")
    j.shot("the file chooser")
    j.click(accept)
    j.tree.wait_gone("dialog", dialog.name, what="the file chooser to close")
    j.tree.wait_for(None, re.compile(re.escape(REFERENCE_FILE)), limit_s=15 * PATIENCE, what="the chosen file as the clip")


def doubao_reference_recorded(j):
    """A clip recorded from the microphone replaces the chosen file."""
    j.press("push button", re.compile("^(开始录制|重新录制)$"))
    speech = j.sounds.speak(SENTENCE, "ZorvelMicFeed")
    j.tree.wait("the spoken sentence to end", lambda: speech.poll() is not None, 30 * PATIENCE, show_tree=False)
    j.press("push button", "停止录制")
    j.tree.wait_for(None, "录制的音频", what="the recorded clip", limit_s=15 * PATIENCE)


def doubao_creation_page(j):
    """The creation page starts with the library's slot choice and slot id, and a screen reader
    reads the creation page alone, not the library beneath it. (Uploading needs the Doubao
    enrollment answers in the fakes, to add with the mend that makes these windows reachable.)"""
    j.press("push button", "继续创建音色", limit_s=15 * PATIENCE)
    j.tree.wait_for(None, "豆包 · 创建音色", what="the Doubao creation page")
    # The slot kind is below the fields that show first on the page.
    j.scroll_to("radio button", "已有预付费槽位", over="显示名称（必填）")
    choices = j.tree.find_all("radio button", "已有预付费槽位")
    if len(choices) != 1 or not choices[0].checked():
        raise AssertionError(f"the screen reader reads {len(choices)} option(s) \"已有预付费槽位\" "
                             f"(checked: {[c.checked() for c in choices]}); one, checked, was expected")
    if j.tree.find(None, "豆包 · 我的音色") is not None:
        raise AssertionError("the library beneath the creation page is read out")
    field = j.tree.wait(f"the voice-ID field holding {DOUBAO_SLOT!r}",
                        lambda: (lambda f: f if f is not None and f.text() == DOUBAO_SLOT else None)(
                            j.tree.field("豆包槽位 ID")), 10 * PATIENCE)
    print(f"     the creation page's voice ID: {field.text()!r}")


STEPS = [
    ("open the voice manager", open_manager),
    ("record reference audio from the microphone", record_reference),
    ("create the voice", create_voice),
    ("its status in the library", library_status),
    ("use it", use_voice),
    ("doubao library: a prepaid slot", doubao_library),
    ("doubao reference audio from a WAV file", doubao_reference_file),
    ("doubao reference audio recorded", doubao_reference_recorded),
    ("doubao creation page in the library's slot kind", doubao_creation_page),
]

if __name__ == "__main__":
    sys.exit(journey.run(STEPS, settings=SETTINGS, providers=True,
                         env={"ZORVEL_DASHSCOPE_API_KEY": "sk-journey-qwen", "ZORVEL_DOUBAO_API_KEY": "journey-doubao"}))
