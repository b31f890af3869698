#pragma once
// The command line of zorvel_audio_host:
//   --list
//   --target system --exclude-pids N
//   --target pid:M --exclude-pids N --expected-exe PATH --expected-start T

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <variant>

#include "zorvel/platform/process.hpp"

namespace zorvel::audio_host {

using platform::ProcessId;

// All audio output of the system except the tree of the excluded process.
struct SystemTarget {
  bool operator==(const SystemTarget&) const = default;
};

// The audio output of one process tree, after checking that `pid` is still the process the
// caller saw in the list (same image path, same start time).
struct ProcessTarget {
  ProcessId pid = 0;
  std::string expected_exe;
  std::uint64_t expected_start = 0;
  bool operator==(const ProcessTarget&) const = default;
};

using CaptureTarget = std::variant<SystemTarget, ProcessTarget>;

struct ListCommand {
  bool operator==(const ListCommand&) const = default;
};

struct CaptureCommand {
  CaptureTarget target;
  ProcessId excluded_pid = 0;  // the program that started the host
  bool operator==(const CaptureCommand&) const = default;
};

using HelperCommand = std::variant<ListCommand, CaptureCommand>;

// Parses the arguments (without the program name); the error is the text of the error line.
std::expected<HelperCommand, std::string> parse_helper_args(std::span<const std::string> args);

}  // namespace zorvel::audio_host
