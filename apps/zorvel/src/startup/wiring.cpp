// The start-up steps. Each subsystem installs its callbacks at its named step below; see README.md.

#include "startup/wiring.hpp"
#include "devices/audio_devices.hpp"
#include "devices/device_labels.hpp"
#include "devices/own_virtual_devices.hpp"
#include "devices/route_supervision.hpp"
#include "devices/virtual_device_install.hpp"

#include "account/account_callbacks.hpp"
#include "account/billing_callbacks.hpp"
#include "account/account_jobs.hpp"
#include "account/engine_account.hpp"
#include "account/session_account.hpp"
#include "account/token_file.hpp"
#include "archive/archive_startup.hpp"
#include "startup/save_watch.hpp"
#include "startup/stale_temporaries.hpp"
#include "common/job_runner.hpp"
#include "settings/audio_routes.hpp"
#include "settings/key_saving.hpp"
#include "settings/meeting_languages.hpp"
#include "settings/provider_keys.hpp"
#include "archive/history_callbacks.hpp"
#include "session/session_control.hpp"
#include "session/settings_callbacks.hpp"
#include "session/small_callbacks.hpp"
#include "startup/engine_thread.hpp"
#include "startup/audio_waits.hpp"
#include "startup/capture_notice.hpp"
#include "startup/timers.hpp"
#include "venue/venue_controller.hpp"
#include "venue/voice_options.hpp"
#include "voices/reference_audio.hpp"
#include "voices/voice_catalog.hpp"
#include "voices/voice_choice.hpp"
#include "voices/voice_creation.hpp"
#include "voices/voice_library.hpp"
#include "voices/voice_windows.hpp"

#include "zorvel/audio/bus_monitor.hpp"
#include "zorvel/audio/capture_host_client.hpp"
#include "zorvel/audio/playback.hpp"
#include "zorvel/audio/windows_routes.hpp"
#include "zorvel/base/diagnostics.hpp"
#include "zorvel/engine/audio_links.hpp"
#include "zorvel/languages/platform_texts.hpp"
#include "zorvel/languages/provider_rules.hpp"
#include "zorvel/ui/language_hooks.hpp"
#include "zorvel/ui/list_model.hpp"
#include "zorvel/ui/main_window.hpp"
#include "window/qt_text.hpp"

#include <fmt/format.h>

#include <QQuickWindow>
#include <QString>
#include <QTimer>

#include <unistd.h>

#include <future>
#include <optional>
#include <system_error>
#include <utility>

namespace zorvel::app {
namespace {

// Start-up runs on the interface thread: its device listings wait at most the list reply limit
// for the audio control thread.
constexpr audio::ListingWait kInterfaceListing = audio::ListingWait::WithinLimit;

Settings settings_copy(AppContext& ctx) {
  auto lock = ctx.settings->lock();
  return lock.settings();
}

// Whether the sound server answers now, as the audio control thread last saw it.
bool sound_server_answers(const AppContext& ctx) { return !ctx.audio_waits || ctx.audio_waits->server_answers(); }

// Waits for an audio worker's first message (audio_waits.hpp) and writes one line when it did not
// come; a worker spawned without a wait of its own wakes the wait with its notice.
template <typename Worker>
void wait_for_first_message(AppContext& ctx, const Worker& worker, std::string_view tag, std::string_view name) {
  const FirstMessageWait wait = ctx.audio_waits->wait_for_first_message([&worker] { return worker.initialised(); });
  if (!wait.told) first_message_missing_line(tag, name, wait);
}

// A device worker's state at start-up that tells neither an open device nor an error: the first
// opening is still inside the audio library, unanswered by the sound server.
template <typename State>
bool opening_unanswered(const State& state) {
  return !state.ready && !state.error;
}

// Whether the window shows the virtual microphone as waiting for the sound server: its worker
// could not open it for want of the server, or has told nothing yet (its first opening is still
// inside the audio library, as start-up stopped waiting for it). Either way nothing is known of
// the device, which the listing found: it is not called missing, and its first state reaches the
// window through the route supervision.
bool virtual_mic_waits_for_server(const AppContext& ctx) {
  const audio::VirtualMicState& state = ctx.virtual_mic_state;
  return ctx.virtual_mic && !state.ready && (state.version == 0 || for_want_of_the_sound_server(state.error));
}

// The stop action of the meeting-language callbacks: both directions stopped, restarts disarmed and
// the marks of directions that lost devices stopped cleared.
std::function<void()> stop_both_directions(AppContext& ctx) {
  return [commands = *ctx.commands, speak = ctx.speak_run, listen = ctx.listen_run] {
    *speak = DirectionRunState{};
    *listen = DirectionRunState{};
    (void)commands.send(engine::StopCommand{engine::Direction::Speak});
    (void)commands.send(engine::StopCommand{engine::Direction::Listen});
  };
}

// The audio-choice group with the workers that exist now.
AudioDeviceGroup audio_device_group(AppContext& ctx) {
  AudioWorkers workers;
  if (ctx.microphone) workers.microphone = &*ctx.microphone;
  if (ctx.virtual_mic) workers.virtual_mic = &*ctx.virtual_mic;
  if (ctx.output) workers.output = &*ctx.output;
  if (ctx.source_control) workers.source = &*ctx.source_control;
  workers.catalog = &ctx.audio_catalog;  // filled by the audio catalogue step, after the route timers
  workers.controller = ctx.audio;
  return AudioDeviceGroup{ctx.handle,
                          ctx.device_choices,
                          DirectionRunStates{ctx.speak_run, ctx.listen_run},
                          *ctx.commands,
                          ctx.settings,
                          SessionStartCells{ctx.selected_provider, ctx.meeting_pair},
                          device_ports(workers),
                          ctx.device_stops};
}

// The two cable endpoint lines of `table`, named from the endpoints start-up listed (none when the
// audio control thread is missing or the listing failed), in the window's language. Answers the
// rows they were named from.
std::vector<EndpointRow> show_cable_endpoints(ui::MainWindow& w, const std::optional<audio::DeviceLists>& lists,
                                              const WindowsAudioRoutes& table) {
  std::vector<EndpointRow> rows = lists ? endpoint_rows(audio::endpoints_in(*lists)) : std::vector<EndpointRow>{};
  show_route_endpoints(w, audio_routes(table), rows);
  return rows;
}

// What the account callbacks, results and timers hold.
AccountCallbackInputs account_inputs(AppContext& ctx) {
  return AccountCallbackInputs{ctx.handle, ctx.account_client, ctx.account_screen, {}, &base::real_wall_clock()};
}

}  // namespace

// --- preparing -----------------------------------------------------------------------------------

void load_settings_step(AppContext& ctx) {
  // Temporary files of earlier runs that died between writing and renaming go first.
  (void)remove_stale_temporaries(ctx.settings_folder);
  // What the last exit could not write, taken before the account client reads the token file.
  ctx.kept_changes = std::make_shared<KeptChanges>(ctx.options.env, ctx.settings_folder);
  ctx.kept_changes->take_last_exit();
  ctx.settings = std::make_shared<SettingsStore>(ctx.settings_folder);
  ctx.kept_changes->keep_settings(ctx.settings);
  // The hosted-service client is independent of every step before the account client step: make
  // it meanwhile.
  auto make = []() -> std::expected<std::shared_ptr<AccountClient>, std::string> {
    base::set_current_thread_name("zorvel-account-init");
    auto client = AccountClient::create();
    if (!client) return std::unexpected(client.error());
    return std::make_shared<AccountClient>(std::move(*client));
  };
  try {
    ctx.account_client_made = std::async(std::launch::async, make);
  } catch (const std::system_error&) {
    ctx.account_client_made = std::async(std::launch::deferred, make);  // made at the account client step
  }
}

void route_registry_step(AppContext& ctx) {
  const WindowsAudioRoutes table = settings_copy(ctx).windows_audio;
  ctx.route_registry = audio::init_windows_route_registry(audio_routes(table));
}

void load_credentials_step(AppContext& ctx) {
  ctx.credentials = StoredCredentials::load_at_startup(CredentialsFile{ctx.settings_folder, std::nullopt});
}

void interface_line_step(AppContext& ctx) { base::diag_out("{}", languages::format_ui_state_line(ctx.ui_texts)); }

void list_devices_step(AppContext& ctx) {
  auto controller = ctx.options.audio_controller ? ctx.options.audio_controller() : audio::audio_controller();
  if (controller) {
    ctx.audio = *controller;
    ctx.devices_listed_with = ctx.audio->sound_server();
    // One listing for the whole start-up (AppContext::start_lists).
    if (auto lists = audio::list_device_lists(*ctx.audio, kInterfaceListing)) {
      ctx.start_lists = std::move(*lists);
      ctx.speak_inputs = audio::physical_descriptors_in(ctx.start_lists->inputs, audio::DeviceDirection::Input);
      ctx.listen_outputs = audio::physical_descriptors_in(ctx.start_lists->outputs, audio::DeviceDirection::Output);
    } else {
      base::diag_err("ZORVEL_DEVICES {}", lists.error().text);
    }
  } else {
    ctx.speak_inputs = audio::print_speak_inputs(kInterfaceListing);
    ctx.listen_outputs = audio::print_listen_outputs(kInterfaceListing);
  }
  base::diag_out("ZORVEL_DEVICES speak_inputs={} listen_outputs={}", ctx.speak_inputs.size(),
                 ctx.listen_outputs.size());
  ctx.audio_waits = std::make_unique<AudioWaits>(
      ctx.audio, ctx.options.audio_first_messages_limit,
      ctx.options.audio_wait_clock != nullptr ? *ctx.options.audio_wait_clock : base::real_clock());
}

void own_virtual_devices_step(AppContext& ctx) {
  // Without lists the device listing has reported why.
  if (!ctx.start_lists || !own_virtual_devices_wanted(*ctx.settings)) return;
  // The table is now the program's own and registered: a refusal of the earlier one is over.
  if (adopt_listed_own_virtual_devices(*ctx.settings, audio::endpoints_in(*ctx.start_lists))) ctx.route_registry = {};
}

void capture_host_step(AppContext& ctx) {
  ctx.capture_host = ctx.options.capture_host.empty() ? audio::capture_helper_path() : ctx.options.capture_host;
  base::diag_out("ZORVEL_HELPER {}", ctx.capture_host.string());
  // The process list takes a few hundred milliseconds; it runs while the interface loads.
  const bool meeting_bus = ctx.start_lists && audio::listen_route_available_in(*ctx.start_lists);
  const bool started = ctx.audio_waits->start_process_list([host = ctx.capture_host, meeting_bus] {
    return audio::list_audio_processes(host, static_cast<std::int32_t>(::getpid()), meeting_bus);
  });
  // Without a thread for it, the audio choices step runs the list itself.
  if (!started) return;
  ctx.listed_with_meeting_bus = meeting_bus;
  // A list left behind while the server does not answer ends on its own thread: the exit waits for it.
  ctx.release_at_exit.push_back(ctx.audio_waits->wait_at_exit());
}

void session_commands_step(AppContext& ctx) {
  audio::PlaybackProducer speak(audio::playback_queue(audio::kDirectionQueueCapacity));
  audio::PlaybackProducer listen(audio::playback_queue(audio::kDirectionQueueCapacity));
  engine::SessionCommandChannel channel = engine::session_command_channel(32, std::move(speak), std::move(listen));
  ctx.commands = std::move(channel.commands);
  ctx.command_rx = std::move(channel.receiver);
}

void virtual_mic_monitor_step(AppContext& ctx) {
  if (!ctx.audio) {
    base::diag_err("ZORVEL_VIRTUAL_MIC {}", "audio control thread unavailable");
    return;
  }
  auto monitor = audio::spawn_virtual_mic_follow(
      ctx.audio, ctx.commands->producer(engine::Direction::Speak),
      noted_stop_action(ctx.device_stops, *ctx.commands, LostDevice::VirtualMicrophone), base::real_clock(),
      std::chrono::milliseconds(0), ctx.audio_waits->first_message_notice());
  if (!monitor) {
    base::diag_err("ZORVEL_VIRTUAL_MIC {}", monitor.error());
    return;
  }
  ctx.virtual_mic.emplace(std::move(*monitor));
  wait_for_first_message(ctx, *ctx.virtual_mic, "ZORVEL_VIRTUAL_MIC", "virtual microphone monitor");
  // What the window shows of it from here on, come or not (the route supervision follows it on).
  ctx.virtual_mic_state = ctx.virtual_mic->state();
  if (ctx.virtual_mic_state.ready) {
    base::diag_out("ZORVEL_OUTPUT opened=ZorvelVirtualMic rate={}", ctx.virtual_mic_state.rate);
  } else if (ctx.virtual_mic_state.error) {
    base::diag_err("ZORVEL_OUTPUT {}", *ctx.virtual_mic_state.error);
  }
}

void output_monitor_step(AppContext& ctx) {
  const std::string listen_output = settings_copy(ctx).listen_output;
  if (!ctx.audio) {
    base::diag_err("ZORVEL_HEADPHONES {}", "audio control thread unavailable");
    return;
  }
  auto monitor = audio::spawn_output_follow(ctx.audio, ctx.commands->producer(engine::Direction::Listen),
                                            listen_output,
                                            noted_stop_action(ctx.device_stops, *ctx.commands, LostDevice::Output),
                                            base::real_clock(), std::chrono::milliseconds(0),
                                            ctx.audio_waits->first_message_notice());
  if (!monitor) {
    base::diag_err("ZORVEL_HEADPHONES {}", monitor.error());
    return;
  }
  ctx.output.emplace(std::move(*monitor));
  wait_for_first_message(ctx, *ctx.output, "ZORVEL_HEADPHONES", "output monitor");
  ctx.output_state = ctx.output->state();
  // The state of the saved preference counts ("default" or "uid:<id>").
  ctx.output_ready = ctx.output_state.ready && ctx.output_state.selection == listen_output;
}

// --- wiring --------------------------------------------------------------------------------------

void create_window_step(AppContext& ctx) {
  ctx.window = ui::MainWindow::make();
  ctx.handle = ctx.window->as_weak();
}

std::expected<void, std::string> load_interface_step(AppContext& ctx) {
  if (!ctx.options.load_interface) return {};
  if (auto loaded = ctx.window->load_interface(); !loaded) {
    return std::unexpected(fmt::format("window: {}", loaded.error().toStdString()));
  }
  return {};
}

void window_basics_step(AppContext& ctx) {
  ui::MainWindow& w = *ctx.window;
  const Settings settings = settings_copy(ctx);
  const bool english = settings.ui_language == "en";
  ui::install_runtime_text_hook(w);
  ctx.timers.push_back(start_session_clock_timer(ctx.handle, ctx.session_clock));
  w.set_startup_done(true);
  w.set_ui_font_family(ui::system_message_font());
  w.set_settings_file_text(QString::fromStdString(
      (std::filesystem::path(ctx.settings_folder) / "settings.toml").string()));
  DeviceChoices listed;
  listed.virtual_mic_ready = ctx.virtual_mic_state.ready;
  listed.virtual_mic_waits_for_server = virtual_mic_waits_for_server(ctx);
  listed.speak_route_listed = ctx.start_lists && audio::speak_route_available_in(*ctx.start_lists);
  listed.meeting_bus_listed = ctx.start_lists && audio::listen_route_available_in(*ctx.start_lists);
  show_virtual_devices(w, listed);
  w.global_theme_palette().set_dark_mode(settings.dark_mode);
  // Static texts follow english_ui (Tr.pick), so no translation catalogue has to be loaded.
  w.set_english_ui(english);
  w.set_show_onboarding(!settings.onboarding_complete);
  // The two cable endpoint lines, named in the interface language; the audio choices keep the rows.
  ctx.device_choices.borrow()->endpoint_rows = show_cable_endpoints(w, ctx.start_lists, settings.windows_audio);
}

void install_small_callbacks_step(AppContext& ctx) {
  install_open_microphone_settings(*ctx.window, ctx.handle);
  // session/: copy_text, extract_workspace_id (bind_phone comes with the account callbacks).
  install_small_callbacks(*ctx.window, SmallCallbackInputs{ctx.handle, nullptr, {}, nullptr});
}

void load_session_archive_step(AppContext& ctx) {
  if (auto downloads = downloads_dir(ctx.options.env)) ctx.downloads_folder = *downloads;
  // The archive's files are read off the interface thread; the history lists follow.
  ArchiveStartup archive = start_session_archive(*ctx.window, ctx.settings_folder, {},
                                                 [&ctx](std::function<void()> load) { ctx.archive_load = std::move(load); });
  ctx.archive = archive.archive;
  ctx.meeting_captions = archive.captions;
  ctx.engine_hooks = archive.hooks;
  ctx.engine_archive = archive.engine_archive;
  ctx.finish_archive_on_exit = archive.finish_on_exit;
  ctx.kept_changes->keep_session_records(ctx.archive);
}

void install_history_callbacks_step(AppContext& ctx) {
  // finish_session_record, select_record, search_history, export_record, delete_record (weak
  // window, archive, export folder, history notice timer).
  install_history_callbacks(*ctx.window,
                            HistoryCallbackInputs{ctx.handle, ctx.archive, ctx.downloads_folder, make_qt_notice_timer()});
}

void initial_selections_step(AppContext& ctx) {
  ui::MainWindow& w = *ctx.window;
  const Settings settings = settings_copy(ctx);
  w.set_startup_flag(false);
  ui::apply_ui_text_properties(w, ctx.ui_texts);
  w.set_provider_index(provider_index_of(settings.provider));
  // qwen_voice_index comes with the voice lists the voice callbacks publish.
  int doubao_index = -1;
  if (settings.doubao_voice.empty()) doubao_index = 0;
  if (settings.doubao_voice == "zh_female_vv_uranus_bigtts") doubao_index = 1;
  if (settings.doubao_voice == "zh_male_jingqiangkanye_emo_mars_bigtts") doubao_index = 2;
  w.set_doubao_voice_index(doubao_index);
  w.set_direction_index(settings.direction == "en-zh" ? 1 : 0);
  w.set_workspace_id(QString::fromStdString(settings.qwen_workspace_id));
  w.set_speaker_status_text(qt_text("译语输出 " + ctx.output_state.label));
}

// --- the workers, cells, timers and callbacks ---------------------------------------------------

void engine_channels_step(AppContext& ctx) {
  ctx.engine_changes = ctx.commands->subscribe();
  auto [tx, rx] = base::channel<audio::CaptureBlock>(audio::kMicrophoneChannelCapacity);
  ctx.microphone_tx = std::move(tx);
  ctx.microphone_rx = std::move(rx);
  ctx.listen_capture = std::make_shared<engine::CaptureSender>();
  (void)ctx.listen_capture->reset();  // the placeholder channel's receiver is dropped at once
}

void build_audio_choices_step(AppContext& ctx) {
  const Settings settings = settings_copy(ctx);
  InitialAudioChoices& c = ctx.audio_choices;
  c.microphones = audio::microphone_options_from(ctx.speak_inputs);
  c.microphone_index = c.microphones.index_of(
      settings.mic_source, settings.mic_source == "default" && ctx.start_lists
                               ? audio::default_input_device_in(ctx.start_lists->inputs)
                               : std::nullopt);
  std::optional<std::expected<audio::ListenSourceOptions, std::string>> sources;
  if (ctx.audio_waits->process_list_started()) {
    c.meeting_bus_available = ctx.listed_with_meeting_bus;
    sources = ctx.audio_waits->process_list_while_answering();
  } else {
    c.meeting_bus_available = ctx.start_lists && audio::listen_route_available_in(*ctx.start_lists);
    if (sound_server_answers(ctx)) {
      sources = audio::list_audio_processes(ctx.capture_host, static_cast<std::int32_t>(::getpid()),
                                            c.meeting_bus_available);
    }
  }
  if (!sources) {
    c.sources = audio::leading_listen_sources(c.meeting_bus_available);
  } else if (*sources) {
    c.sources = std::move(**sources);
  } else {
    base::diag_err("ZORVEL_SOURCES {}", sources->error());
    c.sources_error = sources->error();
    c.sources = audio::leading_listen_sources(c.meeting_bus_available);
  }
  c.source_index = c.sources.index_of(settings.listen_source);
  c.default_output = ctx.start_lists ? audio::select_listen_output_in(ctx.start_lists->outputs) : std::nullopt;
  c.outputs = audio::output_device_options(ctx.listen_outputs, c.default_output);
  c.output_index = c.outputs.index_of(settings.listen_output);
  DeviceChoices choices;
  choices.mic_rows = c.microphones.rows;
  choices.listen_rows = c.sources.rows;
  choices.output_rows = c.outputs.rows;
  choices.mic_index = c.microphone_index;
  choices.listen_index = c.source_index;
  choices.output_index = c.output_index;
  choices.meeting_bus_listed = c.meeting_bus_available;
  choices.speak_route_listed = ctx.start_lists && audio::speak_route_available_in(*ctx.start_lists);
  choices.virtual_mic_ready = ctx.virtual_mic_state.ready;
  choices.virtual_mic_waits_for_server = virtual_mic_waits_for_server(ctx);
  choices.speaker_ready = ctx.output_ready;
  choices.listed_unanswered = !sound_server_answers(ctx);
  choices.unanswered_openings.virtual_mic = ctx.virtual_mic && opening_unanswered(ctx.virtual_mic_state);
  choices.unanswered_openings.output = ctx.output && opening_unanswered(ctx.output_state);
  auto held = ctx.device_choices.borrow();
  choices.endpoint_rows = std::move(held->endpoint_rows);  // listed with the window's basics
  *held = std::move(choices);
}

void microphone_monitor_step(AppContext& ctx) {
  const InitialAudioChoices& c = ctx.audio_choices;
  std::optional<std::string> key;
  if (c.microphone_index < c.microphones.rows.size()) {
    if (const auto* device = std::get_if<audio::MicDevice>(&c.microphones.rows[c.microphone_index])) {
      key = "uid:" + device->uid;
    }
  }
  if (!ctx.audio) {
    base::diag_err("ZORVEL_MIC {}", "audio control thread unavailable");
    return;
  }
  auto monitor = audio::spawn_microphone_follow(ctx.audio, key, *ctx.microphone_tx,
                                                noted_stop_action(ctx.device_stops, *ctx.commands, LostDevice::Microphone),
                                                base::real_clock(), std::chrono::milliseconds(0),
                                                ctx.audio_waits->first_message_notice());
  if (!monitor) {
    base::diag_err("ZORVEL_MIC {}", monitor.error());
    return;
  }
  ctx.microphone.emplace(std::move(*monitor));
  wait_for_first_message(ctx, *ctx.microphone, "ZORVEL_MIC", "microphone monitor");
  // What the window shows of it from here on, come or not (the route supervision follows it on).
  const audio::MicrophoneState state = ctx.microphone->state();
  ctx.microphone_state = state;
  {
    auto choices = ctx.device_choices.borrow();
    choices->mic_ready = state.ready;
    choices->unanswered_openings.microphone = key && opening_unanswered(state);
  }
  if (!key) return;
  if (state.ready) {
    base::diag_out("ZORVEL_MIC opened={}", key->substr(4));
  } else if (state.error) {
    base::diag_err("ZORVEL_MIC {}", *state.error);
  }
}

void source_control_step(AppContext& ctx) {
  const InitialAudioChoices& c = ctx.audio_choices;
  audio::ListenSource first = audio::ListenSourceOff{};
  if (c.source_index < c.sources.rows.size()) first = c.sources.rows[c.source_index];
  auto post_notice = [handle = ctx.handle, requests = ctx.source_requests](audio::CaptureNotice notice,
                                                                          std::uint64_t request) {
    post_capture_notice(handle, requests, notice, request);
  };
  audio::SourceRuntimeConfig config{
      ctx.capture_host, static_cast<std::int32_t>(::getpid()),
      noting_source_stops(ctx.device_stops,
                          engine::listen_capture_links(ctx.listen_capture, *ctx.commands, std::move(post_notice)),
                          *ctx.commands),
      ctx.audio ? audio::meeting_bus_starter(ctx.audio) : audio::MeetingBusStarter{}, ctx.audio};
  auto runtime = std::make_unique<audio::SourceRuntime>(std::move(config), ctx.source_requests);
  auto control = audio::spawn_source_control(std::move(first), ctx.source_requests, std::move(runtime),
                                             base::real_clock(), std::chrono::milliseconds(0),
                                             ctx.audio_waits->first_message_notice());
  if (!control) {
    base::diag_err("ZORVEL_TAP {}", control.error());
    return;
  }
  ctx.source_control.emplace(std::move(*control));
  wait_for_first_message(ctx, *ctx.source_control, "ZORVEL_TAP", "source control");
}

void source_state_step(AppContext& ctx) {
  if (!ctx.source_control) return;
  // What the window shows of it from here on, come or not (the route supervision follows it on).
  const audio::SourceStateRecord state = ctx.source_control->current_source_selection();
  ctx.source_state = state;
  const InitialAudioChoices& c = ctx.audio_choices;
  if (state.ready) {
    if (c.source_index < c.sources.rows.size()) {
      base::diag_out("ZORVEL_TAP source={}", audio::listen_source_label(c.sources.rows[c.source_index]));
    }
  } else if (state.error) {
    base::diag_err("ZORVEL_TAP {}", *state.error);
  }
  auto choices = ctx.device_choices.borrow();
  choices->source_ready = state.ready;
  choices->unanswered_openings.source = c.source_index < c.sources.rows.size() &&
                                        is_live_source(c.sources.rows[c.source_index]) && opening_unanswered(state);
}

void show_device_choices_step(AppContext& ctx) {
  const DeviceChoices choices = ctx.device_choices.copy();
  refresh_device_options(*ctx.window, choices);
  const auto& speak = ctx.commands->producer(engine::Direction::Speak);
  ctx.window->set_virtual_mic_queue_text(qt_text(virtual_mic_queue_label(
      choices.virtual_mic_ready, speak ? speak.queued_ms() : std::nullopt, ctx.window->get_english_ui())));
}

void shared_cells_step(AppContext& ctx) {
  const Settings settings = settings_copy(ctx);
  ctx.selected_provider = make_shared_cell<std::uint32_t>(static_cast<std::uint32_t>(provider_index_of(settings.provider)));
  ctx.meeting_pair = make_shared_cell(
      languages::LanguagePair::parse(settings.direction).value_or(languages::LanguagePair::zh_en()));
  // The run-state cells exist from the start (speak_run, listen_run).
}

void route_timers_step(AppContext& ctx) {
  const AudioDeviceGroup group = audio_device_group(ctx);
  ShownDeviceStates shown;
  if (ctx.virtual_mic) shown.virtual_mic = ctx.virtual_mic_state;
  shown.microphone = ctx.microphone_state;
  shown.source = ctx.source_state;
  ctx.timers.push_back(start_route_supervision_timer(group, ctx.devices_listed_with, shown));
  ctx.timers.push_back(start_queue_label_timer(group));
}

namespace {

// An audio worker whose first state has not come yet: its first pass still waits for the control
// thread or the sound server, and nothing is known of its device.
template <typename Worker>
bool unheard(const std::optional<Worker>& worker) {
  return worker && !worker->initialised();
}

// The start's notice when no route is ready: what the supervision will say of a sound server that
// is gone or does not answer; none while a worker has not told its device's first state (the
// supervision tells that state once it comes); else that no route can be chosen.
std::optional<std::string_view> start_route_notice(const AppContext& ctx) {
  if (!ctx.audio) return kNoRouteNotice;
  const audio::SoundServerState server = ctx.audio->sound_server();
  if (!server.reachable) return kSoundServerUnreachableNotice;
  if (server.paused) return kSoundServerNotRespondingNotice;
  if (unheard(ctx.virtual_mic) || unheard(ctx.output) || unheard(ctx.microphone) || unheard(ctx.source_control)) {
    return std::nullopt;
  }
  return kNoRouteNotice;
}

}  // namespace

void route_readiness_step(AppContext& ctx) {
  const InitialAudioChoices& c = ctx.audio_choices;
  if (c.microphone_index < c.microphones.rows.size()) {
    ctx.window->set_mic_status_text(
        qt_text("输入 " + audio::device_selection_label(c.microphones.rows[c.microphone_index])));
  }
  const DeviceChoices choices = ctx.device_choices.copy();
  const bool ready = choices.route_ready();
  show_route_ready(*ctx.window, choices);
  // The page's first frame says what is known of the server (the supervision follows it from its
  // first tick on): a page that waits for it calls no device missing meanwhile.
  if (ctx.audio) {
    const audio::SoundServerState server = ctx.audio->sound_server();
    ctx.window->set_sound_server_reachable(server.reachable);
    ctx.window->set_sound_server_responding(!server.paused);
  }
  // While the sound server is gone or does not answer, or a worker has not told its device's first
  // state, nothing is known of the devices: the notice says what the supervision will say of the
  // server, or nothing, not that no route can be chosen.
  if (const auto notice = start_route_notice(ctx); !ready && notice) ctx.window->set_notice_text(qt_text(*notice));
  ctx.window->set_server_devices_listed(sound_server_answers(ctx));
  if (!ctx.route_registry) {
    ctx.window->set_notice_text(qt_text(fmt::format(
        fmt::runtime(languages::for_build_platform(languages::kRouteConfigurationUnavailable)),
        ctx.route_registry.error())));
  }
}

void access_mode_step(AppContext& ctx) {
  ctx.personal_key_mode = make_shared_cell(settings_copy(ctx).access_mode == "personal_key");
}

void meeting_languages_step(AppContext& ctx) {
  MeetingLanguageInstall installed = install_meeting_language_callbacks(
      *ctx.window, MeetingLanguageInputs{ctx.handle, ctx.settings, ctx.personal_key_mode, ctx.meeting_pair,
                                         stop_both_directions(ctx), {}});
  ctx.meeting_languages = installed.state;
  ctx.timers.push_back(std::move(installed.poll));
  ctx.resync_meeting_languages = [state = std::weak_ptr<MeetingLanguageState>(installed.state)] {
    auto strong = state.lock();
    return strong && strong->sync(true);
  };
}

void account_client_step(AppContext& ctx) {
  auto client = ctx.account_client_made.get();
  if (client) {
    ctx.account_client = std::move(*client);
    ctx.engine_account = std::make_shared<EngineAccountAccess>(*ctx.account_client);
    ctx.kept_changes->keep_sign_in(ctx.account_client);
  } else {
    base::diag_err("ZORVEL_ACCOUNT client unavailable: {}", client.error());
  }
  ctx.account_screen = std::make_shared<AccountScreenState>();
  ctx.account_screen->account_generation = ctx.account_generation;
  ctx.account_screen->personal_key_mode = ctx.personal_key_mode;
  ctx.account_screen->selected_provider = ctx.selected_provider;
}

namespace {

// Every label the application builds in the interface language, built again in the window's
// language: the microphone, output and listen-source rows with their selections, and the two
// cable endpoint lines, from the lists already held (nothing is listed on the interface thread).
// Texts the application writes in Chinese (status, notices, hints) follow by themselves through
// the run-time translator of the interface.
std::function<void(ui::MainWindow&)> device_relabeller(AppContext& ctx) {
  return [group = audio_device_group(ctx)](ui::MainWindow& w) { relabel_audio_devices(group, w); };
}

}  // namespace

void provider_keys_step(AppContext& ctx) {
  const Settings settings = settings_copy(ctx);
  providers::ProviderKeys from_environment =
      ctx.options.keys_from_environment ? ctx.options.keys_from_environment() : providers::provider_keys_from_env();
  ctx.provider_keys = make_shared_cell(
      merge_provider_keys(std::move(from_environment), ctx.credentials->snapshot(), settings.qwen_workspace_id));
  const providers::ProviderKeys keys = ctx.provider_keys->get();
  if (ctx.window->get_workspace_id().isEmpty()) {
    ctx.window->set_workspace_id(QString::fromStdString(keys.qwen_workspace_id.value_or(std::string())));
  }
  base::diag_out("{}", credentials_presence_line(credential_presence(keys)));
  const std::array<bool, 4> presence = credential_presence_model(keys);
  ctx.window->set_provider_options(ui::make_rows(std::vector<bool>(presence.begin(), presence.end())));
  const bool present = presence[static_cast<std::size_t>(provider_index_of(settings.provider))];
  ctx.window->set_api_key_configured(present);
  ctx.window->set_api_key_status_text(qt_text(key_status_text(present)));
  ctx.account_screen->provider_keys = ctx.provider_keys;
  refresh_account_panel(*ctx.window, account_inputs(ctx));
}

void startup_account_job_step(AppContext& ctx) {
  if (!ctx.account_client) {
    ctx.window->set_account_message(qt_text("Zorvel 服务地址无效，请检查 ZORVEL_SERVER_URL"));
    return;
  }
  if (const auto& failure = ctx.account_client->token_load_failure()) ctx.window->set_account_message(qt_text(*failure));
  if (ctx.kept_changes->sign_in_lost_at_last_exit()) ctx.window->set_account_message(qt_text(kSignInLostAtExitText));
  start_startup_account_job(account_inputs(ctx));
}

void save_watch_step(AppContext& ctx) {
  // Failed saves of the settings, the sessions and the account's sign-in, told and tried again
  // (start-up's own failures at its first pass).
  ctx.save_watch = std::make_shared<SaveWatch>(
      SaveWatchInputs{ctx.handle, ctx.kept_changes, make_qt_notice_timer(), ctx.kept_changes->last_exit_lines()});
  ctx.timers.push_back(start_save_watch_timer(ctx.save_watch));
}

void account_timers_step(AppContext& ctx) {
  ctx.timers.push_back(ui::UiTimer::start_repeating(
      ctx.handle, ctx.options.billing_meter_period, [in = account_inputs(ctx), busy = ctx.billing_busy](ui::MainWindow& w) {
        running_cost_refresh(w, in, busy);
      }));
  ctx.timers.push_back(ui::UiTimer::start_repeating(
      ctx.handle, ctx.options.profile_refresh_period,
      [in = account_inputs(ctx), busy = ctx.profile_busy](ui::MainWindow& w) { periodic_account_check(w, in, busy); }));
}

void credential_notice_step(AppContext& ctx) {
  if (!ctx.credentials->readable()) {
    ctx.window->set_notice_text(qt_text("本机凭据文件无法读取；请先备份或修复，避免覆盖原有密钥"));
  }
}

void install_settings_callbacks_step(AppContext& ctx) {
  // session/: appearance_changed, onboarding_finished, ui_language_changed, provider_selected,
  // direction_changed, workspace_id_entered, service_mode_selected (voice_option_selected comes
  // with the voice callbacks).
  install_settings_callbacks(
      *ctx.window, SettingsCallbackInputs{ctx.handle, ctx.settings, *ctx.commands, ctx.personal_key_mode,
                                          ctx.selected_provider, ctx.provider_keys, ctx.meeting_pair, ctx.speak_run,
                                          ctx.listen_run, ctx.archive, make_session_account(account_inputs(ctx)),
                                          device_relabeller(ctx), {}, ctx.resync_meeting_languages,
                                          [state = std::weak_ptr<MeetingLanguageState>(ctx.meeting_languages)](
                                              int direction) {
                                            auto strong = state.lock();
                                            return strong ? strong->swap(direction) : LanguageSwap::Unchanged;
                                          }});
}

void install_voice_callbacks_step(AppContext& ctx) {
  // voices/ and venue/. The option lists' publisher is the venue's voice options;
  // every rebuild of the lists re-applies the voice-windows rule, and so does every start and end
  // of a session.
  const VoiceShares voices{ctx.settings, ctx.provider_keys,
                           with_voice_windows_rule(&refresh_voice_options, ctx.provider_keys)};
  follow_sessions_with_voice_windows_rule(*ctx.window, ctx.provider_keys);
  EnrollmentSettings enrollment;
  enrollment.doubao_endpoint_override = ctx.options.doubao_voice_endpoint;
  // load_voice_catalog, the library handlers and the query timer.
  load_voice_catalog(*ctx.window, voices);
  VoiceLibraryOptions library_options;
  library_options.enrollment = enrollment;
  VoiceLibrary library = install_voice_library(*ctx.window, voices, std::move(library_options));
  ctx.release_at_exit.push_back(library.wait_at_exit());
  ctx.timers.push_back(std::move(library.timer));
  // voice_option_selected, voice_changed, apply_voice_choice, voice_settings_noop.
  install_voice_settings_callbacks(*ctx.window, VoiceChoiceInputs{voices, *ctx.commands, ctx.speak_run, ctx.listen_run});
  // The reference-audio page, whose clip the voice creation takes.
  ReferenceAudioInstall reference = install_reference_callbacks(*ctx.window, ctx.device_choices);
  ctx.timers.push_back(std::move(reference.timer));
  ctx.release_at_exit.push_back(reference.release_at_exit());
  // Voice creation.
  VoiceCreationOptions creation_options;
  creation_options.enrollment = std::move(enrollment);
  auto creation = setup_voice_creation(*ctx.window, voices, reference.page, std::move(creation_options));
  ctx.timers.push_back(std::move(creation.timer));
  ctx.release_at_exit.push_back(creation.wait_at_exit());
}

void install_key_saving_step(AppContext& ctx) {
  // After a key change: the account panel, and whether the Doubao voice windows are offered.
  install_key_saving_callbacks(*ctx.window,
                               KeySavingInputs{ctx.handle, ctx.credentials, ctx.provider_keys, ctx.personal_key_mode,
                                               [in = account_inputs(ctx), keys = ctx.provider_keys](ui::MainWindow& w, int) {
                                                 refresh_account_panel(w, in);
                                                 apply_voice_windows_rule(w, keys);
                                               }});
  // extract_workspace_id and workspace_id_entered come with the small and the settings callbacks.
}

void install_venue_controller_step(AppContext& ctx) {
  // venue/: the controller with its catalogue thread and session worker; on failure
  // venue_message shows the text. The controller is released within the exit's limit; the exit
  // finishes its record first. The engine resolves the meeting voice with the venue's voice rules.
  ctx.resolve_session_voice = [settings = ctx.settings](engine::ProviderKind kind,
                                                        const providers::ProviderKeys& keys) {
    const Settings copy = settings->lock().settings();
    return resolve_session_voice(kind, copy, keys);
  };
  VenueControllerInputs inputs;
  inputs.settings = ctx.settings;
  inputs.provider_keys = ctx.provider_keys;
  inputs.personal_key_mode = ctx.personal_key_mode;
  inputs.archive = ctx.archive;
  if (ctx.account_client) inputs.account = make_venue_account(*ctx.account_client);
  inputs.downloads_folder = ctx.downloads_folder;
  inputs.worker.controller = ctx.audio;
  if (ctx.options.sessions) {
    // The venue's own options, aimed where the given sessions aim.
    inputs.make_session = [sessions = ctx.options.sessions](base::ProviderKind kind, const providers::ProviderKeys& keys,
                                                            const providers::SessionOptions& options)
        -> std::unique_ptr<providers::ProviderSession> {
      providers::SessionOptions aimed = options;
      if (auto resolved = sessions->resolve_session_voice(kind, keys); resolved && resolved->endpoint_override) {
        aimed.endpoint_override = resolved->endpoint_override;
      }
      auto made = sessions->make_session(kind, keys, aimed);
      return made ? std::move(*made) : nullptr;
    };
  }
  auto venue = install_venue_controller(*ctx.window, std::move(inputs));
  if (!venue) {
    base::diag_err("ZORVEL_VENUE {}", venue.error());
    ctx.window->set_venue_message(qt_text(venue.error()));
    return;
  }
  ctx.timers.push_back((*venue)->take_page_timer());
  std::weak_ptr<VenueController> weak = *venue;
  ctx.finish_venue_on_exit = [weak]() -> std::expected<void, std::string> {
    if (auto controller = weak.lock()) return controller->finish_on_exit();
    return {};
  };
  // The controller first (its end stops its threads), then the wait for those threads.
  std::shared_ptr<void> threads = (*venue)->wait_at_exit();
  ctx.release_at_exit.push_back(std::move(*venue));
  ctx.release_at_exit.push_back(std::move(threads));
}

void install_device_selection_step(AppContext& ctx) {
  install_device_selection_callbacks(*ctx.window, audio_device_group(ctx));
}

void audio_catalog_step(AppContext& ctx) {
  auto catalog = audio::spawn_audio_catalog(ctx.capture_host, static_cast<std::int32_t>(::getpid()));
  if (!catalog) {
    base::diag_err("ZORVEL_CATALOG {}", catalog.error());
  } else {
    ctx.audio_catalog.emplace(std::move(*catalog));
  }
  install_refresh_audio_devices(*ctx.window, audio_device_group(ctx));
  // install_virtual_devices: creates the virtual devices, then the same device refresh, which
  // what was had of them before does not overrule.
  VirtualDeviceInstallInputs install;
  install.window = ctx.handle;
  install.settings = ctx.settings;
  install.refresh_devices = [group = audio_device_group(ctx)] { refresh_made_virtual_devices(group); };
  ctx.release_at_exit.push_back(virtual_device_creation_at_exit(install));
  install_virtual_device_creation(*ctx.window, std::move(install));
  if (auto guard = guard_own_virtual_mic_source()) ctx.release_at_exit.push_back(std::move(guard));
  // The program's own devices, when they appear while the table waits for them.
  if (ctx.audio && own_virtual_devices_wanted(*ctx.settings)) {
    OwnDeviceWatchInputs watch;
    watch.wanted = [settings = ctx.settings] { return own_virtual_devices_wanted(*settings); };
    watch.present = [controller = ctx.audio] {
      auto endpoints = audio::list_audio_endpoints(*controller, audio::ListingWait::ForAnswer);
      return endpoints && audio::own_virtual_devices_present(*endpoints);
    };
    watch.found = [group = audio_device_group(ctx)] {
      if (group.settings && adopt_own_virtual_devices(*group.settings)) on_refresh_audio_devices(group);
    };
    if (auto started = OwnVirtualDeviceWatch::start(std::move(watch))) {
      ctx.release_at_exit.push_back(std::shared_ptr<OwnVirtualDeviceWatch>(std::move(*started)));
    } else {
      base::diag_err("ZORVEL_AUDIO {}", started.error());
    }
  }
}

void device_refresh_timer_step(AppContext& ctx) {
  ctx.timers.push_back(start_device_refresh_timer(audio_device_group(ctx)));
}

void install_session_control_step(AppContext& ctx) {
  // session/: start_translation (with ctx.resync_meeting_languages), stop_translation,
  // fetch_login_methods, sign_out.
  // Readiness as the live page shows it: the chosen devices and whether their workers have them.
  auto readiness = [choices = ctx.device_choices] { return route_readiness(choices.copy()); };
  // Start-up keeps the output monitors until the interface event loop has ended.
  auto freshen_outputs = [virtual_mic = ctx.virtual_mic ? &*ctx.virtual_mic : nullptr,
                          output = ctx.output ? &*ctx.output : nullptr] {
    if (virtual_mic != nullptr) virtual_mic->freshen();
    if (output != nullptr) output->freshen();
  };
  // A new session tries a capture of the other side's source that failed again.
  auto try_capture_again = [group = audio_device_group(ctx)] { return try_failed_capture_again(group); };
  install_session_control_callbacks(
      *ctx.window, SessionControlInputs{ctx.handle, *ctx.commands, ctx.selected_provider, ctx.personal_key_mode,
                                        ctx.provider_keys, ctx.meeting_pair, ctx.speak_run, ctx.listen_run,
                                        ctx.session_clock, ctx.archive, ctx.meeting_captions,
                                        make_session_account(account_inputs(ctx)), std::move(readiness),
                                        ctx.resync_meeting_languages, std::move(freshen_outputs),
                                        std::move(try_capture_again)});
}

void install_account_callbacks_step(AppContext& ctx) {
  // account/: the sign-in, binding, top-up and sync handlers; sign_out and service_mode_selected
  // come with the session control and the settings callbacks.
  app::install_account_callbacks(*ctx.window, account_inputs(ctx));
  ctx.timers.push_back(start_sms_countdown_timer(ctx.handle));
}

std::expected<void, std::string> engine_thread_step(AppContext& ctx) { return start_engine_thread(ctx); }

void archive_load_step(AppContext& ctx) {
  if (!ctx.archive_load) return;
  auto load = std::make_shared<std::function<void()>>(std::exchange(ctx.archive_load, {}));
  auto once = [load] {
    if (*load) std::exchange(*load, {})();
  };
  QQuickWindow* quick = ctx.window->quick_window();
  if (quick == nullptr) {
    once();
    return;
  }
  QObject::connect(quick, &QQuickWindow::frameSwapped, quick, once, Qt::SingleShotConnection);
  QTimer::singleShot(kArchiveLoadLatest, quick, once);
}

void final_lines_step(AppContext& ctx) {
  ctx.window->set_status_text(qt_text("空闲"));
  base::diag_out("ZORVEL_WINDOW title=Zorvel");
  base::diag_out("ZORVEL_ENGINE loop=running");
  std::fflush(stdout);
}

}  // namespace zorvel::app
