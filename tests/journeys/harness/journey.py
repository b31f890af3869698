"""One journey: a private desktop, the program started once, a table of steps run in order with
a screenshot after each, then the checks every journey ends with (no QML warning and no script
drawn without its font on standard error, exit status 0 within 3 s of closing the window).

A journey script builds a Journey from its command line, lists its steps as (name, function)
rows and calls run(); the exit status is 0 when every enabled step passed.
"""

import argparse
import os
import re
import select
import signal
import subprocess
import sys
import time
import tomllib
import traceback

from . import gaps
from .desktop import Desktop, Process, wait_until
from .sound import Listener, Sounds

# What Qt's QML engine writes for a warning: a location in a .qml file, or a qt.qml category;
# and what Qt Quick's items write about a misuse ("QQuickItem: Cannot set activeFocusOnTab to
# false once item is the active focus item.").
QML_WARNING = re.compile(r"(\.qml:\d+)|(^qt\.qml)|(^QML )|(Cyclic dependency)|(^QQuickItem: )")

# What Qt writes when it draws a script with a font that cannot shape it (the script's fonts are
# missing).
MISSING_SCRIPT_FONT = "OpenType support missing"

# The roles a shown text has: a plain label, a heading (a page's or section's title) or a
# paragraph (a caption or note).
TEXT_ROLES = re.compile(r"^(label|heading|paragraph)$")

# How long closing the window may take (a sanitizer build is slower: JOURNEY_EXIT_LIMIT).
EXIT_LIMIT_S = float(os.environ.get("JOURNEY_EXIT_LIMIT", "3"))
# Patience for anything the program does over its fakes (a sanitizer build: JOURNEY_PATIENCE).
PATIENCE = float(os.environ.get("JOURNEY_PATIENCE", "1"))
# How long the window may leave a question over the accessibility bus unanswered before the
# journey fails as a window that stopped answering (harness/answering.py).
ANSWER_LIMIT_S = 20 * PATIENCE


def slug(text):
    return re.sub(r"[^A-Za-z0-9]+", "-", text).strip("-").lower()


class FakeService:
    """The fake hosted service program: its address and test CA as it prints them."""

    def __init__(self, desktop, program, auth_file=None, providers=False):
        argv = [program] + (["--auth-file", auth_file] if auth_file else []) + (["--providers"] if providers else [])
        self.log = open(os.path.join(desktop.out_dir, "fake-service.log"), "w")
        self.process = desktop.spawn("fake hosted service", argv, stdout=subprocess.PIPE, stderr=self.log, text=True)
        self.values = {}
        for _ in range(4 if providers else 2):
            line = self.process.popen.stdout.readline().strip()
            key, _, value = line.partition("=")
            if not value:
                raise AssertionError(f"the fake hosted service printed {line!r}, not its address")
            self.values[key] = value

    @property
    def pid(self):
        return self.process.pid

    def heard_audio(self, loud=False):
        """Every piece of audio a session sent the echo fake: (session, seconds of audio, the
        monotonic clock's instant when it was read), in the order read; with `loud`, a fourth
        field says whether the piece was speech (louder than the echo's voice level)."""
        self.log.flush()
        heard = []
        with open(self.log.name) as f:
            for line in f:
                m = re.match(r"FAKE_AUDIO session=(\d+) samples=(\d+) at_ms=(\d+) loud=([01])$", line.strip())
                if m:
                    piece = (int(m[1]), int(m[2]) / 16000, int(m[3]) / 1000)
                    heard.append((*piece, m[4] == "1") if loud else piece)
        return heard

    def set_down(self, down):
        """Takes the service down as if it died, or brings it back; returns once it has."""
        self.process.popen.send_signal(signal.SIGUSR1 if down else signal.SIGUSR2)
        expected = "down" if down else "up"
        ready, _, _ = select.select([self.process.popen.stdout], [], [], 10)
        if not ready:
            raise AssertionError(f"waited 10 s for the fake hosted service to say it is {expected}")
        said = self.process.popen.stdout.readline().strip()
        if said != expected:
            raise AssertionError(f"the fake hosted service said {said!r}, not {expected!r}")


class Journey:
    def __init__(self, name, description):
        parser = argparse.ArgumentParser(description=description)
        parser.add_argument("--program", required=True, help="the built zorvel")
        parser.add_argument("--audio-host", required=True, help="the built zorvel_audio_host")
        parser.add_argument("--fake-service", required=True, help="the built zorvel_fake_hosted_service")
        parser.add_argument("--source", required=True, help="the source tree (scripts/)")
        parser.add_argument("--out", required=True, help="where screenshots and logs go")
        parser.add_argument("--keep", action="store_true", help="keep the private home after the run")
        self.args = parser.parse_args()
        self.name = name
        self.out = os.path.abspath(self.args.out)
        os.makedirs(self.out, exist_ok=True)
        for old in os.listdir(self.out):
            if old.endswith((".png", ".tree.txt")):
                os.remove(os.path.join(self.out, old))
        self.desktop = None
        self.program = None
        self.fake = None
        self.tree = None
        self.listeners = []
        self.answering = None
        self.shot_index = 0
        self.started_at = time.monotonic()

    def in_settings_folder(self, *names):
        """The path of `names` inside the program's settings folder."""
        return os.path.join(self.desktop.settings_folder, *names)

    # ---- Set-up before the program starts ----------------------------------------------------
    def write_settings(self, text):
        os.makedirs(self.desktop.settings_folder, exist_ok=True)
        with open(self.in_settings_folder("settings.toml"), "w") as f:
            f.write(text)

    def settings(self):
        with open(self.in_settings_folder("settings.toml"), "rb") as f:
            return tomllib.load(f)

    def start_fake_service(self, signed_in, providers=False):
        auth = os.path.join(self.desktop.settings_folder, "auth.dpapi") if signed_in else None
        os.makedirs(self.desktop.settings_folder, exist_ok=True)
        self.fake = FakeService(self.desktop, self.args.fake_service, auth, providers)
        self.desktop.env.update(self.fake.values)

    def start_program(self):
        env = dict(self.desktop.env)
        env.update({
            "ZORVEL_AUDIO_HOST": self.args.audio_host,
            "QT_QPA_PLATFORM": "xcb",
            "QT_QUICK_BACKEND": "software",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "QT_ACCESSIBILITY": "1",
        })
        self.stdout_path = os.path.join(self.out, "program.out")
        self.stderr_path = os.path.join(self.out, "program.err")
        out = open(self.stdout_path, "w")
        err = open(self.stderr_path, "w")
        self.program = self.desktop.spawn("zorvel", [self.args.program], env=env, stdout=out, stderr=err)
        out.close()
        err.close()
        from .tree import Tree  # pyatspi connects to the bus named in the environment on import
        from .stuck import Watch
        from .answering import Answering
        watch = Watch(self.program, self.desktop.home)
        self.tree = Tree(self.program.pid, limit_s=60 * PATIENCE, watch=watch)
        self.stop_answering()
        self.answering = watch.answering = Answering(self.program, ANSWER_LIMIT_S, self.desktop.home)
        # The wait ends early, with the reason, when the program ends before its first page shows.
        shown = self.tree.wait("the main window's first page",
                               lambda: watch.stuck() or len(self.tree.shown()) > 5, 30 * PATIENCE)
        if isinstance(shown, str):
            raise AssertionError(f"the window's first page did not show: {shown}")

    def stop_answering(self):
        if self.answering is not None:
            self.answering.stop()
            self.answering = None

    def window_verdict(self, error):
        """`error` told as the window having stopped answering, where it had (the step's own wait
        may have run out first)."""
        verdict = self.answering.settled_verdict() if self.answering is not None else None
        if verdict is None or verdict in str(error):
            return error
        return AssertionError(f"{verdict}; the step failed with: {error}")

    def ask(self, what, question):
        """Asks the window `question` (a call over the accessibility bus, whose wait is bounded);
        fails saying `what` went unanswered, and why where the window stopped answering."""
        try:
            return question()
        except Exception as error:
            raise self.window_verdict(AssertionError(f"the window did not answer {what}: {error}")) from None

    # ---- What steps use ----------------------------------------------------------------------
    @property
    def screen(self):
        return self.desktop.screen

    @property
    def sounds(self):
        if not hasattr(self, "_sounds"):
            self._sounds = Sounds(self.desktop.env, self.desktop.work)
        return self._sounds

    def listen(self, source):
        listener = Listener(self.desktop.env, source)
        self.listeners.append(listener)
        return listener

    def press(self, role, name, **kwargs):
        return self.tree.press(role, name, **kwargs)

    def click(self, entry):
        """A mouse click in the middle of a control, as a sighted user clicks."""
        x, y = entry.center()
        self.screen.click(x, y)

    def scroll_to(self, role, name, over, within=None, limit=40):
        """Scrolls with the mouse wheel over the text `over` (one of the scrolling part), as
        a sighted user does, until a control of `role` named `name` shows (only what shows is
        read by a screen reader); returns it. The pointer stays where the label was at first."""
        found = self.tree.find(role, name, within)
        if found is not None:
            return found
        x, y = self.tree.wait_for(TEXT_ROLES, over, within, limit_s=10 * PATIENCE).center()
        for _ in range(limit):
            if found is not None:
                return found
            self.screen.wheel(x, y)
            try:
                found = self.tree.wait(f"a {role} named {name!r} after a turn of the wheel",
                                       lambda: self.tree.find(role, name, within), 0.3 * PATIENCE, show_tree=False)
            except AssertionError:
                found = None
        return self.tree.wait_for(role, name, within, limit_s=1, what=f"a {role} named {name!r} "
                                  f"after {limit} turns of the mouse wheel")

    def type_into(self, name, text, limit_s=10 * PATIENCE):
        """Clicks the field named `name` (or showing `name` as its placeholder), empties it and
        types `text`; waits until the field holds it."""
        field = self.tree.wait(f"a field named {name!r}", lambda: self.tree.field(name), limit_s)
        # A click into a field that already has the keyboard focus is not awaited by anything
        # the program shows, and the window manager may hand it on after the keys that follow
        # (it holds clicks until it has looked at them): the late click would then drop the
        # selection ctrl+a made. The user's caret is already there, so no click is needed.
        if not field.focused():
            self.click(field)
            self.tree.wait(f"the keyboard focus in the field {name!r}", lambda: field.focused(), limit_s)
        self.retype(field, text, limit_s)

    def retype(self, field, text, limit_s=10 * PATIENCE):
        """Empties `field` (an entry that holds the keyboard focus) by select-all and BackSpace,
        as a user replaces what a field holds, and types `text`; waits until the field holds it."""
        name = field.name
        self.screen.key("ctrl+a")
        held = field.text()
        self.tree.wait(f"the whole text {held!r} of the field {name!r} selected after ctrl+a",
                       lambda: field.selected_text() == held, limit_s)
        self.screen.key("BackSpace")
        self.tree.wait(f"the field {name!r} to be empty after select-all and BackSpace",
                       lambda: field.text() == "", limit_s)
        self.screen.type(text)
        self.tree.wait(f"the field {name!r} to hold {text!r} (read back as a screen reader reads it)",
                       lambda: field.text() == text, limit_s)

    def program_out(self):
        with open(self.stdout_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def program_err(self):
        with open(self.stderr_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def wait_out_line(self, what, pattern, limit_s=20):
        regex = re.compile(pattern, re.M)
        return wait_until(f"{what} (a line /{pattern}/ on the program's output)",
                          lambda: regex.search(self.program_out()), limit_s * PATIENCE, 0.1)

    def shot(self, label):
        self.shot_index += 1
        path = os.path.join(self.out, f"{self.shot_index:02d}-{slug(label)}.png")
        if os.environ.get("JOURNEY_DUMP") == "1" and self.tree is not None:
            with open(path[:-4] + ".tree.txt", "w") as f:
                f.write(self.tree.listing(limit=100000))
        try:
            self.screen.save_png(path)
        except Exception as error:  # a screenshot never hides the step's own outcome
            print(f"  (no screenshot: {error})")
        return path

    # ---- The checks every journey ends with --------------------------------------------------
    def qml_warnings(self):
        return [line for line in self.program_err().splitlines() if QML_WARNING.search(line)]

    def missing_script_fonts(self):
        return [line.strip() for line in self.program_err().splitlines() if MISSING_SCRIPT_FONT in line]

    def close_window(self):
        """Closes the window as a user does (Alt+F4 through the window manager) and checks the exit."""
        self.stop_answering()
        self.screen.key("alt+F4")
        begun = time.monotonic()
        # The program has ended once the system would hand its status to a wait (WNOWAIT leaves it
        # unreaped). What is checked is the last look that found it still running: on a busy
        # machine the harness itself can be kept off the cores for seconds, and a look that comes
        # late says nothing of when the program ended.
        running_at = 0.0
        while True:
            looked = time.monotonic() - begun  # taken before the look: a delay after it is not counted
            if os.waitid(os.P_PID, self.program.popen.pid, os.WEXITED | os.WNOHANG | os.WNOWAIT) is not None:
                break
            running_at = looked
            if running_at > max(EXIT_LIMIT_S, 10):
                raise AssertionError(f"the program was still running {running_at:.1f} s after its window was closed")
            time.sleep(0.02)
        status = self.program.popen.wait()
        if status != 0:
            raise AssertionError(f"the program ended with status {status} after its window was closed")
        if running_at > EXIT_LIMIT_S:
            raise AssertionError(f"the program was still running {running_at:.1f} s after its window was closed "
                                 f"(it has to end within {EXIT_LIMIT_S} s)")

    # ---- Running -----------------------------------------------------------------------------
    def run(self, steps, settings=None, signed_in=False, providers=False, env=None, before_start=None,
            screen="1280x900x24"):
        """Runs the journey on an X screen of `screen` (width x height x depth); returns the
        process exit status."""
        failures = []
        self.desktop = Desktop(os.path.abspath(self.args.source), self.out)
        try:
            try:
                self.desktop.start_display(screen)
                self.desktop.start_pulse()
                if settings is not None:
                    self.write_settings(settings)
                self.start_fake_service(signed_in, providers)
                self.desktop.env.update(env or {})
                if before_start:
                    before_start(self)
                self.start_program()
            except Exception as error:
                failures.append(("start", error))
            if not failures:
                print(f"ok   started ({time.monotonic() - self.started_at:.1f} s)")
                self.shot("started")
                for name, step in steps:
                    waiting = gaps.waiting_for(self.name, name)
                    if waiting:
                        print(f"off  {name}: waits for the mend of \"{waiting}\"")
                        continue
                    begun = time.monotonic()
                    try:
                        step(self)
                    except Exception as error:
                        self.shot(f"{name} failed")
                        failures.append((name, self.window_verdict(error)))
                        break
                    self.shot(name)
                    print(f"ok   {name} ({time.monotonic() - begun:.1f} s)")
            if not failures and self.program is not None:
                try:
                    self.close_window()
                    print("ok   exit status 0 within the limit after the window was closed")
                except Exception as error:
                    failures.append(("closing the window", error))
            if self.program is not None:
                warnings = self.qml_warnings()
                if warnings:
                    failures.append(("no QML warning on stderr", AssertionError(
                        "the program wrote QML warnings:\n" + "\n".join(warnings[:20]))))
                else:
                    print("ok   no QML warning on stderr")
                missing = self.missing_script_fonts()
                if missing:
                    failures.append(("every script drawn with its own font", AssertionError(
                        f"the program wrote {len(missing)} line(s) of missing script fonts, e.g.:\n"
                        + "\n".join(sorted(set(missing))[:10]))))
                else:
                    print("ok   every script drawn with its own font")
        finally:
            self.stop_answering()
            for listener in self.listeners:
                listener.close()
            if hasattr(self, "_sounds"):
                self._sounds.stop_all()
            self.desktop.close(keep=self.args.keep)
        for name, error in failures:
            print(f"FAIL {name}: {error}", file=sys.stderr)
            if not isinstance(error, AssertionError):
                traceback.print_exception(error, file=sys.stderr)
        print(f"journey {self.name}: {time.monotonic() - self.started_at:.1f} s, screenshots in {self.out}")
        if failures and self.program is not None:
            err = self.program_err()
            print("the program's standard error (last lines):\n" + "\n".join(err.splitlines()[-30:]), file=sys.stderr)
        return 1 if failures else 0
