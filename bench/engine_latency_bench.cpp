// Latency through one direction's drive loop with a real Qwen session over TLS to the local
// WebSocket fake (no network, no audio device):
//
//   send     a 100 ms capture block handed to the direction's capture channel (where the capture
//            path delivers it) until its chunk's bytes arrive at the fake's socket;
//   receive  a "response.audio.delta" sent by the fake until its first sample leaves the
//            direction's playback queue in a simulated output callback (48 frames every 1 ms,
//            48,000 Hz mono), with the prebuffer set to 0 so the figure excludes it.
//
//   zorvel_engine_latency_bench [rounds]   (default 200; prints p50/p99/max in ms)

#include "zorvel/audio/playback.hpp"
#include "zorvel/audio/playback_worker.hpp"
#include "zorvel/audio/resampler.hpp"
#include "zorvel/base/generation.hpp"
#include "zorvel/base/runtime_thread.hpp"
#include "zorvel/engine/direction_drive.hpp"
#include "zorvel/engine/session_commands.hpp"
#include "zorvel/fakes/test_pki.hpp"
#include "zorvel/fakes/ws_server.hpp"
#include "zorvel/providers/provider_session.hpp"
#include "zorvel/providers/qwen_messages.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <fmt/core.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace asio = boost::asio;
using namespace zorvel;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

void report(const char* name, std::vector<double> ms) {
  // Returning early also protects the code below, where size() - 1 would wrap and back() would be
  // invalid on an empty vector.
  if (ms.empty()) {
    fmt::print("{}: no samples\n", name);
    return;
  }
  std::sort(ms.begin(), ms.end());
  // Takes the element at index q * n, rounded down and clamped to the last. For 200 samples p50 is
  // index 100 and p99 index 198, the second largest; a single sample serves for both.
  const auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * ms.size()))]; };
  fmt::print("{}: n={} p50={:.3f} ms p99={:.3f} ms max={:.3f} ms\n", name, ms.size(), at(0.50), at(0.99), ms.back());
}

// Suspends only the calling coroutine; its executor's thread stays free for other work, which a
// sleep_for would block.
asio::awaitable<void> pause(std::chrono::milliseconds d) {
  asio::steady_timer timer(co_await asio::this_coro::executor, d);
  co_await timer.async_wait(asio::use_awaitable);
}

// The Qwen handshake on the fake's side.
asio::awaitable<bool> handshake(fakes::FakeWsPeer& peer) {
  // The fake speaks first, then waits for one client message, whose content is not examined,
  // before confirming. Any failed step yields false.
  const std::string created = R"({"type":"session.created","session":{}})";
  if (!co_await peer.send_text(created)) co_return false;
  auto update = co_await peer.receive();
  if (!update) co_return false;
  const std::string updated = R"({"type":"session.updated","session":{"audio":{"output":{"voice":"Tina"}}}})";
  co_return co_await peer.send_text(updated);
}

asio::awaitable<void> handshake_only(fakes::FakeWsPeer& peer) {
  const bool ok = co_await handshake(peer);
  (void)ok;
}

// Sends `rounds` speech deltas of 100 ms, 250 ms apart, stamping each just before it is sent.
asio::awaitable<void> speak(fakes::FakeWsPeer& peer, int rounds, std::string delta, std::vector<Clock::time_point>* sent,
                            std::mutex* mutex) {
  const bool ok = co_await handshake(peer);
  if (!ok) co_return;
  // Separates the handshake from the first timed delta.
  co_await pause(300ms);
  for (int i = 0; i < rounds; ++i) {
    {
      // The inner scope releases the mutex before the co_await below; held across a suspension, it
      // could block measure_receive for the whole send.
      std::lock_guard lock(*mutex);
      sent->push_back(Clock::now());
    }
    const bool delivered = co_await peer.send_text(delta);
    if (!delivered) co_return;
    // Each delta carries 100 ms of audio, so this spacing leaves roughly 150 ms of silence, which
    // measure_receive needs to tell one delta from the next.
    co_await pause(250ms);
  }
}

// One complete direction on its own runtime thread. The tests keep the capture sender and the
// playback queue as the two ends they measure at; the drive task owns the receiving ends and the
// provider session.
struct Drive {
  explicit Drive(const std::string& url) {
    auto runtime_thread = base::RuntimeThread::start("latency-bench");
    if (!runtime_thread) std::abort();
    runtime = std::move(*runtime_thread);
    auto [ctx, crx] = base::channel<engine::DriveBlock>(engine::kCaptureChannelCapacity);
    capture = std::move(ctx);
    auto [stop_signal, stop_rx] = engine::StopSignal::create();
    stop.emplace(std::move(stop_signal));
    // Order matters: the format is set first, the default threshold is read for the closing
    // report, and only then is it zeroed for the measurement.
    queue->set_output_format(48000, 1);
    default_prebuffer = queue->prebuffer_threshold();
    queue->set_prebuffer(0);
    auto [ftx, frx] = base::channel<audio::PlaybackMessage>(audio::kPlaybackFeedCapacity);
    // The worker drains the feed into the queue and shares one Generation object with the feed's
    // sending side.
    worker = runtime->spawn(audio::playback_worker_loop(std::move(frx), audio::PlaybackProducer(queue), generation));
    auto playback = audio::spawn_playback_worker(runtime->executor(), std::move(ftx), generation, 1);

    providers::ProviderKeys keys;
    keys.dashscope_api_key = "sk-bench";
    providers::SessionOptions options;
    options.endpoint_override = url;
    engine::DriveInputs in{engine::DriveState(engine::Direction::Speak, engine::ProviderKind::QwenLiveTranslate),
                           engine::StartRequest{"en", "zh", 0, engine::ProviderKind::QwenLiveTranslate},
                           std::move(crx),
                           std::move(stop_rx),
                           std::move(playback),
                           std::nullopt,
                           providers::start_provider_session(engine::ProviderKind::QwenLiveTranslate, keys, options)};
    task = runtime->spawn(engine::drive_direction(std::move(in)));
  }
  ~Drive() {
    // Stop is raised first and the drive task gets up to 5 s to end. The runtime is then reset
    // explicitly: as the first member it would otherwise be destroyed last, after the queue and
    // task handles.
    stop->raise();
    (void)task.join_blocking_for(5s);
    capture = {};
    runtime.reset();
  }

  std::unique_ptr<base::RuntimeThread> runtime;
  base::Sender<engine::DriveBlock> capture;
  std::optional<engine::StopSignal> stop;
  // These initialisers run before the constructor body, which already uses both objects.
  std::shared_ptr<audio::PlaybackQueue> queue = audio::playback_queue(audio::kDirectionQueueCapacity);
  std::shared_ptr<base::Generation> generation = std::make_shared<base::Generation>(1);
  std::uint64_t default_prebuffer = 0;
  base::TaskHandle<void> worker;
  base::TaskHandle<engine::DriveResult> task;
};

// Capture block to bytes on the socket, one 100 ms block (one chunk) every 50 ms.
std::vector<double> measure_send(fakes::TestPki& pki, int rounds) {
  // Declared before the drive, so the client side is torn down before the server it talks to.
  fakes::FakeWsServer server({.tls = true, .pki = &pki});
  server.set_script([](fakes::FakeWsPeer& peer) { return handshake_only(peer); });
  Drive drive(server.url("/api-ws/v1/realtime", "localhost"));
  if (!server.wait_for_frames(1)) return {};  // session.update
  // Gives the fake's session.updated time to arrive before the first timed block.
  std::this_thread::sleep_for(200ms);

  // Block k holds a distinct constant; its chunk is what the engine's own conversion makes of it.
  std::map<std::string, int> chunk_of;
  std::vector<std::vector<float>> blocks;
  std::vector<Clock::time_point> handed(static_cast<std::size_t>(rounds));
  for (int k = 0; k < rounds; ++k) {
    // 1600 mono samples at 16,000 Hz make 100 ms. Block 0 holds 100/32768, block 1 holds
    // 101/32768, and so on, so that an encoded chunk can be traced back to its block.
    blocks.emplace_back(1600, static_cast<float>(100 + k) / 32768.0f);
    const auto pcm16 = audio::f32_to_pcm16(blocks.back());
    std::vector<std::uint8_t> bytes(pcm16.size() * 2);
    for (std::size_t i = 0; i < pcm16.size(); ++i) {
      // Going through uint16_t makes the shift yield the plain high byte for negative samples too.
      // Low byte first: a sample of 100 becomes 0x64, 0x00.
      const auto v = static_cast<std::uint16_t>(pcm16[i]);
      bytes[2 * i] = static_cast<std::uint8_t>(v & 0xff);
      bytes[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    chunk_of[providers::encode_qwen_audio(bytes)] = k;
  }
  for (int k = 0; k < rounds; ++k) {
    engine::DriveBlock block{std::move(blocks[static_cast<std::size_t>(k)]), 1, 0, 16000};
    // Stamped right before the hand-over. The block's samples were moved out above, so each entry
    // of blocks is used once.
    handed[static_cast<std::size_t>(k)] = Clock::now();
    (void)drive.capture.try_send(std::move(block));
    std::this_thread::sleep_for(50ms);
  }
  // Lets the last chunks reach the fake before its frames are read.
  std::this_thread::sleep_for(300ms);
  std::vector<double> out;
  for (const auto& frame : server.frames()) {
    // Matching is on the exact message text, so session.update and other frames are skipped and
    // arrival order does not matter.
    const auto it = chunk_of.find(frame.data);
    if (it == chunk_of.end()) continue;
    out.push_back(std::chrono::duration<double, std::milli>(frame.at - handed[static_cast<std::size_t>(it->second)]).count());
  }
  if (out.size() != static_cast<std::size_t>(rounds)) {
    fmt::print("send: {} of {} chunks recognised \n", out.size(), rounds);
  }
  return out;
}

// Provider audio event to its first sample in the output callback.
std::vector<double> measure_receive(fakes::TestPki& pki, int rounds, std::uint64_t* default_prebuffer) {
  std::mutex mutex;
  std::vector<Clock::time_point> sent;
  std::vector<std::uint8_t> speech(4800);  // 100 ms at 24,000 Hz, PCM16 value 8000
  for (std::size_t i = 0; i < speech.size(); i += 2) {
    // 8000 is 0x1F40, stored as 0x40, 0x1F. A constant non-zero level is what makes the onset
    // detectable below.
    speech[i] = 8000 & 0xff;
    speech[i + 1] = 8000 >> 8;
  }
  std::string base64 = providers::encode_qwen_audio(speech);  // {"audio":"<base64>",...}
  // Cuts the base64 out of the encoder's JSON: from just past the first :" up to the next quote,
  // which base64 text cannot contain.
  const auto begin = base64.find(":\"") + 2;
  base64 = base64.substr(begin, base64.find('"', begin) - begin);
  const std::string delta = R"({"type":"response.audio.delta","delta":")" + base64 + R"("})";

  fakes::FakeWsServer server({.tls = true, .pki = &pki});
  // The script captures locals by reference; they are declared before the server and so outlive
  // it.
  server.set_script([&](fakes::FakeWsPeer& peer) { return speak(peer, rounds, delta, &sent, &mutex); });
  Drive drive(server.url("/api-ws/v1/realtime", "localhost"));
  *default_prebuffer = drive.default_prebuffer;

  std::vector<Clock::time_point> heard;
  std::vector<float> buffer(48);
  bool sounding = false;
  // Bounds the loop if a delta is never heard. For 200 rounds it allows 63 s, against about 50 s
  // of sending.
  const auto deadline = Clock::now() + std::chrono::milliseconds(300 * rounds + 3000);
  auto next = Clock::now();
  while (heard.size() < static_cast<std::size_t>(rounds) && Clock::now() < deadline) {
    // Advancing an absolute time avoids drift: after a late wake-up the next sleeps return at once
    // until the schedule is caught up.
    next += 1ms;
    std::this_thread::sleep_until(next);
    // Cleared first, so samples that the pull leaves unwritten count as silence.
    std::fill(buffer.begin(), buffer.end(), 0.0f);
    drive.queue->pull(buffer.data(), buffer.size(), 1);
    const bool sound = std::any_of(buffer.begin(), buffer.end(), [](float s) { return s != 0.0f; });
    // Only a change from silence to sound counts, so a delta lasting about 100 callbacks adds one
    // entry. The resolution is one 1 ms callback.
    if (sound && !sounding) heard.push_back(Clock::now());
    sounding = sound;
  }
  // The fake's script may still be appending to sent. Declared after the server and drive, the
  // lock is released before either is destroyed.
  std::lock_guard lock(mutex);
  std::vector<double> out;
  // Pairs the i-th onset with the i-th send; the shorter list sets the count if the deadline cut
  // the run short.
  for (std::size_t i = 0; i < std::min(sent.size(), heard.size()); ++i) {
    out.push_back(std::chrono::duration<double, std::milli>(heard[i] - sent[i]).count());
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  // atoi gives 0 for text that is not a number, which max raises to 1 round.
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  fakes::TestPki pki({"localhost"}, {"127.0.0.1"});
  pki.trust();
  report("capture block to bytes on the socket", measure_send(pki, rounds));
  std::uint64_t prebuffer = 0;
  report("provider audio event to first output sample (prebuffer 0)", measure_receive(pki, rounds, &prebuffer));
  // Printed after measure_receive has filled in the value. 48 samples last 1 ms at this rate, so
  // 2,400 samples would print as 50 ms; the division truncates.
  fmt::print("(the queue's own prebuffer at 48,000 Hz output would add {} samples = {} ms)\n", prebuffer,
             prebuffer / 48);
  return 0;
}
