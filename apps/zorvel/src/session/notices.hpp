#pragma once
// Live-session notices that workers post to the window (the engine's own reports go through
// window/engine_window_adapter.hpp):
//
//   capture failed       the capture host reported an error: notice "对方音频采集失败；请重新选择来源
//                        或检查录制权限"; the source-ready mark stays as it is
//   capture interrupted  the capture host's audio ended while it was current: notice "对方音频采集已
//                        中断；请重新选择来源" and the source-ready mark cleared
//   connection failed    the follow-up of the engine's failure report: the history lists rebuilt
//                        for the current search text, so the session that just ended is listed
//
// A capture notice is dropped on the interface thread, before the window is touched, when the
// listen-source request it belongs to was overtaken (the request counter moved on) or the
// window is gone.

#include "window/engine_window_adapter.hpp"
#include "window/ui_handoff.hpp"

#include "zorvel/audio/capture_host_client.hpp"
#include "zorvel/base/generation.hpp"
#include "zorvel/ui/main_window_handle.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace zorvel::ui {
class MainWindow;
}

namespace zorvel::app {

// The window's side of a capture notice.
void apply_capture_notice(ui::MainWindow& window, audio::CaptureNotice notice);

// The `post_notice` of the listen-capture links: posts the notice for `request_counter`'s
// request number to the interface thread. `post` defaults to the interface event loop.
std::function<void(audio::CaptureNotice, std::uint64_t)> capture_notice_poster(
    ui::MainWindowHandle window, std::shared_ptr<const base::Generation> request_counter, UiPoster post = {});

// Rebuilds the history lists for a search text (the archive's history refresh).
using HistoryRebuild = std::function<void(ui::MainWindow&, const std::string& query)>;

// The engine window's failure follow-up: `rebuild` with the window's `history_query`.
EngineWindowAdapter::FailureFollowUp history_rebuild_after_failure(HistoryRebuild rebuild);

}  // namespace zorvel::app
