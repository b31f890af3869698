#!/usr/bin/python3
"""Journey: SMS sign-in against the fake hosted service, and sign-out.

Signed out at start. The user opens the sign-in dialog, types a number the service refuses
and is told so, types a good number and asks for a code, types a wrong code and is told so,
types the right one (the fake's "123456") and is signed in; the account page shows the
account; signing out returns the sign-in chip.
"""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Journey, PATIENCE  # noqa: E402
from harness.common import TEST_CABLES  # noqa: E402

journey = Journey("sms_sign_in", __doc__)
SETTINGS = 'onboarding_complete = true\nprovider = "qwen"\n' + TEST_CABLES
SEND = re.compile("^(获取验证码|发送验证码)$")


def sign_in_button(j):
    """The dialog's own "登录" (the chip of the top bar, behind the dialog, has the same name)."""
    return j.tree.wait("the dialog's sign-in button",
                       lambda: [e for e in j.tree.find_all("push button", "登录") if e.enabled()][-1], 10 * PATIENCE)


def open_dialog(j):
    j.press("push button", "登录")
    j.tree.wait_for(None, "欢迎使用 Zorvel", what="the sign-in dialog")


def bad_number(j):
    j.type_into("手机号", "12")
    j.press("push button", SEND)
    j.tree.wait_for(None, "请输入有效的手机号", what='the refusal "请输入有效的手机号"', limit_s=10 * PATIENCE)


def good_number(j):
    j.type_into("手机号", "13800000000")
    j.press("push button", SEND)
    j.tree.wait_for(None, re.compile("^验证码已发送至"), what="the note that the code was sent", limit_s=10 * PATIENCE)


def wrong_code(j):
    j.type_into("6 位验证码", "654321")
    sign_in_button(j).act("Press")
    j.tree.wait_for(None, re.compile("INVALID_CODE|验证码.*(错|无效|不正确)"), what="a message that the code is wrong",
                    limit_s=10 * PATIENCE)


def right_code(j):
    j.type_into("6 位验证码", "123456")
    sign_in_button(j).act("Press")
    j.tree.wait_gone(None, "欢迎使用 Zorvel", limit_s=15 * PATIENCE, what="the sign-in dialog to close")
    j.tree.wait_for("push button", "我的账号", what='the account chip "我的账号" (signed in)')


def account_page(j):
    j.press("push button", "我的账号")
    j.tree.wait_for(None, "测试用户", what="the account's name on the account page", limit_s=15 * PATIENCE)


def sign_out(j):
    j.press("push button", "退出登录")
    confirm = j.tree.find("push button", "退出登录")
    if confirm is not None:
        confirm.act("Press")
    j.tree.wait_for("push button", "登录", limit_s=15 * PATIENCE, what='the sign-in button "登录" after signing out')


STEPS = [
    ("open the sign-in dialog", open_dialog),
    ("a bad number is refused", bad_number),
    ("a good number gets a code", good_number),
    ("a wrong code is refused", wrong_code),
    ("the right code signs in", right_code),
    ("the account page", account_page),
    ("sign out", sign_out),
]

if __name__ == "__main__":
    sys.exit(journey.run(STEPS, settings=SETTINGS, signed_in=False))
