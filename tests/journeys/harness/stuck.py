"""Where the program is stuck, read from /proc: what each of its threads waits in, and the file a
thread is opening or reading when that file is one a journey planted (a FIFO nobody writes).

A blocking open of a FIFO for reading waits until a writer opens it, and in a journey none ever
does: a thread seen asleep in open() of a FIFO is stuck for good, so a wait can fail at once and
name the file instead of running out its time.
"""

import os
import platform
import stat
import time

# System call numbers of the calls that take a path or a file descriptor the thread waits on.
_CALLS = {
    "x86_64": {"open": (2, "path", 0), "openat": (257, "path", 1), "openat2": (437, "path", 1),
               "read": (0, "fd", 0), "readv": (19, "fd", 0), "pread64": (17, "fd", 0)},
    "aarch64": {"openat": (56, "path", 1), "openat2": (437, "path", 1),
                "read": (63, "fd", 0), "readv": (65, "fd", 0), "pread64": (67, "fd", 0)},
}.get(platform.machine(), {})
_BY_NUMBER = {number: (name, kind, arg) for name, (number, kind, arg) in _CALLS.items()}
AT_FDCWD = -100


def _read(path, limit=4096):
    try:
        with open(path, "rb") as f:
            return f.read(limit).decode(errors="replace").strip()
    except OSError:
        return None


def _string_at(pid, address, limit=4096):
    try:
        with open(f"/proc/{pid}/mem", "rb", buffering=0) as mem:
            mem.seek(address)
            return mem.read(limit).split(b"\0", 1)[0].decode(errors="replace")
    except (OSError, ValueError, OverflowError):
        return None


def _signed(value):
    value &= 0xFFFFFFFF
    return value - (1 << 32) if value & 0x80000000 else value


class Wait:
    """One thread asleep in a system call: its name, the call, the file it concerns, wchan."""

    def __init__(self, tid, thread, state, wchan, call, target):
        self.tid, self.thread, self.state, self.wchan, self.call, self.target = tid, thread, state, wchan, call, target

    def fifo(self):
        try:
            return self.target is not None and stat.S_ISFIFO(os.stat(self.target).st_mode)
        except OSError:
            return False

    def key(self):
        return (self.tid, self.call, self.target)

    def what(self, home=None):
        """The call and its file, e.g. openat('~/.config/Zorvel/settings.toml')."""
        target = self.target
        if target and home and target.startswith(home.rstrip("/") + "/"):
            target = "~/" + target[len(home.rstrip("/")) + 1:]
        return f"{self.call}({target!r})" if target else self.call

    def describe(self, home=None):
        return f"thread {self.thread!r} ({self.tid}) in {self.what(home)}, waiting in {self.wchan or '?'}"


def waits(pid, file_calls_only=False):
    """The threads of `pid` asleep in a system call, as Waits (empty once it is gone);
    `file_calls_only`: only those in a call that opens or reads a file."""
    found = []
    try:
        tids = sorted(int(t) for t in os.listdir(f"/proc/{pid}/task"))
    except OSError:
        return found
    for tid in tids:
        base = f"/proc/{pid}/task/{tid}"
        line = _read(f"{base}/syscall")
        stat_line = _read(f"{base}/stat")
        if not line or line == "running" or not stat_line:
            continue
        fields = line.split()
        try:
            number = int(fields[0])
            args = [int(a, 16) for a in fields[1:7]]
        except (ValueError, IndexError):
            continue
        if file_calls_only and number not in _BY_NUMBER:
            continue
        state = stat_line.rsplit(")", 1)[-1].split()[0]
        if state not in ("S", "D"):
            continue
        thread = _read(f"{base}/comm") or "?"
        wchan = _read(f"{base}/wchan")
        if wchan == "0":
            wchan = None
        name, kind, arg = _BY_NUMBER.get(number, (f"system call {number}", None, 0))
        target = None
        if kind == "path":
            path = _string_at(pid, args[arg])
            if path is not None and not path.startswith("/"):
                dirfd = _signed(args[0]) if arg == 1 else AT_FDCWD
                where = f"/proc/{pid}/cwd" if dirfd == AT_FDCWD else f"/proc/{pid}/fd/{dirfd}"
                try:
                    path = os.path.join(os.readlink(where), path)
                except OSError:
                    pass
            target = path
        elif kind == "fd":
            try:
                target = os.readlink(f"/proc/{pid}/fd/{args[0]}")
            except OSError:
                target = None
        found.append(Wait(tid, thread, state, wchan, name, target))
    return found


def interface_thread(pid, home=None):
    """What the program's interface thread (its first thread) is doing, as /proc shows it."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            state = f.read().rsplit(")", 1)[-1].split()[0]
    except OSError:
        return "the program is gone"
    if state in ("T", "t"):
        return "its interface thread is stopped"
    asleep = [w.describe(home) for w in waits(pid) if w.tid == pid]
    return f"its interface thread is {asleep[0]}" if asleep else "its interface thread is busy, in no system call"


class Watch:
    """Watches a started program while a journey waits for it: says at once when the program has
    ended, when its window has stopped answering (`answering`, an answering.Answering), or when
    a thread is stuck opening or reading a FIFO (seen there in wait_for_partner or pipe_read, or
    in the same call in looks a quarter of a second apart)."""

    SAME_CALL_S = 0.25

    def __init__(self, process, home=None):
        self.process, self.home, self.seen = process, home, {}
        self.answering = None

    def stuck(self, ended=True):
        """A sentence saying why waiting on is pointless, or None; `ended`: also when the program
        has ended (a wait after the window was closed or the program killed passes False)."""
        status = self.process.popen.poll()
        if status is not None:
            return f"the program ended with status {status}" if ended else None
        if self.answering is not None and self.answering.verdict:
            return self.answering.verdict
        now = time.monotonic()
        current = {}
        for wait in waits(self.process.pid, file_calls_only=True):
            if not wait.fifo():
                continue
            current[wait.key()] = first = self.seen.get(wait.key(), now)
            if wait.wchan in ("wait_for_partner", "fifo_open", "pipe_read", "pipe_wait") or now - first >= self.SAME_CALL_S:
                return (f"the program is stuck in {wait.what(self.home)}, a FIFO nobody writes (its thread "
                        f"{wait.thread!r}, {wait.tid}, waits in {wait.wchan or wait.state})")
        self.seen = current
        return None

    def report(self):
        """Every thread asleep in a system call, one a line (for a wait that ran out)."""
        lines = [w.describe(self.home) for w in waits(self.process.pid)]
        return "the program's threads:\n  " + "\n  ".join(lines) if lines else "the program has no thread left"
