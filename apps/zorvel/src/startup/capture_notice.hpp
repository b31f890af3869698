#pragma once
// Notices of the listen-source capture (the capture host failed or stopped delivering audio),
// posted from the capture host's reader threads to the interface thread. On the interface
// thread a notice is shown only while its listen-source request is still the current one and
// the window exists: a failure sets `notice_text`; an interruption also clears `source_ready`.

#include "zorvel/audio/capture_host_client.hpp"
#include "zorvel/base/generation.hpp"
#include "zorvel/ui/main_window_handle.hpp"

#include <cstdint>
#include <memory>

namespace zorvel::ui {
class MainWindow;
}

namespace zorvel::app {

// The effect on the window (interface thread).
void apply_capture_notice(ui::MainWindow& window, audio::CaptureNotice notice);

// Any thread.
void post_capture_notice(ui::MainWindowHandle handle, std::shared_ptr<const base::Generation> requests,
                         audio::CaptureNotice notice, std::uint64_t request);

}  // namespace zorvel::app
