/*
 * Carries what one exit could not save to the next start, as a small text file with one line per
 * loss. The file's name is derived from the settings folder, writing replaces the file atomically,
 * and reading consumes it. The fingerprint kept in a note is compared with a fresh one at the next
 * start, so a change to how it is computed would stop older notes from matching.
 */
#include "startup/exit_note.hpp"

#include "zorvel/base/atomic_file.hpp"
#include "zorvel/base/diagnostics.hpp"
#include "zorvel/base/hex.hpp"
#include "zorvel/base/user_files.hpp"

#include <openssl/sha.h>

#include <array>
#include <sstream>

namespace zorvel::app {
namespace {

constexpr std::string_view kSettingsLine = "settings-lost";
constexpr std::string_view kSignInLine = "sign-in-lost ";

std::string note_sha256_hex(std::string_view bytes) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data());
  std::string text = base::hex_encode(digest);
  return text;
}

}  // namespace

std::optional<std::filesystem::path> exit_note_path(const EnvLookup& env, const std::filesystem::path& settings_folder) {
  auto state = platform::user_folder(platform::UserFolder::State, env);
  if (!state) return std::nullopt;
  return *state / "Zorvel" / ("exit-" + platform::folder_key(settings_folder) + ".txt");
}

std::string file_fingerprint(const std::filesystem::path& path) {
  auto bytes = base::read_regular_file(path);
  // Neither word can be mistaken for a digest, which is 64 hex digits long.
  if (!bytes) return bytes.error().missing() ? "missing" : "unreadable";
  return note_sha256_hex(*bytes);
}

std::expected<void, std::string> write_exit_note(const std::filesystem::path& path, const ExitNote& note) {
  // The folder has to exist before the atomic write, and a failure here names the folder rather
  // than the note.
  if (auto made = base::make_private_folder(path.parent_path()); !made) {
    return std::unexpected("cannot make " + path.parent_path().string() + ": " + made.error().message());
  }
  std::string text;
  if (note.settings_lost) text += std::string(kSettingsLine) + "\n";
  if (note.spent_token_file) text += std::string(kSignInLine) + *note.spent_token_file + "\n";
  base::AtomicWriteOptions options;
  options.mode = 0600;
  options.remove_temp_on_failure = true;
  if (auto written = base::write_file_atomically(path, text, options); !written) {
    return std::unexpected(written.error().message());
  }
  return {};
}

std::optional<ExitNote> take_exit_note(const std::filesystem::path& path) {
  auto text = base::read_regular_file(path);
  // Only a missing note returns early; an unreadable one goes on to be removed, so that it does
  // not come back at every start.
  if (!text && text.error().missing()) return std::nullopt;
  std::error_code removed;
  std::filesystem::remove(path, removed);
  // A failed removal is reported but does not discard the note: its contents are still parsed and
  // returned.
  if (removed) base::diag_err("ZORVEL_EXIT the last exit's note {} cannot be removed: {}", path.string(), removed.message());
  if (!text) return std::nullopt;
  ExitNote note;
  std::istringstream lines(*text);
  for (std::string line; std::getline(lines, line);) {
    if (line == kSettingsLine) note.settings_lost = true;
    // The prefix ends in a space and is 13 characters long, so "sign-in-lost missing" gives
    // "missing". Lines that match neither form are ignored.
    if (line.starts_with(kSignInLine)) note.spent_token_file = line.substr(kSignInLine.size());
  }
  return note;
}

}  // namespace zorvel::app
