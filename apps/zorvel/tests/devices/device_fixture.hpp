#pragma once
// A real window facade on the offscreen platform with the audio choices of a live page, session
// commands over real playback queues, a settings store in a temporary folder, and workers whose
// calls are recorded and whose published states the test sets directly.

#include "devices/audio_devices.hpp"
#include "devices/device_labels.hpp"

#include "../app_test_support.hpp"

#include "zorvel/engine/session_commands.hpp"
#include "zorvel/ui/main_window.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace zorvel::app::testing {

// Workers: every call recorded, results and states set by the test.
struct FakeWorkers {
  std::vector<std::string> calls;  // "mic uid:x" / "mic none", "source <key>", "output <key>", "catalog"
  std::optional<std::string> fail;  // the error every worker call answers with
  std::uint64_t next_number = 100;

  audio::OutputDeviceState output;
  audio::VirtualMicState virtual_mic;
  audio::SourceStateRecord source;
  audio::MicrophoneState microphone;
  audio::SoundServerState sound_server;
  std::vector<audio::CatalogReply> replies;

  DevicePorts ports(bool microphone_present = true, bool source_present = true, bool output_present = true,
                    bool catalog_present = true) {
    DevicePorts p;
    if (microphone_present) {
      p.select_microphone = [this](std::optional<std::string> key) -> std::expected<std::uint64_t, std::string> {
        calls.push_back("mic " + key.value_or("none"));
        if (fail) return std::unexpected(*fail);
        return next_number++;
      };
      p.microphone_state = [this] { return microphone; };
    }
    if (source_present) {
      p.select_source = [this](audio::ListenSource row) -> std::expected<std::uint64_t, std::string> {
        calls.push_back("source " + audio::listen_source_key(row));
        if (fail) return std::unexpected(*fail);
        return next_number++;
      };
      p.source_state = [this] { return source; };
    }
    if (output_present) {
      p.set_output_preference = [this](std::string_view key) -> std::expected<void, std::string> {
        calls.push_back("output " + std::string(key));
        if (fail) return std::unexpected(*fail);
        return {};
      };
      p.output_state = [this] { return output; };
    }
    p.virtual_mic_state = [this] { return virtual_mic; };
    p.sound_server = [this] { return sound_server; };
    if (catalog_present) {
      p.request_catalog = [this]() -> std::expected<std::uint64_t, std::string> {
        calls.push_back("catalog");
        if (fail) return std::unexpected(*fail);
        return next_number++;
      };
      p.take_catalog_reply = [this]() -> std::optional<audio::CatalogReply> {
        if (replies.empty()) return std::nullopt;
        auto reply = std::move(replies.back());
        replies.clear();
        return reply;
      };
    }
    return p;
  }
};

inline const audio::ListenSourceApp kPlayer{7, "/usr/bin/player", "player", 4242};

// The choices of a live page: microphones Off, Mic A (selected), Mic B, a missing one; sources
// Off, meeting bus, system (selected), a running player, a player that is not running; outputs
// default, Speakers (selected), Headphones; everything ready.
inline DeviceChoices live_page_choices() {
  DeviceChoices c;
  c.mic_rows = {audio::MicOff{}, audio::MicDevice{"mic-a", "Mic A"}, audio::MicDevice{"mic-b", "Mic B"},
                audio::MicMissingById{"gone"}};
  c.listen_rows = {audio::ListenSourceOff{}, audio::ListenSourceMeetingBus{}, audio::ListenSourceSystem{}, kPlayer,
                   audio::ListenSourceAppNotRunning{"/opt/old"}};
  c.output_rows = {{"default", "系统默认 · Speakers"}, {"uid:spk", "Speakers"}, {"uid:hp", "Headphones"}};
  c.mic_index = 1;
  c.listen_index = 2;
  c.output_index = 1;
  c.meeting_bus_listed = true;
  c.speak_route_listed = true;
  c.mic_ready = c.source_ready = c.virtual_mic_ready = c.speaker_ready = true;
  return c;
}

class DeviceFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ensure_gui_application(); }

  void SetUp() override {
    window = ui::MainWindow::make();
    window->on_stop_translation([this] {
      ++stop_calls;
      set_session_status(*window, "已停止", SessionStatusCode::Stopped);
    });
    settings = std::make_shared<SettingsStore>(folder.path());
    // A case table calls SetUp again for each case: the shared cells start afresh too.
    *choices.borrow() = live_page_choices();
    *runs.speak = DirectionRunState{};
    *runs.listen = DirectionRunState{};
    workers = FakeWorkers{};
  }

  AudioDeviceGroup group(DevicePorts ports) {
    return AudioDeviceGroup{window->as_weak(), choices, runs, channel.commands, settings, cells, std::move(ports), stops};
  }
  // What a follow monitor (or the listen source) does when `device` goes away: stops its
  // direction, noted as the device's stop.
  void device_lost(LostDevice device) { noted_stop_action(stops, channel.commands, device)(); }
  AudioDeviceGroup group() { return group(workers.ports()); }

  // The commands the engine would have received, drained.
  std::vector<engine::StampedCommand> received() {
    std::vector<engine::StampedCommand> out;
    while (auto item = channel.receiver.try_receive()) out.push_back(std::move(*item));
    return out;
  }
  std::uint64_t generation(engine::Direction d) { return channel.commands.generation(d)->current(); }

  TempFolder folder;
  std::shared_ptr<ui::MainWindow> window;
  std::shared_ptr<SettingsStore> settings;
  engine::SessionCommandChannel channel =
      engine::session_command_channel(32, audio::PlaybackProducer(audio::playback_queue(4800)),
                                      audio::PlaybackProducer(audio::playback_queue(4800)));
  UiShared<DeviceChoices> choices{live_page_choices()};
  DirectionRunStates runs;
  SessionStartCells cells{make_shared_cell<std::uint32_t>(3), make_shared_cell(languages::LanguagePair::en_zh())};
  FakeWorkers workers;
  std::shared_ptr<DeviceStops> stops = std::make_shared<DeviceStops>();
  int stop_calls = 0;
};

}  // namespace zorvel::app::testing
