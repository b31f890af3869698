#pragma once
// The two-way engine loop: the one place where the Speak and Listen directions are started and
// stopped. It waits on the change signal and the command channel of SessionCommands, the
// microphone's blocks, and the channels its own direction tasks write into (failures, ready
// notices, captions, prepared managed starts), and hands every visible change to the window
// through `EngineWindow`.
//
// What the loop needs of subsystems that live elsewhere enters through small interfaces:
//   EngineWindow   the UI-thread hand-offs (each re-checks the generation on the UI thread);
//   EngineArchive  ends a two-way archive session when a direction fails;
//   AccountAccess  the hosted-service account for managed access;
//   SessionSource  session voice resolution and provider session creation.
//
// A managed start waits on the network: it runs as a task of its own on the engine runtime,
// every account wait is bounded, and the loop keeps serving commands meanwhile; a Stop or a
// newer Start of the direction aborts it.

#include "zorvel/audio/capture.hpp"
#include "zorvel/base/channel.hpp"
#include "zorvel/base/clock.hpp"
#include "zorvel/base/watch.hpp"
#include "zorvel/engine/direction_drive.hpp"
#include "zorvel/engine/direction_slots.hpp"
#include "zorvel/engine/session_commands.hpp"
#include "zorvel/providers/provider_session.hpp"

#include <boost/asio/awaitable.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace zorvel::engine {

// Texts of a start that cannot proceed.
inline constexpr std::string_view kNoAccountServiceText = "Zorvel 服务端尚未配置";
inline constexpr std::string_view kPriceUnavailableText = "Zorvel 服务价格暂不可用";
inline constexpr std::string_view kBalanceTooLowText = "余额不足";
inline constexpr std::string_view kPersonalKeyMissingText = "请配置个人密钥";
inline constexpr std::string_view kAccountTimeoutText = "Zorvel 服务响应超时";

// What managed access reads of the signed-in account.
struct AccountProfile {
  std::string wallet_currency;
  std::int64_t available_micro = 0;
  std::string price_currency;
  std::uint64_t micro_per_minute_per_stream = 0;
  std::int64_t reserve_window_ms = 0;
};

// The hosted-service account. Errors are texts to show as they are.
class AccountAccess {
 public:
  virtual ~AccountAccess() = default;
  virtual boost::asio::awaitable<std::expected<AccountProfile, std::string>> fetch_profile() = 0;
  virtual boost::asio::awaitable<std::expected<std::string, std::string>> access_token() = 0;
  // The relay URL for a relay path name ("qwen", ...).
  virtual std::expected<std::string, std::string> hosted_relay_url(std::string_view relay_path) = 0;
};

class SessionSource {
 public:
  virtual ~SessionSource() = default;
  virtual std::expected<providers::SessionOptions, EngineError> resolve_session_voice(
      ProviderKind service, const providers::ProviderKeys& keys) = 0;
  virtual std::expected<std::unique_ptr<providers::ProviderSession>, EngineError> make_session(
      ProviderKind service, const providers::ProviderKeys& keys, const providers::SessionOptions& options) = 0;
};

// The UI-thread hand-offs. Called on the engine thread; implementations post to the UI thread
// and re-check the generations there.
class EngineWindow {
 public:
  virtual ~EngineWindow() = default;
  // Both directions stopped after a failure; `generations` are the counters' values after it.
  virtual void post_direction_failure(std::string text, std::array<std::uint64_t, kDirectionCount> generations) = 0;
  virtual void post_direction_ready(Direction direction, std::uint64_t generation) = 0;
  // A current caption update (chat rows, archive sync and window models are the window's side).
  virtual void post_caption(std::uint64_t generation, TranscriptUpdate update) = 0;
  // A start that cannot proceed: stops the session in the window with the message.
  virtual void post_session_status(Direction direction, std::uint64_t generation, std::string message) = 0;
  // A microphone block reached the loop (level meter input).
  virtual void mic_block(const audio::CaptureBlock& /*block*/) {}
};

class EngineArchive {
 public:
  virtual ~EngineArchive() = default;
  // Ends the active archive session unless it is a venue session.
  virtual std::expected<void, std::string> finish_active_unless_venue() = 0;
};

// A session wrapper that announces its successful start: (generation, direction) on the
// engine's ready channel, once per successful start (a closed channel is ignored). A failed
// start announces nothing. push_audio and finish pass straight through.
struct ReadyNotice {
  std::uint64_t generation = 0;
  Direction direction = Direction::Speak;
  friend bool operator==(const ReadyNotice&, const ReadyNotice&) = default;
};

class StartNotifyingSession final : public providers::ProviderSession {
 public:
  StartNotifyingSession(std::unique_ptr<providers::ProviderSession> inner, base::Sender<ReadyNotice> ready,
                        std::uint64_t generation, Direction direction)
      : inner_(std::move(inner)), ready_(std::move(ready)), generation_(generation), direction_(direction) {}

  boost::asio::awaitable<StartResult> start(providers::SessionLanguages languages,
                                            providers::EventSender events) override;
  std::expected<void, EngineError> push_audio(providers::AudioChunk chunk) override {
    return inner_->push_audio(std::move(chunk));
  }
  void finish() override { inner_->finish(); }
  std::uint32_t input_rate() const noexcept override { return inner_->input_rate(); }

 private:
  std::unique_ptr<providers::ProviderSession> inner_;
  base::Sender<ReadyNotice> ready_;
  std::uint64_t generation_;
  Direction direction_;
};

struct EngineLoopInputs {
  SessionCommands commands;  // generation counters and playback producers of both directions
  base::WatchReceiver<std::uint64_t> changes;
  base::Receiver<StampedCommand> command_rx;
  base::Receiver<audio::CaptureBlock> microphone;
  std::shared_ptr<CaptureSender> listen_capture;
  std::shared_ptr<EngineWindow> window;
  std::shared_ptr<EngineArchive> archive;   // optional
  std::shared_ptr<AccountAccess> account;   // optional: managed access needs it
  std::shared_ptr<SessionSource> sessions;
  std::function<bool()> personal_key_mode;                // read at every start
  std::function<providers::ProviderKeys()> provider_keys;  // copied at every start
  const base::Clock* clock = &base::real_clock();
  std::chrono::steady_clock::duration account_wait_limit = std::chrono::seconds(15);
};

// Relay path names: "doubao", "gemini", "openai", "qwen".
std::string_view relay_path_name(ProviderKind service) noexcept;

// The reserve arithmetic of managed access: whether the available balance covers `streams`
// streams for the reserve window at the price, each stream's cost rounded up to a whole
// micro-unit. Nothing when the price is unusable: wallet and price in different currencies, a
// price of 0, or a reserve window outside 1,000..600,000 ms.
std::optional<bool> reserve_covered(const AccountProfile& profile, std::uint64_t streams);

// The managed-access price and reserve checks: none when the wallet covers one stream's
// reserve, else the message to show.
std::optional<std::string_view> managed_price_check(const AccountProfile& profile);

// Runs until its runtime ends (it never returns on its own).
boost::asio::awaitable<void> run_engine_loop(EngineLoopInputs inputs);

}  // namespace zorvel::engine
