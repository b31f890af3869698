#pragma once
// The follow-up of a failed connection (the engine window's failure report, after it set
// `translating` false, "连接失败" and the error): the history lists are rebuilt for the current
// search text, so the session that just ended is listed there.

#include "window/engine_window_adapter.hpp"

#include <functional>
#include <string>

namespace zorvel::ui {
class MainWindow;
}

namespace zorvel::app {

// Rebuilds the history lists for a search text (the archive's history refresh).
using HistoryRebuild = std::function<void(ui::MainWindow&, const std::string& query)>;

// The engine window's failure follow-up: `rebuild` with the window's `history_query`.
EngineWindowAdapter::FailureFollowUp history_rebuild_after_failure(HistoryRebuild rebuild);

}  // namespace zorvel::app
