/*
 * Reads whole regular files and creates folders closed to other users. A read opens the path first
 * and then examines, narrows and reads through the descriptor, so each of these steps concerns the
 * same file even if the path is replaced meanwhile. The first step to fail is reported with its
 * error number, from which FileReadError builds its message.
 */
#include "zorvel/base/user_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

namespace zorvel::base {
namespace {

// Closes the descriptor it holds.
class OpenFile {
 public:
  explicit OpenFile(int fd) noexcept : fd_(fd) {}
  // A copy would close the same descriptor twice.
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const noexcept { return fd_; }

 private:
  int fd_;
};

constexpr mode_t kOthersBits = S_IRWXG | S_IRWXO;

}  // namespace

// ENOENT also comes from a missing parent folder or a followed symbolic link that leads nowhere.
bool FileReadError::missing() const noexcept { return step == FileReadStep::Open && error_number == ENOENT; }

std::string FileReadError::message() const {
  switch (step) {
    case FileReadStep::NotRegularFile: return fmt::format("cannot read {}: not a regular file", path.string());
    case FileReadStep::Open: return fmt::format("cannot open {}: {}", path.string(), std::strerror(error_number));
    case FileReadStep::Examine:
      return fmt::format("cannot examine {}: {}", path.string(), std::strerror(error_number));
    case FileReadStep::Read: break;
  }
  return fmt::format("cannot read {}: {}", path.string(), std::strerror(error_number));
}

std::expected<std::string, FileReadError> read_regular_file(const std::filesystem::path& path,
                                                            const FileReadOptions& options) {
  // The error number is passed by value, so errno is taken before copying the path or closing the
  // file can change it.
  auto fail = [&](FileReadStep step, int error) { return std::unexpected(FileReadError{step, error, path}); };
  // O_NONBLOCK keeps the open from hanging on a FIFO without a writer, which the file type check
  // then rejects; O_NOCTTY keeps a terminal from becoming the controlling one.
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  // Concerns the last path component only; links in parent folders are still followed.
  if (!options.follow_symlink) flags |= O_NOFOLLOW;
  OpenFile file(::open(path.c_str(), flags));
  if (file.get() < 0) return fail(FileReadStep::Open, errno);
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return fail(FileReadStep::Examine, errno);
  if (!S_ISREG(info.st_mode)) return fail(FileReadStep::NotRegularFile, EINVAL);
  if (options.make_private && info.st_uid == ::geteuid() && (info.st_mode & kOthersBits) != 0) {
    // Best effort: a file that cannot be narrowed is still read.
    (void)::fchmod(file.get(), S_IRUSR | S_IWUSR);
  }
  std::string text;
  // The size is only a hint: the loop reads to the end, so a file that grows or reports size 0 is
  // still read whole.
  if (info.st_size > 0) text.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(FileReadStep::Read, errno);
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

std::expected<void, std::error_code> make_private_folder(const std::filesystem::path& folder) {
  auto fail = [](int error) { return std::unexpected(std::error_code(error, std::generic_category())); };
  // Missing parents get the default permissions; only the last folder is made private.
  if (const std::filesystem::path parent = folder.parent_path(); !parent.empty()) {
    std::error_code error;
    std::filesystem::create_directories(parent, error);
    if (error) return std::unexpected(error);
  }
  if (::mkdir(folder.c_str(), S_IRWXU) == 0) return {};  // 0700 less the umask never widens it
  // Creating first and looking only on EEXIST leaves no gap between a check and the creation.
  if (errno != EEXIST) return fail(errno);
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) return fail(errno);
  if (!S_ISDIR(info.st_mode)) return fail(ENOTDIR);
  // Another user's folder is left as it is and counts as success.
  if (info.st_uid != ::geteuid() || (info.st_mode & kOthersBits) == 0) return {};
  // Owner and special bits stay: 01777 becomes 01700.
  if (::chmod(folder.c_str(), (info.st_mode & 07777) & ~kOthersBits) != 0) return fail(errno);
  return {};
}

}  // namespace zorvel::base
