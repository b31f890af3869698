#include "session/notices.hpp"

#include "zorvel/ui/main_window.hpp"

#include <QString>

#include <utility>

namespace zorvel::app {

void apply_capture_notice(ui::MainWindow& window, audio::CaptureNotice notice) {
  const auto text = audio::capture_notice_text(notice);
  window.set_notice_text(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
  if (notice == audio::CaptureNotice::Interrupted) window.set_source_ready(false);
}

std::function<void(audio::CaptureNotice, std::uint64_t)> capture_notice_poster(
    ui::MainWindowHandle window, std::shared_ptr<const base::Generation> request_counter, UiPoster post) {
  if (!post) post = [](std::function<void()> closure) { return ui::post_to_event_loop(std::move(closure)); };
  return [window = std::move(window), counter = std::move(request_counter), post = std::move(post)](
             audio::CaptureNotice notice, std::uint64_t request_number) {
    (void)post_if_current(post, window, counter, request_number,
                          [notice](ui::MainWindow& target) { apply_capture_notice(target, notice); });
  };
}

EngineWindowAdapter::FailureFollowUp history_rebuild_after_failure(HistoryRebuild rebuild) {
  return [rebuild = std::move(rebuild)](ui::MainWindow& window) {
    if (rebuild) rebuild(window, window.get_history_query().toStdString());
  };
}

}  // namespace zorvel::app
