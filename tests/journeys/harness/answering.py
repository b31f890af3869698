"""Whether the program's window still answers: a thread of its own asks the program's root
object over the accessibility bus, on a connection of its own, one question at a time with a
bounded wait. The bridge answers on the program's interface thread, so a window that stops
painting (a thread spinning for good) stops answering too: the first question left unanswered for
the limit is the verdict, and every wait of the journey fails with it from then on.

The journey's own questions (pyatspi) are not used here: that library is not made to be called
from two threads at once.
"""

import os
import threading
import time

from gi.repository import Gio, GLib

from .stuck import interface_thread

ROOT = "/org/a11y/atspi/accessible/root"
# How often the window is asked while it answers.
INTERVAL_S = 0.5


def _accessibility_bus():
    session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    reply = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                              GLib.VariantType("(s)"), Gio.DBusCallFlags.NONE, 5000, None)
    flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
    return Gio.DBusConnection.new_for_address_sync(reply.unpack()[0], flags, None, None)


def _bus_name_of(bus, pid):
    """The name the process `pid` has on the bus, or None."""
    names = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames", None,
                          GLib.VariantType("(as)"), Gio.DBusCallFlags.NONE, 5000, None).unpack()[0]
    for name in names:
        if not name.startswith(":"):
            continue
        try:
            owner = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "GetConnectionUnixProcessID", GLib.Variant("(s)", (name,)), GLib.VariantType("(u)"),
                                  Gio.DBusCallFlags.NONE, 5000, None).unpack()[0]
        except GLib.Error:  # gone since listed
            continue
        if owner == pid:
            return name
    return None


class Answering:
    """Asks the window of `process` (a desktop.Process whose window is on the accessibility bus)
    whether it answers, until stopped or the program ends."""

    def __init__(self, process, limit_s, home=None):
        self.process, self.limit_s, self.home = process, limit_s, home
        self.verdict = None
        self._stopping = threading.Event()
        self._asking = threading.Event()  # set while a question is out
        self._bus = _accessibility_bus()
        self._name = _bus_name_of(self._bus, process.pid)
        if self._name is None:
            raise AssertionError(f"the program (process {process.pid}) has no connection to the accessibility bus")
        self._thread = threading.Thread(target=self._watch, name="window answering", daemon=True)
        self._thread.start()

    def stop(self):
        self._stopping.set()
        self._thread.join(self.limit_s + 5)

    def settled_verdict(self):
        """The verdict once the question out (if any) has been answered or has run out its limit:
        a step that failed while the window was silent is told why."""
        deadline = time.monotonic() + self.limit_s + 2
        while self._asking.is_set() and self.verdict is None and time.monotonic() < deadline:
            time.sleep(0.05)
        return self.verdict

    def _ask(self):
        self._bus.call_sync(self._name, ROOT, "org.freedesktop.DBus.Properties", "Get",
                            GLib.Variant("(ss)", ("org.a11y.atspi.Accessible", "ChildCount")),
                            GLib.VariantType("(v)"), Gio.DBusCallFlags.NONE, int(self.limit_s * 1000), None)

    def _ended(self):
        """Whether the program has ended, asked without collecting its status (the journey's
        thread collects it)."""
        try:
            return os.waitid(os.P_PID, self.process.pid, os.WEXITED | os.WNOHANG | os.WNOWAIT) is not None
        except ChildProcessError:  # collected already
            return True

    def _watch(self):
        while not self._stopping.is_set() and not self._ended():
            asked = time.monotonic()
            self._asking.set()
            try:
                self._ask()
            except GLib.Error as error:
                if self._ended() or self._stopping.is_set():
                    break  # the program ended, or the journey closed it
                if error.matches(Gio.io_error_quark(), Gio.IOErrorEnum.TIMED_OUT):
                    self.verdict = (f"the window stopped answering: a question over the accessibility bus had no "
                                    f"answer in {time.monotonic() - asked:.0f} s "
                                    f"({interface_thread(self.process.pid, self.home)})")
                    break
                # Any other error (the program leaving the bus as it ends) says nothing of a freeze.
            finally:
                self._asking.clear()
            self._stopping.wait(INTERVAL_S)
