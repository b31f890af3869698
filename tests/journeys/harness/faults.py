"""Faults a journey puts the program through from outside: a settings folder it cannot write,
program restarts, temporary files a dead process left, a frozen process, and what is on disk
afterwards (session records, the token file)."""

import glob
import json
import os
import re
import signal
import stat
import subprocess

from .desktop import wait_until

# Root writes through folder permissions (CAP_DAC_OVERRIDE); the program is run without that
# override so that a folder's mode applies to it as it does to any user. It keeps its user, so
# every socket of the private desktop (X, the buses, the sound server) stays its own.
NO_FILE_OVERRIDE = ("setpriv", "--bounding-set", "-dac_override,-dac_read_search", "--")


def run_without_file_override(j):
    """From now on the program is started without root's file-permission override (nothing to
    do for another user). Call before the program starts (a journey's before_start)."""
    if os.geteuid() != 0:
        return
    wrapper = os.path.join(j.desktop.work, "zorvel-without-override")
    with open(wrapper, "w") as f:
        quoted = " ".join(f"'{a}'" for a in (*NO_FILE_OVERRIDE, os.path.abspath(j.args.program)))
        f.write(f'#!/bin/sh\nexec {quoted} "$@"\n')  # exec: the program keeps the pid started
    os.chmod(wrapper, 0o755)
    dropped = subprocess.run([*NO_FILE_OVERRIDE, "true"], capture_output=True, text=True)
    if dropped.returncode != 0:
        raise AssertionError("cannot start a process without root's file-permission override: " + dropped.stderr.strip())
    probe = os.path.join(j.desktop.work, "read-only-probe")
    os.makedirs(probe)
    os.chmod(probe, 0o555)
    wrote = subprocess.run([*NO_FILE_OVERRIDE, "touch", os.path.join(probe, "x")], capture_output=True).returncode == 0
    os.chmod(probe, 0o755)
    if wrote:
        raise AssertionError("a process started with " + " ".join(NO_FILE_OVERRIDE) +
                             " still writes into a read-only folder; this machine cannot show a folder that cannot be written")
    j.args.program = wrapper


def set_writable(folder, writable):
    mode = os.stat(folder).st_mode
    bits = stat.S_IWUSR | stat.S_IWGRP | stat.S_IWOTH
    os.chmod(folder, (mode | stat.S_IWUSR) if writable else (mode & ~bits))


def restart_program(j):
    """Closes the window as a user does (checking the exit) and starts the program again."""
    j.close_window()
    j.start_program()


def ended_pid():
    """A process id that runs nothing now: a child that has ended and was waited for."""
    child = subprocess.Popen(["true"])
    child.wait()
    return child.pid


def file_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def archived_captions(j):
    """The captions of every session record on disk, newest file last: [(file, [caption])]."""
    records = []
    for path in sorted(glob.glob(os.path.join(j.desktop.settings_folder, "sessions", "*.json")), key=os.path.getmtime):
        with open(path, encoding="utf-8") as f:
            records.append((os.path.basename(path), json.load(f).get("captions", [])))
    return records


def wait_archived(j, what, probe, limit_s):
    """Waits until the session records on disk satisfy `probe`; fails listing what they hold."""
    try:
        return wait_until(what, lambda: probe(archived_captions(j)), limit_s, 0.1)
    except AssertionError as error:
        raise AssertionError(f"{error}; the session records hold {archived_captions(j)}") from None


def sound_server_pid(j, protocol=False):
    """The process whose stop stops the sound server: PulseAudio; on PipeWire its daemon (its pulse
    server then still answers from what it knows but feeds no stream), or with `protocol` its
    pulse server (which then takes new connections and answers nothing)."""
    folder = j.desktop.pulse_dir
    with open(os.path.join(folder, "server")) as f:
        kind = f.read().strip()
    name = ("pipewire-pulse.pid" if protocol else "pipewire.pid") if kind == "pipewire" else "pid"
    with open(os.path.join(folder, name)) as f:
        return int(f.read().strip())


class Frozen:
    """A process stopped (SIGSTOP) for the `with` block, as a service that stops answering."""

    def __init__(self, pid):
        self.pid = pid

    def __enter__(self):
        os.kill(self.pid, signal.SIGSTOP)
        return self

    def __exit__(self, *exc):
        os.kill(self.pid, signal.SIGCONT)
        return False


# What the program writes on standard error once a device of the test server is open and ready
# (the source's line names the request it answers: the first one, or the one the program makes
# when it opens the chosen source again after the sound server came back).
DEVICES_READY = ("ZORVEL_MIC_STATE selected=Some(\"uid:ZorvelMicrophone\") ready=true",
                 "ZORVEL_OUTPUT_STATE ready=true", "ZORVEL_VIRTUAL_MIC ready=true",
                 re.compile(r"ZORVEL_SOURCE_STATE selection=\d+ source=meeting-bus ready=true"))


def wait_devices_back(j, since, limit_s):
    """Waits until the program, after offset `since` of its standard error, has seen the sound
    server come back and every device of both directions open again (a session started before
    the last of them only runs the directions already back)."""
    needed = ("ZORVEL_SOUND_SERVER back", *DEVICES_READY)

    def missing():
        said = j.program_err()[since:]
        return [line if isinstance(line, str) else line.pattern for line in needed
                if (line not in said if isinstance(line, str) else not line.search(said))]

    try:
        wait_until("the sound server and every device back", lambda: not missing(), limit_s, 0.1)
    except AssertionError as error:
        raise AssertionError(f"{error}; the program has not said: {missing()}") from None
