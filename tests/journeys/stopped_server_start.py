#!/usr/bin/python3
"""Journey: the program started while its sound server stops, at the moments a user meets it.

Signed in on the meeting page with the test server's devices. An ordinary start first, timed.
The sound server's pulse server stopped as the program makes its first library context (so the
stop lands inside start-up's first device listing) and held past libpulse's 30 s give-up: the
window comes about as soon as after an ordinary start and says the server does not respond, no
device called missing; once the server runs again the devices are listed and opened again, the
page is ready and a session translates the user's words. The server stopped 0.3 s after the
launch, and before it: the window again comes about as soon, says the server does not respond
and, once it runs, finds the devices.

On PipeWire the same for its graph daemon (its pulse server then answers the listings from what
it knows and leaves every stream's creation unanswered): stopped as the program makes its first
library context and held past libpulse's give-up of the openings, 0.3 s after the launch, and
before it; and stopped as the program's output opens (0.1-0.2 s after the launch on an idle
machine), the microphone's and the meeting bus's openings unanswered: the page, read over and
over, never asks for a source to be chosen or the devices to be checked, nor calls a device missing.
"""

import os
import re
import signal
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Journey, PATIENCE  # noqa: E402
from harness.common import TEST_CABLES, has_caption  # noqa: E402
from harness.desktop import wait_until  # noqa: E402
from harness.faults import DEVICES_READY, Frozen, sound_server_pid  # noqa: E402

journey = Journey("stopped_server_start", __doc__)
SETTINGS = 'provider = "qwen"\nqwen_realtime_clone = false\nonboarding_complete = true\n' + TEST_CABLES
START = "开始翻译"
NOT_RESPONDING = "系统声音服务没有响应"
# What the page must not say while nothing is known of the devices.
MISSING = re.compile("^(需创建|双向会议需先创建|系统默认（未找到|设备未连接|请选择至少一路)")
# libpulse gives up a question or a connection its server has not answered after 30 s.
GIVE_UP_S = 30
# How much later than an ordinary start the window may come while the server stops.
LATER_S = 1.5 * PATIENCE
state = {}


def shown_names(j):
    return [e.name for e in j.tree.shown() if e.name]


def window_shown(j):
    """Starts the program; answers how long its first page took to show."""
    begun = time.monotonic()
    j.start_program()
    return time.monotonic() - begun


def ready_page(j, what):
    j.tree.wait(f"the start button enabled {what}",
                lambda: any(e.enabled() for e in j.tree.find_all("push button", START)), 20 * PATIENCE)
    j.tree.wait_for(None, "双向音频路由已就绪", limit_s=5 * PATIENCE, what=f'"双向音频路由已就绪" {what}')


def says_not_responding(j, what):
    """The page names the server that does not respond and calls no device missing."""
    def failing():
        names = shown_names(j)
        wrong = [n for n in names if MISSING.search(n)]
        return wrong if wrong or NOT_RESPONDING in names else [f'no "{NOT_RESPONDING}"']

    try:
        wait_until(what, lambda: not failing(), 5 * PATIENCE, 0.1)
    except AssertionError as error:
        raise AssertionError(f"{error}: {failing()}\nthe window showed:\n{j.tree.listing()}") from None


def devices_back(j, since, limit_s):
    """Waits until the program, after offset `since` of its standard error, has every device of
    both directions open again."""
    def missing():
        said = j.program_err()[since:]
        return [line if isinstance(line, str) else line.pattern for line in DEVICES_READY
                if (line not in said if isinstance(line, str) else not line.search(said))]

    try:
        wait_until("every device open again", lambda: not missing(), limit_s, 0.1)
    except AssertionError as error:
        raise AssertionError(f"{error}; the program has not said: {missing()}") from None


def ordinary_start(j):
    ready_page(j, "(an ordinary start)")
    j.close_window()
    state["ordinary_s"] = window_shown(j)
    ready_page(j, "(an ordinary start)")
    print(f"     an ordinary start shows its window after {state['ordinary_s']:.1f} s")
    j.close_window()


def started_late(shown):
    if shown > state["ordinary_s"] + LATER_S:
        raise AssertionError(f"the window came {shown:.1f} s after the launch, an ordinary start's "
                             f"{state['ordinary_s']:.1f} s: it waited for the sound server")


def stopper(j, pid, line):
    """A thread, not started, that stops `pid` the moment the program's standard error has `line`
    (at the latest after a long wait)."""
    def stop_at_the_line():
        deadline = time.monotonic() + 30 * PATIENCE
        while time.monotonic() < deadline:
            try:
                if line in j.program_err():
                    break
            except FileNotFoundError:  # not started yet
                pass
            time.sleep(0.002)
        os.kill(pid, signal.SIGSTOP)

    os.remove(j.stderr_path)  # what the run before said is not this run's
    return threading.Thread(target=stop_at_the_line)


def stop_inside_the_first_listing(j, protocol=True):
    """The pulse server (or with `protocol` false the graph daemon) stopped the moment the
    program has its first library context (the first listing comes next), held past libpulse's
    give-up."""
    pid = sound_server_pid(j, protocol=protocol)
    watcher = stopper(j, pid, "ZORVEL_AUDIO backend=")
    watcher.start()
    try:
        shown = window_shown(j)
    finally:
        watcher.join()
    held_from = time.monotonic()
    try:
        started_late(shown)
        says_not_responding(j, "the page naming the sound server that does not respond")
        j.shot("stopped inside the first listing")
        time.sleep(max(0.0, GIVE_UP_S + 1 - (time.monotonic() - held_from)))
        says_not_responding(j, "the page still naming the sound server, past libpulse's give-up")
        since = len(j.program_err())
    finally:
        os.kill(pid, signal.SIGCONT)
    answered = time.monotonic()
    devices_back(j, since, 10 * PATIENCE)
    ready_page(j, "once the sound server runs again")
    print(f"     the window after {shown:.1f} s; the devices ready {time.monotonic() - answered:.1f} s after the "
          "server ran again")


def session_after_the_stop(j):
    j.press("push button", START)
    j.tree.wait_for("push button", "停止", limit_s=30 * PATIENCE, what='the stop button "停止" (the session live)')
    j.sounds.speak("Good morning everyone, thank you for joining.", "ZorvelMicFeed")
    j.tree.wait('a caption for "我" (the microphone opened after the stop)', lambda: has_caption(j.tree, "我"),
                30 * PATIENCE)
    j.press("push button", "停止")
    j.press("push button", re.compile("^(开始翻译|重新开始)$"), limit_s=20 * PATIENCE)


def stopped_at(j, delay_s, what, protocol=True):
    """The program started with the pulse server (or with `protocol` false the graph daemon)
    stopped `delay_s` after the launch (before it when negative) and run again 3 s later."""
    j.close_window()
    pid = sound_server_pid(j, protocol=protocol)
    frozen = Frozen(pid)
    if delay_s < 0:
        frozen.__enter__()
        timer = None
    else:
        timer = threading.Timer(delay_s, frozen.__enter__)
        timer.start()
    try:
        shown = window_shown(j)
        if timer is not None:
            timer.join()
        started_late(shown)
        says_not_responding(j, f"the page naming the sound server that does not respond ({what})")
        time.sleep(max(0.0, 3 - shown))
    finally:
        if timer is not None:
            timer.join()
        frozen.__exit__(None, None, None)
    answered = time.monotonic()
    # Open before the stop, or once the server runs again.
    devices_back(j, 0, 10 * PATIENCE)
    ready_page(j, f"once the sound server runs again ({what})")
    print(f"     the window after {shown:.1f} s; the devices ready {time.monotonic() - answered:.1f} s after the "
          "server ran again")


# What the page must not say while the chosen devices' first openings wait for the server.
CHOOSE_OR_CHECK = ("选择音频来源", "请检查音频设备")


def sampled_until_not_responding(j, what):
    """Reads the page over and over (30 ms between readings) until it names the server that does
    not respond, and 1 s more; fails at the first reading that asks for a source to be chosen, for
    the devices to be checked, or calls a device missing. Answers how many readings were taken."""
    deadline = time.monotonic() + 10 * PATIENCE
    said_at = None
    readings = 0
    while said_at is None or time.monotonic() < said_at + 1:
        names = shown_names(j)
        readings += 1
        wrong = [n for n in names if n in CHOOSE_OR_CHECK or MISSING.search(n)]
        if wrong:
            raise AssertionError(f"{what}: the page said {wrong} (reading {readings}); it showed {names}")
        if said_at is None and NOT_RESPONDING in names:
            said_at = time.monotonic()
        if said_at is None and time.monotonic() > deadline:
            raise AssertionError(f'{what}: no "{NOT_RESPONDING}" in {10 * PATIENCE:.0f} s; the page showed {names}')
        time.sleep(0.03)
    return readings


def graph_stopped_after_the_output(j):
    """The graph daemon stopped the moment the program has its output open, 0.1-0.2 s after the
    launch on an idle machine: the openings of the microphone and the meeting bus that come next
    go unanswered (its pulse server still answers the listings). From the first page on, read over
    and over, nothing asks for a source to be chosen or the devices to be checked, and no
    device is called missing, until and after the page says the server does not respond; once
    the graph runs again the devices open."""
    j.close_window()
    pid = sound_server_pid(j, protocol=False)
    watcher = stopper(j, pid, "ZORVEL_OUTPUT_STATE ready=true")
    watcher.start()
    try:
        shown = window_shown(j)
        watcher.join()
        started_late(shown)
        readings = sampled_until_not_responding(j, "the page while the first openings wait for the graph")
        time.sleep(max(0.0, 3 - shown))
    finally:
        watcher.join()
        os.kill(pid, signal.SIGCONT)
    answered = time.monotonic()
    devices_back(j, 0, 10 * PATIENCE)
    ready_page(j, "once the graph runs again (stopped after the output opened)")
    print(f"     the window after {shown:.1f} s, {readings} readings of the page; the devices ready "
          f"{time.monotonic() - answered:.1f} s after the graph ran again")


def graph_stopped_at_the_first_context(j):
    j.close_window()
    stop_inside_the_first_listing(j, protocol=False)


STEPS = [
    ("an ordinary start", ordinary_start),
    ("the sound server stopped inside the first listing, past the give-up", stop_inside_the_first_listing),
    ("a session once it runs again", session_after_the_stop),
    ("the sound server stopped 0.3 s after the launch", lambda j: stopped_at(j, 0.3, "stopped 0.3 s in")),
    ("the sound server stopped before the launch", lambda j: stopped_at(j, -1, "stopped before")),
]
if os.environ.get("ZORVEL_SOUND_SERVER") == "pipewire":
    STEPS += [
        ("the graph daemon stopped at the first library context, past the give-up", graph_stopped_at_the_first_context),
        ("the graph daemon stopped 0.3 s after the launch",
         lambda j: stopped_at(j, 0.3, "the graph stopped 0.3 s in", protocol=False)),
        ("the graph daemon stopped before the launch",
         lambda j: stopped_at(j, -1, "the graph stopped before", protocol=False)),
        ("the graph daemon stopped as the output opens, the page read throughout", graph_stopped_after_the_output),
    ]

if __name__ == "__main__":
    sys.exit(journey.run(STEPS, settings=SETTINGS, signed_in=True))
