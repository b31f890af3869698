#pragma once
// One running copy of the program per user folder. The first copy claims the folder (a lock
// the system releases when the process ends, however it ends) and listens on a local channel
// that only the same user can reach; a later start on the same folder finds the claim taken,
// asks the running copy through that channel to bring its window forward, and ends.
//
// Linux: the lock file "<name>.lock" (flock, exclusive, not blocking) and the stream socket
// "<name>.socket" in a private runtime folder, `$XDG_RUNTIME_DIR/zorvel` when XDG_RUNTIME_DIR
// is an absolute path, else "/tmp/zorvel-<uid>"; the folder is made 0700 and used only when it
// is a real folder (no link), owned by this user and closed to everyone else. <name> is the
// first 32 hex digits of the SHA-256 of the folder's resolved path. Both ends check that the
// other is a process of the same user (SO_PEERCRED). A socket a dead copy left is replaced by
// the next copy that holds the lock.

#include "zorvel/platform/secret_store.hpp"  // EnvLookup

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace zorvel::platform {

struct SingleCopyError {
  enum class Kind : std::uint8_t {
    Running,      // another copy holds the folder
    Unavailable,  // no private runtime folder, or the lock or channel cannot be made
  };
  Kind kind;
  std::string message;
};

class SingleCopy {
 public:
  SingleCopy(SingleCopy&& other) noexcept;
  SingleCopy& operator=(SingleCopy&& other) noexcept;
  SingleCopy(const SingleCopy&) = delete;
  SingleCopy& operator=(const SingleCopy&) = delete;
  // Releases the claim (the socket is removed first, so no later start reaches a closed one).
  ~SingleCopy();

  // Readable (poll) when a later start is asking; never blocks.
  int listen_fd() const noexcept { return listen_fd_; }
  // Takes every waiting request: how many came from processes of this user (each is answered
  // and closed; others are closed unanswered). Never blocks.
  int take_requests();

  const std::filesystem::path& socket_path() const noexcept { return socket_path_; }

 private:
  friend std::expected<SingleCopy, SingleCopyError> claim_single_copy(const std::filesystem::path&, const EnvLookup&);
  SingleCopy() = default;
  void release() noexcept;
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  std::filesystem::path socket_path_;
};

// The private runtime folder (made if missing) for `env`; the error says why it cannot be used.
std::expected<std::filesystem::path, std::string> private_runtime_folder(const EnvLookup& env);

// Claims `folder` for this process: the claim and its channel, or Running (another copy holds
// it) or Unavailable. Creates nothing inside `folder`.
std::expected<SingleCopy, SingleCopyError> claim_single_copy(const std::filesystem::path& folder,
                                                             const EnvLookup& env);

// A later start: asks the copy that holds `folder` to bring its window forward and waits for its
// answer up to `limit` (the copy may still be starting: a channel not made yet is tried again).
// Success: that copy answered. The error says what failed.
std::expected<void, std::string> ask_running_copy(const std::filesystem::path& folder, const EnvLookup& env,
                                                  std::chrono::milliseconds limit);

}  // namespace zorvel::platform
