#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz harness: small valid examples of each reader's input
(and a few near misses), one file each, into fuzz/corpus/<harness>/seed-*. Run from anywhere;
the files it writes are committed."""

import json
import os
import struct

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def write(harness, name, data, prefix="seed-"):
    folder = os.path.join(ROOT, harness)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("utf-8")
    with open(os.path.join(folder, prefix + name), "wb") as f:
        f.write(data)


def regression(harness, name, data):
    """An input that once made a reader fail (crash, hang, lost data, quadratic time)."""
    write(harness, name, data, prefix="regress-")


def wav(rate, channels, bits, samples, fmt_tag=1, extra_chunk=b""):
    data = b"".join(struct.pack("<h", s) for s in samples) if bits == 16 else bytes(len(samples))
    fmt = struct.pack("<HHIIHH", fmt_tag, channels, rate, rate * channels * bits // 8, channels * bits // 8, bits)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + extra_chunk + b"data" + struct.pack("<I", len(data)) + data
    return b"RIFF" + struct.pack("<I", len(body)) + body


def varint(value):
    out = bytearray()
    while True:
        byte = value & 0x7F
        value >>= 7
        if value:
            out.append(byte | 0x80)
        else:
            out.append(byte)
            return bytes(out)


def field_varint(number, value):
    return varint(number << 3) + varint(value)


def field_bytes(number, payload):
    if isinstance(payload, str):
        payload = payload.encode("utf-8")
    return varint(number << 3 | 2) + varint(len(payload)) + payload


tone = [int(8000 * ((i % 20) - 10) / 10) for i in range(64)]
write("wav", "mono-16k", wav(16000, 1, 16, tone))
write("wav", "stereo-24k", wav(24000, 2, 16, tone))
write("wav", "list-chunk", wav(48000, 1, 16, tone, extra_chunk=b"LIST" + struct.pack("<I", 4) + b"INFO"))
write("wav", "float", wav(16000, 1, 32, tone, fmt_tag=3))
write("wav", "truncated", wav(16000, 1, 16, tone)[:50])

write("process_rows", "two", json.dumps([
    {"id": "pid:1234", "label": "Meeting", "exe": "/usr/bin/meeting", "active": True, "start_time": 5678},
    {"id": "pid:99", "label": "Player", "exe": "/opt/player/bin/player", "active": False, "start_time": None},
]))
write("process_rows", "empty", "[]")
write("process_rows", "bad-pid", '[{"id":"pid:0","label":"a","exe":"/a","active":true,"start_time":0}]')
write("process_rows", "unicode", '[{"id":"pid:7","label":"\\u4f1a\\u8bae","exe":"/opt/caf\\u00e9/x","active":true}]')

write("doubao_message", "source-interim", field_varint(2, 651) + field_bytes(4, "hello"))
write("doubao_message", "translation-final", field_varint(2, 655) + field_bytes(4, "你好"))
write("doubao_message", "failure", field_bytes(1, field_varint(3, 45000001) + field_bytes(4, "bad key sk-fuzz-credential")) + field_varint(2, 153))
write("doubao_message", "varint-long", field_varint(2, 2**63 + 5))

write("event_lines", "format-then-error", b"\x05" + b'{"backend":"pulse-sink-input-monitor","channels":1,"event":"format","sampleFormat":"s16le","sampleRate":48000}\n'
      b'{"code":"capture_failed","event":"error","message":"no such process"}\r\n')
write("event_lines", "stats", b"\x00" + b'{"event":"stats","frames":960}\n{"event":"format","sampleRate":44100}\npartial')

# A program under a Latin-1 folder name made the host write raw bytes into its list, and the
# client then refused the whole list.
regression("process_rows", "latin1-path", b'[{"id":"pid:7","label":"player","exe":"/opt/caf\xe9/player","start_time":5,"active":false},'
           b'{"id":"pid:8","label":"app","exe":"/opt/app","start_time":6,"active":false}]')
regression("process_rows", "latin1-path-exe-input", b"/opt/caf\xe9/player")
# Rows the host would refuse in a capture request passed the client's reader.
regression("process_rows", "pid-zero-negative-start-zero", '[{"id":"pid:0","label":"a","exe":"/a","start_time":5,"active":false},'
           '{"id":"pid:-5","label":"b","exe":"/b","start_time":5,"active":false},'
           '{"id":"pid:9","label":"c","exe":"/c","start_time":0,"active":false}]')
# One event line without an end: the buffer grew without bound and was scanned again on every read.
regression("event_lines", "endless-line", b"\x3f" + b"x" * 100000 + b'\n{"event":"format","sampleRate":16000}\n')
# A service error repeating the session key: removing it one occurrence at a time was quadratic.
regression("doubao_message", "failure-repeating-key",
           field_bytes(1, field_varint(3, 45000001) + field_bytes(4, "sk-fuzz-credential" * 3000)) + field_varint(2, 153))
