#pragma once
// Reading the user's own files, and keeping a private folder private.
//
// A file of the user's folder is read only when it is a regular file: it is opened without
// waiting (O_NONBLOCK), so a FIFO or a device standing under its name cannot block the reader in
// open(), and its type is checked on the open descriptor before anything is read. Anything else
// is refused with an error that says so; what stands there is left as it is.

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

namespace zorvel::base {

struct FileReadOptions {
  // false: a symbolic link in the last component is refused (O_NOFOLLOW) instead of followed.
  bool follow_symlink = true;
  // true: a file of this user's that others may read or write (group or other permission bits)
  // is made owner-only (0600) through the open descriptor before it is read.
  bool make_private = false;
};

// Which step failed. `error_number` is the errno of that step (EINVAL for NotRegularFile).
enum class FileReadStep { Open, Examine, NotRegularFile, Read };

struct FileReadError {
  FileReadStep step = FileReadStep::Open;
  int error_number = 0;
  std::filesystem::path path;

  // Nothing stands under the name (or its folder is missing).
  bool missing() const noexcept;
  // "cannot <open|examine|read> <path>: <strerror>", or "cannot read <path>: not a regular file".
  std::string message() const;
};

// The whole content of the regular file `path`. Errors are returned, never thrown.
std::expected<std::string, FileReadError> read_regular_file(const std::filesystem::path& path,
                                                            const FileReadOptions& options = {});

// Creates `folder` (and missing parents) when it is missing, the last one with mode 0700; a
// folder that exists, belongs to this user and is open to others is narrowed to 0700. A folder
// of another user is left as it is and is no error; something else under the name fails with
// ENOTDIR.
std::expected<void, std::error_code> make_private_folder(const std::filesystem::path& folder);

}  // namespace zorvel::base
