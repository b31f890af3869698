/*
 * Carries a capture notice to the window in two steps: the posting function wraps the applying one
 * in a closure tied to a request number, and the window is touched only inside that closure.
 */
#include "startup/capture_notice.hpp"

#include "window/ui_handoff.hpp"
#include "zorvel/ui/main_window.hpp"

#include <QString>

namespace zorvel::app {

void apply_capture_notice(ui::MainWindow& window, audio::CaptureNotice notice) {
  const std::string_view text = audio::capture_notice_text(notice);
  // The size is passed along because a string_view need not end in a null byte.
  window.set_notice_text(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
  // Any other notice changes only the text and leaves the ready state as it was.
  if (notice == audio::CaptureNotice::Interrupted) window.set_source_ready(false);
}

void post_capture_notice(ui::MainWindowHandle handle, std::shared_ptr<const base::Generation> requests,
                         audio::CaptureNotice notice, std::uint64_t request) {
  const UiPoster post = [](std::function<void()> closure) { return ui::post_to_event_loop(std::move(closure)); };
  (void)post_if_current(post, std::move(handle), std::move(requests), request,
                        [notice](ui::MainWindow& window) { apply_capture_notice(window, notice); });
}

}  // namespace zorvel::app
