#!/usr/bin/python3
"""Journey: SMS sign-in against the fake hosted service, and sign-out.

Signed out at start. The user presses Start: the start is refused with "需要登录" under it and
the sign-in dialog opens. The user types a number the service refuses and is told so, types a
good number and asks for a code, types a wrong code and is told so, types the right one (the
fake's "123456") and is signed in, and "需要登录" is gone; the account page shows the account;
signing out returns the sign-in chip, and the sign-in dialog opened again keeps the number but
not the spent code. From there the user continues with Google: the system browser (a stand-in
that sends what a browser sends, in the pieces a browser may send them, while another local
process asks the loopback listener too) comes back signed in, shows the completed page, and
neither it nor the other process has its connection reset.
"""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Journey, PATIENCE  # noqa: E402
from harness.browser import Browser  # noqa: E402
from harness.common import TEST_CABLES  # noqa: E402
from harness.desktop import wait_until  # noqa: E402

journey = Journey("sms_sign_in", __doc__)
SETTINGS = 'onboarding_complete = true\nprovider = "qwen"\n' + TEST_CABLES
SEND = re.compile("^(获取验证码|发送验证码)$")
FIELD_ROLES = ("text", "entry", "password text")


def sign_in_button(j):
    """The dialog's own "登录" (the chip of the top bar, behind the dialog, has the same name)."""
    return j.tree.wait("the dialog's sign-in button",
                       lambda: [e for e in j.tree.find_all("push button", "登录") if e.enabled()][-1], 10 * PATIENCE)


def start_asks_for_a_sign_in(j):
    j.tree.wait('the start button "开始翻译" enabled (devices ready)',
                lambda: any(e.enabled() for e in j.tree.find_all("push button", "开始翻译")), 20 * PATIENCE)
    j.press("push button", "开始翻译")
    j.tree.wait_for(None, "欢迎使用 Zorvel", what="the sign-in dialog", limit_s=10 * PATIENCE)
    # The dialog hides the page from the screen reader; closed, the page says why Start was
    # refused, and "登录" opens the dialog again.
    j.press("push button", "取消")
    j.tree.wait_gone(None, "欢迎使用 Zorvel", limit_s=10 * PATIENCE, what="the sign-in dialog to close")
    j.tree.wait_for(None, "需要登录", what='the notice "需要登录" under Start')
    j.press("push button", "登录")
    j.tree.wait_for(None, "欢迎使用 Zorvel", what="the sign-in dialog again", limit_s=10 * PATIENCE)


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
    j.tree.wait_gone(None, "需要登录", limit_s=5 * PATIENCE, what='the notice "需要登录" to go once signed in')


def account_page(j):
    j.press("push button", "我的账号")
    j.tree.wait_for(None, "测试用户", what="the account's name on the account page", limit_s=15 * PATIENCE)


def sign_out(j):
    # The account page scrolls inside the settings: the button is below what shows at first.
    j.scroll_to("push button", "退出登录", over="测试用户")
    j.press("push button", "退出登录")
    j.tree.wait_for("push button", "登录", limit_s=15 * PATIENCE, what='the sign-in button "登录" after signing out')


def dialog_again(j):
    j.press("push button", "登录")
    j.tree.wait_for(None, "欢迎使用 Zorvel", what="the sign-in dialog")
    j.tree.wait_for(None, "6 位验证码", limit_s=5 * PATIENCE,
                    what='an empty code field (its placeholder "6 位验证码" shown), not the spent code')
    held = [e.text() for e in j.tree.shown() if e.role in FIELD_ROLES]
    if "123456" in held:
        raise AssertionError(f"the sign-in dialog still holds the spent code; its fields hold {held!r}")
    if "13800000000" not in held:
        raise AssertionError(f"the sign-in dialog lost the number signed in with; its fields hold {held!r}")


BROWSER = {}
PAGE_COMPLETE = "Zorvel login complete. Return to the app."
WRONG_REQUEST_PAGE = "Zorvel is not waiting for this request. Return to the app."


def browser_on_path(j):
    BROWSER["it"] = Browser(os.path.join(j.desktop.work, "browser"))
    j.desktop.env["PATH"] = BROWSER["it"].path_entry + os.pathsep + j.desktop.env.get("PATH", "/usr/bin:/bin")


def google_sign_in(j):
    j.press("push button", "使用 Google 账号继续")
    j.tree.wait_gone(None, "欢迎使用 Zorvel", limit_s=20 * PATIENCE, what="the sign-in dialog to close (signed in with Google)")
    j.tree.wait_for(None, "测试用户", what='the account\'s name "测试用户" (signed in with Google)')
    seen = wait_until("the browser to finish", lambda: BROWSER["it"].result(), 10 * PATIENCE)
    if "error" in seen:
        raise AssertionError(f"the browser failed: {seen['error']}")
    if seen["other_page"] is None or not seen["other_page"].startswith("HTTP/1.1 400 Bad Request\r\n"):
        raise AssertionError(f"another local process asking with a wrong state got {seen['other_page']!r}, "
                             "not the 400 page (None: its connection was reset)")
    if not seen["other_rest_taken"] or seen["other_end"] != "":
        raise AssertionError("the listener reset the connection of another local process that still sent the rest "
                             f"of its request after the page (the rest taken: {seen['other_rest_taken']}, "
                             f"what followed: {seen['other_end']!r})")
    if seen["page"] is None:
        raise AssertionError("the browser's connection was reset when the sign-in let it go, with its request's "
                             "headers unread: a browser may then lose the page")
    if not seen["page"].startswith("HTTP/1.1 200 OK\r\n") or not seen["page"].endswith("\r\n\r\n" + PAGE_COMPLETE):
        raise AssertionError(f"the browser was shown {seen['page']!r}, not the completed page")
    if not seen["other_page"].endswith(WRONG_REQUEST_PAGE):
        raise AssertionError(f"the other process's page was {seen['other_page']!r}")


STEPS = [
    ("a start asks for a sign-in", start_asks_for_a_sign_in),
    ("a bad number is refused", bad_number),
    ("a good number gets a code", good_number),
    ("a wrong code is refused", wrong_code),
    ("the right code signs in", right_code),
    ("the account page", account_page),
    ("sign out", sign_out),
    ("the sign-in dialog again", dialog_again),
    ("Google sign-in through the browser", google_sign_in),
]

if __name__ == "__main__":
    sys.exit(journey.run(STEPS, settings=SETTINGS, signed_in=False, before_start=browser_on_path))
