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
PHONE = "text"
ERROR = re.compile("有误|无效|错误|不正确|不是有效|格式")


def open_dialog(j):
    j.press("push button", "登录")
    j.tree.wait_for(None, "欢迎使用 Zorvel", what="the sign-in dialog")


def bad_number(j):
    j.type_into(PHONE, "手机号", "12")
    j.press("push button", re.compile("^(获取验证码|发送验证码)$"))
    j.tree.wait_for(None, ERROR, what="a message that the phone number is refused", limit_s=10 * PATIENCE)


def good_number(j):
    j.type_into(PHONE, "手机号", "13800000000")
    j.press("push button", re.compile("^(获取验证码|发送验证码)$"))
    j.tree.wait_for(PHONE, "6 位验证码", what="the code field enabled after the code was sent", limit_s=10 * PATIENCE)
    j.tree.wait("the code field enabled", lambda: j.tree.find(PHONE, "6 位验证码").enabled(), 10 * PATIENCE)


def wrong_code(j):
    j.type_into(PHONE, "6 位验证码", "654321")
    j.press("push button", "登录", within=j.tree.find("dialog") or None)
    j.tree.wait_for(None, ERROR, what="a message that the code is wrong", limit_s=10 * PATIENCE)


def right_code(j):
    j.type_into(PHONE, "6 位验证码", "123456")
    j.press("push button", "登录", within=j.tree.find("dialog") or None)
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
