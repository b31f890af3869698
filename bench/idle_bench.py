#!/usr/bin/env python3
"""What the real program costs while nothing happens, and how long it takes to show its window.

Runs the built `zorvel` as a user would: its own X server (Xvfb) with a window manager, the
Qt Quick software renderer, a private PulseAudio server with a silent microphone, the fake
hosted service (signed in or signed out) and a private home whose settings open the ready page.

idle (default): after the window has shown its first frame and then rendered nothing for
`--settle` seconds (or `--settle-limit` seconds have passed), the program's processor time is read
from /proc/<pid>/stat, and that of every thread from /proc/<pid>/task/*/stat, at the start and
the end of `--seconds` seconds; frames rendered over that time are counted from the render loop's
timing lines (QSG_RENDER_TIMING). `--noise` plays speech-level noise into the microphone, so the
level meter moves. Prints per run and the median over `--runs` runs.

startup: `--startup` times from exec to the first rendered frame, `--runs` times, with an empty
archive and with `--archive` archived sessions (written once into the build folder, in the
archive's own file format), alternately; the median of each and their ratio. `--empty-only`
leaves out the archive; `--trace` sets ZORVEL_STARTUP_TRACE and prints the median time after
the exec of every start-up step the program marks, with the interface thread's processor time.
`--program build/release/bench/zorvel_startup_reference` times the smallest Qt Quick window.

The idle runs alternate the states run by run (`--states`); `--show-streams` prints the streams
open on the sound server and the program's ZORVEL_AUDIO_OPEN lines. `--env NAME=VALUE` passes a
variable to the program, `--wrap "perf record -g -o FILE --"` runs it under another program.

  taskset -c 2-7 bench/idle_bench.py --build build/release --runs 5
  taskset -c 2-7 bench/idle_bench.py --build build/release --runs 5 --noise
  taskset -c 2-7 bench/idle_bench.py --build build/release --runs 7 --startup --archive 10000
  taskset -c 2-7 bench/idle_bench.py --build build/release --runs 9 --startup --empty-only --trace
"""

import argparse
import collections
import json
import os
import random
import re
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time

# The journeys' desktop: the X server start is shared with them.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "journeys"))
from harness.desktop import start_x, wait_until  # noqa: E402,F401

TICKS = os.sysconf("SC_CLK_TCK")
PAGE = os.sysconf("SC_PAGE_SIZE")
FRAME_LINE = re.compile(rb"[Ff]rame (rendered|prepared)")


def cpu_ticks(path):
    """utime + stime of /proc/.../stat, and the thread's name."""
    try:
        with open(path, "rb") as f:
            text = f.read()
    except OSError:
        return None, 0
    name = text[text.index(b"(") + 1:text.rindex(b")")].decode(errors="replace")
    fields = text[text.rindex(b")") + 2:].split()
    return name, int(fields[11]) + int(fields[12])


def switches(path):
    """Voluntary context switches (about one per wake-up of a waiting thread)."""
    try:
        with open(path) as f:
            for line in f:
                if line.startswith("voluntary_ctxt_switches:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def threads(pid):
    """Per thread: its name, processor ticks and voluntary context switches."""
    out = {}
    try:
        tids = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return out
    for tid in tids:
        name, ticks = cpu_ticks(f"/proc/{pid}/task/{tid}/stat")
        if name is not None:
            out[tid] = (name, ticks, switches(f"/proc/{pid}/task/{tid}/status"))
    return out


def children(pid):
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as f:
            return [int(p) for p in f.read().split()]
    except OSError:
        return []


def rss_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0


def memory_parts(pid):
    """Resident memory by what is mapped: heap and other anonymous memory, fonts, Qt libraries,
    other libraries, the program itself, the rest (MB)."""
    program = os.path.realpath(f"/proc/{pid}/exe")

    parts = collections.Counter()
    name = None
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            head = line.split()
            if not head:
                continue
            if not head[0].endswith(":") or "-" in head[0]:
                path = head[5] if len(head) > 5 else ""
                if path in ("", "[heap]") or path.startswith("[anon") or path.startswith("[stack"):
                    name = "heap and anonymous"
                elif re.search(r"\.(ttf|otf|ttc)$", path):
                    name = "fonts"
                elif "/libQt6" in path:
                    name = "Qt libraries"
                elif path == program:
                    name = "program"
                elif ".so" in path:
                    name = "other libraries"
                else:
                    name = "other files"
            elif head[0] == "Rss:":
                parts[name] += int(head[1])
    return {k: v / 1024 for k, v in parts.items()}


class Desktop:
    """Xvfb, openbox, PulseAudio, the fake hosted service; all ended by pid."""

    def __init__(self, args, signed_in, archive=None):
        self.args = args
        self.procs = []
        self.work = tempfile.mkdtemp(prefix="idle-", dir=os.path.abspath(args.build))
        self.home = os.path.join(self.work, "home")
        self.settings = os.path.join(self.home, ".config", "Zorvel")
        os.makedirs(self.settings)
        runtime = os.path.join(self.work, "run")
        os.makedirs(runtime, mode=0o700)
        self.env = {k: v for k, v in os.environ.items() if k in ("PATH", "LANG", "LC_ALL", "TMPDIR")}
        self.env.update({"HOME": self.home, "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
                         "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
                         "XDG_CACHE_HOME": os.path.join(self.home, ".cache"), "XDG_RUNTIME_DIR": runtime})
        self.env.setdefault("LANG", "C.UTF-8")
        with open(os.path.join(self.settings, "settings.toml"), "w") as f:
            f.write("onboarding_complete = true\n[windows_audio]\n"  # the test sound server's virtual cables
                    "speak_render_id = \"ZorvelVirtualMic\"\nspeak_capture_id = \"ZorvelVirtualMicSource\"\n"
                    "listen_render_id = \"ZorvelMeetingBus\"\nlisten_capture_id = \"ZorvelMeetingBus.monitor\"\n")
        if archive:  # hard links: the program reads the same files, the copy costs nothing
            target = os.path.join(self.settings, "sessions")
            os.makedirs(target)
            for name in os.listdir(archive):
                os.link(os.path.join(archive, name), os.path.join(target, name))
        self._start_x()
        self._start_pulse()
        self._start_service(signed_in)

    def spawn(self, argv, **kw):
        p = subprocess.Popen(argv, env=kw.pop("env", self.env), **kw)
        self.procs.append(p)
        return p

    def _start_x(self):
        server, self.env["DISPLAY"] = start_x(self.env)
        self.procs.append(server)
        if shutil.which("openbox"):
            self.spawn(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(0.3)

    def _start_pulse(self):
        self.pulse_dir = os.path.join(self.work, "pulse")
        script = os.path.join(self.args.source, "scripts", "pulse-session.sh")
        subprocess.run([script, "start", self.pulse_dir], check=True, capture_output=True, env=self.env)
        out = subprocess.run([script, "env", self.pulse_dir], check=True, capture_output=True, text=True).stdout
        for line in out.splitlines():
            key, _, value = line.removeprefix("export ").partition("=")
            self.env[key] = value
        with open(os.path.join(self.pulse_dir, "pid")) as f:
            self.pulse_pid = int(f.read().strip())

    def _start_service(self, signed_in):
        argv = [os.path.join(self.args.build, "tests", "fakes", "zorvel_fake_hosted_service")]
        if signed_in:
            argv += ["--auth-file", os.path.join(self.settings, "auth.dpapi")]
        p = self.spawn(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        for _ in range(2):
            key, _, value = p.stdout.readline().strip().partition("=")
            self.env[key] = value

    def program_env(self):
        env = dict(self.env)
        env.update({"ZORVEL_AUDIO_HOST": os.path.join(self.args.build, "helpers", "audio-host", "zorvel_audio_host"),
                    "QT_QPA_PLATFORM": "xcb", "QT_QUICK_BACKEND": "software", "QSG_RENDER_TIMING": "1",
                    "QT_LOGGING_RULES": "qt.scenegraph.time.renderloop.debug=true"})
        if self.args.trace:
            env["ZORVEL_STARTUP_TRACE"] = "1"
        env.update(kv.split("=", 1) for kv in self.args.env)
        return env

    def streams(self):
        """The sound server's client streams now: `pactl list short` of source outputs and sink inputs."""
        out = []
        for kind in ("source-outputs", "sink-inputs"):
            listed = subprocess.run(["pactl", "list", "short", kind], env=self.env, capture_output=True, text=True)
            out += [f"{kind[:-1]} " + " ".join(line.split()[1:]) for line in listed.stdout.splitlines() if line.strip()]
        return out

    def close(self):
        for p in reversed(self.procs):
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
                try:
                    p.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        script = os.path.join(self.args.source, "scripts", "pulse-session.sh")
        subprocess.run([script, "stop", self.pulse_dir], capture_output=True)
        shutil.rmtree(self.work, ignore_errors=True)


class Program:
    """The program with its stderr read on a thread: every frame line is timed."""

    def __init__(self, desktop):
        self.started = time.monotonic()
        self.frames = []
        self.lines = collections.deque(maxlen=5000)
        self.opened = []  # ZORVEL_AUDIO_OPEN lines: the streams the program opened
        self.marks = {}  # ZORVEL_STARTUP_TRACE marks: name -> seconds since exec
        self.proc = desktop.spawn(desktop.args.wrap.split() + [desktop.args.program or os.path.join(desktop.args.build, "apps", "zorvel", "zorvel")],
                                  env=desktop.program_env(), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.proc.stderr:
            if FRAME_LINE.search(line):
                self.frames.append(time.monotonic())
                continue
            self.lines.append(line)
            if line.startswith(b"ZORVEL_AUDIO_OPEN"):
                self.opened.append(line.decode(errors="replace").strip())
            elif line.startswith(b"ZORVEL_STARTUP_TRACE "):
                name, stamp, used = line.decode(errors="replace").strip()[len("ZORVEL_STARTUP_TRACE "):].rsplit(" ", 2)
                # The program's marks are CLOCK_MONOTONIC seconds, as time.monotonic() is here,
                # and the processor time of the thread that wrote them.
                self.marks.setdefault(name, float(stamp) - self.started)
                self.marks.setdefault("cpu " + name, float(used))

    def wait_first_frame(self, limit):
        deadline = time.monotonic() + limit
        while not self.frames:
            if time.monotonic() > deadline or self.proc.poll() is not None:
                raise RuntimeError("no frame rendered; last lines:\n" + b"".join(self.lines).decode(errors="replace"))
            time.sleep(0.005)
        return self.frames[0] - self.started

    def settle(self, quiet, limit):
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            if time.monotonic() - self.frames[-1] >= quiet:
                return True
            time.sleep(0.1)
        return False


class Noise:
    """Speech-level noise into the microphone: bursts of 0.1-0.4 amplitude, 100 ms each."""

    def __init__(self, desktop):
        self.proc = desktop.spawn(["pacat", "--playback", "--raw", "--format=s16le", "--rate=48000", "--channels=1",
                                   "--device=ZorvelMicFeed", "--latency-msec=100"], stdin=subprocess.PIPE)
        self.stop = False
        threading.Thread(target=self._feed, daemon=True).start()

    def _feed(self):
        rng = random.Random(3)
        start = time.monotonic()
        sent = 0
        while not self.stop:
            amp = rng.uniform(0.1, 0.4) * 32767
            block = struct.pack("<4800h", *(int(rng.gauss(0, 0.3) * amp) for _ in range(4800)))
            try:
                self.proc.stdin.write(block)
                self.proc.stdin.flush()
            except OSError:
                return
            sent += 1
            ahead = start + sent * 0.1 - time.monotonic()
            if ahead > 0.05:
                time.sleep(ahead - 0.05)


def idle_run(args, signed_in):
    desktop = Desktop(args, signed_in)
    try:
        noise = Noise(desktop) if args.noise else None
        program = Program(desktop)
        first = program.wait_first_frame(60)
        settled = program.settle(args.settle, args.settle_limit)
        pid = program.proc.pid
        helpers = children(pid)
        t0 = time.monotonic()
        before = threads(pid)
        helpers_before = {h: cpu_ticks(f"/proc/{h}/stat")[1] for h in helpers}
        pulse_before = cpu_ticks(f"/proc/{desktop.pulse_pid}/stat")[1]
        frames_before = len(program.frames)
        time.sleep(args.seconds)
        after = threads(pid)
        helpers_after = {h: cpu_ticks(f"/proc/{h}/stat")[1] for h in helpers}
        pulse_after = cpu_ticks(f"/proc/{desktop.pulse_pid}/stat")[1]
        span = time.monotonic() - t0
        frames = len(program.frames) - frames_before
        per_name = collections.Counter()
        wakes = collections.Counter()
        for tid, (name, ticks, woken) in after.items():
            was = before.get(tid, (name, 0, 0))
            per_name[name] += ticks - was[1]
            wakes[name] += woken - was[2]
        total = sum(per_name.values())
        pct = lambda ticks: 100.0 * ticks / TICKS / span  # noqa: E731
        result = {
            "first_frame_s": first, "settled": settled, "cpu_pct": pct(total), "frames": frames,
            "rss_mb": rss_mb(pid), "memory": memory_parts(pid), "threads": {n: pct(t) for n, t in per_name.items()},
            "wakes": {n: w / span for n, w in wakes.items()},
            "helper_pct": pct(sum(helpers_after[h] - helpers_before[h] for h in helpers)),
            "pulse_pct": pct(pulse_after - pulse_before),
            "streams": desktop.streams(), "opened": list(program.opened),
        }
        if noise:
            noise.stop = True
        return result
    finally:
        desktop.close()


def write_archive(folder, count):
    """`count` finished sessions of 20 to 60 captions each, as the archive writes them."""
    os.makedirs(folder, exist_ok=True)
    rng = random.Random(7)
    zh = ["我们今天讨论一下第三季度的预算", "这个方案需要再和财务确认", "请把会议纪要发给所有人", "下周二之前完成测试",
          "客户对交付时间比较关心", "我同意这个安排", "能不能再解释一下这个数字", "我们先看第二页的图表"]
    en = ["Let's discuss the third quarter budget today", "This plan needs another check with finance",
          "Please send the minutes to everyone", "We finish testing before next Tuesday",
          "The customer cares about the delivery date", "I agree with this arrangement",
          "Could you explain this number again", "Let's look at the chart on page two"]
    base = 1704067200  # 2024-01-01T00:00:00Z
    for i in range(count):
        start = base + 97 * 60 * i
        sid = time.strftime("%Y%m%dT%H%M%S.000Z", time.gmtime(start)) + "-" + f"{rng.getrandbits(128):032x}"
        captions = []
        for c in range(20 + rng.randrange(41)):
            mine = rng.random() < 0.5
            captions.append({"mine": mine, "original": " ".join(rng.choice(zh if mine else en) for _ in range(2)),
                             "translation": " ".join(rng.choice(en if mine else zh) for _ in range(2)),
                             "elapsed_ms": c * 20000})
        doc = {"mode": "venue" if i % 10 == 0 else "meeting", "source_code": "zh", "target_code": "en", "id": sid,
               "started_at": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(start)),
               "ended_at": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(start + 1200)),
               "provider": "豆包同声传译", "direction": "中文 ⇄ English", "captions": captions}
        with open(os.path.join(folder, sid + ".json"), "w", encoding="utf-8") as f:
            json.dump(doc, f, ensure_ascii=False, indent=2)


last_lines = []


def startup_run(args, archive):
    desktop = Desktop(args, signed_in=False, archive=archive)
    try:
        program = Program(desktop)
        first = program.wait_first_frame(60)
        if args.trace:  # the marks written up to the first frame
            deadline = time.monotonic() + 5
            while "first frame swapped" not in program.marks and time.monotonic() < deadline:
                time.sleep(0.01)
        last_lines[:] = [line.decode(errors="replace") for line in program.lines]
        return first, dict(program.marks)
    finally:
        desktop.close()


def median(values):
    return statistics.median(values) if values else float("nan")


def program_arguments(description):
    """The options every bench of the real program takes: which build, sources and program."""
    parser = argparse.ArgumentParser(description=description, formatter_class=argparse.RawDescriptionHelpFormatter)
    here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser.add_argument("--build", default=os.path.join(here, "build", "release"))
    parser.add_argument("--source", default=here)
    parser.add_argument("--program", help="the zorvel to run (default: the build folder's)")
    return parser


def main():
    parser = program_arguments(__doc__)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--seconds", type=float, default=10)
    parser.add_argument("--settle", type=float, default=2, help="seconds without a frame before measuring")
    parser.add_argument("--settle-limit", type=float, default=10)
    parser.add_argument("--states", default="signed-in,signed-out")
    parser.add_argument("--noise", action="store_true")
    parser.add_argument("--startup", action="store_true")
    parser.add_argument("--archive", type=int, default=10000)
    parser.add_argument("--trace", action="store_true",
                        help="with --startup: the program's start-up marks (ZORVEL_STARTUP_TRACE), median per mark")
    parser.add_argument("--empty-only", action="store_true", help="with --startup: only the empty start")
    parser.add_argument("--env", action="append", default=[], metavar="NAME=VALUE",
                        help="an extra environment variable for the program (e.g. LD_DEBUG=statistics)")
    parser.add_argument("--wrap", default="", help="a command the program runs under (e.g. 'perf record -g -o FILE --')")
    parser.add_argument("--show-streams", action="store_true", help="print the streams open while idle")
    args = parser.parse_args()
    args.build = os.path.abspath(args.build)

    if args.startup:
        folder = os.path.join(args.build, f"idle-bench-archive-{args.archive}")
        if not os.path.isdir(folder) or len(os.listdir(folder)) != args.archive:
            shutil.rmtree(folder, ignore_errors=True)
            write_archive(folder, args.archive)
        empty, full, marks = [], [], []
        for i in range(args.runs):
            first, traced = startup_run(args, None)
            empty.append(first)
            marks.append(traced)
            if not args.empty_only:
                full.append(startup_run(args, os.path.abspath(folder))[0])
            print(f"run {i + 1}: empty {empty[-1] * 1000:.0f} ms"
                  + (f", {args.archive} sessions {full[-1] * 1000:.0f} ms" if full else ""), flush=True)
        print(f"median exec to first frame: empty {median(empty) * 1000:.0f} ms"
              + (f", archive {median(full) * 1000:.0f} ms, ratio {median(full) / median(empty):.2f}" if full else ""))
        if args.env:
            print("last lines of the last run:\n" + "".join(last_lines))
        if args.trace:
            names = sorted({n for m in marks for n in m if not n.startswith("cpu ")},
                           key=lambda n: median([m[n] for m in marks if n in m]))
            print("start-up marks, median ms after exec (and since the mark before), processor ms of the thread:")
            last = 0.0
            for name in names:
                at = median([m[name] for m in marks if name in m]) * 1000
                used = median([m["cpu " + name] for m in marks if "cpu " + name in m]) * 1000
                print(f"  {at:7.1f}  (+{at - last:6.1f})  cpu {used:7.1f}  {name}")
                last = at
        return

    # The states alternate run by run, so a change in the machine's load falls on both alike.
    states = args.states.split(",")
    results = {state: [] for state in states}
    for i in range(args.runs):
        for state in states:
            r = idle_run(args, state == "signed-in")
            results[state].append(r)
            top = sorted(r["threads"].items(), key=lambda kv: -kv[1])[:6]
            print(f"{state} run {i + 1}: cpu {r['cpu_pct']:.2f} % frames {r['frames']} rss {r['rss_mb']:.0f} MB "
                  f"helper {r['helper_pct']:.2f} % pulse {r['pulse_pct']:.2f} % settled {r['settled']} "
                  f"load {os.getloadavg()[0]:.1f} | " + ", ".join(f"{n} {p:.2f}" for n, p in top), flush=True)
            if args.show_streams:
                print("  streams open: " + "; ".join(r["streams"]))
                print("  opened: " + "; ".join(r["opened"]))
    for state in states:
        runs = results[state]
        names = sorted({n for r in runs for n in r["threads"]})
        print(f"{state} median of {len(runs)}{' (noise on the microphone)' if args.noise else ''}: "
              f"cpu {median([r['cpu_pct'] for r in runs]):.2f} % of one core, "
              f"frames {median([r['frames'] for r in runs]):.0f} in {args.seconds:.0f} s, "
              f"rss {median([r['rss_mb'] for r in runs]):.0f} MB, capture helper "
              f"{median([r['helper_pct'] for r in runs]):.2f} %, sound server {median([r['pulse_pct'] for r in runs]):.2f} %")
        kinds = sorted({k for r in runs for k in r["memory"]})
        print("  resident memory: " + ", ".join(f"{k} {median([r['memory'].get(k, 0) for r in runs]):.0f} MB"
                                                for k in kinds))
        per = [(n, median([r["threads"].get(n, 0) for r in runs])) for n in names]
        print("  per thread (% of one core): "
              + ", ".join(f"{n} {p:.2f}" for n, p in sorted(per, key=lambda kv: -kv[1]) if p > 0))
        woke = [(n, median([r["wakes"].get(n, 0) for r in runs])) for n in names]
        print("  wake-ups per second: " + ", ".join(f"{n} {w:.0f}" for n, w in sorted(woke, key=lambda kv: -kv[1])
                                                     if w >= 1))


if __name__ == "__main__":
    sys.exit(main())
