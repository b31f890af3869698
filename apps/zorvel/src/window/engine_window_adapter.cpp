#include "window/engine_window_adapter.hpp"

#include "zorvel/ui/session_status.hpp"

#include <QString>

#include <utility>

namespace zorvel::ui {

void apply_session_status(MainWindow& window, const std::string& text) {
  window.invoke_stop_translation();
  window.set_translating(false);
  set_session_status(window, SessionStatusCode::Other,
                     QString::fromUtf8(app::kAccessCheckFailedStatus.data(),
                                       static_cast<qsizetype>(app::kAccessCheckFailedStatus.size())));
  window.set_notice_text(QString::fromStdString(text));
}

}  // namespace zorvel::ui

namespace zorvel::app {
namespace {

QString qt_text(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

UiPoster default_poster(UiPoster post) {
  if (post) return post;
  return [](std::function<void()> closure) { return ui::post_to_event_loop(std::move(closure)); };
}

EngineWindowAdapter::Counters counters_of(const engine::SessionCommands& commands) {
  return {commands.generation(engine::Direction::Speak), commands.generation(engine::Direction::Listen)};
}

}  // namespace

EngineWindowAdapter::EngineWindowAdapter(ui::MainWindowHandle window, Counters counters, Hooks hooks, UiPoster post)
    : window_(std::move(window)), counters_(std::move(counters)), hooks_(std::move(hooks)),
      post_(default_poster(std::move(post))) {}

EngineWindowAdapter::EngineWindowAdapter(ui::MainWindowHandle window, const engine::SessionCommands& commands,
                                         Hooks hooks, UiPoster post)
    : EngineWindowAdapter(std::move(window), counters_of(commands), std::move(hooks), std::move(post)) {}

void EngineWindowAdapter::post_direction_failure(std::string text,
                                                 std::array<std::uint64_t, engine::kDirectionCount> generations) {
  (void)post_([window = window_, counters = counters_, generations, text = std::move(text),
               follow_up = hooks_.after_failure] {
    for (std::size_t i = 0; i < engine::kDirectionCount; ++i) {
      if (!counters[i]->is_current(generations[i])) return;
    }
    auto strong = window.upgrade();
    if (!strong) return;
    strong->set_translating(false);
    ui::set_session_status(*strong, ui::SessionStatusCode::ConnectionFailed, qt_text(kConnectionFailedStatus));
    strong->set_notice_text(QString::fromStdString(text));
    if (follow_up) follow_up(*strong);
  });
}

void EngineWindowAdapter::post_direction_ready(engine::Direction direction, std::uint64_t generation) {
  (void)post_if_current(post_, window_, counter(direction), generation, [](ui::MainWindow& window) {
    if (!window.get_translating()) return;
    window.set_session_live(true);
    ui::set_session_status(window, ui::SessionStatusCode::Other, qt_text(kSessionStartedStatus));
  });
}

void EngineWindowAdapter::post_caption(std::uint64_t generation, engine::TranscriptUpdate update) {
  if (!hooks_.captions) return;
  (void)post_if_current(post_, window_, counter(update.direction), generation,
                        [sink = hooks_.captions, update = std::move(update)](ui::MainWindow& window) {
                          sink(window, update);
                        });
}

void EngineWindowAdapter::post_session_status(engine::Direction direction, std::uint64_t generation,
                                              std::string message) {
  app::post_session_status(post_, window_, counter(direction), generation, std::move(message));
}

void EngineWindowAdapter::mic_block(const audio::CaptureBlock& block) {
  if (!hooks_.mic_level) return;
  auto report = hooks_.mic_level(block);
  if (!report) return;
  (void)post_([window = window_, report = std::move(*report)] {
    auto strong = window.upgrade();
    if (!strong) return;
    strong->set_mic_probe_text(QString::fromStdString(report.text));
    strong->set_mic_level(report.level);
  });
}

}  // namespace zorvel::app
