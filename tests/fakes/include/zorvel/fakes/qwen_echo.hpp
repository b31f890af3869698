#pragma once
// Echo mode of the Qwen live translation fake: a FakeWsServer script that answers the session
// handshake, confirming the voice the session asked for ("default" for real-time cloning, a
// system voice or a cloned voice's id by its name), and then speaks back what it hears. Every appended piece of 16,000 Hz PCM16 that
// belongs to an utterance (from the first piece louder than `voice_level` until `quiet_after`
// of quieter audio) returns at once as 24,000 Hz speech ("response.audio.delta"). When an
// utterance ends the fake sends the source caption as a final update and the translated caption
// as a delta and a final update. "session.finish" is answered with "session.finished".
//
//   server.set_script(fakes::qwen_echo_script());

#include "zorvel/fakes/ws_server.hpp"

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace zorvel::fakes {

struct QwenEchoOptions {
  std::string source_text = "hello";
  std::string translated_text = "你好";
  double voice_level = 0.02;  // RMS of a piece, full scale 1.0
  std::chrono::milliseconds quiet_after{400};
  // After this many utterances the service freezes: it reads nothing and answers nothing (not
  // even a ping) until the client leaves. 0: never.
  std::size_t freeze_after_utterances = 0;
  // Told of every appended piece of PCM as it is read: its session's number (1 for the first
  // session the script runs), its samples and whether it is louder than `voice_level`. Called on
  // the server's thread; empty: nobody.
  std::function<void(std::size_t session, std::size_t samples, bool loud)> heard{};
};

Script qwen_echo_script(QwenEchoOptions options = {});

}  // namespace zorvel::fakes
