#pragma once
// The user's whole configuration, stored in settings.toml.

#include <optional>
#include <string>
#include <vector>

#include "settings/voice_records.hpp"

namespace zorvel::app {

// Choices of the venue mode. The texts are stored as given; their users interpret them.
struct VenueSettings {
  std::string input = "default";
  std::string output = "default";
  std::string provider = "doubao";
  std::string source_language = "zh";
  std::string target_language = "en";
  std::string qwen_voice = "Tina";
  bool qwen_realtime_clone = true;
  std::string selected_qwen_clone{};
  std::string doubao_voice{};
  std::string selected_doubao_clone{};
  friend bool operator==(const VenueSettings&, const VenueSettings&) = default;
};

// Endpoint ids of the two virtual audio cables; empty: not configured.
struct WindowsAudioRoutes {
  std::string speak_render_id;
  std::string speak_capture_id;
  std::string listen_render_id;
  std::string listen_capture_id;
  friend bool operator==(const WindowsAudioRoutes&, const WindowsAudioRoutes&) = default;
};

// Field order is the key order of settings.toml. Copies are deep.
struct Settings {
  VenueSettings venue;
  std::string direction = "zh-en";
  std::string provider = "doubao";
  std::string access_mode = "managed";
  std::string qwen_region = "beijing";
  std::string qwen_workspace_id;
  std::string qwen_voice = "Tina";
  bool qwen_realtime_clone = true;
  std::string doubao_voice;
  std::vector<SavedQwenVoice> qwen_clones;
  std::vector<SavedDoubaoVoice> doubao_clones;
  std::vector<CreationReceipt> voice_creations;
  std::string selected_qwen_clone;
  std::string selected_doubao_clone;
  std::string mic_source = "default";
  std::string listen_source = "meeting-bus";
  std::string listen_output = "default";
  std::string ui_language = "zh";
  bool dark_mode = false;
  bool onboarding_complete = false;
  WindowsAudioRoutes windows_audio;

  // The workspace id when it may be used to build a host name: empty, or a valid workspace
  // label. A stored id that failed normalisation at load is kept (and written back) as it is,
  // but gives nothing here.
  std::optional<std::string> usable_qwen_workspace_id() const;

  friend bool operator==(const Settings&, const Settings&) = default;
};

}  // namespace zorvel::app
