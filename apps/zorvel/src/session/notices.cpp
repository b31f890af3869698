/*
 * Wraps a history rebuild so that the search text is read when the failure happens; an empty
 * rebuild is skipped.
 */
#include "session/notices.hpp"

#include "zorvel/ui/main_window.hpp"

#include <utility>

namespace zorvel::app {

EngineWindowAdapter::FailureFollowUp history_rebuild_after_failure(HistoryRebuild rebuild) {
  return [rebuild = std::move(rebuild)](ui::MainWindow& window) {
    if (rebuild) rebuild(window, window.get_history_query().toStdString());
  };
}

}  // namespace zorvel::app
