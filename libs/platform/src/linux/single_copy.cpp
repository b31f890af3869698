#include "zorvel/platform/single_copy.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <openssl/sha.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>

namespace zorvel::platform {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kAnswer = "raised\n";

std::string os_text(int error) { return std::generic_category().message(error); }

// The claim's name: the first 32 hex digits of the SHA-256 of the folder's resolved path.
std::string claim_name(const std::filesystem::path& folder) {
  std::error_code ignored;
  std::filesystem::path resolved = std::filesystem::absolute(folder, ignored);
  if (auto canonical = std::filesystem::weakly_canonical(resolved, ignored); !ignored) resolved = canonical;
  resolved = resolved.lexically_normal();
  if (!resolved.has_filename() && resolved.has_relative_path()) resolved = resolved.parent_path();  // "a/b/" as "a/b"
  const std::string text = resolved.string();
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest.data());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name;
  for (std::size_t i = 0; i < 16; ++i) {
    name.push_back(kHex[digest[i] >> 4]);
    name.push_back(kHex[digest[i] & 0xF]);
  }
  return name;
}

class SocketFd {
 public:
  explicit SocketFd(int fd = -1) : fd_(fd) {}
  SocketFd(const SocketFd&) = delete;
  SocketFd& operator=(const SocketFd&) = delete;
  ~SocketFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

bool same_user(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof peer && peer.uid == ::geteuid();
}

std::expected<sockaddr_un, std::string> socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  if (text.size() >= sizeof address.sun_path) return std::unexpected(fmt::format("the socket path {} is too long", text));
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

std::expected<std::filesystem::path, std::string> socket_path_for(const std::filesystem::path& folder,
                                                                 const EnvLookup& env) {
  auto runtime = private_runtime_folder(env);
  if (!runtime) return std::unexpected(runtime.error());
  return *runtime / (claim_name(folder) + ".socket");
}

}  // namespace

std::expected<std::filesystem::path, std::string> private_runtime_folder(const EnvLookup& env) {
  std::filesystem::path folder;
  if (auto runtime = env("XDG_RUNTIME_DIR"); runtime && !runtime->empty() && runtime->front() == '/') {
    folder = std::filesystem::path(*runtime) / "zorvel";
  } else {
    folder = fmt::format("/tmp/zorvel-{}", ::geteuid());
  }
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected(fmt::format("cannot make the runtime folder {}: {}", folder.string(), os_text(errno)));
  }
  SocketFd opened(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (opened.get() < 0) {
    return std::unexpected(fmt::format("cannot open the runtime folder {}: {}", folder.string(), os_text(errno)));
  }
  struct stat info{};
  if (::fstat(opened.get(), &info) != 0) {
    return std::unexpected(fmt::format("cannot examine the runtime folder {}: {}", folder.string(), os_text(errno)));
  }
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) {
    return std::unexpected(
        fmt::format("the runtime folder {} is not a private folder of this user (owner {}, mode {:o})",
                    folder.string(), info.st_uid, info.st_mode & 07777));
  }
  return folder;
}

SingleCopy::SingleCopy(SingleCopy&& other) noexcept
    : lock_fd_(std::exchange(other.lock_fd_, -1)),
      listen_fd_(std::exchange(other.listen_fd_, -1)),
      socket_path_(std::move(other.socket_path_)) {
  other.socket_path_.clear();
}

SingleCopy& SingleCopy::operator=(SingleCopy&& other) noexcept {
  if (this != &other) {
    release();
    lock_fd_ = std::exchange(other.lock_fd_, -1);
    listen_fd_ = std::exchange(other.listen_fd_, -1);
    socket_path_ = std::move(other.socket_path_);
    other.socket_path_.clear();
  }
  return *this;
}

SingleCopy::~SingleCopy() { release(); }

void SingleCopy::release() noexcept {
  if (listen_fd_ >= 0) {
    ::unlink(socket_path_.c_str());
    ::close(listen_fd_);
    listen_fd_ = -1;
  }
  if (lock_fd_ >= 0) {
    ::close(lock_fd_);
    lock_fd_ = -1;
  }
}

int SingleCopy::take_requests() {
  int asked = 0;
  for (;;) {
    SocketFd peer(::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (peer.get() < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return asked;  // EAGAIN: nobody else waits (or the socket failed: nothing to take)
    }
    if (!same_user(peer.get())) continue;
    (void)::send(peer.get(), kAnswer.data(), kAnswer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ++asked;
  }
}

std::expected<SingleCopy, SingleCopyError> claim_single_copy(const std::filesystem::path& folder,
                                                             const EnvLookup& env) {
  auto unavailable = [](std::string message) {
    return std::unexpected(SingleCopyError{SingleCopyError::Kind::Unavailable, std::move(message)});
  };
  auto runtime = private_runtime_folder(env);
  if (!runtime) return unavailable(runtime.error());
  const std::string name = claim_name(folder);
  const std::filesystem::path lock_path = *runtime / (name + ".lock");
  SocketFd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (lock.get() < 0) return unavailable(fmt::format("cannot open {}: {}", lock_path.string(), os_text(errno)));
  while (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) {
      return std::unexpected(SingleCopyError{SingleCopyError::Kind::Running,
                                             fmt::format("another copy holds {}", folder.string())});
    }
    return unavailable(fmt::format("cannot lock {}: {}", lock_path.string(), os_text(errno)));
  }
  const std::filesystem::path socket_path = *runtime / (name + ".socket");
  auto address = socket_address(socket_path);
  if (!address) return unavailable(address.error());
  SocketFd listening(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (listening.get() < 0) return unavailable(fmt::format("cannot make a local socket: {}", os_text(errno)));
  // Only the lock's holder gets here: a socket under the name is a dead copy's.
  if (::unlink(socket_path.c_str()) != 0 && errno != ENOENT) {
    return unavailable(fmt::format("cannot remove the old socket {}: {}", socket_path.string(), os_text(errno)));
  }
  if (::bind(listening.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
      ::listen(listening.get(), 16) != 0) {
    return unavailable(fmt::format("cannot listen on {}: {}", socket_path.string(), os_text(errno)));
  }
  SingleCopy claim;
  claim.lock_fd_ = lock.release();
  claim.listen_fd_ = listening.release();
  claim.socket_path_ = socket_path;
  return claim;
}

std::expected<void, std::string> ask_running_copy(const std::filesystem::path& folder, const EnvLookup& env,
                                                  std::chrono::milliseconds limit) {
  auto path = socket_path_for(folder, env);
  if (!path) return std::unexpected(path.error());
  auto address = socket_address(*path);
  if (!address) return std::unexpected(address.error());
  const Clock::time_point deadline = Clock::now() + limit;
  auto left_ms = [&] {
    return static_cast<int>(
        std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count()));
  };
  for (;;) {
    SocketFd channel(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (channel.get() < 0) return std::unexpected(fmt::format("cannot make a local socket: {}", os_text(errno)));
    if (::connect(channel.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
      const int error = errno;
      // The running copy may not listen yet (or a dead copy's socket is still there).
      if ((error == ENOENT || error == ECONNREFUSED || error == EINTR) && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        continue;
      }
      return std::unexpected(fmt::format("cannot reach the running copy at {}: {}", path->string(), os_text(error)));
    }
    if (!same_user(channel.get())) {
      return std::unexpected(fmt::format("{} belongs to another user; not asked", path->string()));
    }
    std::string answer;
    while (answer.size() < kAnswer.size()) {
      pollfd wait{channel.get(), POLLIN, 0};
      const int ready = ::poll(&wait, 1, left_ms());
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return std::unexpected("the running copy did not answer in time");
      char buffer[16];
      const ssize_t got = ::recv(channel.get(), buffer, sizeof buffer, 0);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return std::unexpected("the running copy closed the request unanswered");
      answer.append(buffer, static_cast<std::size_t>(got));
    }
    if (answer.substr(0, kAnswer.size()) != kAnswer) return std::unexpected("the running copy answered something else");
    return {};
  }
}

}  // namespace zorvel::platform
