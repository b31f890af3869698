#pragma once
// Child processes for the capture host's tests: the host itself with its two output pipes
// collected in the background, tone players inside and outside the test's process tree, and
// small WAV files.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "pulse_session.hpp"
#include "tone.hpp"

extern char** environ;

namespace zorvel::testing {

using namespace std::chrono_literals;

// The current environment without DISPLAY, with `overrides` applied (an empty value removes).
inline std::vector<std::string> child_environment(const std::map<std::string, std::string>& overrides = {}) {
  std::map<std::string, std::string> values;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const auto eq = text.find('=');
    if (eq != std::string::npos) values[text.substr(0, eq)] = text.substr(eq + 1);
  }
  values.erase("DISPLAY");
  for (const auto& [key, value] : overrides) {
    if (value.empty()) values.erase(key);
    else values[key] = value;
  }
  std::vector<std::string> out;
  for (const auto& [key, value] : values) out.push_back(key + "=" + value);
  return out;
}

// Starts `argv` with the given descriptors as its standard output and error (and optionally
// fd 3); -1 means /dev/null.
inline pid_t spawn_process(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                           int out_fd, int err_fd, int fd3 = -1) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (out_fd >= 0) posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  else posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (err_fd >= 0) posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
  else posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  if (fd3 >= 0) posix_spawn_file_actions_adddup2(&actions, fd3, 3);
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// Waits up to `timeout` for `pid` to end; its wait status, or nothing.
inline std::optional<int> wait_for_exit(pid_t pid, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return status;
    if (done < 0) return std::nullopt;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(5ms);
  }
}

// One run of the capture host (or any program) with both output pipes read in the background.
class OutputCollector {
 public:
  OutputCollector() = default;
  OutputCollector(const OutputCollector&) = delete;
  ~OutputCollector() {
    if (pid_ > 0 && !exit_status_) {
      ::kill(pid_, SIGKILL);
      wait_for_exit(pid_, 5s);
    }
    if (reader_.joinable()) reader_.join();
    if (out_ >= 0) ::close(out_);
    if (err_ >= 0) ::close(err_);
  }

  // Starts `argv`; `fd3` is passed on as descriptor 3 when given.
  bool start(const std::vector<std::string>& argv, const std::vector<std::string>& env, int fd3 = -1) {
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return false;
    pid_ = spawn_process(argv, env, out[1], err[1], fd3);
    ::close(out[1]);
    ::close(err[1]);
    out_ = out[0];
    err_ = err[0];
    if (pid_ <= 0) return false;
    reader_ = std::thread([this] { read_loop(); });
    return true;
  }

  pid_t pid() const { return pid_; }

  // Stops reading standard output and closes it: the writer's next write fails.
  void close_stdout() {
    std::lock_guard lock(mutex_);
    close_out_ = true;
  }

  std::string err_text() const {
    std::lock_guard lock(mutex_);
    return err_text_;
  }
  std::string out_bytes() const {
    std::lock_guard lock(mutex_);
    return out_bytes_;
  }
  std::size_t out_size() const {
    std::lock_guard lock(mutex_);
    return out_bytes_.size();
  }

  template <typename Predicate>
  bool wait_until(std::chrono::milliseconds timeout, Predicate predicate) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return predicate(); });
  }
  bool wait_for_err(const std::string& text, std::chrono::milliseconds timeout) {
    return wait_until(timeout, [&] { return err_text_.find(text) != std::string::npos; });
  }
  bool wait_for_out_size(std::size_t bytes, std::chrono::milliseconds timeout) {
    return wait_until(timeout, [&] { return out_bytes_.size() >= bytes; });
  }

  // The wait status once the program ended, after both pipes reached their end.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout) {
    if (!exit_status_) exit_status_ = wait_for_exit(pid_, timeout);
    if (exit_status_ && reader_.joinable()) reader_.join();
    return exit_status_;
  }

  // Mono 16-bit samples from the standard output so far, as floats.
  std::vector<float> samples() const {
    const std::string bytes = out_bytes();
    std::vector<float> out(bytes.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) {
      const auto v = static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[2 * i]) |
                                               (static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8));
      out[i] = static_cast<float>(v) / 32768.0f;
    }
    return out;
  }

 private:
  void read_loop() {
    bool out_open = true, err_open = true;
    char buffer[65536];
    while (out_open || err_open) {
      {
        std::lock_guard lock(mutex_);
        if (close_out_ && out_open) {
          ::close(out_);
          out_ = -1;
          out_open = false;
        }
      }
      pollfd fds[2] = {{out_open ? out_ : -1, POLLIN, 0}, {err_open ? err_ : -1, POLLIN, 0}};
      if (::poll(fds, 2, 20) < 0) continue;
      for (int i = 0; i < 2; ++i) {
        if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
        std::lock_guard lock(mutex_);
        if (n <= 0) {
          (i == 0 ? out_open : err_open) = false;
        } else {
          (i == 0 ? out_bytes_ : err_text_).append(buffer, static_cast<std::size_t>(n));
        }
        changed_.notify_all();
      }
    }
    std::lock_guard lock(mutex_);
    changed_.notify_all();
  }

  pid_t pid_ = -1;
  int out_ = -1, err_ = -1;
  std::thread reader_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string out_bytes_, err_text_;
  bool close_out_ = false;
  std::optional<int> exit_status_;
};

struct ToneSpan {
  double frequency;
  double seconds;
};

// A mono 16-bit 48 kHz WAV file of sines, one after the other.
inline void write_tones_wav(const std::filesystem::path& path, const std::vector<ToneSpan>& spans) {
  std::vector<std::int16_t> samples;
  for (const auto& span : spans) {
    const auto part = sine_s16(span.frequency, 48000, span.seconds, 0.5);
    samples.insert(samples.end(), part.begin(), part.end());
  }
  const std::uint32_t data_bytes = static_cast<std::uint32_t>(samples.size() * 2);
  std::ofstream file(path, std::ios::binary);
  const auto u32 = [&](std::uint32_t v) { file.write(reinterpret_cast<const char*>(&v), 4); };
  const auto u16 = [&](std::uint16_t v) { file.write(reinterpret_cast<const char*>(&v), 2); };
  file.write("RIFF", 4);
  u32(36 + data_bytes);
  file.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(1);
  u32(48000);
  u32(96000);
  u16(2);
  u16(16);
  file.write("data", 4);
  u32(data_bytes);
  file.write(reinterpret_cast<const char*>(samples.data()), data_bytes);
}

inline void write_tone_wav(const std::filesystem::path& path, double frequency, double seconds) {
  write_tones_wav(path, {{frequency, seconds}});
}

// Plays a WAV file. `outside_tree`: the player is started through a shell that exits at once,
// so it belongs to no process tree of the test (its parent becomes init or a subreaper above
// the test). Otherwise it is a direct child of the test process.
class TonePlayer {
 public:
  TonePlayer(const std::filesystem::path& wav, bool outside_tree)
      : TonePlayer("paplay --latency-msec=200 '" + wav.string() + "'", outside_tree) {}

  // A player outside the test's process tree that asks for no particular latency, as most
  // players do, and starts only once `fifo` (a named pipe) is opened for writing: until then it
  // waits as a shell, and then becomes the player with the same process id.
  static TonePlayer held(const std::filesystem::path& wav, const std::filesystem::path& fifo) {
    return TonePlayer("{ read go <'" + fifo.string() + "'; exec paplay '" + wav.string() + "'; }", true);
  }

  TonePlayer(const std::string& player, bool outside_tree) {
    const auto env = child_environment();
    if (!outside_tree) {
      pid_ = spawn_process({"sh", "-c", "exec " + player}, env, -1, -1);
      child_ = true;
      return;
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    const pid_t shell = spawn_process(
        {"sh", "-c", player + " </dev/null >/dev/null 2>&1 & echo $!"}, env, fds[1], -1);
    ::close(fds[1]);
    std::string text;
    char buffer[64];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    if (shell > 0) wait_for_exit(shell, kPatience);
    pid_ = static_cast<pid_t>(std::strtol(text.c_str(), nullptr, 10));
    // Not the test's child: once it ends, something else reaps it and its id may be given to
    // another process, so it is signalled and watched through a handle on it alone.
    if (pid_ > 0) pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0u));
  }
  TonePlayer(const TonePlayer&) = delete;
  ~TonePlayer() {
    stop();
    if (pidfd_ >= 0) ::close(pidfd_);
  }

  pid_t pid() const { return pid_; }

  void stop() {
    if (pid_ <= 0) return;
    if (child_) {
      ::kill(pid_, SIGKILL);
      wait_for_exit(pid_, 5s);
    } else if (pidfd_ >= 0) {
      ::syscall(SYS_pidfd_send_signal, pidfd_, SIGKILL, nullptr, 0u);
      wait_gone(5s);
    }
    pid_ = -1;
  }

  // Whether a player outside the tree has ended (played to its end) within `timeout`.
  bool wait_gone(std::chrono::milliseconds timeout) const {
    if (pidfd_ < 0) return true;  // it had ended before it could be watched
    pollfd ended{pidfd_, POLLIN, 0};
    return ::poll(&ended, 1, static_cast<int>(timeout.count())) != 0;
  }

 private:
  pid_t pid_ = -1;
  bool child_ = false;
  int pidfd_ = -1;
};

}  // namespace zorvel::testing
