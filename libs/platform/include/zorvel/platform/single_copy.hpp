#pragma once
// One running copy of the program per settings folder. The first copy claims the folder (locks
// the system releases when the process ends, however it ends) and listens on local channels that
// only the same user can reach; a later start on the same folder finds the claim taken, asks the
// running copy through a channel to bring its window forward, and ends.
//
// Linux:
// - The settings folder is made 0700 when missing, and narrowed to 0700 when it is this user's
//   and open to others (as earlier versions made it), so no other user can open it or its files.
// - The claim is two exclusive, non-blocking flocks: on the file "zorvel.lock" in the folder
//   (made 0600, empty, opened for writing: a network file system emulates flock with a
//   byte-range lock, which an exclusive lock needs the file open for writing for), and on the
//   folder itself (opened read-only, as earlier versions claim it, so a copy of either version
//   finds the other; a file system that refuses it, a network one, leaves it out, and a folder
//   whose file cannot be written is claimed by this lock alone). The claim holds when at least
//   one of the two is taken and no copy of this user holds the other. A folder lock of a
//   process of another user (one that could open the folder before it was narrowed) is passed
//   over; the file's lock then holds the claim.
// - The settings folder (where any link leads) must belong to this user: another user's folder,
//   as a link at the folder's name may lead to, is not claimed (Unavailable).
// - A claim taken by another is told with its holder as far as this computer tells: a process
//   of this user (a copy, perhaps stopped, or another program), a process of another user, no
//   process of this computer (a copy on another computer sharing the folder), or not known. The
//   table of locks names the locked file by its file system's device and its inode; stat gives
//   that device on most local file systems, but not on every one (btrfs, at its top level and in
//   a subvolume, and an overlay mount give another), and one inode number may stand for files of
//   several subvolumes. A lock listed for the same inode under another device is the claim's
//   when its process holds the file open (its descriptors in the process table lead to it), and
//   taken for it when that cannot be seen and the process is this user's. A holder the table does
//   not name is sought among this user's processes: one that holds a lock through a descriptor
//   of the file. A lock no process is found for is "no process of this computer" only on a
//   network file system, where another computer's lock is never listed, and "not known"
//   elsewhere (a process in another PID namespace, one that has gone).
// - A holder's program is told where the process table shows it: its executable's name (else the
//   process's name), and whether it is a Zorvel (the same executable as this process's, or one
//   named "zorvel"; when its executable cannot be read, a process named "zorvel").
// - The channel is a stream socket "<dev>-<inode>.socket" (the folder's device and inode number
//   in hexadecimal) in each usable runtime folder: `$XDG_RUNTIME_DIR/zorvel` when XDG_RUNTIME_DIR
//   is an absolute path, and "/tmp/zorvel-<uid>", so a later start started with another runtime
//   environment still reaches the running copy. A runtime folder is made 0700 and used only when
//   it is a real folder (no link), owned by this user and closed to everyone else, and when the
//   socket's path fits an address. Both ends check that the other is a process of the same user
//   (SO_PEERCRED). A socket a dead copy left is replaced by the next copy that holds the claim.
// - A thread of the claim answers each request "alive" at once, so a later start tells a copy
//   that is still starting from one that does not run (stopped, or its channel gone); the copy's
//   interface answers "raised" once it has taken the request (`take_requests`).

#include "zorvel/platform/user_folders.hpp"  // EnvLookup

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zorvel::platform {

// Who holds a claim that was found taken, as far as this computer tells.
struct ClaimHolder {
  enum class Kind : std::uint8_t {
    Unknown,    // the system's table of locks does not tell
    ThisUser,   // a process of this user: a copy, perhaps one that does not answer
    OtherUser,  // a process of another user, and none of this user
    NotHere,    // no process of this computer: another computer that shares the folder (only
                // on a network file system)
  };
  Kind kind = Kind::Unknown;
  long pid = 0;         // ThisUser, OtherUser: the process
  std::uint32_t uid = 0;  // ThisUser, OtherUser: its user
  // ThisUser, OtherUser: the name of its program where it can be seen (empty where it cannot),
  // and whether it is a Zorvel.
  std::string program;
  bool zorvel = false;
};

struct SingleCopyError {
  enum class Kind : std::uint8_t {
    Running,      // another holds the folder's claim (`holder` says who)
    Unavailable,  // the folder cannot be made or opened, or neither of its locks be taken
  };
  Kind kind;
  std::string message;
  ClaimHolder holder;
  // Unavailable because the folder belongs to another user: that user.
  std::optional<std::uint32_t> folder_owner = std::nullopt;
};

// What the claim is taken with. Tests put other ones in place: a lock that fails as on a network
// file system (EBADF for an exclusive lock on a descriptor not open for writing, ENOLCK when its
// lock service does not answer), and another table of processes.
struct ClaimSystem {
  // As flock(2): 0, or -1 with errno set. Empty: flock(2).
  std::function<int(int fd, int operation)> lock;
  // The process table: "<proc>/locks" lists the locks; "<proc>/<pid>/status" gives a process's
  // user and name, "<proc>/<pid>/exe" its executable, "<proc>/<pid>/fd/<n>" its open files (and
  // "<proc>/<pid>/fdinfo/<n>" the locks held through each); "<proc>/self" is this process.
  std::filesystem::path proc = "/proc";
  // The type of the file system that holds the file open at `fd` (statfs's f_type), or none
  // when it cannot be told. Empty: fstatfs(2).
  std::function<std::optional<std::int64_t>(int fd)> file_system_type;
};

// Whether the file system type `type` (statfs's f_type) is one shared over a network (NFS, SMB,
// CIFS, Ceph, AFS, Coda, 9P, Lustre, GFS2, OCFS2), where a lock may be held on another computer.
bool network_file_system(std::int64_t type);

// The name of the claim's file in the settings folder.
inline constexpr std::string_view kClaimFileName = "zorvel.lock";

// The runtime folders where copies listen, most preferred first: the Runtime folder
// (user_folders.hpp: XDG_RUNTIME_DIR when it is an absolute path) joined with "zorvel", then
// `<temporary>/zorvel-<uid>`.
std::vector<std::filesystem::path> channel_folders(const EnvLookup& env,
                                                   const std::filesystem::path& temporary = "/tmp");

// `folder` made (0700) when missing, and checked to be a private folder of this user; the error
// says why it cannot be used.
std::expected<std::filesystem::path, std::string> private_runtime_folder(const std::filesystem::path& folder);

class SingleCopy {
 public:
  SingleCopy(SingleCopy&& other) noexcept;
  SingleCopy& operator=(SingleCopy&& other) noexcept;
  SingleCopy(const SingleCopy&) = delete;
  SingleCopy& operator=(const SingleCopy&) = delete;
  // Releases the claim (the sockets are removed first, so no later start reaches a closed one).
  ~SingleCopy();

  // Readable (poll) while requests of later starts wait to be taken; -1 when no channel could be
  // made (`channel_problems` says why). Never blocks.
  int listen_fd() const noexcept;
  // Takes every waiting request of a process of this user, answers each and closes it: how many
  // there were. Never blocks.
  int take_requests();

  // The sockets later starts reach this copy through, and why each other runtime folder could
  // not be used.
  const std::vector<std::filesystem::path>& socket_paths() const noexcept;
  const std::vector<std::string>& channel_problems() const noexcept;
  // A lock of the claim that was passed over, and why (held by a process of another user); empty
  // when none was.
  const std::string& passed_over() const noexcept { return passed_over_; }

  struct Channel;

 private:
  friend std::expected<SingleCopy, SingleCopyError> claim_single_copy(const std::filesystem::path&,
                                                                      std::span<const std::filesystem::path>,
                                                                      const ClaimSystem&);
  SingleCopy() = default;
  void release() noexcept;
  int file_lock_fd_ = -1;
  int folder_lock_fd_ = -1;
  std::string passed_over_;
  std::unique_ptr<Channel> channel_;
};

// Claims `folder` (made when missing, narrowed to this user) for this process and listens in
// each of `runtime` that can be used: the claim, or Running (another holds it) or Unavailable
// (the folder cannot be made or opened, or neither lock be taken). A claim without any channel
// is still a claim.
std::expected<SingleCopy, SingleCopyError> claim_single_copy(const std::filesystem::path& folder,
                                                             std::span<const std::filesystem::path> runtime,
                                                             const ClaimSystem& system = {});

struct AskLimits {
  // To reach the running copy and hear that it runs (it may not listen yet: a channel that is
  // missing, refuses or is full is tried again).
  std::chrono::milliseconds reach{3000};
  // Once it said it runs, for its window to come forward (it may still be starting).
  std::chrono::milliseconds raise{10000};
  // Called after each round in which no channel could be reached, before the next.
  std::function<void()> missed_round;
};

// A later start: asks the copy that holds `folder` through the first of `runtime` that answers to
// bring its window forward, within the limits; every wait on a socket is bounded. Success: the
// copy answered that its window came forward. The error says what failed.
std::expected<void, std::string> ask_running_copy(const std::filesystem::path& folder,
                                                  std::span<const std::filesystem::path> runtime,
                                                  const AskLimits& limits = {});

}  // namespace zorvel::platform
