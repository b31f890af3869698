"""Sound in and out of the private PulseAudio server: speech and tones played into its sinks,
and what comes out of a sink measured on its monitor."""

import array
import math
import os
import subprocess
import threading
import time
import wave


def rms_dbfs(samples):
    if not samples:
        return -120.0
    total = sum(s * s for s in samples) / len(samples)
    return 20 * math.log10(max(math.sqrt(total) / 32768.0, 1e-6))


class Sounds:
    def __init__(self, env, work):
        self.env = env
        self.work = work
        self.players = []

    def _play(self, wav, sink, live=False):
        if live:
            return self._play_live(wav, sink)
        player = subprocess.Popen(["paplay", f"--device={sink}", wav], env=self.env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        player.wav = wav
        self.players.append(player)
        return player

    def _play_live(self, wav, sink):
        """Plays `wav` as a person speaks it: its samples reach the player no faster than real time,
        10 ms at a time, and the player keeps 20 ms in the server. A file player hands the server
        whatever it asks for, so a server that renders faster than real time (its catch-up after a
        stop) would take the first words at its own pace; a voice never comes early."""
        with wave.open(wav) as f:
            rate, channels = f.getframerate(), f.getnchannels()
            data = f.readframes(f.getnframes())
        player = subprocess.Popen(["pacat", "--playback", f"--device={sink}", "--raw", "--format=s16le",
                                   f"--rate={rate}", f"--channels={channels}", "--latency-msec=20"], env=self.env,
                                  stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        step = rate // 100 * channels * 2

        def feed():
            began = time.monotonic()
            try:
                for n, start in enumerate(range(0, len(data), step)):
                    time.sleep(max(0.0, began + n * 0.01 - time.monotonic()))
                    player.stdin.write(data[start:start + step])
                    player.stdin.flush()
                player.stdin.close()
            except (BrokenPipeError, ValueError, OSError):
                pass

        threading.Thread(target=feed, daemon=True).start()
        player.wav = wav
        self.players.append(player)
        return player

    def speech_file(self, text, voice="en", name=None):
        wav = os.path.join(self.work, name or f"speech-{len(self.players)}.wav")
        subprocess.run(["espeak-ng", "-v", voice, "-w", wav, text], check=True, env=self.env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return wav

    def speak(self, text, sink, voice="en", live=False):
        """Speaks `text` into `sink` (e.g. ZorvelMicFeed, ZorvelMeetingBus); returns the player
        (its `wav` is the speech file). `live`: at the pace of a person speaking (see _play_live)."""
        return self._play(self.speech_file(text, voice), sink, live)

    def tone(self, dbfs_rms, seconds, sink, frequency=440):
        """A sine of the given RMS level (dBFS) into `sink`; returns the player."""
        peak = math.sqrt(2) * 10 ** (dbfs_rms / 20)
        wav = os.path.join(self.work, f"tone-{len(self.players)}.wav")
        subprocess.run(["sox", "-n", "-r", "48000", "-c", "1", "-b", "16", wav, "synth", str(seconds), "sine",
                        str(frequency), "vol", f"{peak:.6f}"], check=True, env=self.env)
        return self._play(wav, sink)

    def stop_all(self):
        for player in self.players:
            if player.poll() is None:
                player.terminate()
            player.wait()
        self.players.clear()


def speech_seconds(wav, piece_s, level=0.02):
    """The seconds of `wav` in pieces of `piece_s` whose RMS (full scale 1.0) reaches `level`: the
    speech in it as the echo fake counts it."""
    with wave.open(wav) as f:
        rate, width = f.getframerate(), f.getsampwidth()
        data = array.array("h", f.readframes(f.getnframes())) if width == 2 else array.array("h")
    step = max(1, int(rate * piece_s))
    loud = 0
    for start in range(0, len(data), step):
        piece = data[start:start + step]
        if piece and math.sqrt(sum(s * s for s in piece) / len(piece)) / 32768.0 >= level:
            loud += len(piece)
    return loud / rate


class Listener:
    """Records a source (a sink's monitor) and keeps the level of every 50 ms block."""

    RATE = 16000
    BLOCK = 800

    def __init__(self, env, source):
        self.source = source
        self.levels = []  # (monotonic time, dBFS)
        self.samples = bytearray()  # everything recorded, for a failure to keep
        self.process = subprocess.Popen(
            ["parec", f"--device={source}", "--format=s16le", f"--rate={self.RATE}", "--channels=1",
             "--latency-msec=50", "--raw"], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        while True:
            chunk = self.process.stdout.read(self.BLOCK * 2)
            if not chunk or len(chunk) < 2:
                return
            whole = chunk[: len(chunk) // 2 * 2]
            self.samples += whole
            self.levels.append((time.monotonic(), rms_dbfs(array.array("h", whole))))

    def loud_seconds(self, since, threshold_dbfs=-45.0):
        """How long the source carried sound above `threshold_dbfs` after `since`."""
        return sum(self.BLOCK / self.RATE for at, level in list(self.levels) if at >= since and level > threshold_dbfs)

    def loudest(self, since):
        return max((level for at, level in list(self.levels) if at >= since), default=-120.0)

    def wait_for_sound(self, since, seconds, limit_s, what):
        deadline = time.monotonic() + limit_s
        while self.loud_seconds(since) < seconds:
            if time.monotonic() > deadline:
                raise AssertionError(
                    f"waited {limit_s} s for {what}: {self.source} carried {self.loud_seconds(since):.2f} s "
                    f"of sound (needed {seconds} s), loudest {self.loudest(since):.1f} dBFS")
            time.sleep(0.1)

    def wait_for_quiet(self, seconds, limit_s, what, threshold_dbfs=-60.0):
        """Waits until the blocks of the last `seconds`, all read after this call, are below
        `threshold_dbfs`."""
        since = time.monotonic()
        wanted = max(1, round(seconds * self.RATE / self.BLOCK))
        deadline = since + limit_s
        while True:
            recent = [level for at, level in list(self.levels) if at >= since][-wanted:]
            if len(recent) == wanted and max(recent) < threshold_dbfs:
                return
            if time.monotonic() > deadline:
                raise AssertionError(f"waited {limit_s} s for {what}: {self.source} still carries sound, "
                                     f"loudest {self.loudest(since):.1f} dBFS since then")
            time.sleep(0.05)

    def save(self, path):
        """Writes what was recorded as a WAV file (16-bit mono) and returns its path."""
        with wave.open(path, "wb") as out:
            out.setnchannels(1)
            out.setsampwidth(2)
            out.setframerate(self.RATE)
            out.writeframes(bytes(self.samples))
        return path

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
        self.process.wait()
        self.thread.join(timeout=2)
