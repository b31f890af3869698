#!/usr/bin/python3
"""Journey: the window on a small screen.

A laptop screen of 1366 x 768 (or, with JOURNEY_SCREEN=scaled, 1920 x 1080 at an interface
scale of 1.5, which leaves 1280 x 720 for the window), the window manager's title bar on top.
The window opens with its frame on the screen and a minimum size that fits it; the side bar's
settings entry, language and appearance buttons and the control bar's start button are inside
the window, where a user sees and reaches them; the settings window opens whole and closes.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Journey, PATIENCE  # noqa: E402
from harness.common import TEST_CABLES  # noqa: E402
from Xlib import X  # noqa: E402

SCREENS = {
    "laptop": ("1366x768x24", {}),
    "scaled": ("1920x1080x24", {"QT_SCALE_FACTOR": "1.5"}),
}
SCREEN, SCREEN_ENV = SCREENS[os.environ.get("JOURNEY_SCREEN", "laptop")]

journey = Journey("small_screen", __doc__)
SETTINGS = 'onboarding_complete = true\nprovider = "qwen"\nqwen_realtime_clone = false\n' + TEST_CABLES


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


sys.exit(journey.run([
    ("the window lies on the screen and fits it", window_on_screen),
    ("the side bar's and the control bar's buttons are in the window", controls_reachable),
    ("the settings window opens whole", settings_whole),
], settings=SETTINGS, signed_in=True, env=SCREEN_ENV, screen=SCREEN))
