/*
 * Turns the arguments into a ListCommand or a CaptureCommand in two passes: the first collects
 * flag/value pairs and refuses unknown or repeated flags, the second looks the flags up and checks
 * them in a fixed order. The first check that fails gives the error text. Running processes are
 * not looked at here; only the form and range of the values count.
 */
#include "helper_command.hpp"

#include <array>
#include <map>

#include "zorvel/base/decimal.hpp"

namespace zorvel::audio_host {

namespace {

constexpr std::array<std::string_view, 4> kOptions = {"--target", "--exclude-pids",
                                                       "--expected-exe", "--expected-start"};

std::unexpected<std::string> fail(const char* text) { return std::unexpected(std::string(text)); }

}  // namespace

std::expected<HelperCommand, std::string> parse_helper_args(std::span<const std::string> args) {
  // With a second argument after it, --list ends up in the pair loop and is refused there, because
  // kOptions does not hold it.
  if (args.size() == 1 && args[0] == "--list") return ListCommand{};
  if (args.size() % 2 != 0) return fail("arguments must be flag/value pairs");

  // Keys and values are views into the strings of `args`, so nothing from this map may be kept
  // past the call; the path is copied into the command for that reason.
  std::map<std::string_view, std::string_view> values;
  for (std::size_t i = 0; i < args.size(); i += 2) {
    const std::string_view option = args[i];
    bool known = false;
    for (const auto candidate : kOptions) known = known || option == candidate;
    // The value is taken as it stands, even when it looks like an option.
    if (!known || !values.emplace(option, args[i + 1]).second)
      return fail("unknown or duplicate argument");
  }
  const auto find = [&](std::string_view option) -> std::optional<std::string_view> {
    const auto found = values.find(option);
    if (found == values.end()) return std::nullopt;
    return found->second;
  };

  const auto exclude = find("--exclude-pids");
  // An empty argument list has an even size and skips the pair loop, so this is the check that
  // refuses it.
  if (!exclude) return fail("one excluded parent PID is required");
  const auto excluded_pid = base::parse_decimal_u32(*exclude);
  if (!excluded_pid || *excluded_pid == 0) return fail("exactly one positive excluded PID is required");

  const auto target = find("--target");
  if (!target) return fail("target is required");
  const auto expected_exe = find("--expected-exe");
  const auto expected_start = find("--expected-start");

  if (*target == "system") {
    if (expected_exe || expected_start) return fail("process identity is not valid for system capture");
    return CaptureCommand{SystemTarget{}, *excluded_pid};
  }

  constexpr std::string_view prefix = "pid:";
  if (!target->starts_with(prefix)) return fail("target must be system or pid:N");
  // "pid:42" leaves "42" after the prefix and gives PID 42; "pid:0" parses but is refused.
  const auto pid = base::parse_decimal_u32(target->substr(prefix.size()));
  if (!pid || *pid == 0) return fail("target must be system or pid:N");

  if (!expected_exe || expected_exe->empty()) return fail("expected executable is required");
  // A missing flag and a value that does not parse both end as nullopt here and share one error.
  const auto start = expected_start ? base::parse_decimal_u64(*expected_start) : std::nullopt;
  if (!start || *start == 0) return fail("expected process creation time is required");

  return CaptureCommand{ProcessTarget{*pid, std::string(*expected_exe), *start}, *excluded_pid};
}

}  // namespace zorvel::audio_host
