#pragma once
// The venue page on the interface thread: its readiness, the ten venue callbacks, the 150 ms
// page step, the device catalogue thread "zorvel-venue-catalog", the venue session worker, the
// archive record of a venue session and the venue account watch. The pickers' rows are
// venue_rows.hpp, their option lists venue_options.hpp.
//
//   auto venue = install_venue_controller(window, inputs);   // once, at start-up
//   if (!venue) window.set_venue_message(...);               // venue mode stays unavailable
//   ... at exit: (*venue)->finish_on_exit();
//
// Every step and callback decides under the locks, releases them, and only then writes window
// properties or invokes callbacks. Lock order: settings, access-mode flag, provider keys (the
// flag and the keys are copied and released at once), the worker's status (inside its snapshot,
// with no other lock held), the archive (inside its own calls). A property write may run a QML
// change handler that fires a venue callback at once: a callback that finds a step or another
// callback under way is queued on the event loop and runs after it.

#include "archive/caption_rows.hpp"
#include "session/session_control.hpp"
#include "common/shared_cells.hpp"
#include "settings/settings_store.hpp"
#include "venue/venue_choices.hpp"
#include "venue/venue_options.hpp"
#include "venue/venue_rows.hpp"
#include "venue/venue_worker.hpp"
#include "window/ui_handoff.hpp"

#include "zorvel/audio/device_lists.hpp"
#include "zorvel/base/channel.hpp"
#include "zorvel/base/wait_group.hpp"
#include "zorvel/ui/main_window_handle.hpp"

#include <array>
#include <atomic>
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zorvel::ui {
class MainWindow;
}

namespace zorvel::app {

class SessionArchive;
class AccountClient;

inline constexpr std::string_view kVenueSignInRequiredText = "需要登录";
inline constexpr std::string_view kVenueAccountSyncingText = "正在同步账户，请稍后重试";
inline constexpr std::string_view kVenueVoiceUnavailableText = "会场音色配置不可用，请重新选择";
inline constexpr std::string_view kVenueHistoryUnavailableText = "会场历史记录不可用，请先修复本机存储";
inline constexpr std::string_view kVenueSaveRecordFailedText = "保存会场记录失败：";
inline constexpr std::string_view kVenueExportFailedText = "导出失败：";
inline constexpr std::string_view kVenueHistorySaveFailedText = "会场记录保存失败：";
inline constexpr std::string_view kVenueExportedText = "已导出：";
inline constexpr std::string_view kVenueSettingsSaveFailedZh = "会场配置保存失败：";
inline constexpr std::string_view kVenueSettingsSaveFailedEn = "Could not save venue settings: ";
inline constexpr std::string_view kVenueAccountStoppedText = "账户检查失败，会场口译已停止";
inline constexpr std::chrono::milliseconds kVenuePagePeriod{150};
inline constexpr std::chrono::seconds kVenueAccountCheckPeriod{60};

// What the venue needs of the hosted-service account. Every member may be called on any thread.
class VenueAccount {
 public:
  virtual ~VenueAccount() = default;
  // The signed-in profile (no network); none when signed out.
  virtual std::optional<AccountProfileView> profile() const = 0;
  // The access token while it is valid (never waits).
  virtual std::optional<std::string> cached_access_token() const = 0;
  // The relay address of a managed session of `provider`, or the error text.
  virtual std::expected<std::string, std::string> relay_url(std::string_view provider) const = 0;
  // One account check of the venue watch, blocking the calling thread; true when it passed.
  virtual bool check_account() = 0;
};

// The venue's account over a copy of the hosted-service client.
std::shared_ptr<VenueAccount> make_venue_account(const AccountClient& client);

// The device catalogue thread's body (the real one lists the audio devices).
using VenueCatalogBody = std::function<void(base::Sender<audio::VenueCatalogMessage>,
                                            base::Receiver<audio::VenueCatalogRefresh>,
                                            std::shared_ptr<std::atomic<bool>>)>;
// Builds the provider session of a start (the real one: providers::start_provider_session).
using VenueSessionFactory = std::function<std::unique_ptr<providers::ProviderSession>(
    base::ProviderKind, const providers::ProviderKeys&, const providers::SessionOptions&)>;

struct VenueControllerInputs {
  std::shared_ptr<SettingsStore> settings;
  SharedCell<providers::ProviderKeys> provider_keys;
  SharedCell<bool> personal_key_mode;  // true: personal keys; false: managed
  std::shared_ptr<SessionArchive> archive;  // none: no venue history this run
  std::shared_ptr<VenueAccount> account;    // none: no hosted-service client
  std::filesystem::path downloads_folder;
  VenueWorkerOptions worker;
  VenueCatalogBody catalog;           // empty: the audio device catalogue
  VenueSessionFactory make_session;   // empty: the real providers
  std::chrono::milliseconds page_period = kVenuePagePeriod;
  bool start_page_timer = true;       // tests step the page themselves
  UiPoster post;                      // empty: the interface event loop
};

class VenueController : public std::enable_shared_from_this<VenueController> {
 public:
  VenueController(ui::MainWindowHandle window, VenueControllerInputs inputs, std::shared_ptr<VenueWorker> worker);
  ~VenueController();
  VenueController(const VenueController&) = delete;
  VenueController& operator=(const VenueController&) = delete;

  // The 150 ms step.
  void refresh_page(ui::MainWindow& window);
  // Exit: stops the session and finishes its record; the archive's error text or none.
  std::expected<void, std::string> finish_on_exit();
  // The exit's wait, released after the controller itself (whose end stops the catalogue
  // thread): until the catalogue thread, the account watch and the worker's device-opening
  // threads have ended. The catalogue thread ends at its next wait once its requests are closed
  // (a listing under way first gets its answer or its limit from the audio control thread, which
  // the exit has shut down); it touches only the audio control thread and its channels. The
  // account watch ends at once when it is ended (a session's stop, the exit's finish), or after
  // the account check under way, which is bounded by the hosted-service client's limits; it
  // touches only the venue's account and a closure it posts, which the interface event loop
  // drops once it is gone. Device opening: see VenueWorkerCore::threads.
  std::shared_ptr<void> wait_at_exit() const;

  // The callbacks' handlers (also reachable from the window's callbacks).
  void on_option_selected(int kind, int row);
  void on_notify_worker();
  // Trades the two venue languages where the settings allow it, and answers the swap once the
  // page shows the pair it holds (zorvel/ui/language_swap.hpp): refused while a session runs,
  // when the traded pair does not resolve, or when the settings could not be saved.
  void on_swap_languages();
  void on_start();
  void on_stop();
  void on_app_mode_changed(int page);
  void on_close_view();
  void on_export_record();
  void on_open_record();

  const std::shared_ptr<VenueWorker>& worker() const noexcept { return worker_; }
  const std::vector<ChoiceRow>& rows(int kind) const { return rows_[static_cast<std::size_t>(kind)]; }
  const std::string& message() const noexcept { return message_; }
  const std::optional<std::string>& record_id() const noexcept { return record_id_; }
  std::uint64_t watchdog_generation() const noexcept { return watchdog_->load(); }

  // Installation's part after construction (catalogue thread, first rows, callbacks, timer).
  std::expected<void, std::string> install(ui::MainWindow& window);
  // The page timer, for an owner that stops it on the interface thread (the start-up's timers);
  // the controller itself may then be released on any thread.
  ui::UiTimer take_page_timer() { return std::move(timer_); }

 private:
  struct Borrow;
  // What one page step read under the locks, for the window.
  struct PageStep;
  // What a start decided under the locks.
  struct StartPlan;
  // What a refused start opens or asks for besides its message.
  enum class FollowUp { None, SignIn, PersonalKey, TopUp, SyncAccount };
  struct Refusal {
    std::string text;
    FollowUp follow_up = FollowUp::None;
  };

  bool busy() const noexcept { return busy_; }
  // Queues `handler` when a step or callback is under way; true when it was queued.
  bool defer_if_busy(std::function<void(VenueController&)> handler);
  bool session_active() const;
  bool drain_catalog();
  void apply_options(ui::MainWindow& window, const VenueOptions& options);
  void rebuild_options(ui::MainWindow& window);
  std::optional<std::string> readiness(const Settings& settings, const providers::ProviderKeys& keys, bool managed,
                                       bool english, int workspace_mode) const;
  void sync_archive(const VenueStatus& status);
  void show_state(ui::MainWindow& window, const VenueStatus& status);

  // The page step's parts: the settings (options built again when what they are built from
  // changed, and the readiness), the worker's status (the record synced, the stage logged), and
  // the window.
  void read_page_settings(ui::MainWindow& window, bool catalog_changed, PageStep& step);
  void read_page_status(PageStep& step);
  void show_page(ui::MainWindow& window, const PageStep& step);
  // The page's message: the session's, the record's failed write, the controller's own, or
  // (while no session runs) what keeps the start from being possible.
  std::string page_message(const VenueStatus& status, bool active, const std::optional<std::string>& not_ready) const;

  // The start's parts, in this order: the plan under the locks (or what is not ready), the
  // account, languages and voice, the hosted relay of a managed session, the record and the
  // worker's start.
  std::expected<StartPlan, Refusal> plan_start(ui::MainWindow& window);
  std::optional<Refusal> start_refusal(const StartPlan& plan) const;
  std::optional<Refusal> add_hosted_relay(StartPlan& plan, std::vector<std::string>& secrets) const;
  // Answers whether the worker took the start.
  bool send_start(ui::MainWindow& window, const StartPlan& plan, std::unique_ptr<providers::ProviderSession> session,
                  std::vector<std::string> secrets);
  void refuse_start(ui::MainWindow& window, Refusal refusal);
  static void show_follow_up(ui::MainWindow& window, FollowUp follow_up);
  // Applies `change` to a copy of the venue settings and saves it; true when it changed them and
  // they were saved (the page's options are rebuilt whenever it changed them).
  bool save_choice(ui::MainWindow& window, const std::function<bool(VenueSettings&, bool managed)>& change);
  void stop_session(ui::MainWindow* window);
  void start_account_watch();
  // Ends the account watch now (the generation moved on, its wait woken).
  void end_account_watch();

  ui::MainWindowHandle window_;
  VenueControllerInputs in_;
  std::shared_ptr<VenueWorker> worker_;
  std::shared_ptr<std::atomic<std::uint64_t>> watchdog_ = std::make_shared<std::atomic<std::uint64_t>>(0);
  base::Sender<bool> account_watch_stop_;  // the running watch's wait; reset: it ends
  base::WaitGroup threads_;                // the catalogue thread and the account watches

  // Catalogue thread.
  std::optional<base::Receiver<audio::VenueCatalogMessage>> catalog_results_;
  base::Sender<audio::VenueCatalogRefresh> catalog_requests_;
  std::shared_ptr<std::atomic<bool>> catalog_stop_ = std::make_shared<std::atomic<bool>>(false);

  // Page state (interface thread only).
  bool busy_ = false;
  std::optional<audio::VenueDeviceCatalog> catalog_;
  std::string catalog_error_;
  std::array<std::vector<ChoiceRow>, 6> rows_;
  std::string message_;
  std::string archive_message_;  // the record's failed write, shown until a write succeeds
  std::string settings_key_;
  std::optional<std::string> record_id_;
  std::uint64_t synced_version_ = 0;
  bool finished_ = false;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> rows_mark_;
  std::optional<std::pair<std::uint64_t, VenueStage>> logged_;
  ui::UiTimer timer_;
};

// Installs the controller: the catalogue thread, the worker, the first option lists, the
// callbacks and the page timer. The error text when a thread cannot be started.
std::expected<std::shared_ptr<VenueController>, std::string> install_venue_controller(ui::MainWindow& window,
                                                                                      VenueControllerInputs inputs);

// "MM:SS" of whole seconds (minutes not capped).
std::string venue_elapsed_text(std::chrono::seconds elapsed);

}  // namespace zorvel::app
