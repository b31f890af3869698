#!/usr/bin/python3
"""What a long two-way session costs: processor time per thread, frames, resident memory.

Runs the built `zorvel` as a user would, on the desktop of bench/idle_bench.py (its own Xvfb with
openbox, the Qt Quick software renderer, a private PulseAudio server, the fake hosted service,
signed in, the ready page of a meeting session on the test server's virtual cables). The Start
button is pressed with the mouse (XTest, through xdotool) at the place where a first, short-lived
copy of the program showed it to a screen reader (AT-SPI), so the measured program runs without
the accessibility bridge, as most users' does.

Speech on both sides: pre-rendered espeak-ng sentences (about 1.8 s each) are played with paplay,
"my speech" into ZorvelMicFeed (the microphone) every 4 s and "their speech" into ZorvelMeetingBus
(the meeting's side) every 4 s, 2 s after each of mine, for `--minutes` minutes. The fake service
speaks every utterance back (translated speech into the meeting and into the headphones) and
sends its captions. Then `--quiet` seconds of the session without speech, Stop, and `--quiet`
seconds after Stop.

Reported: processor time of the program (% of one core) over the speech, the quiet seconds and
after Stop, per thread grouped as interface, render, audio, provider/network, archive, other (and
per thread name); the capture helper's and the sound server's own time; frames rendered per
second (QSG_RENDER_TIMING); resident memory sampled every 10 s: the value at the end of the
first minute, the growth over the rest, after Stop, and what it is made of.

  taskset -c 2-7 bench/session_bench.py --build build/release
  taskset -c 2-7 bench/session_bench.py --build build/release --minutes 3 --program /path/to/other/zorvel
"""

import collections
import os
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from idle_bench import (TICKS, Desktop, Program, children, cpu_ticks, memory_parts, program_arguments,  # noqa: E402
                        rss_mb, threads, wait_until)

SETTINGS = ('provider = "qwen"\nqwen_realtime_clone = false\nonboarding_complete = true\n'
            "[windows_audio]\n"
            'speak_render_id = "ZorvelVirtualMic"\nspeak_capture_id = "ZorvelVirtualMicSource"\n'
            'listen_render_id = "ZorvelMeetingBus"\nlisten_capture_id = "ZorvelMeetingBus.monitor"\n')

MINE = ["Good morning everyone, thank you for joining.", "Let us look at the numbers for this quarter.",
        "I think we can finish the testing next week.", "Could you send me the minutes after the call?"]
THEIRS = ["The quarterly numbers look good.", "We agree with the delivery date.",
          "Finance still has to check the budget.", "Yes, I will send them this afternoon."]


AUDIO_THREADS = ("threaded-ml", "zorvel-capture", "zorvel-audio", "zorvel-source", "zorvel-output", "zorvel-micro",
                 "zorvel-virtual", "zorvel-meeting", "zorvel-referen")
PROVIDER_THREADS = ("zorvel-engine", "zorvel-provid", "zorvel-api", "zorvel-venue-se")
ARCHIVE_THREADS = ("zorvel-archive", "zorvel-history")


def group(name, main):
    """The thread's share of the program, by the names the program and its libraries set: the
    interface thread keeps the program's own name (`main`; with the software renderer it also
    renders), the PulseAudio client's thread is "threaded-ml", the capture workers, device
    control and follow threads are "zorvel-..." (the kernel keeps 15 characters of a name)."""
    if name == main:
        return "interface"
    if name.startswith("QSGRender"):
        return "render"
    if name.startswith(AUDIO_THREADS):
        return "audio"
    if name.startswith(PROVIDER_THREADS):
        return "provider"
    if name.startswith(ARCHIVE_THREADS):
        return "archive"
    return "other"


class Sampler:
    """Processor ticks of every thread, of the capture helper(s) and of the sound server."""

    def __init__(self, pid, pulse_pid):
        self.pid, self.pulse_pid = pid, pulse_pid

    def take(self, frames):
        helpers = children(self.pid)
        return {"at": time.monotonic(), "threads": threads(self.pid), "frames": frames, "main": cpu_ticks(f"/proc/{self.pid}/stat")[0],
                "helpers": sum(cpu_ticks(f"/proc/{h}/stat")[1] for h in helpers),
                "helper_ids": set(helpers), "pulse": cpu_ticks(f"/proc/{self.pulse_pid}/stat")[1]}


def span_figures(a, b):
    """Per thread name and per group, % of one core between samples a and b."""
    span = b["at"] - a["at"]
    per_name = collections.Counter()
    for tid, (name, ticks, _) in b["threads"].items():
        was = a["threads"].get(tid, (name, 0, 0))
        per_name[name] += ticks - was[1]
    pct = lambda ticks: 100.0 * ticks / TICKS / span  # noqa: E731
    groups = collections.Counter()
    for name, ticks in per_name.items():
        groups[group(name, b["main"])] += ticks
    helpers = b["helpers"] - a["helpers"] if b["helper_ids"] == a["helper_ids"] else float("nan")
    return {"seconds": span, "cpu": pct(sum(per_name.values())), "threads": {n: pct(t) for n, t in per_name.items()},
            "groups": {g: pct(t) for g, t in groups.items()}, "helper": pct(helpers),
            "pulse": pct(b["pulse"] - a["pulse"]), "fps": (b["frames"] - a["frames"]) / span}


def window_origin(env, pid):
    """The top-left corner of the program's (largest) window on the screen."""
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], env=env, capture_output=True,
                         text=True).stdout.split()
    best = None
    for wid in out:
        geo = subprocess.run(["xdotool", "getwindowgeometry", "--shell", wid], env=env, capture_output=True,
                             text=True).stdout
        v = dict(line.split("=", 1) for line in geo.split() if "=" in line)
        area = int(v.get("WIDTH", 0)) * int(v.get("HEIGHT", 0))
        if best is None or area > best[0]:
            best = (area, int(v["X"]), int(v["Y"]))
    return None if best is None else best[1:]


def find_start_button(desktop, program_path):
    """Where the Start button sits inside the window, read over AT-SPI from a short-lived copy of
    the program (the measured one then runs without the accessibility bridge)."""
    bus = desktop.spawn(["dbus-daemon", "--session", "--nofork", "--print-address=1"], stdout=subprocess.PIPE,
                        stderr=subprocess.DEVNULL, text=True)
    address = bus.stdout.readline().strip()
    env = dict(desktop.program_env())
    env.update({"DBUS_SESSION_BUS_ADDRESS": address, "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1", "QT_ACCESSIBILITY": "1"})
    env.pop("QSG_RENDER_TIMING", None)
    launcher = desktop.spawn(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], env=env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for key in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"):
        os.environ[key] = env[key]
    import pyatspi  # connects to the bus named in the environment on import
    proc = desktop.spawn([program_path], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        def app():
            for candidate in pyatspi.Registry.getDesktop(0):
                try:
                    if candidate is not None and candidate.get_process_id() == proc.pid and candidate.childCount:
                        return candidate
                except Exception:
                    continue
            return None

        application = wait_until("the program on the accessibility bus", app, 60)

        def button():
            found = pyatspi.findDescendant(application, lambda n: n.getRoleName() == "push button"
                                           and n.name == "开始翻译"
                                           and n.getState().contains(pyatspi.STATE_SHOWING)
                                           and n.getState().contains(pyatspi.STATE_ENABLED))
            return found

        start = wait_until('the start button "开始翻译", enabled', button, 60)
        box = start.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        origin = wait_until("the window on the screen", lambda: window_origin(desktop.env, proc.pid), 20)
        return box.x + box.width // 2 - origin[0], box.y + box.height // 2 - origin[1]
    finally:
        for p in (proc, launcher, bus):
            p.terminate()
            try:
                p.wait(timeout=5)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()


def click(desktop, pid, offset):
    origin = wait_until("the window on the screen", lambda: window_origin(desktop.env, pid), 30)
    x, y = origin[0] + offset[0], origin[1] + offset[1]
    subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], env=desktop.env, check=True)
    # Move the pointer away: a hovered button would redraw on its own.
    subprocess.run(["xdotool", "mousemove", "5", "895"], env=desktop.env, check=True)


def keep_smaps(args, pid, label):
    if args.smaps:
        os.makedirs(args.smaps, exist_ok=True)
        shutil.copy(f"/proc/{pid}/smaps", os.path.join(args.smaps, f"smaps-{label}"))


def main():
    parser = program_arguments(__doc__)
    parser.add_argument("--minutes", type=float, default=10)
    parser.add_argument("--quiet", type=float, default=30, help="seconds without speech, and after Stop")
    parser.add_argument("--period", type=float, default=4, help="seconds between utterances of one side")
    parser.add_argument("--perf", help="record `perf record` of the program over the speech into this file")
    parser.add_argument("--call-graph", default="fp", help="perf's --call-graph (fp, dwarf)")
    parser.add_argument("--shot", help="a screenshot (PNG) at the end of the speech")
    parser.add_argument("--smaps", help="copy /proc/<pid>/smaps into this folder after the first minute, at the "
                        "end of the speech and after Stop")
    parser.set_defaults(trace=False, env=[], wrap="")  # the idle bench's desktop reads these
    args = parser.parse_args()
    args.build = os.path.abspath(args.build)
    program_path = args.program or os.path.join(args.build, "apps", "zorvel", "zorvel")
    args.program = program_path

    desktop = Desktop(args, signed_in=True)
    try:
        with open(os.path.join(desktop.settings, "settings.toml"), "w") as f:
            f.write(SETTINGS)
        offset = find_start_button(desktop, program_path)
        wavs = {}
        for side, texts in (("mine", MINE), ("theirs", THEIRS)):
            wavs[side] = []
            for i, text in enumerate(texts):
                path = os.path.join(desktop.work, f"{side}-{i}.wav")
                subprocess.run(["espeak-ng", "-v", "en", "-w", path, text], check=True, env=desktop.env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                wavs[side].append(path)

        program = Program(desktop)
        program.wait_first_frame(60)
        program.settle(2, 15)
        pid = program.proc.pid
        sampler = Sampler(pid, desktop.pulse_pid)
        ready = sampler.take(len(program.frames))
        time.sleep(5)
        ready_end = sampler.take(len(program.frames))

        click(desktop, pid, offset)
        # The session is live once the capture of the meeting's side runs (a second capture thread).
        time.sleep(3)
        start = sampler.take(len(program.frames))
        samples = [start]
        rss = [(0.0, rss_mb(pid))]
        perf = None
        if args.perf:
            perf = subprocess.Popen(["perf", "record", "--call-graph", args.call_graph, "-F", "499", "-p", str(pid), "-o", args.perf],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        end = start["at"] + args.minutes * 60
        players = []
        n = 0
        next_at = start["at"]
        next_rss = start["at"] + 10
        first_minute = None
        while time.monotonic() < end:
            now = time.monotonic()
            if now >= next_at:
                side = "mine" if n % 2 == 0 else "theirs"
                sink = "ZorvelMicFeed" if side == "mine" else "ZorvelMeetingBus"
                players = [p for p in players if p.poll() is None]
                players.append(subprocess.Popen(["paplay", f"--device={sink}", wavs[side][(n // 2) % 4]],
                                                env=desktop.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
                n += 1
                next_at += args.period / 2
            if now >= next_rss:
                rss.append((now - start["at"], rss_mb(pid)))
                next_rss += 10
                if first_minute is None and now - start["at"] >= 60:
                    first_minute = sampler.take(len(program.frames))
                    keep_smaps(args, pid, "minute")
            time.sleep(max(0.0, min(next_at, next_rss, end) - time.monotonic()))
        speech_end = sampler.take(len(program.frames))
        keep_smaps(args, pid, "end")
        if perf:
            perf.send_signal(2)
            perf.wait()
        if args.shot:
            subprocess.run(["import", "-window", "root", args.shot], env=desktop.env)
        for p in players:
            p.wait()
        time.sleep(1.5)  # the last utterance's answer
        quiet_from = sampler.take(len(program.frames))
        time.sleep(args.quiet)
        quiet_to = sampler.take(len(program.frames))
        rss.append((quiet_to["at"] - start["at"], rss_mb(pid)))
        memory_live = memory_parts(pid)
        click(desktop, pid, offset)
        time.sleep(3)
        stop_from = sampler.take(len(program.frames))
        time.sleep(args.quiet)
        stop_to = sampler.take(len(program.frames))
        rss_after_stop = rss_mb(pid)
        keep_smaps(args, pid, "stopped")
        memory_after = memory_parts(pid)
        alive = program.proc.poll() is None
    finally:
        desktop.close()

    load = os.getloadavg()
    print(f"session bench: {args.minutes:g} min of speech, {n} utterances (each side every {args.period:g} s, "
          f"alternating 2 s apart), program {program_path}, load average {load[0]:.1f} {load[1]:.1f} {load[2]:.1f}"
          + ("" if alive else ", THE PROGRAM HAD ENDED"))

    def line(label, fig):
        groups = ", ".join(f"{g} {fig['groups'].get(g, 0):.2f}"
                           for g in ("interface", "render", "audio", "provider", "archive", "other"))
        print(f"{label}: cpu {fig['cpu']:.2f} % of one core over {fig['seconds']:.0f} s ({groups}); capture helper "
              f"{fig['helper']:.2f} %, sound server {fig['pulse']:.2f} %, frames {fig['fps']:.1f}/s")

    line("ready page, before Start", span_figures(ready, ready_end))
    speech = span_figures(start, speech_end)
    line("speech", speech)
    if first_minute:
        line("  after the first minute", span_figures(first_minute, speech_end))
    line("quiet seconds after speech", span_figures(quiet_from, quiet_to))
    line("after Stop", span_figures(stop_from, stop_to))
    print("  speech per thread (% of one core): " + ", ".join(
        f"{name} {p:.2f}" for name, p in sorted(speech["threads"].items(), key=lambda kv: -kv[1])))
    at_minute = next((mb for at, mb in rss if at >= 60), rss[-1][1])
    print(f"resident memory: at Start {rss[0][1]:.1f} MB, after the first minute {at_minute:.1f} MB, at the end of "
          f"the session {rss[-1][1]:.1f} MB (growth after the first minute {rss[-1][1] - at_minute:+.1f} MB), "
          f"after Stop {rss_after_stop:.1f} MB")
    print("  samples (s: MB): " + " ".join(f"{at:.0f}:{mb:.1f}" for at, mb in rss))
    print("  made of, session live: " + ", ".join(f"{k} {v:.1f}" for k, v in sorted(memory_live.items())))
    print("  made of, after Stop: " + ", ".join(f"{k} {v:.1f}" for k, v in sorted(memory_after.items())))
    return 0 if alive else 1


if __name__ == "__main__":
    sys.exit(main())
