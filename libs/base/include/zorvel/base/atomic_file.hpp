#pragma once
// Atomic replacement of a file: a reader of the target sees either its old or its new content,
// never a mix, whatever happens to the writing process.
//
// The content goes to a temporary file in the target's folder. The temporary file is always
// created new (O_EXCL, without following a symbolic link), so nothing already standing under its
// name (a leftover, or a link someone planted to a file elsewhere) is ever written through; it is
// written whole, flushed to the device (fsync), renamed over the target while still open, and
// only then closed. The target itself is never opened for writing.

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zorvel::base {

struct AtomicWriteOptions {
  // File name (no folder part) of the temporary file; it is created beside the target.
  // Empty: the target's stem, a point, the process id and ".tmp" ("settings.4242.tmp" for
  // "settings.toml" written by process 4242).
  std::string temp_name;
  // true: nothing may stand under the temporary name yet; anything there fails the write (for
  // names made unique per write, where something there is not ours).
  // false: whatever stands under the name (a leftover of an earlier write of this name, or
  // anything else that is not a folder) is removed first, then the temporary is created new.
  bool exclusive = false;
  // Permission bits set on the temporary file (and so on the target) with fchmod, exactly,
  // whatever the umask; for secrets use 0600. Unset: a new file gets 0666 less the umask.
  std::optional<mode_t> mode;
  // false (default): a temporary file left by a failed step stays where it is.
  bool remove_temp_on_failure = false;
  // Also fsync the folder after the rename, so the new name survives a power cut.
  bool sync_directory = true;
};

// Which step failed. `error_number` is the errno of that step.
enum class AtomicWriteStep { Open, NotRegularFile, Chmod, Write, Flush, Rename };

struct AtomicWriteError {
  AtomicWriteStep step = AtomicWriteStep::Open;
  int error_number = 0;
  std::filesystem::path path;  // the file the failing step worked on

  // "cannot <step> <path>: <strerror>"
  std::string message() const;
};

// The default temporary file name for `target` (see AtomicWriteOptions::temp_name).
std::string default_temp_name(const std::filesystem::path& target);

// Replaces `target` with `contents`. On failure `target` keeps its previous content (or stays
// missing). Errors are returned, never thrown.
std::expected<void, AtomicWriteError> write_file_atomically(const std::filesystem::path& target,
                                                            std::string_view contents,
                                                            const AtomicWriteOptions& options = {});

}  // namespace zorvel::base
