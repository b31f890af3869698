/*
 * Replaces a file's contents by writing a temporary file in the target's folder, flushing it to
 * disk and renaming it over the target, so a reader opening the target finds the old contents or
 * the new ones, not a half-written mix. The steps depend on their order: create, check the type,
 * set the mode, write, fsync, rename, then the optional fsync of the folder. Once the temporary
 * file exists, a failing step returns through one lambda that keeps the step, errno and path.
 */
#include "zorvel/base/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>

namespace zorvel::base {
namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { close(); }
  int get() const noexcept { return fd_; }
  // Resetting fd_ keeps the destructor from closing the number a second time, when another thread
  // may already have been given it for a different file.
  void close() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

std::string_view step_text(AtomicWriteStep step) {
  switch (step) {
    case AtomicWriteStep::Open: return "create";
    case AtomicWriteStep::NotRegularFile: return "use (not a regular file)";
    case AtomicWriteStep::Chmod: return "set the permissions of";
    case AtomicWriteStep::Write: return "write";
    case AtomicWriteStep::Flush: return "flush";
    case AtomicWriteStep::Rename: return "rename";
  }
  return "write";
}

// write() may take fewer bytes than offered, so each round resumes behind the accepted part: if 4
// of 10 bytes are taken, the next call offers the other 6. Empty data succeeds without a call. On
// false, errno still holds the cause for the caller.
bool write_all(int fd, std::string_view data) {
  const char* cursor = data.data();
  std::size_t left = data.size();
  while (left > 0) {
    const ssize_t written = ::write(fd, cursor, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    cursor += written;
    left -= static_cast<std::size_t>(written);
  }
  return true;
}

int fsync_retrying(int fd) {
  int result;
  do {
    result = ::fsync(fd);
  } while (result != 0 && errno == EINTR);
  return result;
}

}  // namespace

std::string AtomicWriteError::message() const {
  return fmt::format("cannot {} {}: {}", step_text(step), path.string(),
                     std::strerror(error_number));
}

// For "notes.txt" in process 42 this gives "notes.42.tmp".
std::string default_temp_name(const std::filesystem::path& target) {
  return fmt::format("{}.{}.tmp", target.stem().string(), static_cast<long>(::getpid()));
}

std::expected<void, AtomicWriteError> write_file_atomically(const std::filesystem::path& target,
                                                            std::string_view contents,
                                                            const AtomicWriteOptions& options) {
  const std::filesystem::path folder = target.parent_path();
  const std::string name = options.temp_name.empty() ? default_temp_name(target) : options.temp_name;
  const std::filesystem::path temp = folder.empty() ? std::filesystem::path(name) : folder / name;

  // Only a name is removed: a link's target stays as it is. Should something be planted again
  // before the creation below, that creation fails instead of writing through it.
  if (!options.exclusive) ::unlink(temp.c_str());
  FileDescriptor file(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (file.get() < 0) {
    // Whatever stands under the name stays untouched; nothing was created here.
    return std::unexpected(AtomicWriteError{AtomicWriteStep::Open, errno, temp});
  }

  auto fail = [&](AtomicWriteStep step, const std::filesystem::path& path) {
    // Read errno first, since close and unlink below may overwrite it.
    const int saved = errno;
    file.close();
    if (options.remove_temp_on_failure) ::unlink(temp.c_str());
    return std::unexpected(AtomicWriteError{step, saved, path});
  };

  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return fail(AtomicWriteStep::Open, temp);
  if (!S_ISREG(info.st_mode)) {
    // fstat succeeded and left no error code, so one is set by hand for fail() to pick up.
    errno = EINVAL;
    return fail(AtomicWriteStep::NotRegularFile, temp);
  }
  // fchmod sets the mode exactly, whereas the 0666 given to open is reduced by the umask.
  if (options.mode && ::fchmod(file.get(), *options.mode) != 0) {
    return fail(AtomicWriteStep::Chmod, temp);
  }
  if (!write_all(file.get(), contents)) return fail(AtomicWriteStep::Write, temp);
  // The data must reach the disk before the rename; otherwise a crash could leave the target name
  // on a file whose contents were not yet stored.
  if (fsync_retrying(file.get()) != 0) return fail(AtomicWriteStep::Flush, temp);
  if (::rename(temp.c_str(), target.c_str()) != 0) return fail(AtomicWriteStep::Rename, target);
  file.close();

  if (options.sync_directory) {
    // Best effort: the rename has happened; a folder that cannot be synced changes nothing
    // about what a reader sees.
    FileDescriptor dir(
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Syncing the folder makes the rename itself last through a crash.
    if (dir.get() >= 0) fsync_retrying(dir.get());
  }
  return {};
}

}  // namespace zorvel::base
