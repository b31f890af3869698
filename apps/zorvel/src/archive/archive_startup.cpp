#include "archive/archive_startup.hpp"

#include "zorvel/base/diagnostics.hpp"

namespace zorvel::app {

ArchiveStartup start_session_archive(ui::MainWindow& window, const std::filesystem::path& settings_folder,
                                     UiPoster post, std::function<void(std::function<void()> load)> defer_load) {
  if (!post) post = [](std::function<void()> closure) { return ui::post_to_event_loop(std::move(closure)); };
  ArchiveStartup result;
  ArchiveOptions options;
  options.on_write_failure = archive_failure_notices(window.as_weak(), post);
  auto opened = open_archive(settings_folder / "sessions", std::move(options));
  if (!opened) {
    base::diag_err("ZORVEL_ARCHIVE unavailable: {}", opened.error().text);
    window.set_record_notice(QStringLiteral("会话记录不可用：") + QString::fromStdString(opened.error().text));
  } else {
    result.archive = *opened;
  }
  result.captions = std::make_shared<MeetingCaptions>(result.archive);
  result.hooks.captions = result.captions->sink();
  result.hooks.mic_level = make_mic_level_hook();
  if (!result.archive) return result;

  refresh_history_from_window(window, *result.archive);
  std::function<void()> load = [archive = std::weak_ptr<SessionArchive>(result.archive), handle = window.as_weak(),
                                post] {
    if (auto strong = archive.lock()) load_archive_in_background(strong, handle, post);
  };
  if (defer_load) {
    defer_load(std::move(load));
  } else {
    load();
  }
  std::weak_ptr<SessionArchive> weak = result.archive;
  result.hooks.after_failure = [weak](ui::MainWindow& w) {
    if (auto archive = weak.lock()) refresh_history_from_window(w, *archive);
  };
  result.engine_archive = make_engine_archive(result.archive);
  result.finish_on_exit = [archive = result.archive]() -> std::expected<void, std::string> {
    archive->finish_active();
    if (auto failure = archive->flush(kArchiveExitFlushLimit)) return std::unexpected(*failure);
    return {};
  };
  return result;
}

}  // namespace zorvel::app
