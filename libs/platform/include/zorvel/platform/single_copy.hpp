#pragma once
// One running copy of the program per settings folder. The first copy claims the folder (a lock
// the system releases when the process ends, however it ends) and listens on local channels that
// only the same user can reach; a later start on the same folder finds the claim taken, asks the
// running copy through a channel to bring its window forward, and ends.
//
// Linux:
// - The claim is an exclusive, non-blocking flock on the settings folder itself (opened as a
//   folder, read-only, so a read-only folder is claimed too; the folder is made first when it is
//   missing). Nothing is written into the folder, so a copy or a backup of it holds nothing of
//   the claim, and the claim does not depend on the environment of either start.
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
#include <span>
#include <string>
#include <vector>

namespace zorvel::platform {

struct SingleCopyError {
  enum class Kind : std::uint8_t {
    Running,      // another copy holds the folder
    Unavailable,  // the folder cannot be made, opened or locked
  };
  Kind kind;
  std::string message;
};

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

  struct Channel;

 private:
  friend std::expected<SingleCopy, SingleCopyError> claim_single_copy(const std::filesystem::path&,
                                                                      std::span<const std::filesystem::path>);
  SingleCopy() = default;
  void release() noexcept;
  int lock_fd_ = -1;
  std::unique_ptr<Channel> channel_;
};

// Claims `folder` (made when missing) for this process and listens in each of `runtime` that can
// be used: the claim, or Running (another copy holds it) or Unavailable (the folder cannot be
// made, opened or locked). A claim without any channel is still a claim.
std::expected<SingleCopy, SingleCopyError> claim_single_copy(const std::filesystem::path& folder,
                                                             std::span<const std::filesystem::path> runtime);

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
