#pragma once
// Two-way session control: the handlers of `start_translation`, `stop_translation`, `sign_out`
// and `fetch_login_methods`, and the shared pieces the other session callbacks use (stopping
// both directions, ending a running session).
//
// Everything here runs on the interface thread and never waits on the network: the engine is
// reached only through SessionCommands, the hosted service only through jobs that the account
// code starts (SessionAccount). The interface sets `translating` true (and shows connecting)
// before it invokes `start_translation`; these handlers only ever set it false.
//
// A start sends Start for every direction whose devices are ready. A direction the user has not
// switched off but whose device is missing (RouteReadiness' gap) does not start: its restart is
// armed at its current generation, so the route supervision starts it once its devices report
// ready, exactly as after a device switch, and the notice says which direction waits and why.
// A chosen source whose capture failed is not ready either and nothing would make it so: the
// start hands it to its worker again first, so the wait it announces ends once the capture runs
// (when the worker refuses, Listen does not wait, and the notice says why).
//
// A start while a two-way session runs first ends that session as the stop does (Stop both,
// pending restarts cleared, archive session finished), then decides. Every other path that ends
// a running session (sign-out included) does the same, so nothing keeps running behind an idle
// window.
//
// Locks are taken one at a time and released before any window property is written or any
// callback invoked (a QML change handler may call straight back into the application).

#include "devices/device_choices.hpp"
#include "common/shared_cells.hpp"

#include "zorvel/engine/session_commands.hpp"
#include "zorvel/languages/language_pair.hpp"
#include "zorvel/providers/provider_session.hpp"
#include "zorvel/ui/main_window_handle.hpp"

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zorvel::ui {
class MainWindow;
}

namespace zorvel::app {

class SessionArchive;
class MeetingCaptions;

inline constexpr std::string_view kReadyText = "准备就绪";
inline constexpr std::string_view kStoppedText = "已停止";
inline constexpr std::string_view kStopVenueFirstText = "请先停止会场口译";
inline constexpr std::string_view kSignInRequiredText = "需要登录";
inline constexpr std::string_view kPriceUnavailableText = "Zorvel 服务价格暂不可用";
inline constexpr std::string_view kBalanceTooLowText = "余额不足";
inline constexpr std::string_view kTopUpText = "余额不足，请前往网页充值";
inline constexpr std::string_view kPersonalKeyMissingText = "请配置个人密钥";
inline constexpr std::string_view kNoUsableRouteText = "请选择至少一路可用音频来源，并检查输出设备";
inline constexpr std::string_view kManagedProviderLabel = "Zorvel 服务";

// What the start needs of the signed-in profile.
struct AccountProfileView {
  std::string wallet_currency;
  std::string price_currency;
  std::int64_t micro_per_minute_per_stream = 0;
  std::int64_t reserve_window_ms = 0;
  // The wallet covers `streams` streams for the reserve window (Profile::balance_covers_reserve).
  std::function<bool(std::uint64_t streams)> covers_reserve;
};

// The account operations the session callbacks use. The account code implements it over the
// hosted-service client; a missing object means there is no client.
class SessionAccount {
 public:
  virtual ~SessionAccount() = default;
  // The signed-in profile (no network); none when signed out.
  virtual std::optional<AccountProfileView> profile() const = 0;
  // Sign-out, before the job: moves the account and binding generations on, empties the
  // pending phone-binding challenge and the kept recharge link, raises the pending binding
  // stop signals.
  virtual void forget_pending_account_work() = 0;
  // Starts the sign-out job; its continuation shows the outcome.
  virtual void start_sign_out(ui::MainWindowHandle window) = 0;
  // Starts the sign-in capabilities job (google_login_available, sms_login_available).
  virtual void start_login_methods_fetch(ui::MainWindowHandle window) = 0;
  // Moves the binding generation on (the phone-binding dialog opens).
  virtual void advance_binding_generation() = 0;
  // Rebuilds the account panel texts and the start button (account_status_text).
  virtual void refresh_account_panel(ui::MainWindow& window) = 0;
};

// Interface-thread state of the two-way control.
struct TwoWayState {
  bool running = false;  // start commands were sent and the session was not ended since
};

// What the two-way handlers hold. Every member is a clone of a handle start-up made.
struct SessionControlInputs {
  ui::MainWindowHandle window;
  engine::SessionCommands commands;
  SharedCell<std::uint32_t> selected_provider;
  SharedCell<bool> personal_key_mode;
  SharedCell<providers::ProviderKeys> provider_keys;
  SharedCell<languages::LanguagePair> meeting_pair;
  std::shared_ptr<DirectionRunState> speak_restart;
  std::shared_ptr<DirectionRunState> listen_restart;
  std::shared_ptr<SessionClock> session_clock;
  std::shared_ptr<SessionArchive> archive;          // none: no archive this run
  std::shared_ptr<MeetingCaptions> captions;        // none: captions not kept
  std::shared_ptr<SessionAccount> account;          // none: no hosted-service client
  std::function<RouteReadiness()> route_readiness;  // empty: nothing usable
  // The forced meeting-language check before a start; false refuses (it showed its notice).
  std::function<bool()> resync_meeting_languages;
  // Asks the translated speech's outputs to open anew one the sound server no longer feeds
  // (empty: no output monitor).
  std::function<void()> freshen_outputs;
  // Hands the chosen source of the other side to its worker again when its capture failed and
  // nothing tries it again by itself (devices/device_group.hpp, try_failed_capture_again): true
  // when it is tried again, false when nothing failed, or the worker's refusal (empty: nothing is
  // tried again).
  std::function<std::expected<bool, std::string>()> try_failed_capture_again;
  std::shared_ptr<TwoWayState> state = std::make_shared<TwoWayState>();
};

// Clears both pending restarts, then sends Stop {Speak} and Stop {Listen}.
void stop_both_directions(const engine::SessionCommands& commands, DirectionRunState& speak,
                          DirectionRunState& listen);

// Title of an archived two-way session: the native names joined as "{} ⇄ {}".
std::string two_way_title(const languages::LanguagePair& pair);
// Provider label of an archived two-way session.
std::string two_way_provider_label(bool personal_key_mode, std::uint32_t provider_index);

void on_start_translation(const SessionControlInputs& in);
void on_stop_translation(const SessionControlInputs& in);
void reset_live_session(const SessionControlInputs& in);
void on_fetch_login_methods(const SessionControlInputs& in);

// Binds start_translation, stop_translation, sign_out and fetch_login_methods.
void install_session_control_callbacks(ui::MainWindow& window, SessionControlInputs inputs);

}  // namespace zorvel::app
