/*
 * Starts, stops and signs out of a two-way translation session for the window's callbacks. A start
 * passes its gates in a fixed order: a running session is ended, a venue session refuses,
 * languages are resynced, then account, key or balance, and usable routes are checked. Only after
 * that does it open the archive record, empty the captions and send Start for each usable
 * direction. Stop and sign-out reset both restart states and send Stop to both directions. The
 * handlers share `state->running`, the session clock and the restart states, so each one sees what
 * another left.
 */
#include "session/session_control.hpp"

#include "archive/archive_window.hpp"
#include "archive/session_archive.hpp"
#include "settings/provider_keys.hpp"

#include "zorvel/languages/language_catalogue.hpp"
#include "zorvel/ui/list_model.hpp"
#include "zorvel/ui/main_window.hpp"
#include "zorvel/ui/session_status.hpp"
#include "window/qt_text.hpp"

#include <fmt/format.h>

#include <QString>

#include <tuple>

namespace zorvel::app {
namespace {

// Why a start is turned down before any Start is sent. The start handler maps each value to a
// notice and, for some, a dialog or page to open.
enum class StartRefusal { SignInRequired, PriceUnavailable, BalanceTooLow, PersonalKeyMissing };

std::string_view refusal_notice(StartRefusal refusal) {
  switch (refusal) {
    case StartRefusal::SignInRequired: return kSignInRequiredText;
    case StartRefusal::PriceUnavailable: return kPriceUnavailableText;
    case StartRefusal::BalanceTooLow: return kBalanceTooLowText;
    case StartRefusal::PersonalKeyMissing: return kPersonalKeyMissingText;
  }
  return {};
}

// The key look-up of the start: indices 1, 2, 3 take Gemini, OpenAI, Qwen; any other Doubao.
bool key_present(const providers::ProviderKeys& keys, std::uint32_t provider_index) {
  // The index is unsigned, so one upper bound is enough before the cast: 3 stays 3, while 4 or
  // 4000000000 becomes 0 and cannot turn into a negative int.
  const int index = provider_index <= 3 ? static_cast<int>(provider_index) : 0;
  const std::optional<std::string>* key = provider_key_field(keys, index);
  return key != nullptr && key->has_value();
}

// Returns nullopt when the start may go ahead, otherwise the first reason that applies. The order
// matters: signing in is required even with a personal key, while price and wallet are looked at
// only in managed mode.
std::optional<StartRefusal> decide(const SessionControlInputs& in, bool personal_key, bool key_set,
                                   const RouteReadiness& ready) {
  std::optional<AccountProfileView> profile;
  if (in.account) profile = in.account->profile();
  if (!profile) return StartRefusal::SignInRequired;
  if (personal_key) {
    if (key_set) return std::nullopt;
    return StartRefusal::PersonalKeyMissing;
  }
  // The price counts only when it is in the wallet's currency and positive, with a reserve window
  // of 1 second to 10 minutes, both ends included: 1000 ms passes, 999 ms refuses.
  if (profile->price_currency != profile->wallet_currency || profile->micro_per_minute_per_stream <= 0 ||
      profile->reserve_window_ms < 1000 || profile->reserve_window_ms > 600000) {
    return StartRefusal::PriceUnavailable;
  }
  // Both directions usable ask the wallet for 2 streams, one asks for 1. Neither still asks for 1,
  // so the balance is never checked against zero streams; the missing route is told later by the
  // start handler.
  std::uint64_t streams = (ready.speak_usable ? 1u : 0u) + (ready.listen_usable ? 1u : 0u);
  if (streams == 0) streams = 1;
  // An empty std::function would throw when called, so a profile without the check is treated as
  // not covering the reserve.
  if (profile->covers_reserve && profile->covers_reserve(streams)) return std::nullopt;
  return StartRefusal::BalanceTooLow;
}

RouteReadiness readiness(const SessionControlInputs& in) {
  return in.route_readiness ? in.route_readiness() : RouteReadiness{};
}

// Ends the running two-way session as the stop does, without touching the window: pending
// restarts cleared, Stop both, the session clock unset, the archive session finished (a venue
// session stays open: it belongs to the venue controller).
void end_session(const SessionControlInputs& in) {
  in.session_clock->live_since.reset();
  stop_both_directions(in.commands, *in.speak_restart, *in.listen_restart);
  if (in.archive) (void)in.archive->finish_active_unless_venue();
  in.state->running = false;
}

// The window of a session that has ended: not live, timer reset, "已停止". A notice that a
// direction waits for its device would promise a start that no longer comes.
void show_stopped(ui::MainWindow& window) {
  // Other notices stay, since their reason may outlast the session.
  if (is_route_gap_notice(window.get_notice_text().toStdString())) window.set_notice_text(QString());
  window.set_session_live(false);
  window.set_elapsed_text(QStringLiteral("00:00"));
  ui::set_session_status(window, ui::SessionStatusCode::Stopped, qt_text(kStoppedText));
}

}  // namespace

void stop_both_directions(const engine::SessionCommands& commands, DirectionRunState& speak,
                          DirectionRunState& listen) {
  // Fresh states drop any armed restart. Without this, the route supervision could start a
  // direction again after its Stop.
  speak = DirectionRunState{};
  listen = DirectionRunState{};
  (void)commands.send(engine::StopCommand{engine::Direction::Speak});
  (void)commands.send(engine::StopCommand{engine::Direction::Listen});
}

std::string two_way_title(const languages::LanguagePair& pair) {
  auto native = [](std::string_view code) {
    const languages::LanguageEntry* entry = languages::find_language(code);
    // A code the catalogue does not know is used as it is, so the title always has two sides.
    return entry != nullptr ? std::string(entry->native_name) : std::string(code);
  };
  return fmt::format("{} ⇄ {}", native(pair.source()), native(pair.target()));
}

// In managed mode the index plays no part: (false, 2) gives the managed label, (true, 2) gives
// "OpenAI Realtime". Index 0 and anything above 3 share the default, the same fallback as in
// key_present.
std::string two_way_provider_label(bool personal_key_mode, std::uint32_t provider_index) {
  if (!personal_key_mode) return std::string(kManagedProviderLabel);
  switch (provider_index) {
    case 1: return "Gemini Live";
    case 2: return "OpenAI Realtime";
    case 3: return "千问 Live";
    default: return "豆包同声传译";
  }
}

// The interface has already set `translating`, so every refusal below must set it back to false
// before returning, or the window would go on showing a connection that is not coming.
void on_start_translation(const SessionControlInputs& in) {
  auto window = in.window.upgrade();
  if (!window) return;
  window->set_session_lost_sound_server(false);  // a new start: the last banner's reason is gone
  // A session still running is ended first, as the stop would end it.
  if (in.state->running || window->get_session_live()) {
    end_session(in);
    window->set_session_live(false);
    window->set_elapsed_text(QStringLiteral("00:00"));
    // The ended session may have closed its archive record. The list is refreshed here because the
    // start can still be refused further down.
    if (in.archive) refresh_history_from_window(*window, *in.archive);
  }
  if (window->get_venue_active()) {
    window->set_translating(false);
    window->set_notice_text(qt_text(kStopVenueFirstText));
    return;
  }
  // Must come before `meeting_pair` is read below, because the check may repair the pair.
  if (in.resync_meeting_languages && !in.resync_meeting_languages()) {
    window->set_translating(false);
    return;
  }

  // Read once and used for the key check, the engine kind and the archive label, so all three
  // agree on the provider.
  const std::uint32_t provider = in.selected_provider->get();
  const bool personal_key = in.personal_key_mode->get();
  const bool key_set = in.provider_keys->with([&](const providers::ProviderKeys& keys) {
    return key_present(keys, provider);
  });
  const RouteReadiness ready = readiness(in);

  if (const std::optional<StartRefusal> refusal = decide(in, personal_key, key_set, ready)) {
    window->set_translating(false);
    ui::set_session_status(*window, ui::SessionStatusCode::Other, qt_text(kReadyText));
    window->set_notice_text(qt_text(refusal_notice(*refusal)));
    switch (*refusal) {
      case StartRefusal::SignInRequired:
        window->set_login_dialog_open(true);
        // Comes back through on_fetch_login_methods, which starts the capabilities job.
        window->invoke_fetch_login_methods();
        break;
      case StartRefusal::PriceUnavailable: break;
      case StartRefusal::BalanceTooLow:
        // The syncs first: each writes its busy text, and the top-up notice written after them is
        // newer than their results, so it stays when they come back.
        window->invoke_open_account_settings();
        window->invoke_sync_account_billing();
        window->set_account_message(qt_text(kTopUpText));
        break;
      case StartRefusal::PersonalKeyMissing:
        window->set_api_key_dialog_workspace(window->get_workspace_id());
        window->set_api_key_dialog_open(true);
        break;
    }
    return;
  }

  window->set_notice_text(QString());
  in.session_clock->live_since.reset();
  window->set_session_live(false);
  window->set_elapsed_text(QStringLiteral("00:00"));
  // A capture that failed is tried again by the new session; a worker that refuses leaves Listen
  // without a wait that nothing would end.
  std::optional<std::string> source_refused;
  if (in.try_failed_capture_again) {
    // The refusal is kept, not shown yet: it matters only if Listen then turns out to lack its
    // source.
    if (auto tried = in.try_failed_capture_again(); !tried) source_refused = std::move(tried.error());
  }

  // Indices 0 to 3 are cast directly, so the enumerators with those values must keep the order of
  // the provider index. 4 and above fall back to DoubaoAst.
  const engine::ProviderKind kind =
      provider < 4 ? static_cast<engine::ProviderKind>(provider) : engine::ProviderKind::DoubaoAst;
  const languages::LanguagePair pair = in.meeting_pair->get();
  // Read again because the capture retry may have changed it; the earlier `ready` served only the
  // balance check.
  const RouteReadiness now = readiness(in);
  if (!now.speak_usable && !now.listen_usable) {
    // Nothing can run: back to idle rather than "connecting" for good.
    window->set_translating(false);
    ui::set_session_status(*window, ui::SessionStatusCode::Other, qt_text(kReadyText));
    window->set_notice_text(qt_text(kNoUsableRouteText));
    return;
  }

  // Opened only after the route check, so a start that cannot run leaves no record behind.
  std::optional<std::string> archive_id;
  if (in.archive) {
    archive_id = in.archive->begin_meeting(two_way_provider_label(personal_key, provider), two_way_title(pair),
                                           std::string(pair.source()), std::string(pair.target()));
  }
  if (in.captions) in.captions->reset(archive_id, pair);
  window->set_transcript_rows(ui::make_rows(std::vector<ui::CaptionPairRow>{}));
  window->set_transcript_lines(ui::make_rows(std::vector<QString>{}));
  window->set_transcript_partial_text(QString());

  // At least one direction is usable here, so at least one Start follows. From now on a second
  // start or a sign-out finds a session to end.
  in.state->running = true;
  // A start plays on fresh outputs where the sound server stopped feeding the ones open.
  if (in.freshen_outputs) in.freshen_outputs();
  // At most one direction can wait, since the other is usable, so one notice is enough. A
  // direction that is neither usable nor has a gap is skipped silently.
  std::string_view waiting;
  for (const auto& [direction, usable, gap, restart] :
       {std::tuple{engine::Direction::Speak, now.speak_usable, now.speak_gap, in.speak_restart.get()},
        std::tuple{engine::Direction::Listen, now.listen_usable, now.listen_gap, in.listen_restart.get()}}) {
    if (usable) {
      (void)in.commands.send(engine::StartCommand{pair, direction, kind});
    } else if (gap == RouteGap::Source && source_refused) {
      // A view into `source_refused`, which must therefore outlive the set_notice_text call below.
      // The restart is not armed on this path.
      waiting = *source_refused;
    } else if (gap != RouteGap::None) {
      // Started by the route supervision once its devices are back.
      restart->arm(in.commands.generation(direction)->current());
      waiting = route_gap_notice(gap);
    }
  }
  if (!waiting.empty()) window->set_notice_text(qt_text(waiting));
}

void on_stop_translation(const SessionControlInputs& in) {
  // The engine is stopped before the window is asked for, so a window that is already gone does
  // not keep the directions running.
  in.session_clock->live_since.reset();
  stop_both_directions(in.commands, *in.speak_restart, *in.listen_restart);
  in.state->running = false;
  auto window = in.window.upgrade();
  if (!window) return;
  show_stopped(*window);
  if (!in.archive) return;
  (void)in.archive->finish_active_unless_venue();
  refresh_history_from_window(*window, *in.archive);
}

void reset_live_session(const SessionControlInputs& in) {
  if (in.account) in.account->forget_pending_account_work();
  auto window = in.window.upgrade();
  // Read before end_session clears `running`, because the window part below needs the answer too.
  const bool was_running = in.state->running || (window && window->get_session_live());
  if (was_running) {
    end_session(in);
  } else {
    // With no session known, Stop is still sent and restarts are dropped, but the clock and the
    // archive are left alone.
    stop_both_directions(in.commands, *in.speak_restart, *in.listen_restart);
  }
  if (!window) return;
  window->set_translating(false);
  window->set_google_bind_pending(false);
  window->set_sms_busy(false);
  window->set_login_dialog_mode(0);
  window->set_login_dialog_open(false);
  window->set_browser_link(QString());
  if (was_running) {
    show_stopped(*window);
    if (in.archive) refresh_history_from_window(*window, *in.archive);
  }
  // end_session leaves a venue session open, so it is ended through its own stop callback.
  if (window->get_venue_active()) window->invoke_venue_stop();
  if (in.account) in.account->start_sign_out(in.window);
}

void on_fetch_login_methods(const SessionControlInputs& in) {
  if (in.account) in.account->start_login_methods_fetch(in.window);
}

void install_session_control_callbacks(ui::MainWindow& window, SessionControlInputs inputs) {
  // One object serves all the callbacks and lives as long as any of them. The const covers only
  // the handles: the state they point to is still changed by the handlers.
  auto shared = std::make_shared<const SessionControlInputs>(std::move(inputs));
  window.on_stop_translation([shared] { on_stop_translation(*shared); });
  window.on_start_translation([shared] { on_start_translation(*shared); });
  window.on_fetch_login_methods([shared] { on_fetch_login_methods(*shared); });
  window.on_sign_out([shared] { reset_live_session(*shared); });
}

}  // namespace zorvel::app
