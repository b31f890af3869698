#pragma once
// The engine loop's window (`engine::EngineWindow`) over the main-window facade. Every report is
// posted to the interface event loop as one closure; on the interface thread the closure does
// nothing unless the direction's generation counter(s) still hold the report's generation and
// the window handle upgrades there (own thread, window still alive). Reports posted while no
// event loop exists are dropped with their data.

#include "window/ui_handoff.hpp"

#include "zorvel/base/generation.hpp"
#include "zorvel/engine/engine_loop.hpp"
#include "zorvel/engine/session_commands.hpp"
#include "zorvel/ui/main_window.hpp"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zorvel::ui {
// The access-check notice (the effect post_session_status looks up by argument type):
// stop_translation, translating false, status_text "访问校验失败" (state code 0), notice_text the text.
void apply_session_status(MainWindow& window, const std::string& text);
}  // namespace zorvel::ui

namespace zorvel::app {

inline constexpr std::string_view kConnectionFailedStatus = "连接失败";
inline constexpr std::string_view kSessionStartedStatus = "会话已开始";

class EngineWindowAdapter final : public engine::EngineWindow {
 public:
  using Counters = std::array<std::shared_ptr<const base::Generation>, engine::kDirectionCount>;
  // A current caption update, on the interface thread (the caption rows are kept there).
  using CaptionSink = std::function<void(ui::MainWindow&, const engine::TranscriptUpdate&)>;
  // Runs on the interface thread after a shown failure (the history list refresh).
  using FailureFollowUp = std::function<void(ui::MainWindow&)>;

  // The microphone level report of one block, on the engine thread: (text, level 0..1) when a
  // report is due, else nothing (the level meter).
  struct MicLevel {
    std::string text;
    float level = 0.0f;
  };
  using MicLevelMeter = std::function<std::optional<MicLevel>(const audio::CaptureBlock&)>;

  struct Hooks {
    CaptionSink captions;
    FailureFollowUp after_failure;
    MicLevelMeter mic_level;
  };

  // `post` defaults to the interface event loop (ui::post_to_event_loop).
  EngineWindowAdapter(ui::MainWindowHandle window, Counters counters, Hooks hooks = {}, UiPoster post = {});
  // The counters of `commands`.
  EngineWindowAdapter(ui::MainWindowHandle window, const engine::SessionCommands& commands, Hooks hooks = {},
                      UiPoster post = {});

  // Both counters still at `generations`: translating false, status_text "连接失败" with state code
  // 2 (connection failed), notice_text
  // the text, then the failure follow-up.
  void post_direction_failure(std::string text,
                              std::array<std::uint64_t, engine::kDirectionCount> generations) override;
  // Current and translating: session_live true, status_text "会话已开始" (state code 0).
  void post_direction_ready(engine::Direction direction, std::uint64_t generation) override;
  // Current: the caption sink (none installed: dropped).
  void post_caption(std::uint64_t generation, engine::TranscriptUpdate update) override;
  // Current: the access-check notice.
  void post_session_status(engine::Direction direction, std::uint64_t generation, std::string message) override;
  // A due level report: mic_probe_text the text, mic_level the level (no generation check).
  void mic_block(const audio::CaptureBlock& block) override;

 private:
  const std::shared_ptr<const base::Generation>& counter(engine::Direction direction) const {
    return counters_[engine::direction_index(direction)];
  }

  ui::MainWindowHandle window_;
  Counters counters_;
  Hooks hooks_;
  UiPoster post_;
};

}  // namespace zorvel::app
