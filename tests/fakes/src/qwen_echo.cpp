/*
 * Plays the service's side of a live translation session over a websocket: it confirms the
 * session, then returns the caller's own audio, converted from 16,000 to 24,000 Hz, in place of a
 * translation. Loudness drives it: a loud piece opens an utterance, and enough quiet audio after
 * it closes the utterance and sends the captions. The session counter is shared by the sessions of
 * one script; the other state lives in each `echo` coroutine.
 */
#include "zorvel/fakes/qwen_echo.hpp"

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace zorvel::fakes {
namespace {

namespace asio = boost::asio;

// The value of the string field `"name":"..."` of a flat JSON message (no escapes expected).
std::optional<std::string> string_field(const std::string& text, const std::string& name) {
  // The search includes the colon and opening quote, so "type" looks for `"type":"`. A space after
  // the colon would not match, and the first occurrence wins at whatever depth it stands.
  const std::string key = "\"" + name + "\":\"";
  const auto at = text.find(key);
  if (at == std::string::npos) return std::nullopt;
  const auto begin = at + key.size();
  const auto end = text.find('"', begin);
  if (end == std::string::npos) return std::nullopt;
  return text.substr(begin, end - begin);
}

std::vector<std::int16_t> decode_pcm(const std::string& base64) {
  // Four characters decode to three bytes; the extra 3 leave room beyond that.
  std::vector<unsigned char> bytes(base64.size() / 4 * 3 + 3);
  const int n = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(base64.data()),
                                static_cast<int>(base64.size()));
  // Malformed base64 gives an empty result, which `echo` reports as zero samples and skips.
  if (n < 0) return {};
  std::size_t size = static_cast<std::size_t>(n);
  // For example, 8 characters ending in "==" decode to a reported 6 bytes; taking off 2 leaves 4,
  // which is two samples.
  if (base64.size() >= 1 && base64.back() == '=') --size;  // EVP_DecodeBlock counts padding
  if (base64.size() >= 2 && base64[base64.size() - 2] == '=') --size;
  // Half of an odd size rounds down, so a lone last byte is dropped.
  std::vector<std::int16_t> pcm(size / 2);
  std::memcpy(pcm.data(), bytes.data(), pcm.size() * 2);
  return pcm;
}

std::string encode_pcm(const std::vector<std::int16_t>& pcm) {
  const std::size_t bytes = pcm.size() * 2;
  // The extra byte is for the terminating NUL that EVP_EncodeBlock writes but does not count; the
  // resize below removes it. Two samples are 4 bytes, so 8 characters plus 1.
  std::string out(4 * ((bytes + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(pcm.data()), static_cast<int>(bytes));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// 16,000 Hz to 24,000 Hz by linear interpolation (the piece's last sample is held).
std::vector<std::int16_t> upsample(const std::vector<std::int16_t>& in) {
  std::vector<std::int16_t> out(in.size() * 3 / 2);
  for (std::size_t j = 0; j < out.size(); ++j) {
    // Output sample j lies at input position 2j/3. With 4 samples in and 6 out, j = 4 gives 2.67,
    // two thirds of the way from in[2] to in[3]; j = 5 gives 3.33, which has no right neighbour
    // and repeats in[3].
    const double x = static_cast<double>(j) * 2.0 / 3.0;
    const auto i = static_cast<std::size_t>(x);
    const double frac = x - static_cast<double>(i);
    const double a = in[i];
    const double b = i + 1 < in.size() ? in[i + 1] : a;
    out[j] = static_cast<std::int16_t>(std::lround(a + (b - a) * frac));
  }
  return out;
}

double rms(const std::vector<std::int16_t>& pcm) {
  if (pcm.empty()) return 0.0;
  double sum = 0.0;
  // Samples are scaled so that full scale is 1, which puts `voice_level` on a 0 to 1 scale: a
  // piece of samples all at 16384 or -16384 gives 0.5.
  for (std::int16_t s : pcm) sum += (s / 32768.0) * (s / 32768.0);
  return std::sqrt(sum / static_cast<double>(pcm.size()));
}

// The voice a session.update asks for ("/session/audio/output/voice"); "Tina", the service's
// default, when it names none.
std::string requested_voice(const std::string& update) {
  // With exceptions off, invalid JSON gives a discarded value that is not an object, so it falls
  // through to the default voice.
  const auto json = nlohmann::json::parse(update, nullptr, false);
  const auto pointer = nlohmann::json::json_pointer("/session/audio/output/voice");
  if (json.is_object() && json.contains(pointer) && json.at(pointer).is_string()) {
    return json.at(pointer).get<std::string>();
  }
  return "Tina";
}

asio::awaitable<void> echo(FakeWsPeer& peer, QwenEchoOptions options, std::size_t session) {
  const std::string created = R"({"type":"session.created","session":{}})";
  if (!co_await peer.send_text(created)) co_return;
  // The first message is taken as the update without checking its type.
  const auto update = co_await peer.receive();
  if (!update) co_return;
  // As the service does, the update is confirmed with the voice the session speaks with: the
  // one asked for, "default" for real-time cloning.
  const std::string updated =
      nlohmann::json{{"type", "session.updated"},
                     {"session", {{"audio", {{"output", {{"voice", requested_voice(update->data)}}}}}}}}
          .dump();
  if (!co_await peer.send_text(updated)) co_return;

  // At 16,000 Hz a millisecond is 16 samples, so a count of 500 gives 8,000 samples. Quiet is
  // measured in received audio, not elapsed time: a client that stops sending leaves its utterance
  // open.
  const std::size_t quiet_limit = static_cast<std::size_t>(options.quiet_after.count()) * 16;
  bool speaking = false;
  std::size_t quiet = 0;
  std::size_t utterances = 0;
  for (;;) {
    auto frame = co_await peer.receive();
    if (!frame) co_return;
    const auto type = string_field(frame->data, "type");
    if (type == "session.finish") {
      const std::string finished = R"({"type":"session.finished"})";
      co_await peer.send_text(finished);
      co_return;
    }
    if (type != "input_audio_buffer.append") continue;
    const auto audio = string_field(frame->data, "audio");
    if (!audio) continue;
    const auto pcm = decode_pcm(*audio);
    const bool loud = !pcm.empty() && rms(pcm) >= options.voice_level;
    // Reported for every append that has an audio field, even when it decodes to nothing or no
    // utterance is open.
    if (options.heard) options.heard(session, pcm.size(), loud);
    if (pcm.empty()) continue;
    if (loud) {
      speaking = true;
      // Quiet has to be unbroken: a loud piece starts the count again, so short pauses stay inside
      // the utterance.
      quiet = 0;
    } else if (speaking) {
      quiet += pcm.size();
    }
    // Quiet before the first loud piece is not echoed. Quiet inside an utterance is, including the
    // piece that reaches the limit.
    if (!speaking) continue;
    const std::string delta = R"({"type":"response.audio.delta","delta":")" + encode_pcm(upsample(pcm)) + R"("})";
    if (!co_await peer.send_text(delta)) co_return;
    if (quiet < quiet_limit) continue;
    speaking = false;
    quiet = 0;
    // The texts go into the JSON as they are, so they have to be valid inside a JSON string
    // already, with quotes and backslashes escaped.
    const std::string captions[] = {
        R"({"type":"conversation.item.input_audio_transcription.completed","transcript":")" + options.source_text +
            R"("})",
        R"({"type":"response.audio_transcript.delta","delta":")" + options.translated_text + R"("})",
        R"({"type":"response.audio_transcript.done","transcript":")" + options.translated_text + R"("})",
    };
    for (const auto& caption : captions) {
      if (!co_await peer.send_text(caption)) co_return;
    }
    // Utterances are counted only when a limit is set. With a limit of 2, the session stalls after
    // the second utterance's captions have been sent.
    if (options.freeze_after_utterances > 0 && ++utterances >= options.freeze_after_utterances) {
      co_await peer.stall();
      co_return;
    }
  }
}

}  // namespace

Script qwen_echo_script(QwenEchoOptions options) {
  // Not a coroutine itself: `echo` copies the options into its own frame.
  auto sessions = std::make_shared<std::atomic<std::size_t>>(0);
  // The counter is raised before use, so the first session is number 1. Copies of the script share
  // it, and being atomic it gives distinct numbers to sessions started on different threads.
  return [options, sessions](FakeWsPeer& peer) { return echo(peer, options, ++*sessions); };
}

}  // namespace zorvel::fakes
