#include "zorvel/platform/single_copy.hpp"

#include "zorvel/base/runtime_thread.hpp"
#include "zorvel/base/user_files.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/statfs.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iterator>
#include <mutex>
#include <optional>
#include <sstream>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

namespace zorvel::platform {
namespace {

using Clock = std::chrono::steady_clock;

// The running copy's two answers: at once from its channel thread, then from its interface.
constexpr std::string_view kAlive = "alive\n";
constexpr std::string_view kRaised = "raised\n";
// Requests answered "alive" that wait for the interface; while that many wait, later ones wait in
// the socket's backlog (and a later start finding that full tries again).
constexpr std::size_t kWaitingLimit = 16;
constexpr int kBacklog = 16;
// Requests taken from one socket before the thread looks at the stop again.
constexpr int kAcceptsPerWake = 256;
// How long the channel thread rests when the process has no descriptor left for a request.
constexpr int kOutOfDescriptorsRestMs = 100;

std::string os_text(int error) { return std::generic_category().message(error); }

class ChannelFd {
 public:
  explicit ChannelFd(int fd = -1) : fd_(fd) {}
  ChannelFd(const ChannelFd&) = delete;
  ChannelFd& operator=(const ChannelFd&) = delete;
  ~ChannelFd() {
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

void send_now(int fd, std::string_view text) { (void)::send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT); }

std::expected<sockaddr_un, std::string> socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  if (text.size() >= sizeof address.sun_path) {
    return std::unexpected(fmt::format("the socket path {} is longer than {} bytes", text, sizeof address.sun_path - 1));
  }
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

// The socket's name: the claimed folder's device and inode, so every path that leads to the
// folder names the same socket, and only the copy holding the folder's claim owns the name.
std::string socket_name(const struct stat& folder) {
  return fmt::format("{:x}-{:x}.socket", static_cast<std::uint64_t>(folder.st_dev),
                     static_cast<std::uint64_t>(folder.st_ino));
}

// A socket path under each usable runtime folder, and why each other one cannot be used.
struct SocketPlaces {
  std::vector<std::pair<std::filesystem::path, sockaddr_un>> places;
  std::vector<std::string> problems;
};

SocketPlaces socket_places(std::span<const std::filesystem::path> runtime, const std::string& name) {
  SocketPlaces found;
  for (const std::filesystem::path& folder : runtime) {
    auto usable = private_runtime_folder(folder);
    if (!usable) {
      found.problems.push_back(usable.error());
      continue;
    }
    const std::filesystem::path path = *usable / name;
    auto address = socket_address(path);
    if (!address) {
      found.problems.push_back(address.error());
      continue;
    }
    found.places.emplace_back(path, *address);
  }
  return found;
}

std::string joined_reasons(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& text : texts) out += (out.empty() ? "" : "; ") + text;
  return out;
}

// Where the channel's sockets are: the runtime folders, then the settings folder itself (its
// path without links), which is this user's own and closed to others whatever the environment
// and whatever another user made in the shared temporary folder.
std::vector<std::filesystem::path> channel_places(std::span<const std::filesystem::path> runtime,
                                                  const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> places(runtime.begin(), runtime.end());
  std::error_code unresolved;
  std::filesystem::path settings = std::filesystem::canonical(folder, unresolved);
  places.push_back(unresolved ? folder : std::move(settings));
  return places;
}

// One lock of the claim: taken, held by another, or not to be had (`why`).
enum class Locked : std::uint8_t { Taken, Held, Failed };

Locked lock_now(const ClaimSystem& system, int fd, std::string& why) {
  for (;;) {
    const int done = system.lock ? system.lock(fd, LOCK_EX | LOCK_NB) : ::flock(fd, LOCK_EX | LOCK_NB);
    if (done == 0) return Locked::Taken;
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return Locked::Held;
    why = os_text(errno);
    return Locked::Failed;
  }
}

// A field of process `pid`'s status ("Uid:", "Name:"): the rest of its line, or none.
std::optional<std::string> status_field(const ClaimSystem& system, long pid, std::string_view field) {
  auto status = base::read_regular_file(system.proc / std::to_string(pid) / "status");
  if (!status) return std::nullopt;
  std::istringstream lines(*status);
  for (std::string line; std::getline(lines, line);) {
    if (line.size() > field.size() && line.compare(0, field.size(), field) == 0 && line[field.size()] == ':') {
      const std::size_t begin = line.find_first_not_of(" \t", field.size() + 1);
      return begin == std::string::npos ? std::string() : line.substr(begin);
    }
  }
  return std::nullopt;
}

// The effective user of process `pid` ("Uid:" of its status: real, effective, saved, file system).
std::optional<std::uint32_t> user_of(const ClaimSystem& system, long pid) {
  auto ids_text = status_field(system, pid, "Uid");
  if (!ids_text) return std::nullopt;
  std::istringstream ids(*ids_text);
  std::uint32_t real = 0;
  std::uint32_t effective = 0;
  if (ids >> real >> effective) return effective;
  return std::nullopt;
}

ClaimHolder process_holder(ClaimHolder::Kind kind, long pid, std::uint32_t uid) {
  ClaimHolder holder;
  holder.kind = kind;
  holder.pid = pid;
  holder.uid = uid;
  return holder;
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether process `pid` holds a lock through a descriptor of the file `locked`: the locks held
// through a descriptor are in its "fdinfo" ("lock:" lines), and only a descriptor that holds one
// (or whose locks cannot be read) is followed to its file, so no other file is examined (one on
// a network file system that does not answer would hold the start up).
enum class Holds : std::uint8_t { Yes, No, Unseen };

bool holds_a_lock(const std::string& info) {
  std::istringstream lines(info);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("lock:", 0) == 0) return true;
  }
  return false;
}

Holds holds_lock_on(const ClaimSystem& system, long pid, const struct stat& locked) {
  const std::filesystem::path process = system.proc / std::to_string(pid);
  std::error_code failed;
  std::filesystem::directory_iterator descriptors(process / "fd", failed);
  if (failed) return Holds::Unseen;
  // A descriptor closed while it is read is passed (no iterator step throws).
  for (; descriptors != std::filesystem::directory_iterator(); descriptors.increment(failed)) {
    if (failed) return Holds::Unseen;
    const std::filesystem::directory_entry& entry = *descriptors;
    auto info = base::read_regular_file(process / "fdinfo" / entry.path().filename());
    if (info && !holds_a_lock(*info)) continue;
    struct stat file{};
    if (::stat(entry.path().c_str(), &file) == 0 && same_file(file, locked)) return Holds::Yes;
  }
  return Holds::No;
}

// The file name of an executable link's target, without the " (deleted)" the table adds to one
// that was replaced or removed since it was started.
std::string executable_name(const std::filesystem::path& target) {
  std::string name = target.filename().string();
  constexpr std::string_view kDeleted = " (deleted)";
  if (name.ends_with(kDeleted)) name.erase(name.size() - kDeleted.size());
  return name;
}

// The holder `holder` with its program, as far as the process table shows it.
ClaimHolder with_program(const ClaimSystem& system, ClaimHolder holder) {
  constexpr std::string_view kZorvel = "zorvel";
  const std::filesystem::path exe = system.proc / std::to_string(holder.pid) / "exe";
  std::error_code unread;
  const std::filesystem::path target = std::filesystem::read_symlink(exe, unread);
  if (!unread) {
    holder.program = executable_name(target);
    struct stat theirs{};
    struct stat ours{};
    holder.zorvel = holder.program == kZorvel ||
                    (::stat(exe.c_str(), &theirs) == 0 && ::stat((system.proc / "self" / "exe").c_str(), &ours) == 0 &&
                     same_file(theirs, ours));
    return holder;
  }
  holder.program = status_field(system, holder.pid, "Name").value_or(std::string());
  holder.zorvel = holder.program == kZorvel;
  return holder;
}

// A process of this user that holds a lock through a descriptor of `locked`, sought in the whole
// process table.
std::optional<ClaimHolder> this_users_holder(const ClaimSystem& system, const struct stat& locked) {
  std::error_code failed;
  std::filesystem::directory_iterator processes(system.proc, failed);
  if (failed) return std::nullopt;
  for (; processes != std::filesystem::directory_iterator(); processes.increment(failed)) {
    if (failed) return std::nullopt;
    const std::filesystem::directory_entry& entry = *processes;
    const std::string name = entry.path().filename().string();
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    const long pid = std::strtol(name.c_str(), nullptr, 10);
    const auto uid = user_of(system, pid);
    if (!uid || *uid != ::geteuid()) continue;
    if (holds_lock_on(system, pid, locked) == Holds::Yes) return process_holder(ClaimHolder::Kind::ThisUser, pid, *uid);
  }
  return std::nullopt;
}

std::optional<std::int64_t> file_system_of(const ClaimSystem& system, int fd) {
  if (system.file_system_type) return system.file_system_type(fd);
  struct statfs info{};
  if (::fstatfs(fd, &info) != 0) return std::nullopt;
  return static_cast<std::int64_t>(info.f_type);
}

// Who holds a lock on the file `locked` (open at `fd`), from the system's table of locks, whose lines read
// "<n>: <FLOCK|POSIX|OFDLCK> <ADVISORY|MANDATORY> <READ|WRITE> <pid> <major>:<minor>:<inode> <start>
// <end>" (major and minor in hexadecimal; a waiter's line has "->" after the number; a holder
// the table cannot name has pid 0 or -1), and from this user's processes where the table does
// not name one.
ClaimHolder table_holder_of(const ClaimSystem& system, int fd, const struct stat& locked) {
  auto table = base::read_regular_file(system.proc / "locks");
  if (!table) return {};
  bool listed = false;
  bool unknown = false;
  std::optional<ClaimHolder> other;
  std::istringstream lines(*table);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string number, kind, mode, access, device;
    long pid = 0;
    if (!(fields >> number >> kind) || kind == "->" || !(fields >> mode >> access >> pid >> device)) continue;
    unsigned int major_id = 0;
    unsigned int minor_id = 0;
    unsigned long long inode = 0;
    if (std::sscanf(device.c_str(), "%x:%x:%llu", &major_id, &minor_id, &inode) != 3) continue;
    if (inode != locked.st_ino) continue;
    // Its user where its process can be seen (held as a flag and a value: GCC takes the optional's
    // value for one that may be read uninitialized once this is inlined).
    const auto user = pid > 0 ? user_of(system, pid) : std::nullopt;
    const bool seen = user.has_value();
    const auto uid = user.value_or(0);
    if (major_id != major(locked.st_dev) || minor_id != minor(locked.st_dev)) {
      // The same inode under another device: the file as btrfs or an overlay mount lists it, or
      // another file of another file system or subvolume. Its process tells which, where it can
      // be seen; one of this user that cannot be seen may be a copy of this user.
      const Holds holds = pid > 0 ? holds_lock_on(system, pid, locked) : Holds::Unseen;
      if (holds == Holds::No) continue;
      if (holds == Holds::Unseen) {
        if (seen && uid == ::geteuid()) return process_holder(ClaimHolder::Kind::ThisUser, pid, uid);
        listed = true;
        unknown = true;
        continue;
      }
    }
    listed = true;
    if (!seen) {
      unknown = true;
    } else if (uid == ::geteuid()) {
      return process_holder(ClaimHolder::Kind::ThisUser, pid, uid);
    } else {
      other = process_holder(ClaimHolder::Kind::OtherUser, pid, uid);
    }
  }
  if (!listed) {
    // Another computer's lock is never listed here.
    const auto type = file_system_of(system, fd);
    return type && network_file_system(*type) ? process_holder(ClaimHolder::Kind::NotHere, 0, 0) : ClaimHolder{};
  }
  // A holder the table cannot name may be a copy of this user.
  if (unknown || !other) return {};
  return *other;
}

ClaimHolder holder_of(const ClaimSystem& system, int fd, const struct stat& locked) {
  ClaimHolder holder = table_holder_of(system, fd, locked);
  if (holder.kind == ClaimHolder::Kind::Unknown || holder.kind == ClaimHolder::Kind::NotHere) {
    if (auto found = this_users_holder(system, locked)) holder = *found;
  }
  if (holder.kind == ClaimHolder::Kind::ThisUser || holder.kind == ClaimHolder::Kind::OtherUser) {
    holder = with_program(system, std::move(holder));
  }
  return holder;
}

// What the holder's program is, after the holder and the file.
std::string program_text(const ClaimHolder& holder) {
  if (holder.kind != ClaimHolder::Kind::ThisUser && holder.kind != ClaimHolder::Kind::OtherUser) return {};
  if (holder.program.empty()) return holder.zorvel ? "; it is a Zorvel" : "; its program cannot be seen";
  return fmt::format("; its program is {}{}", holder.program, holder.zorvel ? ", a Zorvel" : ", not a Zorvel");
}

std::string holder_text(const ClaimHolder& holder) {
  switch (holder.kind) {
    case ClaimHolder::Kind::ThisUser: return fmt::format("process {} of this user", holder.pid);
    case ClaimHolder::Kind::OtherUser: return fmt::format("process {} of user {}", holder.pid, holder.uid);
    case ClaimHolder::Kind::NotHere: return "no process of this computer";
    case ClaimHolder::Kind::Unknown: break;
  }
  return "a process this computer does not name";
}

}  // namespace

// The listening sockets of a claim and the thread that answers them.
struct SingleCopy::Channel {
  struct Listener {
    int fd = -1;
    std::filesystem::path path;
    struct stat bound{};  // the socket file made by bind, removed only while it is still that one
  };

  std::vector<Listener> listeners;
  std::vector<std::filesystem::path> paths;
  std::vector<std::string> problems;
  int ready_fd = -1;  // eventfd: requests wait for the interface
  int room_fd = -1;   // eventfd: the interface took the requests that waited
  int stop_fd = -1;   // eventfd: the thread ends
  std::mutex mutex;
  std::deque<int> waiting;  // guarded by mutex
  std::thread thread;

  Channel() = default;
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  ~Channel() {
    for (Listener& listener : listeners) {
      struct stat now{};
      if (::lstat(listener.path.c_str(), &now) == 0 && S_ISSOCK(now.st_mode) && now.st_ino == listener.bound.st_ino &&
          now.st_dev == listener.bound.st_dev) {
        ::unlink(listener.path.c_str());
      }
    }
    if (thread.joinable()) {
      signal(stop_fd);
      thread.join();
    }
    for (Listener& listener : listeners) ::close(listener.fd);
    for (int fd : waiting) ::close(fd);
    for (int fd : {ready_fd, room_fd, stop_fd}) {
      if (fd >= 0) ::close(fd);
    }
  }

  static void signal(int event_fd) {
    const std::uint64_t one = 1;
    (void)::write(event_fd, &one, sizeof one);
  }
  static void drain(int event_fd) {
    std::uint64_t count = 0;
    (void)::read(event_fd, &count, sizeof count);
  }

  bool full() {
    std::lock_guard lock(mutex);
    return waiting.size() >= kWaitingLimit;
  }

  enum class Accepted : std::uint8_t { Drained, Full, OutOfDescriptors };

  // Accepts what waits on `fd`: each request of this user that is still open is answered
  // "alive" and kept for the interface; others are closed unanswered. Stops when the backlog is
  // empty, when kWaitingLimit requests wait, when the process is out of descriptors, or after
  // kAcceptsPerWake (so a flood does not keep the stop from being seen).
  Accepted accept_waiting(int fd, bool& kept) {
    for (int taken = 0; taken < kAcceptsPerWake; ++taken) {
      ChannelFd peer(::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      if (peer.get() < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        const bool exhausted = errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM;
        return exhausted ? Accepted::OutOfDescriptors : Accepted::Drained;
      }
      if (!same_user(peer.get())) continue;
      // A request whose asker has already given up (closed) needs no answer.
      pollfd gone{peer.get(), POLLRDHUP, 0};
      if (::poll(&gone, 1, 0) == 1 && (gone.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) continue;
      send_now(peer.get(), kAlive);
      std::lock_guard lock(mutex);
      waiting.push_back(peer.release());
      kept = true;
      if (waiting.size() >= kWaitingLimit) return Accepted::Full;
    }
    return Accepted::Drained;
  }

  void serve() {
    std::vector<pollfd> watched;
    watched.push_back({stop_fd, POLLIN, 0});
    watched.push_back({room_fd, POLLIN, 0});
    for (const Listener& listener : listeners) watched.push_back({listener.fd, POLLIN, 0});
    bool resting = false;
    for (;;) {
      // While out of descriptors only the stop is watched, so a full backlog does not spin; while
      // the interface has not taken what waits, only the stop and the room it makes.
      const bool waiting_full = !resting && full();
      const nfds_t count = resting ? 1 : (waiting_full ? 2 : static_cast<nfds_t>(watched.size()));
      const int ready = ::poll(watched.data(), count, resting ? kOutOfDescriptorsRestMs : -1);
      if (ready < 0) {
        if (errno != EINTR) resting = true;
        continue;
      }
      if (watched[0].revents != 0) return;
      resting = false;
      if (count > 1 && watched[1].revents != 0) drain(room_fd);
      bool kept = false;
      for (nfds_t i = 2; i < count && !resting; ++i) {
        if (watched[i].revents == 0) continue;
        const Accepted accepted = accept_waiting(watched[i].fd, kept);
        if (accepted == Accepted::OutOfDescriptors) resting = true;
        if (accepted == Accepted::Full) break;
      }
      if (kept) signal(ready_fd);
    }
  }
};

bool network_file_system(std::int64_t type) {
  // The kernel's magic numbers (linux/magic.h and the file systems' own headers).
  constexpr std::int64_t kNetwork[] = {
      0x6969,                 // NFS
      0x517B,                 // SMB
      0xFF534D42,             // CIFS
      0xFE534D42,             // SMB2
      0x00C36400,             // Ceph
      0x5346414F,             // AFS
      0x6B414653,             // kAFS
      0x73757245,             // Coda
      0x564C,                 // NCP
      0x01021997,             // 9P
      0x0BD00BD0,             // Lustre
      0x01161970,             // GFS2
      0x7461636F,             // OCFS2
  };
  const auto bits = static_cast<std::int64_t>(static_cast<std::uint32_t>(type));  // f_type may come sign-extended
  return std::find(std::begin(kNetwork), std::end(kNetwork), bits) != std::end(kNetwork);
}

std::vector<std::filesystem::path> channel_folders(const EnvLookup& env, const std::filesystem::path& temporary) {
  std::vector<std::filesystem::path> folders;
  if (auto runtime = user_folder(UserFolder::Runtime, env)) folders.push_back(*runtime / "zorvel");
  std::filesystem::path shared = temporary / fmt::format("zorvel-{}", ::geteuid());
  if (std::find(folders.begin(), folders.end(), shared) == folders.end()) folders.push_back(std::move(shared));
  return folders;
}

std::expected<std::filesystem::path, std::string> private_runtime_folder(const std::filesystem::path& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected(fmt::format("cannot make the runtime folder {}: {}", folder.string(), os_text(errno)));
  }
  ChannelFd opened(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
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
    : file_lock_fd_(std::exchange(other.file_lock_fd_, -1)),
      folder_lock_fd_(std::exchange(other.folder_lock_fd_, -1)),
      passed_over_(std::move(other.passed_over_)),
      channel_(std::move(other.channel_)) {}

SingleCopy& SingleCopy::operator=(SingleCopy&& other) noexcept {
  if (this != &other) {
    release();
    file_lock_fd_ = std::exchange(other.file_lock_fd_, -1);
    folder_lock_fd_ = std::exchange(other.folder_lock_fd_, -1);
    passed_over_ = std::move(other.passed_over_);
    channel_ = std::move(other.channel_);
  }
  return *this;
}

SingleCopy::~SingleCopy() { release(); }

void SingleCopy::release() noexcept {
  channel_.reset();  // the sockets first: no later start reaches a copy that has let go
  for (int* fd : {&file_lock_fd_, &folder_lock_fd_}) {
    if (*fd >= 0) ::close(std::exchange(*fd, -1));
  }
}

int SingleCopy::listen_fd() const noexcept { return channel_ ? channel_->ready_fd : -1; }

const std::vector<std::filesystem::path>& SingleCopy::socket_paths() const noexcept {
  static const std::vector<std::filesystem::path> kNone;
  return channel_ ? channel_->paths : kNone;
}

const std::vector<std::string>& SingleCopy::channel_problems() const noexcept {
  static const std::vector<std::string> kNone;
  return channel_ ? channel_->problems : kNone;
}

int SingleCopy::take_requests() {
  if (!channel_ || channel_->ready_fd < 0) return 0;
  Channel::drain(channel_->ready_fd);
  std::deque<int> taken;
  {
    std::lock_guard lock(channel_->mutex);
    taken.swap(channel_->waiting);
  }
  if (!taken.empty()) Channel::signal(channel_->room_fd);
  for (int fd : taken) {
    send_now(fd, kRaised);
    ::close(fd);
  }
  return static_cast<int>(taken.size());
}

std::expected<SingleCopy, SingleCopyError> claim_single_copy(const std::filesystem::path& folder,
                                                             std::span<const std::filesystem::path> runtime,
                                                             const ClaimSystem& system) {
  auto unavailable = [](std::string message) {
    return std::unexpected(SingleCopyError{SingleCopyError::Kind::Unavailable, std::move(message), {}});
  };
  auto running = [&](const ClaimHolder& holder, const std::filesystem::path& locked) {
    return std::unexpected(SingleCopyError{
        SingleCopyError::Kind::Running,
        fmt::format("{} holds {}{}", holder_text(holder), locked.string(), program_text(holder)), holder});
  };
  if (auto made = base::make_private_folder(folder); !made) {
    // A folder that stands but cannot be narrowed (a file system without modes) is claimed as it is.
    std::error_code examined;
    if (!std::filesystem::is_directory(folder, examined)) {
      return unavailable(fmt::format("cannot make the settings folder {}: {}", folder.string(), made.error().message()));
    }
  }
  // Read-only: a folder the user may not write is claimed all the same.
  ChannelFd folder_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY));
  if (folder_fd.get() < 0) {
    return unavailable(fmt::format("cannot open the settings folder {}: {}", folder.string(), os_text(errno)));
  }
  struct stat identity{};
  if (::fstat(folder_fd.get(), &identity) != 0) {
    return unavailable(fmt::format("cannot examine the settings folder {}: {}", folder.string(), os_text(errno)));
  }
  if (identity.st_uid != ::geteuid()) {
    // Its settings would be taken and this user's files written where this user may not own them.
    auto refused = unavailable(
        fmt::format("the settings folder {} belongs to user {}, not to this user", folder.string(), identity.st_uid));
    refused.error().folder_owner = identity.st_uid;
    return refused;
  }

  // The file's lock first: where both can be had, it decides between two copies of this version.
  const std::filesystem::path file = folder / kClaimFileName;
  ChannelFd file_fd(::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600));
  struct stat file_identity{};
  Locked file_lock = Locked::Failed;
  std::string file_why;
  if (file_fd.get() < 0) {
    file_why = fmt::format("cannot open {}: {}", file.string(), os_text(errno));
  } else if (::fstat(file_fd.get(), &file_identity) != 0 || !S_ISREG(file_identity.st_mode)) {
    file_why = fmt::format("{} is not a regular file", file.string());
  } else if (file_lock = lock_now(system, file_fd.get(), file_why); file_lock == Locked::Failed) {
    file_why = fmt::format("cannot lock {}: {}", file.string(), file_why);
  }
  if (file_lock == Locked::Held) return running(holder_of(system, file_fd.get(), file_identity), file);

  std::string folder_why;
  const Locked folder_lock = lock_now(system, folder_fd.get(), folder_why);
  std::string passed_over;
  if (folder_lock == Locked::Held) {
    const ClaimHolder holder = holder_of(system, folder_fd.get(), identity);
    if (file_lock != Locked::Taken || holder.kind != ClaimHolder::Kind::OtherUser) return running(holder, folder);
    passed_over = fmt::format("the settings folder {} is locked by {}, not by a copy of this user; the claim holds on {}",
                              folder.string(), holder_text(holder), file.string());
  }
  if (file_lock != Locked::Taken && folder_lock != Locked::Taken) {
    return unavailable(
        fmt::format("cannot lock the settings folder {}: {}; the folder itself: {}", folder.string(), file_why, folder_why));
  }

  auto channel = std::make_unique<SingleCopy::Channel>();
  SocketPlaces found = socket_places(channel_places(runtime, folder), socket_name(identity));
  channel->problems = std::move(found.problems);
  for (const auto& [path, address] : found.places) {
    ChannelFd listening(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (listening.get() < 0) {
      channel->problems.push_back(fmt::format("cannot make a local socket: {}", os_text(errno)));
      continue;
    }
    // Only the claim's holder gets here: a socket under the name is a dead copy's.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      channel->problems.push_back(fmt::format("cannot remove the old socket {}: {}", path.string(), os_text(errno)));
      continue;
    }
    struct stat bound{};
    if (::bind(listening.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listening.get(), kBacklog) != 0 || ::lstat(path.c_str(), &bound) != 0) {
      channel->problems.push_back(fmt::format("cannot listen on {}: {}", path.string(), os_text(errno)));
      continue;
    }
    channel->listeners.push_back({listening.release(), path, bound});
    channel->paths.push_back(path);
  }
  if (!channel->listeners.empty()) {
    channel->ready_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    channel->room_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    channel->stop_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::expected<std::thread, std::string> serving =
        std::unexpected(fmt::format("cannot make an event descriptor: {}", os_text(errno)));
    if (channel->ready_fd >= 0 && channel->room_fd >= 0 && channel->stop_fd >= 0) {
      serving = base::start_named_thread("copy-channel", [served = channel.get()] { served->serve(); });
    }
    if (serving) {
      channel->thread = std::move(*serving);
    } else {
      // Nobody would answer: later starts find no channel rather than one that never answers.
      std::vector<std::string> problems = std::move(channel->problems);
      problems.push_back(fmt::format("cannot answer later starts: {}", serving.error()));
      channel = std::make_unique<SingleCopy::Channel>();  // removes the sockets it made
      channel->problems = std::move(problems);
    }
  }
  SingleCopy claim;
  if (file_lock == Locked::Taken) claim.file_lock_fd_ = file_fd.release();
  if (folder_lock == Locked::Taken) claim.folder_lock_fd_ = folder_fd.release();
  claim.passed_over_ = std::move(passed_over);
  claim.channel_ = std::move(channel);
  return claim;
}

namespace {

enum class Heard : std::uint8_t { Line, TimedOut, Closed, Other };

// Reads from `fd` until `expected` has come whole or `deadline` has passed.
Heard hear_line(int fd, std::string_view expected, Clock::time_point deadline, std::string& pending) {
  while (pending.size() < expected.size()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd wait{fd, POLLIN, 0};
    const int ready = ::poll(&wait, 1, static_cast<int>(std::clamp<std::int64_t>(left, 0, 60'000)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return Heard::Other;
    if (ready == 0) {
      if (Clock::now() >= deadline) return Heard::TimedOut;
      continue;
    }
    char buffer[16];
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) return Heard::Closed;
    pending.append(buffer, static_cast<std::size_t>(got));
  }
  if (pending.compare(0, expected.size(), expected) != 0) return Heard::Other;
  pending.erase(0, expected.size());
  return Heard::Line;
}

std::string limit_text(std::chrono::milliseconds limit) { return fmt::format("{} ms", limit.count()); }

}  // namespace

std::expected<void, std::string> ask_running_copy(const std::filesystem::path& folder,
                                                  std::span<const std::filesystem::path> runtime,
                                                  const AskLimits& limits) {
  const Clock::time_point reach_deadline = Clock::now() + limits.reach;
  struct stat identity{};
  if (::stat(folder.c_str(), &identity) != 0) {
    return std::unexpected(fmt::format("cannot examine the settings folder {}: {}", folder.string(), os_text(errno)));
  }
  const SocketPlaces found = socket_places(channel_places(runtime, folder), socket_name(identity));
  if (found.places.empty()) return std::unexpected(fmt::format("no channel can be reached: {}", joined_reasons(found.problems)));
  std::vector<std::string> missed(found.places.size());
  for (;;) {
    for (std::size_t i = 0; i < found.places.size(); ++i) {
      const auto& [path, address] = found.places[i];
      ChannelFd channel(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
      if (channel.get() < 0) return std::unexpected(fmt::format("cannot make a local socket: {}", os_text(errno)));
      if (::connect(channel.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        int error = errno;
        if (error == EINPROGRESS) {
          // Finished (or not) within the limit to reach the copy.
          pollfd wait{channel.get(), POLLOUT, 0};
          const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(reach_deadline - Clock::now()).count();
          socklen_t size = sizeof error;
          if (::poll(&wait, 1, static_cast<int>(std::max<std::int64_t>(left, 0))) != 1 ||
              ::getsockopt(channel.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
            error = ETIMEDOUT;
          }
        }
        if (error != 0) {
          // Missing (not made yet, or removed), refusing (a dead copy's) or full: tried again.
          missed[i] = fmt::format("{}: {}", path.string(), os_text(error));
          continue;
        }
      }
      if (!same_user(channel.get())) {
        missed[i] = fmt::format("{} belongs to another user; not asked", path.string());
        continue;
      }
      std::string pending;
      switch (hear_line(channel.get(), kAlive, reach_deadline, pending)) {
        case Heard::Line:
          break;
        case Heard::TimedOut:
          return std::unexpected(fmt::format("the running copy did not answer at {} within {}", path.string(),
                                             limit_text(limits.reach)));
        case Heard::Closed:  // it ended meanwhile, or it is flooded: another round
          missed[i] = fmt::format("{}: closed unanswered", path.string());
          continue;
        case Heard::Other:
          return std::unexpected(fmt::format("the running copy at {} answered something else", path.string()));
      }
      switch (hear_line(channel.get(), kRaised, Clock::now() + limits.raise, pending)) {
        case Heard::Line:
          return {};
        case Heard::TimedOut:
          return std::unexpected(fmt::format("the running copy answered at {} but did not bring its window forward within {}",
                                             path.string(), limit_text(limits.raise)));
        case Heard::Closed:
          return std::unexpected(fmt::format("the running copy at {} closed the request unanswered", path.string()));
        case Heard::Other:
          return std::unexpected(fmt::format("the running copy at {} answered something else", path.string()));
      }
    }
    const Clock::time_point now = Clock::now();
    if (now >= reach_deadline) {
      std::vector<std::string> reasons = found.problems;
      for (const std::string& reason : missed) {
        if (!reason.empty()) reasons.push_back(reason);
      }
      return std::unexpected(fmt::format("cannot reach the running copy within {}: {}", limit_text(limits.reach),
                                         joined_reasons(reasons)));
    }
    if (limits.missed_round) limits.missed_round();
    std::this_thread::sleep_for(std::min<Clock::duration>(std::chrono::milliseconds(20), reach_deadline - now));
  }
}

}  // namespace zorvel::platform
