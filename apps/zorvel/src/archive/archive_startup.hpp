#pragma once
// The archive at start-up: one call gives the start-up everything the archive contributes.
//
//   auto archive = start_session_archive(window, settings_folder);
//   ctx.archive = archive.archive;                 // none when the folder is unusable
//   ctx.engine_hooks = archive.hooks;              // captions, failure follow-up, level meter
//   ctx.engine_archive = archive.engine_archive;
//   ctx.finish_archive_on_exit = archive.finish_on_exit;
//
// The folder "sessions" in the settings folder is created on the calling thread; it is listed
// and its files read on threads of their own and the history lists are rebuilt when they are in,
// so the first frame never waits for them. `defer_load`, when given, receives the start of that
// reading instead of it starting at once (start-up starts it with the window's first frame, so
// the readers do not compete with building and drawing it). Without an archive: "ZORVEL_ARCHIVE unavailable: {}"
// on standard error and record_notice "会话记录不可用：{}"; captions are then shown but not kept.
//
// The two-way start handler resets `captions` after beginning the archive session:
//   archive.captions->reset(archive_id_or_none, language_pair);

#include "archive/archive_window.hpp"

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace zorvel::app {

// How long the exit waits for the archive's last writes.
inline constexpr std::chrono::milliseconds kArchiveExitFlushLimit{2000};

struct ArchiveStartup {
  std::shared_ptr<SessionArchive> archive;
  std::shared_ptr<MeetingCaptions> captions;
  EngineWindowAdapter::Hooks hooks;
  std::shared_ptr<engine::EngineArchive> engine_archive;  // none without an archive
  // Finishes the active session and waits (at most kArchiveExitFlushLimit) for its writes;
  // the error text is written by the exit as "ZORVEL_ARCHIVE finish on exit failed: {}".
  std::function<std::expected<void, std::string>()> finish_on_exit;
};

ArchiveStartup start_session_archive(ui::MainWindow& window, const std::filesystem::path& settings_folder,
                                     UiPoster post = {},
                                     std::function<void(std::function<void()> load)> defer_load = {});

}  // namespace zorvel::app
