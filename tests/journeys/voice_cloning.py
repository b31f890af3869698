#!/usr/bin/python3
"""Journey: a cloned voice with the Qwen set, from reference audio to the voice in use.

Own-key mode with a Qwen key; the provider's hosts are the fakes' (behind their proxy). The
user opens the voice manager, records reference audio from the microphone while a sentence is
spoken into it, continues to the creation page, names the voice, uploads it and sees its
status; in the voice library the new voice is used, and the live page's voice field shows it.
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
SENTENCE = ("Hello everyone. Today we are discussing the progress of our project, "
            "and I will read this sample slowly and clearly.")


def open_manager(j):
    j.press("push button", "设置")
    j.press("push button", "音频设备")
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
    j.type_into("创建音色 ID", "journey")
    j.press("push button", "上传并创建音色")
    j.tree.wait_for(None, "音色已就绪并保存，请到音色库选择使用", limit_s=30 * PATIENCE,
                    what="the voice created and saved")


def library_status(j):
    j.press("push button", "查看音色库")
    j.tree.wait_for(None, NAME, what=f"the voice {NAME!r} in the library")
    j.tree.wait_for(None, re.compile("^qwen-tts-vc-journey-7f3a"), what="the voice's id from the service in its row")
    j.tree.wait_for("push button", "使用此音色", what="the voice ready to use")


def use_voice(j):
    j.press("push button", "使用此音色")
    j.tree.wait_for(None, "使用中", what="the voice marked in use", limit_s=10 * PATIENCE)
    j.tree.wait("settings.toml naming the voice as chosen",
                lambda: j.settings().get("selected_qwen_clone"), 10 * PATIENCE, show_tree=False)
    j.press("push button", "关闭音色管理")
    j.tree.wait_for("push button", re.compile(f"^音色 · .*{NAME}$"), what="the ready panel's voice field naming the voice")


def doubao_voice(j):
    """The Doubao set: its library and reference page are reached the same way, and a clip
    recorded from the microphone continues to its creation page. (Uploading it needs the Doubao
    enrollment answers in the fakes, to add with the mend that makes these windows reachable.)"""
    j.press("push button", "设置")
    j.press("push button", "音频设备")
    j.press("push button", "管理豆包克隆音色")
    j.tree.wait_for(None, "豆包 · 我的音色", what="the voice manager's Doubao library")
    j.press("push button", "准备参考音频")
    j.tree.wait_for(None, "豆包 · 参考音频", what="the Doubao reference audio page")
    j.press("push button", "开始录制")
    speech = j.sounds.speak(SENTENCE, "ZorvelMicFeed")
    j.tree.wait("the spoken sentence to end", lambda: speech.poll() is not None, 30 * PATIENCE, show_tree=False)
    j.press("push button", "停止录制")
    j.press("push button", "继续创建音色", limit_s=15 * PATIENCE)
    j.tree.wait_for(None, "豆包 · 创建音色", what="the Doubao creation page")


STEPS = [
    ("open the voice manager", open_manager),
    ("record reference audio from the microphone", record_reference),
    ("create the voice", create_voice),
    ("its status in the library", library_status),
    ("use it", use_voice),
    ("doubao voice", doubao_voice),
]

if __name__ == "__main__":
    sys.exit(journey.run(STEPS, settings=SETTINGS, providers=True,
                         env={"ZORVEL_DASHSCOPE_API_KEY": "sk-journey-qwen", "ZORVEL_DOUBAO_API_KEY": "journey-doubao"}))
