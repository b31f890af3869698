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

# ---- the application's files -------------------------------------------------------------------

HERE = os.path.dirname(os.path.abspath(__file__))
every_record_kind = open(os.path.join(HERE, "..", "apps", "zorvel", "tests", "settings",
                                      "settings_toml_every_record_kind.toml"), "rb").read()

DEFAULT_SETTINGS = '''direction = "zh-en"
provider = "doubao"
access_mode = "managed"
qwen_region = "beijing"
qwen_workspace_id = ""
qwen_voice = "Tina"
qwen_realtime_clone = true
doubao_voice = ""
qwen_clones = []
doubao_clones = []
voice_creations = []
selected_qwen_clone = ""
selected_doubao_clone = ""
mic_source = "default"
listen_source = "meeting-bus"
listen_output = "default"
ui_language = "zh"
dark_mode = false
onboarding_complete = false

[venue]
input = "default"
output = "default"
provider = "doubao"
source_language = "zh"
target_language = "en"
qwen_voice = "Tina"
qwen_realtime_clone = true
selected_qwen_clone = ""
doubao_voice = ""
selected_doubao_clone = ""

[windows_audio]
speak_render_id = ""
speak_capture_id = ""
listen_render_id = ""
listen_capture_id = ""
'''
write("settings", "default", DEFAULT_SETTINGS)
write("settings", "every-record-kind", every_record_kind)
write("settings", "partial", 'provider = "qwen"\ndark_mode = true\n\n[venue]\nprovider = "Qwen"\n')
write("settings", "bom-and-crlf", "\ufeff" + DEFAULT_SETTINGS.replace("\n", "\r\n"))

VENUE = '''input = "default"
output = "default"
provider = "Qwen"
source_language = "zh"
target_language = "en"
qwen_voice = "Tina"
qwen_realtime_clone = true
selected_qwen_clone = ""
doubao_voice = ""
selected_doubao_clone = "x\\"y\\\\z\\n中文"
'''
ROUTES = 'speak_render_id = ""\nspeak_capture_id = ""\nlisten_render_id = ""\nlisten_capture_id = "{0.0.1.00000000}.{guid}"\n'
SCOPE = 'region = "intl"\nworkspace_id = "ws-1"\n'
QWEN_VOICE = 'voice_id = "myvoice-1"\ntarget_model = "qwen3.8-livetranslate-flash-realtime"\ncreated_at = "2025-01-01T00:00:00Z"\n\n[scope]\n' + SCOPE
SAVED_QWEN = 'name = "with time"\n\n[voice]\nvoice_id = "myvoice-1"\ntarget_model = "qwen3.8-livetranslate-flash-realtime"\n\n[voice.scope]\n' + SCOPE
SLOT = '[Prepaid]\nspeaker_id = "S_abc"\n'
DOUBAO_VOICE = 'speaker_id = "S_x"\nstate = "Active"\nmodel_type = 4294967295\ncreated_at_ms = 1700000000000\n\n[slot.Postpaid]\ncustom_speaker_id = "My_voice01"\n'
SAVED_DOUBAO = 'name = "prepaid"\nusage_approved = false\n\n[voice]\nspeaker_id = "S_abc"\nstate = "Ready"\nmodel_type = 5\n\n[voice.slot.Prepaid]\nspeaker_id = "S_abc"\n'
RECEIPT_QWEN = '''attempt_id = "id-3"
started_at_ms = 3000
name = "name"
account_changed = true

[target.Qwen]
preferred_name = "pref_1"

[target.Qwen.scope]
region = "beijing"
workspace_id = ""

[outcome.QwenReady.voice]
voice_id = "myvoice-1"
target_model = "qwen3.8-livetranslate-flash-realtime"
created_at = "t"

[outcome.QwenReady.voice.scope]
region = "intl"
workspace_id = "ws-1"
'''
RECEIPT_DOUBAO = '''attempt_id = "id-26"
started_at_ms = 26000
name = "name"
account_changed = false

[target.Doubao.slot.Postpaid]
custom_speaker_id = "My_voice01"

[outcome.Doubao.metadata]
speaker_id = "S_abc"
state = "Training"
model_type = 5
available_training_times = 9
created_at_ms = 9223372036854775807
'''
TARGET = '[Qwen]\npreferred_name = "pref_1"\n\n[Qwen.scope]\nregion = "beijing"\nworkspace_id = ""\n'
for selector, name, text in [(0, "venue", VENUE), (1, "windows-audio", ROUTES), (2, "qwen-scope", SCOPE),
                             (3, "qwen-voice", QWEN_VOICE), (4, "saved-qwen-voice", SAVED_QWEN), (5, "doubao-slot", SLOT),
                             (6, "doubao-voice", DOUBAO_VOICE), (7, "saved-doubao-voice", SAVED_DOUBAO),
                             (8, "receipt-qwen", RECEIPT_QWEN), (8, "receipt-doubao", RECEIPT_DOUBAO + 'outcome = "Pending"\n'),
                             (9, "creation-target", TARGET)]:
    write("records", name, bytes([selector]) + text.encode("utf-8"))
write("records", "lists", b"\x04" + b'list = [{name = "a", voice = {voice_id = "v", target_model = "m", scope = {region = "intl", workspace_id = ""}}}]\n')

write("credentials", "all-four", 'doubao = "db-key"\ngemini = "AIza-key"\nopenai = "sk-key"\nqwen = "sk-qwen"\n')
write("credentials", "one-empty", '\ufeffqwen = ""\nextra = 5\n')
write("credentials", "blob-header", b"ZVDP\x01" + bytes(28))

SESSION = '''{
  "mode": "meeting",
  "source_code": "zh",
  "target_code": "en",
  "id": "20250314T081502.417Z-0123456789abcdef0123456789abcdef",
  "started_at": "2025-03-14T08:15:02.417Z",
  "ended_at": "2025-03-14T08:27:10Z",
  "provider": "豆包同声传译",
  "direction": "中文 ⇄ English",
  "captions": [
    {
      "mine": true,
      "original": "你好，世界",
      "translation": "Hello, \\"world\\"\\n",
      "elapsed_ms": 1500
    },
    {
      "mine": false,
      "original": "Fine\\\\ok\\t",
      "translation": "好的",
      "elapsed_ms": 3001
    }
  ]
}'''
write("archive", "meeting", SESSION)
write("archive", "venue-open", '{"mode": "venue", "id": "20250314T081502.417Z-00", "started_at": "2025-03-14T08:15:02Z", '
      '"ended_at": null, "provider": "p", "direction": "zh \u2192 en", "captions": []}')
write("archive", "old-form", '{"id": "a", "started_at": "2025-03-14T08:15:02.1+08:00", "provider": "p", "direction": "d", '
      '"captions": [{"mine": false, "original": "\\ud83d\\ude00", "translation": "", "elapsed_ms": 0}]}')

PROFILE = ('{"api_version":1,"minimum_client_version":"0.1.0","reserve_window_ms":90000,'
           '"user":{"id":"u1","display_name":"Li","login_methods":["sms"]},"device_session_id":"d1",'
           '"wallet":{"currency":"CNY","balance_micro":5,"reserved_micro":0,"debt_micro":-3,"available_micro":-2},'
           '"service_price":{"version":"p1","currency":"CNY","micro_per_minute_per_stream":20000}}')
for name, body in [("token", '{"access_token":"a","refresh_token":"r","expires_in_seconds":3600}'),
                   ("profile", PROFILE),
                   ("capabilities", '{"sms":true,"google":false}'),
                   ("sms", '{"challenge_id":"c","phone_masked":"138****"}'),
                   ("bound", '{"bound":false}'),
                   ("error", '{"code":"IDENTITY_CONFLICT","message":"m"}'),
                   ("recharge", '{"url":"https://x","expires_at_ms":5}'),
                   ("usage", '[{"id":"s1","state":"active","started_at_ms":1,"minutes":2}]'),
                   ("ledger", '[{"id":"l1","kind":"recharge","amount_micro":-5,"created_at_ms":7}]'),
                   ("nested", '{"x":{"y":[[1,{"z":null}],[]]},"access_token":"a","refresh_token":"r","expires_in_seconds":1}')]:
    write("hosted_reply", name, body)

STATE = "fuzz-state-0123456789"
for name, line in [("code", f"GET /zorvel/callback?code=abc123&state={STATE} HTTP/1.1\r\nHost: 127.0.0.1:53682\r\n\r\n"),
                   ("bound", f"GET /zorvel/callback?result=bound&state={STATE} HTTP/1.1\r\n\r\n"),
                   ("error", f"GET /zorvel/callback?error=access_denied&state={STATE} HTTP/1.1\r\n\r\n"),
                   ("other-path", "GET /favicon.ico HTTP/1.1\r\n\r\n"),
                   ("escaped", f"GET /zorvel/callback?code=a%2Bb%20c&state={STATE}&x=%E4%B8%AD HTTP/1.1\r\n")]:
    write("login_callback", name, line)

# ---- provider messages -------------------------------------------------------------------------

for name, text in [("created", '{"type":"session.created","session":{"id":"s"}}'),
                   ("audio-delta", '{"type":"response.audio.delta","delta":"AAEC"}'),
                   ("transcript-delta", '{"type":"response.audio_transcript.delta","delta":"你好"}'),
                   ("source-final", '{"type":"conversation.item.input_audio_transcription.completed","transcript":"hi"}'),
                   ("error", '{"type":"error","error":{"message":"bad key sk-123"}}'),
                   ("finished", '{"type":"session.finished"}')]:
    write("qwen_message", name, text)
for name, text in [("created", '{"type":"session.created"}'),
                   ("updated", '{"type":"session.updated"}'),
                   ("audio-delta", '{"type":"session.output_audio.delta","delta":"AAECAw=="}'),
                   ("input-delta", '{"type":"session.input_transcript.delta","delta":"hello"}'),
                   ("output-delta", '{"type":"session.output_transcript.delta","delta":"你好"}'),
                   ("error", '{"type":"error","error":{"message":"Authorization: Bearer sk-1"}}'),
                   ("closed", '{"type":"session.closed"}')]:
    write("openai_message", name, text)
for name, text in [("setup", '{"setupComplete":{}}'),
                   ("transcriptions", '{"serverContent":{"inputTranscription":{"text":"hi"},"outputTranscription":{"text":"你好"}}}'),
                   ("audio", '{"serverContent":{"modelTurn":{"parts":[{"inlineData":{"mimeType":"audio/pcm;rate=24000","data":"AAECAw=="}}]}}}'),
                   ("go-away", '{"goAway":{"timeLeft":"5s"}}'),
                   ("error", '{"error":{"code":400,"message":"bad"}}')]:
    write("gemini_message", name, text)

for name, text in [("ok", "HTTP/1.1 200 Connection established\r\n\r\n"),
                   ("ok-headers", "HTTP/1.0 200 OK\r\nProxy-Agent: x\r\nVia: 1.1 p\r\n\r\n\x16\x03\x01"),
                   ("refused", "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic\r\n\r\n"),
                   ("bare-lf", "HTTP/1.1 200 OK\n\r\n\r\n"),
                   ("odd-version", "HTTP/2 200\r\n\r\n")]:
    write("connect_reply", name, text)

for name, first, body in [("doubao-speaker", 0x08, '{"BaseResp":{"StatusCode":0},"speaker_id":"S_abc","status":2,'
                           '"speaker_status":[{"model_type":5,"demo_audio":"https://x"}],"create_time":1700000000000}'),
                          ("qwen-voice", 0x08, '{"output":{"voice":"myvoice-1","target_model":"qwen3.8-livetranslate-flash-realtime"},"request_id":"r"}'),
                          ("rejected", 0x04, '{"code":"InvalidParameter","message":"bad sk-fuzz-enrollment-key"}'),
                          ("numeric-code", 0x07, '{"code":45000001,"message":"x"}'),
                          ("not-object", 0x00, '[1,2]'),
                          ("oversized", 0x40, '{}')]:
    write("enrollment_reply", name, bytes([first]) + body.encode("utf-8"))

# ---- capture host arguments, the translator ----------------------------------------------------

for name, args in [("list", ["--list"]),
                   ("system", ["--target", "system", "--exclude-pids", "123"]),
                   ("process", ["--target", "pid:42", "--exclude-pids", "123", "--expected-exe", "/usr/bin/app", "--expected-start", "9876"]),
                   ("plus-sign", ["--exclude-pids", "+7", "--target", "pid:+42", "--expected-start", "+1", "--expected-exe", "--list"]),
                   ("duplicate", ["--target", "system", "--target", "system"])]:
    write("helper_args", name, "\0".join(args))
write("helper_args", "client-arguments", struct.pack("<iiI", 4242, 100, 5678) + "/opt/中文/app".encode("utf-8"))

for name, text in [("notice", "对方音频采集失败；请重新选择来源或检查录制权限"),
                   ("english", "audio process list timed out"),
                   ("template", "已保存：{name}"),
                   ("service-error", "doubao session failed (45000001): quota exceeded <redacted>"),
                   ("mixed", "连接失败：HTTP proxy refused CONNECT (status 407)")]:
    write("ui_text", name, text)
