#pragma once
// Shared pieces of the provider session tests: a fixture with a WebSocket fake, a ManualClock
// for the session's timers and a runtime thread; pacing and start-failure checks; a trusted
// test CA and the check of a request that went through the relay fake.

#include "provider_test_support.hpp"
#include "zorvel/fakes/relay.hpp"
#include "zorvel/fakes/test_pki.hpp"
#include "zorvel/fakes/ws_server.hpp"
#include "zorvel/providers/provider_session.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zorvel::providers::testing {

// "ok", or the text of the error.
inline std::string result_text(const std::expected<void, EngineError>& r) {
  return r ? std::string("ok") : r.error().text();
}

// A start the service's side ends before the handshake completes.
struct StartFailure {
  std::string name;
  fakes::Script script;
  std::string error;  // the error's message
};

// A session against `server`: `events` receives the events of the last start, `clock` drives
// the session's timers (pacing and the start limit).
class SessionIoTest : public ::testing::Test {
 protected:
  explicit SessionIoTest(fakes::FakeWsServer::Options server_options = {}) : server(std::move(server_options)) {}

  // Starts `session` to its end with a fresh event channel.
  ProviderSession::StartResult start_session(ProviderSession& session, SessionLanguages languages) {
    return runtime.run(session.start(std::move(languages), open_events()));
  }

  // Starts `session` on the runtime without waiting for the start to end.
  TestTask<ProviderSession::StartResult> spawn_start(ProviderSession& session, SessionLanguages languages) {
    return runtime.spawn(session.start(std::move(languages), open_events()));
  }

  std::vector<std::string> frame_texts() const {
    std::vector<std::string> out;
    for (const auto& f : server.frames()) out.push_back(f.data);
    return out;
  }

  // Every event up to the channel's close (at most 5 s for each).
  std::vector<ProviderEvent> drain_events() {
    std::vector<ProviderEvent> got;
    for (;;) {
      auto event = events.receive_blocking_for(std::chrono::seconds(5));
      if (!event) {
        EXPECT_EQ(event.error(), base::ReceiveError::Closed);
        return got;
      }
      got.push_back(std::move(*event));
    }
  }

  // The writer waits on the clock no more: it has ended.
  bool writer_ended() {
    return eventually([&] { return clock.pending_calls() == 0; });
  }

  // Lets `period` pass once the writer waits on the clock.
  void tick(std::chrono::milliseconds period) {
    ASSERT_TRUE(clock.wait_for_pending(1));
    clock.advance(period);
  }

  // With `sent` messages out: once `quiet` has passed the writer waits again and has sent
  // nothing more; once `rest` has passed too, the next message arrives.
  void expect_next_after(std::chrono::milliseconds quiet, std::chrono::milliseconds rest, std::size_t sent) {
    tick(quiet);
    ASSERT_TRUE(clock.wait_for_pending(1));
    EXPECT_EQ(server.frames().size(), sent);
    clock.advance(rest);
    ASSERT_TRUE(server.wait_for_frames(sent + 1));
  }

  // Audio as the service received it in one recorded message; nothing for other messages.
  using PcmOf = std::function<std::optional<std::vector<std::uint8_t>>(const std::string&)>;
  struct Burst {
    std::size_t bytes;
    std::uint8_t value;
  };

  // With `sent` messages out: `first` (more than one piece, less than two) goes out at once as
  // one whole piece of `piece` bytes; its rest waits and goes out with `second` as the next one.
  void expect_burst_then_rest(ProviderSession& session, std::uint32_t rate, std::size_t sent, std::size_t piece,
                              Burst first, Burst second, const PcmOf& pcm_of) {
    ASSERT_EQ(result_text(session.push_audio({make_shared_bytes(std::vector<std::uint8_t>(first.bytes, first.value)), rate})),
              "ok");
    ASSERT_TRUE(server.wait_for_frames(sent + 1));
    ASSERT_EQ(
        result_text(session.push_audio({make_shared_bytes(std::vector<std::uint8_t>(second.bytes, second.value)), rate})),
        "ok");
    ASSERT_TRUE(server.wait_for_frames(sent + 2));
    EXPECT_EQ(pcm_of(frame_texts()[sent]), std::vector<std::uint8_t>(piece, first.value));
    std::vector<std::uint8_t> rest(first.bytes - piece, first.value);
    rest.insert(rest.end(), second.bytes, second.value);
    EXPECT_EQ(pcm_of(frame_texts()[sent + 1]), rest);
  }

  // Each case's script fails the start of a session from `make` with its error, and the session
  // then takes no audio (chunks at `rate`).
  void expect_start_failures(const std::vector<StartFailure>& cases,
                             const std::function<std::unique_ptr<ProviderSession>()>& make,
                             const SessionLanguages& languages, std::uint32_t rate) {
    for (const auto& c : cases) {
      server.set_script(c.script);
      auto session = make();
      const auto result = start_session(*session, languages);
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error().message(), c.error) << c.name;
      EXPECT_EQ(result_text(session->push_audio({make_shared_bytes(std::vector<std::uint8_t>(10, 0)), rate})),
                "provider audio writer not started")
          << c.name;
    }
  }

  ScopedEnv env;
  base::ManualClock clock;
  fakes::FakeWsServer server;
  TestRuntime runtime;
  base::Receiver<ProviderEvent> events;

 private:
  EventSender open_events() {
    auto [tx, rx] = base::channel<ProviderEvent>(kProviderEventCapacity);
    events = std::move(rx);
    return std::move(tx);
  }
};

// A test CA the process trusts while it lives, for the TLS fakes. As a base listed before
// SessionIoTest it is made before the fixture's server.
struct TrustedPki {
  TrustedPki() { pki.trust(); }
  fakes::TestPki pki{{"localhost"}, {"127.0.0.1"}};
};

// A session through a relay fake (TLS, trusting `pki`) whose provider's side is `server`.
class RelayedSessionTest : protected TrustedPki, public SessionIoTest {};

// The relay fake took one upgrade request, at `target`, with the relay headers `expected` asks
// for, and `secret` stands in none of its headers.
inline void expect_relayed_request(fakes::FakeRelay& relay, std::string_view target,
                                   const fakes::FakeRelay::Options& expected, std::string_view secret) {
  const auto requests = relay.server().requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests.front().target, target);
  EXPECT_TRUE(fakes::FakeRelay::headers_ok(requests.front(), expected));
  for (const auto& [name, value] : requests.front().headers) EXPECT_EQ(value.find(secret), std::string::npos) << name;
}

}  // namespace zorvel::providers::testing
