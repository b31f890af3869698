"""The screen reader Orca beside the program, and what it says.

Orca runs on the journey's private X server and session bus with a private speech-dispatcher;
its debug file holds every line it speaks as "SPEECH OUTPUT: '…'". The speech server is silent:
its one output module synthesizes nothing and its sound goes to ALSA's null device, so nothing
is played into the journey's sound server and no speech is waited for. Orca replaces any other Orca
of the same user when it starts, so where the journey runs as root it runs in a PID namespace of
its own, where the only Orca it can see and replace is itself.
"""

import os
import re
import shutil
import subprocess
import time

# A spoken line: the text, then the voice Orca used (a dict, or " voice=NAME" before it).
SPOKEN = re.compile(r"SPEECH OUTPUT: '(.*)'(?: voice=\w+)?\s*(?:\{.*\})?\s*$")
# Orca moving its focus to an object, which it names as "[role | name]".
FOCUS_MOVED = re.compile(r"ORCA: Changing locusOfFocus from .* to \[(?P<role>[^|\]]*) \| (?P<name>.*)\]\. Notify: \w+\s*$")
# Orca done with an event (the line names where its focus is then).
EVENT_DONE = re.compile(r"EVENT MANAGER: locusOfFocus: ")
LAUNCH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "orca_launch.py")


def missing():
    """What is not installed for a screen reader to run, or None."""
    for program in ("orca", "speech-dispatcher", "unshare"):
        if shutil.which(program) is None:
            return program
    return None


def silent_speech_config(folder, log_dir):
    """Writes a speech-dispatcher configuration whose only output module says nothing (the
    generic module running `true`) with ALSA's null device as its sound; returns its folder.
    Its logs go to `log_dir`."""
    os.makedirs(os.path.join(folder, "modules"), exist_ok=True)
    with open(os.path.join(folder, "speechd.conf"), "w") as f:
        f.write(f'LogLevel 3\nLogDir "{log_dir}"\nAudioOutputMethod "alsa"\nAudioALSADevice "null"\n'
                'AddModule "silent" "sd_generic" "silent.conf"\nDefaultModule silent\n')
    with open(os.path.join(folder, "modules", "silent.conf"), "w") as f:
        f.write('GenericExecuteSynth "true"\nAddVoice "en" "MALE1" "silent"\nAddVoice "zh" "MALE1" "silent"\n')
    return folder


class ScreenReader:
    def __init__(self, desktop, out_dir):
        self.desktop = desktop
        self.path = os.path.join(out_dir, "orca-debug.log")
        self.read_from = 0
        # The debug file as read so far: its lines, the spoken ones, where Orca moved its focus.
        self._read_pos, self._partial = 0, b""
        self._lines, self._spoken, self._focus_moves = [], [], []
        # Says why waiting for speech is pointless (the program's window stopped answering), or
        # None: a stuck.Watch's stuck, once the program runs.
        self.stuck = None
        env = dict(desktop.env)
        config = silent_speech_config(os.path.join(desktop.work, "speech-dispatcher"), out_dir)
        log = open(os.path.join(out_dir, "speech-dispatcher.out"), "w")
        desktop.spawn("speech-dispatcher", ["speech-dispatcher", "--run-single", "--timeout", "0",
                                            "--config-dir", config], env=env, stdout=log, stderr=subprocess.STDOUT)
        socket = os.path.join(env["XDG_RUNTIME_DIR"], "speech-dispatcher", "speechd.sock")
        self._wait("speech-dispatcher's socket", lambda: os.path.exists(socket), 20)
        # A debug file left by an earlier run would read as this Orca's speech until Orca, still
        # starting, writes its own over it.
        if os.path.exists(self.path):
            os.remove(self.path)
        argv = ["/usr/bin/python3", LAUNCH, "--replace", f"--debug-file={self.path}"]
        if os.geteuid() == 0:
            argv = ["unshare", "--pid", "--fork", "--mount-proc", "--kill-child"] + argv
        self.err = open(os.path.join(out_dir, "orca.err"), "w")
        self.process = desktop.spawn("orca", argv, env=env, stdout=self.err, stderr=subprocess.STDOUT)
        # Orca is ready once it listens for focus changes and has told the user it started.
        self._wait("Orca to start and speak", lambda: self.lines(), 60)

    def _wait(self, what, probe, limit_s):
        deadline = time.monotonic() + limit_s
        while not probe():
            self._pointless(what)
            if time.monotonic() > deadline:
                raise AssertionError(f"waited {limit_s} s for {what}")
            time.sleep(0.1)

    def process_ended(self):
        return getattr(self, "process", None) is not None and self.process.popen.poll() is not None

    def _pointless(self, what):
        """Fails the wait for `what` at once where nothing more can be said."""
        if self.process_ended():
            raise AssertionError(f"waiting for {what}: the screen reader ended (see orca.err)")
        why = self.stuck() if self.stuck is not None else None
        if why:
            raise AssertionError(f"waiting for {what}: {why}")

    def lines(self):
        """Every line Orca has spoken so far, in order."""
        self._read_on()
        return list(self._spoken)

    def focus_changes(self):
        """How many times Orca has moved its focus so far."""
        self._read_on()
        return len(self._focus_moves)

    def focus_moves(self, after=0):
        """The objects Orca moved its focus to after its first `after` focus changes, as
        (role, name) pairs, in order."""
        self._read_on()
        return [(moved.group("role"), moved.group("name"))
                for moved in (FOCUS_MOVED.search(self._lines[i]) for i in self._focus_moves[after:])]

    def said_on_focus(self, role, name, after=0):
        """What Orca said as its focus came to the object `role` `name` (as the program's tree
        names it): the lines it spoke from its last focus change, when that change was to this
        object and came after its first `after` changes, to the end of the event that made it.
        None while Orca's focus is elsewhere or that event is still being presented. Paired by
        the object Orca names, not by when it spoke."""
        self._read_on()
        if len(self._focus_moves) <= after:
            return None
        last = self._focus_moves[-1]
        moved = FOCUS_MOVED.search(self._lines[last])
        if (moved.group("role"), moved.group("name")) != (role, name):
            return None
        spoken = []
        for line in self._lines[last + 1:]:
            said = SPOKEN.search(line)
            if said:
                spoken.append(said.group(1))
            elif EVENT_DONE.search(line):
                return spoken
        return None

    def debug_mark(self):
        """A place in Orca's debug file (its lines so far), for debug_line."""
        return len(self._debug_lines())

    def debug_line(self, pattern, after=0):
        """The place of the first line of Orca's debug file after `after` lines that matches
        `pattern` (what Orca did, in the order it did it), or None."""
        regex = re.compile(pattern)
        lines = self._debug_lines()
        return next((i for i in range(after, len(lines)) if regex.search(lines[i])), None)

    def wait_debug_line(self, what, pattern, after, limit_s):
        """Waits until Orca's debug file has a line matching `pattern` after `after` lines (Orca
        did `what`); returns its place."""
        return self.wait_value(what, lambda: (lambda at: None if at is None else (at,))(
            self.debug_line(pattern, after)), limit_s)[0]

    def _debug_lines(self):
        self._read_on()
        return self._lines

    def _read_on(self):
        """Reads what Orca has written to its debug file since the last read."""
        try:
            with open(self.path, "rb") as f:
                f.seek(self._read_pos)
                chunk = f.read()
        except FileNotFoundError:
            return
        self._read_pos += len(chunk)
        *complete, self._partial = (self._partial + chunk).split(b"\n")
        for raw in complete:
            line = raw.decode("utf-8", errors="replace")
            if FOCUS_MOVED.search(line):
                self._focus_moves.append(len(self._lines))
            said = SPOKEN.search(line)
            if said:
                self._spoken.append(said.group(1))
            self._lines.append(line)

    def mark(self):
        """A place in what Orca said: later waits look only at what it said after it."""
        self.read_from = len(self.lines())
        return self.read_from

    def after_last(self, pattern):
        """The place just after the last line said so far that matches `pattern` (0 if none)."""
        regex = re.compile(pattern)
        lines = self.lines()
        return next((i + 1 for i in range(len(lines) - 1, -1, -1) if regex.search(lines[i])), 0)

    def since(self, mark=None):
        return self.lines()[self.read_from if mark is None else mark:]

    def wait_value(self, what, probe, limit_s):
        """Polls `probe` (what Orca has said, read afresh) until it gives a value; returns it."""
        deadline = time.monotonic() + limit_s
        while True:
            value = probe()
            if value:
                return value
            self._pointless(what)
            if time.monotonic() > deadline:
                raise AssertionError(f"waited {limit_s} s for {what}; it said: {self.since()[-12:]}")
            time.sleep(0.1)

    def wait_said(self, what, pattern, limit_s, mark=None):
        """Waits until Orca has said a line matching `pattern` (a regular expression) since the
        mark; returns that line."""
        regex = re.compile(pattern)
        deadline = time.monotonic() + limit_s
        while True:
            said = self.since(mark)
            for line in said:
                if regex.search(line):
                    return line
            self._pointless(f"Orca to say {what}")
            if time.monotonic() > deadline:
                raise AssertionError(f"waited {limit_s} s for Orca to say {what} (/{pattern}/); it said: {said[-12:]}")
            time.sleep(0.1)
