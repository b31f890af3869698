#include "archive/subrip_export.hpp"

#include "zorvel/base/atomic_file.hpp"
#include "zorvel/base/white_space.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <mutex>
#include <system_error>

namespace zorvel::app {

std::string subrip_time(std::uint64_t ms) {
  return fmt::format("{:02}:{:02}:{:02},{:03}", ms / 3'600'000, ms / 60'000 % 60, ms / 1'000 % 60, ms % 1'000);
}

std::string subrip_text(const Session& session) {
  const bool venue = session.mode == kVenueMode;
  std::string out;
  const auto& captions = session.captions;
  for (std::size_t j = 0; j < captions.size(); ++j) {
    const std::uint64_t start = captions[j].elapsed_ms;
    const std::uint64_t next = j + 1 < captions.size() ? captions[j + 1].elapsed_ms : start + 5'000;
    const std::uint64_t end = std::min(start + 6'000, std::max(next, start + 1'000));
    const std::string_view speaker = venue ? "会场" : captions[j].mine ? "我" : "对方";
    fmt::format_to(std::back_inserter(out), "{}\n{} --> {}\n[{}] {}\n{}\n\n", j + 1, subrip_time(start),
                   subrip_time(end), speaker, base::trim_white_space(captions[j].original),
                   base::trim_white_space(captions[j].translation));
  }
  return out;
}

std::string subrip_file_name(std::string_view session_id) { return fmt::format("Zorvel-{}.srt", session_id); }

std::expected<std::filesystem::path, ArchiveError> publish_subrip(const std::filesystem::path& folder,
                                                                  const std::string& file_name,
                                                                  const std::string& text) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return std::unexpected(archive_io_error(error));
  const std::filesystem::path target = folder / file_name;
  // The temporary is the writer's own ("Zorvel-<id>.<pid>.tmp"): another copy of the program
  // exporting the same session at once writes its own, and within this process exports take
  // turns, so nobody removes or publishes a temporary another writer is still writing.
  base::AtomicWriteOptions options;
  options.remove_temp_on_failure = true;  // a failed export leaves no half file behind
  static std::mutex export_turns;
  std::lock_guard turn(export_turns);
  auto written = base::write_file_atomically(target, text, options);
  if (!written) return std::unexpected(ArchiveError{ArchiveErrorKind::Io, written.error().message()});
  return target;
}

}  // namespace zorvel::app
