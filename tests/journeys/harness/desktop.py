"""A private desktop for one journey: an X server with a window manager, a session bus with the
accessibility registry, a PulseAudio server, the fake hosted service and the program itself.

Everything is started by the journey and ended by it, in reverse order, by process id.
"""

import os
import shutil
import signal
import subprocess
import tempfile
import time

# The Noto fonts only (CJK, and the other scripts of the language list), so a screenshot looks
# the same on every machine.
FONT_DIRS = ("/usr/share/fonts/opentype/noto", "/usr/share/fonts/truetype/noto")


class Process:
    def __init__(self, name, popen):
        self.name, self.popen = name, popen

    @property
    def pid(self):
        return self.popen.pid

    def stop(self, limit_s=5):
        if self.popen.poll() is None:
            self.popen.send_signal(signal.SIGTERM)
            try:
                self.popen.wait(timeout=limit_s)
            except subprocess.TimeoutExpired:
                self.popen.kill()
                self.popen.wait()


def start_x(env, size="1280x900x24"):
    """A private X server on a display number it chose itself; returns (process, ":N").

    -noreset: the server serves the journey until it is ended. It would otherwise reset whenever
    its last client leaves and drop every client still connecting at that moment (a client that
    only sets a property and leaves, as the accessibility bus launcher does, is enough)."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", size, "-nolisten", "tcp",
                               "-noreset"],
                              pass_fds=(write_end,), env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_end, 16)
        if not chunk:
            break
        number += chunk
    os.close(read_end)
    if not number.strip():
        server.kill()
        raise RuntimeError("Xvfb did not start")
    return server, ":" + number.decode().strip()


def wait_until(what, probe, limit_s, interval=0.05):
    deadline = time.monotonic() + limit_s
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"waited {limit_s} s for {what}")
        time.sleep(interval)


class Desktop:
    def __init__(self, source_dir, out_dir):
        self.source_dir = source_dir
        self.out_dir = out_dir
        os.makedirs(out_dir, exist_ok=True)
        # Short paths for sockets (a socket path has at most 107 bytes).
        self.work = tempfile.mkdtemp(prefix="zorvel-journey-")
        self.home = os.path.join(self.work, "home")
        self.runtime = os.path.join(self.work, "run")
        os.makedirs(self.home)
        os.makedirs(self.runtime, mode=0o700)
        self.pulse_dir = os.path.join(self.work, "pulse")
        self.processes = []
        self.pulse_started = False
        self.env = self._base_env()

    # ---- Folders of the private user ---------------------------------------------------------
    @property
    def settings_folder(self):
        return os.path.join(self.home, ".config", "Zorvel")

    @property
    def downloads_folder(self):
        return os.path.join(self.home, "Downloads")

    def _base_env(self):
        env = {k: v for k, v in os.environ.items()
               if k in ("PATH", "LANG", "LC_ALL", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TMPDIR", "QT_LOGGING_RULES",
                         "ZORVEL_SOUND_SERVER")}
        env.update({
            "HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "XDG_RUNTIME_DIR": self.runtime,
            "LANG": env.get("LANG", "C.UTF-8"),
        })
        fonts = os.path.join(self.work, "fonts.conf")
        with open(fonts, "w") as f:
            f.write(f"""<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  {"".join(f"<dir>{d}</dir>" for d in FONT_DIRS)}
  <cachedir>{os.path.join(os.path.dirname(os.path.abspath(self.out_dir)), "fontcache")}</cachedir>
  <alias binding="strong"><family>sans-serif</family><prefer><family>Noto Sans CJK SC</family></prefer></alias>
  <alias binding="strong"><family>monospace</family><prefer><family>Noto Sans Mono CJK SC</family></prefer></alias>
</fontconfig>
""")
        env["FONTCONFIG_FILE"] = fonts
        return env

    def spawn(self, name, argv, env=None, **kwargs):
        process = Process(name, subprocess.Popen(argv, env=env or self.env, **kwargs))
        self.processes.append(process)
        return process

    # ---- X, window manager, bus --------------------------------------------------------------
    def start_display(self, size="1280x900x24"):
        server, name = start_x(self.env, size)
        self.processes.append(Process("Xvfb", server))
        self.env["DISPLAY"] = name
        from .screen import Screen
        self.screen = Screen(name)
        self.spawn("openbox", ["openbox", "--sm-disable"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until("the window manager", self.screen.window_manager_running, 20)
        bus = self.spawn("dbus-daemon", ["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = bus.popen.stdout.readline().strip()
        self.spawn("at-spi-bus-launcher", ["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # pyatspi connects to the bus named here when it is first imported.
        for key in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"):
            os.environ[key] = self.env[key]

    # ---- Sound server ------------------------------------------------------------------------
    def pulse(self, command):
        script = os.path.join(self.source_dir, "scripts", "pulse-session.sh")
        done = subprocess.run([script, command, self.pulse_dir], capture_output=True, text=True, env=self.env)
        if done.returncode != 0:
            raise RuntimeError(f"pulse-session.sh {command} failed ({done.returncode}): {done.stderr.strip()}")
        return done.stdout

    def start_pulse(self):
        self.pulse("start")
        self.pulse_started = True
        for line in self.pulse("env").splitlines():
            key, _, value = line.removeprefix("export ").partition("=")
            self.env[key] = value

    def pactl(self, *args):
        done = subprocess.run(["pactl", *args], capture_output=True, text=True, env=self.env)
        if done.returncode != 0:
            raise AssertionError(f"the sound server did not do \"pactl {' '.join(args)}\" (status {done.returncode}): "
                                 f"{done.stderr.strip() or done.stdout.strip() or 'nothing said'}")
        return done.stdout

    # ---- Teardown ----------------------------------------------------------------------------
    def close(self, keep=False):
        for process in reversed(self.processes):
            process.stop()
        self.processes.clear()
        if getattr(self, "screen", None) is not None:
            try:
                self.screen.close()
            except Exception:
                pass
        if self.pulse_started:
            subprocess.run([os.path.join(self.source_dir, "scripts", "pulse-session.sh"), "stop", self.pulse_dir],
                           env=self.env, capture_output=True)
            log = os.path.join(self.pulse_dir, "server.log")
            if os.path.exists(log):
                shutil.copy(log, os.path.join(self.out_dir, "pulse.log"))
        if not keep:
            shutil.rmtree(self.work, ignore_errors=True)
