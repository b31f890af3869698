#!/usr/bin/python3
"""Journey: the window on a small screen.

A laptop screen of 1366 x 768 (or, with JOURNEY_SCREEN=scaled, 1920 x 1080 at an interface
scale of 1.5, which leaves 1280 x 720 for the window; with JOURNEY_SCREEN=narrow, 900 x 420, and
with JOURNEY_SCREEN=narrow_scaled, 1366 x 768 at 1.5, both narrower than the window's own
minimum), the window manager's title bar on top. The window opens with its frame on the screen
and a minimum size that fits it; the side bar's settings entry, language and appearance buttons
and the control bar's start button are inside the window, where a user sees and reaches them;
the settings window opens whole and closes; every part of the live page lies within the
window's width, in Chinese and in English, with nothing to scroll sideways. History holds an
earlier session, which the side bar lists as a recent one.
"""

import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Journey, PATIENCE  # noqa: E402
from harness.common import TEST_CABLES  # noqa: E402
from Xlib import X  # noqa: E402

SCREENS = {
    "laptop": ("1366x768x24", {}),
    "scaled": ("1920x1080x24", {"QT_SCALE_FACTOR": "1.5"}),
    "narrow": ("900x420x24", {}),
    "narrow_scaled": ("1366x768x24", {"QT_SCALE_FACTOR": "1.5"}),
}
SCREEN, SCREEN_ENV = SCREENS[os.environ.get("JOURNEY_SCREEN", "laptop")]

journey = Journey("small_screen", __doc__)
SETTINGS = 'onboarding_complete = true\nprovider = "qwen"\nqwen_realtime_clone = false\n' + TEST_CABLES


def earlier_session(j):
    sessions = j.in_settings_folder("sessions")
    os.makedirs(sessions, exist_ok=True)
    record = "20250101T120000.000Z-abcd"
    with open(os.path.join(sessions, record + ".json"), "w") as f:
        json.dump({"id": record, "started_at": "2025-01-01T12:00:00Z", "provider": "p", "direction": "d",
                   "captions": [{"mine": True, "original": "你好", "translation": "hello", "elapsed_ms": 0}]}, f)


def program_window(j):
    """The program's top-level X window: its client area and frame on the screen (physical
    pixels) and its minimum size."""
    display = j.screen.display
    root = j.screen.root
    clients = root.get_full_property(display.intern_atom("_NET_CLIENT_LIST"), X.AnyPropertyType)
    for wid in (clients.value if clients else []):
        window = display.create_resource_object("window", wid)
        pid = window.get_full_property(display.intern_atom("_NET_WM_PID"), X.AnyPropertyType)
        if pid is None or pid.value[0] != j.program.pid:
            continue
        geometry = window.get_geometry()
        origin = window.translate_coords(root, 0, 0)
        extents = window.get_full_property(display.intern_atom("_NET_FRAME_EXTENTS"), X.AnyPropertyType)
        left, right, top, bottom = extents.value if extents else (0, 0, 0, 0)
        hints = window.get_wm_normal_hints()
        return {
            "client": (-origin.x, -origin.y, geometry.width, geometry.height),
            "frame": (-origin.x - left, -origin.y - top, geometry.width + left + right,
                      geometry.height + top + bottom),
            "minimum": (hints.min_width, hints.min_height),
            "margins": (left + right, top + bottom),
        }
    return None


def window_on_screen(j):
    seen = {}

    def fitted():
        w = seen["window"] = program_window(j)
        if w is None:
            return None
        x, y, width, height = w["frame"]
        inside = x >= 0 and y >= 0 and x + width <= j.screen.width and y + height <= j.screen.height
        return w if inside else None
    try:
        w = j.tree.wait(f"the window's frame on the {j.screen.width} x {j.screen.height} screen",
                        fitted, 10 * PATIENCE, show_tree=False)
    except AssertionError as error:
        raise AssertionError(f"{error}; the window was {seen.get('window')}") from None
    min_width, min_height = w["minimum"]
    if min_width + w["margins"][0] > j.screen.width or min_height + w["margins"][1] > j.screen.height:
        raise AssertionError(f"the window cannot be made to fit: its minimum is {min_width} x {min_height} "
                             f"on a {j.screen.width} x {j.screen.height} screen")
    print(f"     window {w['client']} in frame {w['frame']}, minimum {w['minimum']}")


def inside_window(j, entry, what):
    x, y, width, height = entry.extents()
    frame = j.tree.find("frame")
    fx, fy, fw, fh = frame.extents()
    if x < fx or y < fy or x + width > fx + fw + 1 or y + height > fy + fh + 1:
        raise AssertionError(f"{what} at {(x, y, width, height)} lies outside the window {(fx, fy, fw, fh)}")


def controls_reachable(j):
    for name in ("开始翻译", "设置", "界面切换为 English", "外观"):
        entry = j.tree.wait_for("push button", name, limit_s=10 * PATIENCE)
        inside_window(j, entry, f'the button "{name}"')


def settings_whole(j):
    j.press("push button", "设置")
    close = j.tree.wait_for("push button", "关闭设置", limit_s=10 * PATIENCE)
    inside_window(j, close, 'the settings window\'s "关闭设置"')
    for tab in ("翻译服务", "通用"):
        inside_window(j, j.tree.wait_for("page tab", tab, limit_s=10 * PATIENCE), f'the tab "{tab}"')
    j.shot("the settings window open")
    j.screen.key("Escape")
    j.tree.wait_gone("push button", "关闭设置", limit_s=10 * PATIENCE)


def outside_window(j):
    """The shown parts of the window that reach past its left or right edge (a part in a view
    that scrolls up and down may lie below it), and the scroll bars that run along it."""
    frame = j.tree.find("frame")
    fx, _, fw, _ = frame.extents()
    outside, sideways = [], []
    for entry in j.tree.shown(frame)[1:]:
        x, _, width, height = entry.extents()
        if width <= 0:
            continue
        if entry.role == "scroll bar" and width > height:
            sideways.append(entry)
        if x < fx - 1 or x + width > fx + fw + 1:
            outside.append(f"{entry!r} at x {x} to {x + width}")
    return outside, sideways


def page_fits(j):
    for language, start, toggle in (("Chinese", "开始翻译", "界面切换为 English"),
                                    ("English", "Start", "Switch the interface to 中文")):
        j.tree.wait_for("push button", start, limit_s=10 * PATIENCE)
        j.shot(f"the live page in {language}")
        outside, sideways = outside_window(j)
        if outside or sideways:
            raise AssertionError(f"in {language}, the window of {j.tree.find('frame').extents()} shows "
                                 f"{len(outside)} part(s) beyond its edges: {outside[:12]}"
                                 + (f", and a bar to scroll sideways: {sideways}" if sideways else ""))
        j.press("push button", toggle)


sys.exit(journey.run([
    ("the window lies on the screen and fits it", window_on_screen),
    ("the side bar's and the control bar's buttons are in the window", controls_reachable),
    ("the settings window opens whole", settings_whole),
    ("the live page fits the window's width, in Chinese and in English", page_fits),
], settings=SETTINGS, signed_in=True, env=SCREEN_ENV, screen=SCREEN, before_start=earlier_session))
