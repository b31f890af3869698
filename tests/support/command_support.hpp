#pragma once
// Helpers for tests that drive real peers: run a shell command and read its output, and wait
// (bounded) for something another process or server does.

#include <array>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace zorvel::testing {

// Standard output of `command` run by /bin/sh, with trailing newlines and blanks removed.
inline std::string shell_output(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  std::array<char, 4096> buffer{};
  while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) out.append(buffer.data(), n);
  ::pclose(pipe);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// How long a test waits for something that must happen when another process or the audio server
// does it (first audio, a stream ending, a process exiting). Generous, because a loaded machine
// can hold such an event back by seconds; a wait returns as soon as the event happens. A check
// that something must NOT happen keeps its own short window instead.
inline constexpr std::chrono::seconds kPatience{15};

// True as soon as `pred` holds, false when it still does not after `limit`. For state that an
// outside process (the audio server) changes, where no clock can be injected.
template <typename Pred>
bool eventually(std::chrono::milliseconds limit, Pred pred) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return pred();
}

}  // namespace zorvel::testing
