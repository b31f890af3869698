#pragma once
// The SubRip export of an archived session: the text (one cue per caption) and the file
// "Zorvel-<id>.srt" it is published as. SessionArchive::export_session gathers the captions (the
// whole texts, read again from the session's file where the ones in memory were cut) and hands
// them here.

#include "archive/session_archive.hpp"
#include "archive/session_record.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace zorvel::app {

// The SubRip text of a session: one cue per caption, speaker [我]/[对方], or [会场] for venue.
std::string subrip_text(const Session& session);
// "{:02}:{:02}:{:02},{:03}" of a millisecond count (hours not limited to two digits).
std::string subrip_time(std::uint64_t ms);

// "Zorvel-<id>.srt".
std::string subrip_file_name(std::string_view session_id);

// Writes `text` as `folder`/`file_name` (the folder made when missing), atomically: through a
// temporary named by the process id, which a failure removes; exports of one process take turns.
// The file's path, or the error shown to the user.
std::expected<std::filesystem::path, ArchiveError> publish_subrip(const std::filesystem::path& folder,
                                                                  const std::string& file_name,
                                                                  const std::string& text);

}  // namespace zorvel::app
