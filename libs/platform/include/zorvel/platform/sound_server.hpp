#pragma once
// A watch on the user's sound server: one connection that asks nothing and only tells whether
// the server is still there and when its own settings change (the user or the system chose
// another default output or input).
//
// The audio library keeps its own connection and has no way to say that the server went away
// (a PulseAudio or PipeWire-pulse restart, a crash): its device lists then come back empty and
// its streams fail one by one. The audio control thread holds one watch beside each audio
// library context; when the watch reports the connection lost, that context is finished and a
// new one is made once a fresh watch connects again.
//
//   auto watch = zorvel::platform::SoundServerWatch::connect(std::chrono::seconds(2));
//   if (!watch) ...;            // watch.error().kind, and its text "sound server unreachable: Connection refused"
//   if ((*watch)->lost()) ...;  // any thread, any time
//
// A server that was stopped (its process stopped, a hung server) keeps its socket: a connection
// is accepted and then waits for the server's answer, however long the stop lasts. Such a
// connection is asked for once with `begin` and looked at with `ready` as often as the caller
// likes; it becomes a watch the moment the server answers it.

#include <atomic>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace zorvel::platform {

// The start of the text of every failure to reach the sound server, and the text of a server
// that took the connection and has not answered it within the limit (a stopped server).
inline constexpr std::string_view kSoundServerUnreachablePrefix = "sound server unreachable: ";
inline constexpr std::string_view kSoundServerTimedOut = "sound server unreachable: timed out";

// Why there is no connection to the sound server: what kind of failure, and its text for the
// diagnostics. Callers decide on the kind, never on the text.
struct SoundServerFailure {
  enum class Kind {
    unreachable,   // no server there, or it refused or ended the connection
    not_answered,  // it took the connection and has not answered it (a stopped or hung server)
  };
  Kind kind = Kind::unreachable;
  std::string text;
};

class SoundServerWatch {
 public:
  // Connects to the server the session's clients use (PULSE_SERVER and the client
  // configuration; never starting one). Waits at most `limit` for the server to answer.
  // Failures: unreachable ("sound server unreachable: {}" with the library's reason), or
  // not_answered (kSoundServerTimedOut) when the server has not answered within the limit.
  static std::expected<std::unique_ptr<SoundServerWatch>, SoundServerFailure> connect(std::chrono::milliseconds limit);
  // Asks for the connection without waiting for it (failures: unreachable only).
  static std::expected<std::unique_ptr<SoundServerWatch>, SoundServerFailure> begin();
  // Waits at most `limit` for the connection begun to be ready: true once it is, false while the
  // server has not answered it, the failure once it failed (unreachable), or not_answered once
  // libpulse gave up waiting for the server's answer (ask anew).
  std::expected<bool, SoundServerFailure> ready(std::chrono::milliseconds limit);

  SoundServerWatch(const SoundServerWatch&) = delete;
  SoundServerWatch& operator=(const SoundServerWatch&) = delete;
  // Disconnects and stops the watch's thread.
  ~SoundServerWatch();

  // True once the connection has failed or ended; it never turns false again.
  bool lost() const noexcept;
  // `on_lost` runs once when the connection is lost, on the watch's own thread (or at once on
  // the caller's when it is lost already). It must be quick and must not wait.
  void on_lost(std::function<void()> on_lost);
  // True when the server answers a question within `limit`; false when it does not (a server
  // that has stopped answering while its connection stays open) or the connection is lost.
  // A question still unanswered at the limit is withdrawn, and with the answer watch running
  // (`watch_answers`) the server is taken as not answering from then on, as the watch would take
  // it, until the watch's next answer.
  bool answers_within(std::chrono::milliseconds limit);
  // Asks the server a question every `interval` from now on, on the watch's own thread. Once a
  // question has gone unanswered for `limit` the server is taken as not answering (a server that
  // was stopped keeps its connection open and answers nothing) and `on_change(false)` runs; the
  // first answer after that runs `on_change(true)`. A question that fails is asked again at the
  // next turn. `on_change` runs on the watch's own thread and must be quick and must not wait.
  void watch_answers(std::chrono::milliseconds interval, std::chrono::milliseconds limit,
                     std::function<void(bool answering)> on_change);
  // False from the moment a question of that watch is overdue until its answer comes (true
  // without the watch).
  bool answering() const noexcept;
  // `on_change` runs each time the server reports a change of its own settings (its default
  // output or input chosen anew), on the watch's own thread. It must be quick and must not wait.
  // The audio library's own device-list events do not include these changes.
  void on_server_changed(std::function<void()> on_change);

  struct Impl;

 private:
  explicit SoundServerWatch(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace zorvel::platform
