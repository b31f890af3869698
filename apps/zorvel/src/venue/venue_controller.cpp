/*
 * Drives the venue page and its sessions. Each page step drains the device catalogue, gathers
 * settings and worker status into a PageStep, and writes that to the window once the settings lock
 * is released. User callbacks save a choice, or plan, check and send a start to the worker, and
 * then refresh the page. The busy_ flag marks a step under way; handlers that would collide with
 * it post themselves to run later. The catalogue and the account watch have their own threads and
 * reach the controller only through a channel or a posted callback.
 */
#include "venue/venue_controller.hpp"

#include "zorvel/base/wait_group.hpp"

#include "archive/archive_window.hpp"
#include "archive/session_archive.hpp"
#include "session/settings_callbacks.hpp"
#include "settings/key_saving.hpp"
#include "settings/provider_keys.hpp"
#include "settings/settings_toml.hpp"

#include "zorvel/base/diagnostics.hpp"
#include "zorvel/base/redaction.hpp"
#include "zorvel/base/runtime_thread.hpp"
#include "zorvel/languages/ui_text.hpp"
#include "zorvel/ui/language_swap.hpp"
#include "zorvel/ui/list_model.hpp"
#include "zorvel/ui/main_window.hpp"
#include "window/qt_text.hpp"

#include <fmt/format.h>

#include <QString>

#include <algorithm>

namespace zorvel::app {
namespace {

// The key of the provider of `kind` is set and not blank.
bool key_configured(const providers::ProviderKeys& keys, base::ProviderKind kind) {
  const std::optional<std::string>* key = provider_key_field(keys, static_cast<int>(kind));
  return key != nullptr && key->has_value() && trimmed_key(**key).has_value();
}

// The two-way session stops when the venue takes over.
void stop_meeting_session(ui::MainWindow& window) {
  if (!window.get_translating()) return;
  // The flag goes down before the stop is invoked, so whatever the stop sets off already sees the
  // session as ended and a repeated call returns at the guard.
  window.set_translating(false);
  window.invoke_stop_translation();
}

// What the option lists are built from besides the catalogue: when it changes they are built again.
std::string options_source_key(const Settings& settings, bool english, bool managed) {
  std::string serialized;
  try {
    serialized = serialize_venue_settings(settings.venue);
  } catch (...) {
    // A record that cannot be serialised only blanks the first part of the key; a change in the
    // other parts still rebuilds the lists.
    serialized.clear();
  }
  return fmt::format("{}|{}|{}|{}|{}|{}", serialized, settings.qwen_clones.size(), settings.doubao_clones.size(),
                     settings.qwen_workspace_id, english, managed);
}

// The session's caption pairs and their times as the page's two lists show them.
void show_caption_rows(ui::MainWindow& window, const VenueStatus& status) {
  std::vector<ui::CaptionPairRow> rows;
  rows.reserve(status.caption_rows->size());
  for (const CaptionListRow& row : *status.caption_rows) {
    ui::CaptionPairRow pair;
    pair.source_text = qt_text(row.source);
    pair.translated_text = qt_text(row.translation);
    pair.mine = row.mine;
    rows.push_back(std::move(pair));
  }
  std::vector<QString> times;
  times.reserve(status.time_texts->size());
  for (const std::string& time : *status.time_texts) times.push_back(qt_text(time));
  window.set_venue_rows(ui::make_rows(std::move(rows)));
  window.set_venue_rows_b(ui::make_rows(std::move(times)));
  // The front entry is taken as the latest time and cut to its first five characters; with no
  // captions the text is cleared.
  window.set_venue_latest_text(status.time_texts->empty() ? QString() : qt_text(status.time_texts->front()).left(5));
}

// The keys a session's texts must never show.
std::vector<std::string> key_secrets(const providers::ProviderKeys& keys) {
  // Collects the keys of all four provider kinds, not just the one in use. Blank entries are
  // skipped when empty, since an empty secret has nothing to hide.
  std::vector<std::string> secrets;
  for (int i = 0; i < 4; ++i) {
    const std::optional<std::string>* key = provider_key_field(keys, i);
    if (key != nullptr && key->has_value() && !(*key)->empty()) secrets.push_back(**key);
  }
  return secrets;
}

}  // namespace

// Minutes do not roll over into hours and a negative span counts as zero. Example: 3725 seconds
// gives 62 minutes and 5 seconds, shown as 62:05.
std::string venue_elapsed_text(std::chrono::seconds elapsed) {
  const long long seconds = std::max<long long>(elapsed.count(), 0);
  return fmt::format("{:02}:{:02}", seconds / 60, seconds % 60);
}

// The exclusive borrow of the controller for one step or callback.
struct VenueController::Borrow {
  // Borrows must not be nested: the destructor clears busy_ outright, so an inner one would end
  // the outer hold early. Take one only where busy_ is known to be false.
  explicit Borrow(VenueController& c) : controller(c) { controller.busy_ = true; }
  ~Borrow() { controller.busy_ = false; }
  VenueController& controller;
};

// Carries what was read under the settings lock over to the window writes, which happen after the
// lock is released.
struct VenueController::PageStep {
  std::optional<VenueOptions> options;  // none: the options on show still hold
  std::optional<std::string> not_ready;
  bool managed = false;
  bool key_set = false;
  VenueStatus status;
  bool rows_changed = false;
  bool stage_changed = false;
};

// Everything a start needs, copied out so that no lock is held while the account, the provider and
// the archive are called. options and languages hold either a value or the reason there is none;
// start_refusal tests both before they are dereferenced.
struct VenueController::StartPlan {
  bool managed = false;
  bool key_set = false;
  providers::ProviderKeys keys;
  std::expected<providers::SessionOptions, base::EngineError> options = providers::SessionOptions{};
  std::expected<VenueLanguages, std::string> languages = std::unexpected(std::string());
  std::string title;
  std::optional<audio::DeviceDescriptor> capture;
  std::optional<audio::DeviceDescriptor> speaker;
};

VenueController::VenueController(ui::MainWindowHandle window, VenueControllerInputs inputs,
                                 std::shared_ptr<VenueWorker> worker)
    : window_(std::move(window)), in_(std::move(inputs)), worker_(std::move(worker)) {
  if (!in_.post) in_.post = ui::post_to_event_loop;
}

// Tells the threads to end without joining them; wait_at_exit provides the wait. The stop flag is
// raised before the channel ends are dropped, so a catalogue thread that notices the closed
// channel finds the flag already set.
VenueController::~VenueController() {
  catalog_stop_->store(true);
  catalog_requests_.reset();
  catalog_results_.reset();
  account_watch_stop_.reset();
}

std::shared_ptr<void> VenueController::wait_at_exit() const {
  // The lambda captures the wait groups and not this, so it can still run after the controller is
  // gone.
  return base::run_at_release([threads = threads_, openers = worker_->core()->threads] {
    threads.wait();
    openers.wait();
  });
}

// A true result means the handler has been posted again and the caller must return at once. The
// posted call holds only a weak pointer, so it does not keep the controller alive and does nothing
// once it is gone.
bool VenueController::defer_if_busy(std::function<void(VenueController&)> handler) {
  if (!busy_) return false;
  std::weak_ptr<VenueController> weak = weak_from_this();
  (void)in_.post([weak, handler = std::move(handler)] {
    if (auto self = weak.lock()) handler(*self);
  });
  return true;
}

bool VenueController::session_active() const { return venue_stage_active(worker_->status_snapshot().stage); }

// Empties the queue, so the newest message decides. An error keeps the previous catalogue, but
// readiness reports the error first, which blocks a start until a good catalogue clears it.
bool VenueController::drain_catalog() {
  if (!catalog_results_) return false;
  bool changed = false;
  while (auto message = catalog_results_->try_receive()) {
    if (*message) {
      catalog_ = std::move(**message);
      catalog_error_.clear();
    } else {
      catalog_error_ = std::move(message->error());
    }
    changed = true;
  }
  return changed;
}

void VenueController::apply_options(ui::MainWindow& window, const VenueOptions& options) {
  // Must be the same rows the window shows, because on_option_selected turns a row number back
  // into an id through them.
  rows_ = options.rows;
  show_venue_options(window, options);
}

void VenueController::rebuild_options(ui::MainWindow& window) {
  const bool english = window.get_english_ui();
  VenueOptions options;
  {
    // The lock covers only the building of the lists. They are shown after it is released, so a
    // callback set off by the window writes can take it again.
    auto lock = in_.settings->lock();
    const bool managed = !in_.personal_key_mode->get();
    options = build_venue_options(lock.settings(), catalog_, managed, english);
  }
  apply_options(window, options);
}

// Returns the first obstacle to a start, or none when a start may go ahead. The order matters to
// callers: a pass means that the catalogue is loaded and both devices were found in it, which
// plan_start relies on when it dereferences catalog_.
std::optional<std::string> VenueController::readiness(const Settings& settings, const providers::ProviderKeys& keys,
                                                      bool managed, bool english, int workspace_mode) const {
  // The device layer's and the voice checks' own texts, in the interface language.
  auto shown = [english](std::string_view text) { return languages::translate_runtime_text(text, english); };
  if (!catalog_error_.empty()) return shown(catalog_error_);
  const VenueSettings effective = effective_venue_settings(managed, settings.venue);
  // Stands in for a catalogue that has not arrived yet: the search over an empty list fails, and
  // the page asks for a device.
  static const audio::DescriptorList kNone;
  const std::optional<std::string> none;
  if (!find_venue_device(catalog_ ? catalog_->inputs : kNone, catalog_ ? catalog_->default_input : none,
                         effective.input)) {
    return venue_page_text(english, "请选择可用的采集设备", "Select an available capture device");
  }
  if (!find_venue_device(catalog_ ? catalog_->outputs : kNone, catalog_ ? catalog_->default_output : none,
                         effective.output)) {
    return venue_page_text(english, "请选择可用的播报扬声器", "Select an available speaker");
  }
  if (!managed) {
    if (!key_configured(keys, venue_provider_kind(effective))) {
      return venue_page_text(english, "请配置当前服务的 API Key", "Configure an API Key for this service");
    }
    // The workspace only matters for Qwen with a personal key, so this check is confined to that
    // case.
    if (effective.provider == "qwen" && workspace_mode != 0) {
      return venue_page_text(english, "请检查北京业务空间 ID 或 API URL", "Check the Beijing workspace ID or API URL");
    }
  }
  if (!resolve_venue_languages(effective)) {
    return venue_page_text(english, "请选择当前模型与音色支持的目标语言",
                "Choose a target language supported by the selected service and voice");
  }
  // Tried last because it resolves the voice in full. The error text may quote a key, hence the
  // redaction before it is shown.
  if (auto options = venue_session_options(managed, settings.venue, settings, keys); !options) {
    return shown(base::redact_secrets(options.error().text()));
  }
  return std::nullopt;
}

void VenueController::sync_archive(const VenueStatus& status) {
  if (!record_id_ || !in_.archive) return;
  // Captions go to the archive only when their version has moved. The version is marked as synced
  // even if the write fails; read_page_status asks for failed writes again.
  if (status.caption_version != synced_version_) {
    if (in_.archive->active_id() == record_id_) (void)in_.archive->sync_captions(*record_id_, *status.archive_captions);
    synced_version_ = status.caption_version;
  }
  // Runs after the caption sync, so the last captions are in the record before it is closed.
  // finished_ makes this happen once per record, and the id comparison keeps another active record
  // from being closed by mistake.
  if (!venue_stage_active(status.stage) && !finished_) {
    if (in_.archive->active_id() == record_id_) (void)in_.archive->finish_active();
    finished_ = true;
  }
}

void VenueController::show_state(ui::MainWindow& window, const VenueStatus& status) {
  const bool active = venue_stage_active(status.stage);
  window.set_venue_active(active);
  window.set_venue_state(static_cast<int>(status.stage));
  // The failure code is passed on only in the Failed stage; in other stages it is reset to 0, so
  // an old failure does not linger.
  window.set_venue_lost_device(status.stage == VenueStage::Failed ? static_cast<int>(status.failure) : 0);
  if (!active) window.set_venue_session_visible(false);
}

// --- the page step --------------------------------------------------------------------------------

void VenueController::refresh_page(ui::MainWindow& window) {
  if (busy_) return;  // a step already runs further up this stack; the next one catches up
  PageStep step;
  {
    Borrow borrow(*this);
    const bool catalog_changed = drain_catalog();
    read_page_settings(window, catalog_changed, step);
    read_page_status(step);
  }
  // Window writes: no lock held; a callback they set off runs after this step.
  Borrow borrow(*this);
  show_page(window, step);
}

void VenueController::read_page_settings(ui::MainWindow& window, bool catalog_changed, PageStep& step) {
  const bool english = window.get_english_ui();
  const int workspace_mode = window.get_workspace_mode();
  auto lock = in_.settings->lock();
  const Settings& settings = lock.settings();
  step.managed = !in_.personal_key_mode->get();
  const providers::ProviderKeys keys = in_.provider_keys->get();
  std::string key = options_source_key(settings, english, step.managed);
  // The page step repeats, so the lists are rebuilt only when the catalogue or the key has
  // changed. Otherwise options stays empty and the window keeps its rows.
  if (catalog_changed || key != settings_key_) {
    settings_key_ = std::move(key);
    step.options = build_venue_options(settings, catalog_, step.managed, english);
  }
  step.not_ready = readiness(settings, keys, step.managed, english, workspace_mode);
  step.key_set = key_configured(keys, venue_provider_kind(settings.venue));
}

void VenueController::read_page_status(PageStep& step) {
  step.status = worker_->status_snapshot();
  const VenueStatus& status = step.status;
  // The generation is part of the mark because caption versions can repeat from one session to the
  // next; the version alone could miss the change.
  const std::pair<std::uint64_t, std::uint64_t> mark{status.generation, status.caption_version};
  step.rows_changed = !rows_mark_ || *rows_mark_ != mark;
  step.stage_changed = !logged_ || logged_->first != status.generation || logged_->second != status.stage;
  // Syncing here, before show_page, lets the history refresh there read a record that already has
  // the new captions.
  if (in_.archive) {
    sync_archive(status);
    // A failed write of the record is asked for again on every step until one succeeds.
    const auto failed = record_id_ ? in_.archive->retry_failed_write(*record_id_) : std::nullopt;
    archive_message_ = failed ? std::string(kVenueHistorySaveFailedText) + *failed : std::string();
  }
  if (step.rows_changed) rows_mark_ = mark;
  if (step.stage_changed) {
    logged_ = std::pair{status.generation, status.stage};
    base::diag_out("ZORVEL_VENUE generation={} stage={} captured_frames={} played_frames={} output={}",
                   status.generation, venue_stage_name(status.stage), status.captured_frames, status.played_frames,
                   status.output_label);
  }
}

void VenueController::show_page(ui::MainWindow& window, const PageStep& step) {
  const VenueStatus& status = step.status;
  if (in_.archive && (step.rows_changed || step.stage_changed)) refresh_history_from_window(window, *in_.archive);
  if (step.options) apply_options(window, *step.options);
  const bool active = venue_stage_active(status.stage);
  show_state(window, status);
  // Quiet input is scaled up tenfold and capped. Example: 0.05 shows as half, and 0.1 or more
  // fills the meter.
  window.set_venue_level(std::clamp(status.level * 10.0f, 0.0f, 1.0f));
  // While started_at is set the time runs on the worker's clock; without it the page shows the
  // frozen value.
  const auto elapsed = status.started_at ? worker_->clock().now() - *status.started_at : status.frozen_elapsed;
  window.set_venue_elapsed_text(qt_text(venue_elapsed_text(std::chrono::duration_cast<std::chrono::seconds>(elapsed))));
  window.set_venue_source_text(qt_text(status.source_text));
  window.set_venue_target_text(qt_text(status.target_text));
  if (step.rows_changed) show_caption_rows(window, status);
  window.set_venue_message(qt_text(page_message(status, active, step.not_ready)));
  window.set_venue_key_configured(step.managed || step.key_set);
  window.set_venue_can_start(!step.not_ready && !active);
}

std::string VenueController::page_message(const VenueStatus& status, bool active,
                                          const std::optional<std::string>& not_ready) const {
  // The order is the priority: the worker's own message, then a failed history write, then the
  // controller's last message. The readiness hint comes last and only while no session is active.
  if (!status.message.empty()) return status.message;
  if (!archive_message_.empty()) return archive_message_;
  if (!message_.empty()) return message_;
  if (!active) return not_ready.value_or(std::string());
  return std::string();
}

// --- the choices -----------------------------------------------------------------------------------

bool VenueController::save_choice(ui::MainWindow& window,
                                  const std::function<bool(VenueSettings&, bool managed)>& change) {
  const bool english = window.get_english_ui();
  std::optional<std::string> failure;
  bool changed = false;
  {
    auto lock = in_.settings->lock();
    const bool managed = !in_.personal_key_mode->get();
    // The change is made on a copy, saved, and only then moved into the live settings. A refused
    // change or a failed save therefore leaves memory as it was.
    Settings copy = lock.settings();
    if (change(copy.venue, managed)) {
      changed = true;
      if (auto saved = lock.save(copy); saved) {
        lock.settings() = std::move(copy);
      } else {
        failure = saved.error();
      }
    }
  }
  if (!changed) return false;
  message_ = failure ? venue_page_text(english, kVenueSettingsSaveFailedZh, kVenueSettingsSaveFailedEn) + *failure : std::string();
  // Takes the settings lock itself, so it must stay outside the block above. After a failed save
  // it also puts the rows back to the values still in force.
  rebuild_options(window);
  return !failure;
}

void VenueController::on_option_selected(int kind, int row) {
  if (defer_if_busy([kind, row](VenueController& c) { c.on_option_selected(kind, row); })) return;
  auto window = window_.upgrade();
  if (!window || session_active()) return;
  if (kind < 0 || kind >= static_cast<int>(rows_.size())) return;
  const auto& rows = rows_[static_cast<std::size_t>(kind)];
  if (row < 0 || row >= static_cast<int>(rows.size())) return;
  // Copied, not referenced: saving the choice rebuilds the options and replaces rows_.
  const std::string id = rows[static_cast<std::size_t>(row)].id;
  // A venue service is a personal-key choice: managed mode is left first (its handler locks and
  // saves the settings itself, so no lock is held here).
  if (kind == static_cast<int>(VenueChoiceKind::Provider) && !in_.personal_key_mode->get()) {
    (void)ensure_personal_key_mode(*window, in_.personal_key_mode, true);
  }
  {
    Borrow borrow(*this);
    save_choice(*window, [&](VenueSettings& venue, bool managed) {
      return apply_venue_choice(venue, kind, id, managed).has_value();
    });
  }
  // Placed after the borrow has ended, because refresh_page returns at once while busy_ is set.
  refresh_page(*window);
}

// The queue holds one request. If it is full a refresh is already waiting, so the dropped one
// loses nothing.
void VenueController::on_notify_worker() {
  (void)catalog_requests_.try_send(audio::VenueCatalogRefresh{});
}

void VenueController::on_swap_languages() {
  if (defer_if_busy([](VenueController& c) { c.on_swap_languages(); })) return;
  auto window = window_.upgrade();
  if (!window) return;
  if (session_active()) {
    // The window gets an answer even when the swap is refused for a running session.
    ui::answer_language_swap(*window, false);
    return;
  }
  bool swapped = false;
  {
    Borrow borrow(*this);
    swapped = save_choice(*window, [](VenueSettings& venue, bool managed) {
      auto traded = venue_swap_languages(venue, managed);
      if (!traded) return false;
      venue.source_language = std::move(traded->first);
      venue.target_language = std::move(traded->second);
      return true;
    });
  }
  refresh_page(*window);
  // swapped is true only if the languages could be traded and the settings were also saved.
  ui::answer_language_swap(*window, swapped);
}

void VenueController::end_account_watch() {
  // Raising the counter also disarms a callback that the watch has already posted, which dropping
  // the channel alone could not do.
  watchdog_->fetch_add(1);
  account_watch_stop_.reset();  // the watch wakes now, not at its next check
}

void VenueController::start_account_watch() {
  if (!in_.account) return;
  end_account_watch();
  // Read after end_account_watch has raised the counter, so this watch owns the new value and an
  // earlier one no longer matches. Example: a watch started at 4 is void as soon as a stop makes
  // it 5.
  const std::uint64_t value = watchdog_->load();
  const base::Clock* clock = in_.worker.clock != nullptr ? in_.worker.clock : &base::real_clock();
  auto [stop_tx, stop_rx] = base::channel<bool>(1);
  account_watch_stop_ = std::move(stop_tx);
  auto started = base::start_counted_thread(
      threads_, "venue-account",
      [account = in_.account, counter = watchdog_, value, clock, post = in_.post, handle = window_,
       weak = weak_from_this(), stop = std::make_shared<base::Receiver<bool>>(std::move(stop_rx))] {
      for (;;) {
        // Nothing is ever sent: the wait ends at the period, or at once when the watch is ended.
        const auto woke = stop->receive_blocking_for(kVenueAccountCheckPeriod, *clock);
        // Anything but a timeout means that the watch has been ended, so the thread leaves without
        // another check.
        if (woke || woke.error() != base::ReceiveError::Timeout) return;
        if (counter->load() != value) return;
        // A passed check starts the next period. A failed one posts the stop and ends the thread,
        // so one session is stopped at most once by its watch.
        if (account->check_account()) continue;
        (void)post([counter, value, handle, weak] {
          // Tested again in the posted callback, because a stop or a new start may have come
          // between the post and this moment.
          if (counter->load() != value) return;
          auto window = handle.upgrade();
          if (!window || !window->get_venue_active()) return;
          // The stop refreshes the page and with it the message, so the account text is written
          // after it.
          window->invoke_venue_stop();
          if (auto self = weak.lock()) self->message_ = std::string(kVenueAccountStoppedText);
          window->set_venue_message(qt_text(kVenueAccountStoppedText));
        });
        return;
      }
      });
  if (!started) base::diag_err("ZORVEL_VENUE account watch not started: {}", started.error());
}

// --- the start -------------------------------------------------------------------------------------

void VenueController::on_start() {
  if (defer_if_busy([](VenueController& c) { c.on_start(); })) return;
  auto window = window_.upgrade();
  if (!window || session_active()) return;
  stop_meeting_session(*window);
  auto plan = plan_start(*window);
  if (!plan) return refuse_start(*window, std::move(plan.error()));
  // Refusals come before a provider session or an archive record is created, so a refused start
  // leaves neither behind.
  if (auto refused = start_refusal(*plan)) return refuse_start(*window, std::move(*refused));
  std::vector<std::string> secrets = key_secrets(plan->keys);
  if (plan->managed) {
    // The relay is added to the options before the session is made from them; the token joins the
    // secrets at the same time.
    if (auto refused = add_hosted_relay(*plan, secrets)) return refuse_start(*window, std::move(*refused));
  }
  std::unique_ptr<providers::ProviderSession> session =
      in_.make_session ? in_.make_session(plan->languages->kind, plan->keys, *plan->options)
                       : providers::start_provider_session(plan->languages->kind, plan->keys, *plan->options);

  // Texts from earlier attempts are dropped once the checks have passed, so they do not show over
  // the new session.
  message_.clear();
  archive_message_.clear();
  if (!in_.archive) return refuse_start(*window, {std::string(kVenueHistoryUnavailableText)});
  const bool sent = send_start(*window, *plan, std::move(session), std::move(secrets));
  // Only a managed session that the worker has accepted is watched; one on a personal key runs
  // without account checks.
  if (sent && plan->managed) start_account_watch();
  refresh_page(*window);
}

std::expected<VenueController::StartPlan, VenueController::Refusal> VenueController::plan_start(
    ui::MainWindow& window) {
  const bool english = window.get_english_ui();
  const int workspace_mode = window.get_workspace_mode();
  StartPlan plan;
  Borrow borrow(*this);
  drain_catalog();
  // One lock spans the whole plan, so the readiness check and the values copied after it see the
  // same settings.
  auto lock = in_.settings->lock();
  const Settings& settings = lock.settings();
  plan.managed = !in_.personal_key_mode->get();
  plan.keys = in_.provider_keys->get();
  if (auto not_ready = readiness(settings, plan.keys, plan.managed, english, workspace_mode)) {
    return std::unexpected(Refusal{std::move(*not_ready)});
  }
  const VenueSettings effective = effective_venue_settings(plan.managed, settings.venue);
  plan.key_set = key_configured(plan.keys, venue_provider_kind(effective));
  plan.languages = resolve_venue_languages(effective);
  plan.options = venue_session_options(plan.managed, settings.venue, settings, plan.keys);
  plan.title = venue_service_title(plan.managed, settings.venue);
  // The device is resolved now, so default becomes a concrete descriptor. catalog_ is set here
  // because readiness has found both devices.
  plan.capture = find_venue_device(catalog_->inputs, catalog_->default_input, effective.input);
  plan.speaker = find_venue_device(catalog_->outputs, catalog_->default_output, effective.output);
  return plan;
}

std::optional<VenueController::Refusal> VenueController::start_refusal(const StartPlan& plan) const {
  // Account checks (the account takes its own lock; none of ours is held).
  const std::optional<AccountProfileView> profile = in_.account ? in_.account->profile() : std::nullopt;
  // A signed-in account is required for both kinds of access, personal keys included. The order of
  // these checks decides which follow-up the user sees first.
  if (!profile) return Refusal{std::string(kVenueSignInRequiredText), FollowUp::SignIn};
  if (!plan.managed && !plan.key_set) return Refusal{std::string(kPersonalKeyMissingText), FollowUp::PersonalKey};
  if (plan.managed) {
    // A price is usable only if it is positive, in the wallet's currency and with a reserve window
    // from 1000 to 600000 ms, that is one second to ten minutes.
    if (profile->price_currency != profile->wallet_currency || profile->micro_per_minute_per_stream <= 0 ||
        profile->reserve_window_ms < 1000 || profile->reserve_window_ms > 600000) {
      return Refusal{std::string(kPriceUnavailableText)};
    }
    // The function object may be empty, so it is tested before the call. A venue session needs the
    // reserve for one stream.
    if (!profile->covers_reserve || !profile->covers_reserve(1)) {
      return Refusal{std::string(kBalanceTooLowText), FollowUp::TopUp};
    }
  }
  if (!plan.languages) return Refusal{venue_failure_text(plan.languages.error())};
  if (!plan.options) return Refusal{std::string(kVenueVoiceUnavailableText)};
  return std::nullopt;
}

std::optional<VenueController::Refusal> VenueController::add_hosted_relay(StartPlan& plan,
                                                                          std::vector<std::string>& secrets) const {
  // in_.account cannot be null here: start_refusal has already obtained a profile from it.
  std::optional<std::string> token = in_.account->cached_access_token();
  if (!token) return Refusal{std::string(kVenueAccountSyncingText), FollowUp::SyncAccount};
  auto relay = in_.account->relay_url("qwen");
  if (!relay) return Refusal{venue_failure_text(relay.error())};
  // Has to precede the next line, which moves the token away. As a secret it is kept out of the
  // session's texts.
  secrets.push_back(*token);
  plan.options->hosted_relay = providers::HostedRelay{std::move(*relay), std::move(*token), "venue", false};
  return std::nullopt;
}

bool VenueController::send_start(ui::MainWindow& window, const StartPlan& plan,
                                 std::unique_ptr<providers::ProviderSession> session,
                                 std::vector<std::string> secrets) {
  const VenueLanguages& languages = *plan.languages;
  const std::string source_code = languages.source ? *languages.source : std::string(kVenueAutoSourceCode);
  const std::string target_code = languages.target;
  std::string record = in_.archive->begin_venue(plan.title, source_code, target_code);
  // The record is new, so the sync state starts over; with the old values its first captions or
  // its end could be skipped.
  record_id_ = record;
  synced_version_ = 0;
  finished_ = false;

  VenueStart start;
  // The id found in the plan is sent even if the stored choice is default, which ties the session
  // to the device that was checked.
  start.capture_choice = "uid:" + plan.capture->id;
  start.speaker_id = plan.speaker->id;
  start.languages = languages;
  start.session = std::move(session);
  start.secrets = std::move(secrets);
  start.source_code = source_code;
  start.target_code = target_code;
  auto sent = send_venue_command(*worker_, std::move(start));
  // The record has already begun at this point. If the worker has no active stage, the page
  // refresh that follows has sync_archive finish it.
  if (!sent) message_ = sent.error();

  Borrow borrow(*this);
  window.set_venue_record_id(qt_text(record));
  window.set_venue_session_source_code(qt_text(source_code));
  window.set_venue_session_target_code(qt_text(target_code));
  window.set_venue_session_visible(true);
  // Clears the rows of the previous session, which would otherwise stay until the new one brings
  // its first change.
  window.set_venue_rows(ui::make_rows(std::vector<ui::CaptionPairRow>{}));
  window.set_venue_rows_b(ui::make_rows(std::vector<QString>{}));
  show_state(window, worker_->status_snapshot());
  return sent.has_value();
}

// The follow-up runs outside any borrow, so handlers set off by its dialogs are not deferred; the
// refresh then shows the refusal text.
void VenueController::refuse_start(ui::MainWindow& window, Refusal refusal) {
  message_ = std::move(refusal.text);
  show_follow_up(window, refusal.follow_up);
  refresh_page(window);
}

void VenueController::show_follow_up(ui::MainWindow& window, FollowUp follow_up) {
  switch (follow_up) {
    case FollowUp::None: break;
    case FollowUp::SignIn:
      window.set_login_dialog_open(true);
      window.invoke_fetch_login_methods();
      break;
    case FollowUp::PersonalKey:
      window.set_api_key_dialog_workspace(window.get_workspace_id());
      window.set_api_key_dialog_open(true);
      break;
    case FollowUp::TopUp:
      // The syncs first: each writes its busy text, and the top-up notice written after them is
      // newer than their results, so it stays when they come back.
      window.invoke_open_account_settings();
      window.invoke_sync_account_billing();
      window.set_account_message(qt_text(kTopUpText));
      break;
    case FollowUp::SyncAccount: window.invoke_sync_account_billing(); break;
  }
}

// --- stop, views and exit --------------------------------------------------------------------------

void VenueController::stop_session(ui::MainWindow* window) {
  // The watch ends first, so a late failed check cannot post an account message for a session the
  // user has stopped.
  end_account_watch();
  // Done even while a step is under way: only the archive and the page wait, the audio work does
  // not.
  worker_->stop();
  if (busy_) {
    // The archive and the window follow once the step under way has ended.
    (void)defer_if_busy([](VenueController& c) {
      if (auto w = c.window_.upgrade()) c.refresh_page(*w);
    });
    return;
  }
  // Taken after the stop, so the archive gets the state the worker ended in. A null window skips
  // the display but not the record.
  const VenueStatus status = worker_->status_snapshot();
  {
    Borrow borrow(*this);
    if (in_.archive) sync_archive(status);
    if (window != nullptr) show_state(*window, status);
  }
  if (window != nullptr) refresh_page(*window);
}

void VenueController::on_stop() {
  auto window = window_.upgrade();
  stop_session(window.get());
}

void VenueController::on_app_mode_changed(int page) {
  auto window = window_.upgrade();
  if (!window) return;
  // Page 2 takes over from the two-way session and page 0 ends the venue session. Other pages,
  // such as the one on_open_record switches to, leave both alone.
  if (page == 2) {
    stop_meeting_session(*window);
  } else if (page == 0) {
    stop_session(window.get());
  }
}

void VenueController::on_close_view() {
  auto window = window_.upgrade();
  if (!window || session_active()) return;
  window->set_venue_session_visible(false);
}

void VenueController::on_export_record() {
  if (defer_if_busy([](VenueController& c) { c.on_export_record(); })) return;
  auto window = window_.upgrade();
  if (!window || !in_.archive) return;
  std::optional<std::string> toast;
  {
    Borrow borrow(*this);
    // Brings the record up to date first, so the exported file has the captions that arrived since
    // the last page step.
    sync_archive(worker_->status_snapshot());
    if (!record_id_) return;
    auto exported = in_.archive->export_session(*record_id_, in_.downloads_folder);
    if (exported) {
      toast = std::string(kVenueExportedText) + exported->string();
    } else {
      message_ = std::string(kVenueExportFailedText) + exported.error().text;
    }
  }
  if (toast) window->set_toast_text(qt_text(*toast));
  refresh_page(*window);
}

void VenueController::on_open_record() {
  if (defer_if_busy([](VenueController& c) { c.on_open_record(); })) return;
  auto window = window_.upgrade();
  if (!window) return;
  const std::optional<std::string> record = record_id_;
  // The record is selected before the page is switched. Without one the page opens with its
  // selection unchanged.
  if (record) window->invoke_select_record(qt_text(*record));
  window->set_current_page(1);
}

// Same order as a normal stop but without the window. The final sync closes the archive record;
// the threads are waited for separately through wait_at_exit.
std::expected<void, std::string> VenueController::finish_on_exit() {
  end_account_watch();
  worker_->stop();
  if (!in_.archive) return {};
  const VenueStatus status = worker_->status_snapshot();
  sync_archive(status);
  return {};
}

// Needs a controller already owned by a shared_ptr, since shared_from_this is used. The channels
// are stored before the thread starts, and the callbacks are attached only once it runs, so a
// failure leaves the window without handlers.
std::expected<void, std::string> VenueController::install(ui::MainWindow& window) {
  // Catalogue thread.
  auto [results_tx, results_rx] = base::unbounded_channel<audio::VenueCatalogMessage>();
  auto [requests_tx, requests_rx] = base::channel<audio::VenueCatalogRefresh>(1);
  catalog_results_.emplace(std::move(results_rx));
  catalog_requests_ = std::move(requests_tx);
  VenueCatalogBody body = in_.catalog;
  if (!body) {
    body = [controller = in_.worker.controller](base::Sender<audio::VenueCatalogMessage> results,
                                                base::Receiver<audio::VenueCatalogRefresh> requests,
                                                std::shared_ptr<std::atomic<bool>> stop) {
      if (controller) {
        audio::venue_device_catalog_worker(*controller, std::move(results), std::move(requests), std::move(stop),
                                           base::real_clock());
      } else {
        audio::venue_device_catalog_worker(std::move(results), std::move(requests), std::move(stop));
      }
    };
  }
  auto thread = base::start_counted_thread(
      threads_, "venue-catalog",
      [body = std::move(body), results = std::move(results_tx),
       requests = std::make_shared<base::Receiver<audio::VenueCatalogRefresh>>(std::move(requests_rx)),
       stop = catalog_stop_]() mutable { body(std::move(results), std::move(*requests), stop); });
  if (!thread) return std::unexpected(thread.error());

  rebuild_options(window);
  auto weak = std::weak_ptr<VenueController>(shared_from_this());
  // Wraps each handler around a weak pointer: the window does not keep the controller alive, and a
  // callback after its end does nothing.
  auto with = [weak](auto f) {
    return [weak, f](auto... args) {
      if (auto self = weak.lock()) f(*self, args...);
    };
  };
  window.on_venue_option_selected(with([](VenueController& c, int kind, int row) { c.on_option_selected(kind, row); }));
  window.on_notify_venue_worker(with([](VenueController& c) { c.on_notify_worker(); }));
  // Despite its name this signal carries the request to swap the languages.
  window.on_venue_settings_changed(with([](VenueController& c) { c.on_swap_languages(); }));
  window.on_venue_start(with([](VenueController& c) { c.on_start(); }));
  window.on_venue_stop(with([](VenueController& c) { c.on_stop(); }));
  window.on_app_mode_changed(with([](VenueController& c, int page) { c.on_app_mode_changed(page); }));
  window.on_close_venue_view(with([](VenueController& c) { c.on_close_view(); }));
  window.on_export_venue_record(with([](VenueController& c) { c.on_export_record(); }));
  window.on_open_venue_record(with([](VenueController& c) { c.on_open_record(); }));
  // Without the timer the page moves on only when a handler or the caller runs refresh_page.
  if (in_.start_page_timer) {
    timer_ = ui::UiTimer::start_repeating(window_, in_.page_period, [weak](ui::MainWindow& w) {
      if (auto self = weak.lock()) self->refresh_page(w);
    });
  }
  return {};
}

std::expected<std::shared_ptr<VenueController>, std::string> install_venue_controller(ui::MainWindow& window,
                                                                                      VenueControllerInputs inputs) {
  // The worker is started from inputs before they are moved into the controller. If install fails,
  // the controller is released on return and its destructor signals the threads to stop.
  auto worker = start_venue_session_worker(inputs.worker);
  if (!worker) return std::unexpected(worker.error());
  auto controller = std::make_shared<VenueController>(window.as_weak(), std::move(inputs), std::move(*worker));
  if (auto installed = controller->install(window); !installed) return std::unexpected(installed.error());
  return controller;
}

}  // namespace zorvel::app
