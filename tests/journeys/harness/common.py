"""What several journeys read or do the same way: the test server's devices in the settings, the
caption list as a screen reader reads it, the pages of the side bar, the level meter's bars."""

import re

# The test server's virtual devices (scripts/pulse-session.sh) as the settings name them.
TEST_CABLES = (
    "[windows_audio]\n"
    'speak_render_id = "ZorvelVirtualMic"\n'
    'speak_capture_id = "ZorvelVirtualMicSource"\n'
    'listen_render_id = "ZorvelMeetingBus"\n'
    'listen_capture_id = "ZorvelMeetingBus.monitor"\n'
)

SIDES = ("我", "对方", "会场", "Me", "Them", "Venue")
CAPTION_LIST = "list"


def caption_rows(tree):
    """The caption bubbles shown, as (side label, [their other texts]) in order.

    A bubble reads: the side label, the time, the first line, the language chip, the second
    line; a new bubble starts at each side label."""
    rows = []
    for entry in tree.shown():
        if entry.role not in ("label", "static") or not entry.name:
            continue
        if entry.name in SIDES and _in_list(entry):
            rows.append((entry.name, []))
        elif rows and _in_list(entry):
            rows[-1][1].append(entry.name)
    return rows


def has_caption(tree, side, words=("hello", "你好")):
    """True when a caption bubble of `side` shows every one of `words` (the fake service hears
    "hello" and translates it as "你好")."""
    return any(s == side and all(w in texts for w in words) for s, texts in caption_rows(tree))


def _in_list(entry):
    up = entry.parent
    while up is not None:
        if up.role in ("list", "list box", "table"):
            return True
        up = up.parent
    return False


def list_rows(tree, pattern=None):
    """The rows of the shown lists (pressable rows or list items), optionally by name."""
    return [e for e in tree.shown() if e.role in ("push button", "list item") and _in_list(e)
            and (pattern is None or pattern.search(e.name))]


def nav(j, name):
    """Opens a page from the side bar (its icon button named `name`)."""
    j.press("push button", name)


def level_meter_reading(j, name_pattern=re.compile(r"^(我的麦克风|麦克风|My microphone|Microphone): ")):
    """The level the microphone button's meter shows, read from its bars on the screen: the
    two tall bars are 4 px at rest and grow 10 px at full level. None when no bar is lit."""
    button = j.tree.find("push button", name_pattern)
    if button is None:
        return None
    x, y, w, _ = button.extents()
    left, top = x + w - 33, y + 13
    width, height, rgb = j.screen.pixels(left, top, 23, 14)

    def pixel(px, py):
        i = (py * width + px) * 3
        return rgb[i], rgb[i + 1], rgb[i + 2]

    heights = []
    for column in (6, 16):  # the middle pixel of bars 1 and 3
        lit = pixel(column, height - 1)
        background = pixel(2 + 0, 0)  # above the first bar, which reaches 10 px at most
        span = sum(abs(a - b) for a, b in zip(lit, background))
        if span < 60 or lit[1] <= max(lit[0], lit[2]):  # not a green (active) bar
            return None
        covered = 0.0
        for row in range(height):
            p = pixel(column, row)
            covered += min(1.0, sum(abs(a - b) for a, b in zip(p, background)) / span)
        heights.append(covered)
    return round((sum(heights) / len(heights) - 4) / 10, 3)
