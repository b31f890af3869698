/*
 * Runs a table of command lines through `parse_helper_args` and checks each outcome against either
 * the command it must yield or the exact error text. The kind of value a row expects decides how
 * the loop judges it: a string demands a refusal, a command demands success and equality. The rows
 * follow the parser's order of checks, so a command line with several faults also fixes which one
 * is reported. Adding a rule therefore means placing its row where its check ranks.
 */
#include "helper_command.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zh = zorvel::audio_host;

namespace {

struct Case {
  std::vector<std::string> args;
  std::variant<zh::HelperCommand, std::string> expected;  // a command or the error text
};

// Holds the excluded id as a number, not as it was typed: the rows with "42" and "+42" both expect
// `system_capture(42)`.
zh::HelperCommand system_capture(zh::ProcessId excluded) {
  return zh::CaptureCommand{zh::SystemTarget{}, excluded};
}
// `pid` and `excluded` share a type, so swapping them compiles; the target comes first and the
// excluded process last.
zh::HelperCommand process_capture(zh::ProcessId pid, std::string exe, std::uint64_t start,
                                  zh::ProcessId excluded) {
  return zh::CaptureCommand{zh::ProcessTarget{pid, std::move(exe), start}, excluded};
}

// For an odd argument count other than a lone `--list`. Three arguments starting with `--list` get
// this text, while four, as in `--list x --target system`, pass the count and fail on the option
// name instead.
const std::string kPairs = "arguments must be flag/value pairs";
const std::string kUnknown = "unknown or duplicate argument";
const std::string kNoExcluded = "one excluded parent PID is required";
// For an option that is present with an unusable value, even an empty one; leaving the option out
// gives `kNoExcluded`.
const std::string kBadExcluded = "exactly one positive excluded PID is required";
const std::string kNoTarget = "target is required";
const std::string kIdentityForSystem = "process identity is not valid for system capture";
// Also covers a bad number after "pid:", and comes before the identity checks: the `pid:0` row
// lacks both the executable and the start time, yet expects this text.
const std::string kBadTarget = "target must be system or pid:N";
const std::string kNoExe = "expected executable is required";
// Zero, empty, non-numeric and overflowing start times all count as missing.
const std::string kNoStart = "expected process creation time is required";

// The brackets keep empty and padded arguments visible in a failure message: an empty one prints
// as "[]" and " 1" as "[ 1]".
std::string describe(const std::vector<std::string>& args) {
  std::string text;
  for (const auto& arg : args) text += "[" + arg + "] ";
  return text;
}

TEST(ParseHelperArgs, AcceptsTheDocumentedFormsAndRefusesEverythingElse) {
  // Limits are tested in pairs: excluded id 4294967295 is accepted and 4294967296 refused, and the
  // start time does the same at the 64-bit maximum. An option name in a value's place is plain
  // data, so `--expected-exe --target` yields the path "--target".
  const Case cases[] = {
      // The three forms.
      {{"--list"}, zh::ListCommand{}},
      {{"--target", "system", "--exclude-pids", "42"}, system_capture(42)},
      {{"--target", "pid:7", "--exclude-pids", "42", "--expected-exe", "/usr/bin/app",
        "--expected-start", "123456"},
       process_capture(7, "/usr/bin/app", 123456, 42)},
      // Pairs in any order.
      {{"--expected-start", "9", "--expected-exe", "/a b/c", "--exclude-pids", "1", "--target", "pid:2"},
       process_capture(2, "/a b/c", 9, 1)},
      // Step 1: single and odd argument counts.
      {{}, kNoExcluded},  // no arguments pass steps 1 and 2
      {{"--lis"}, kPairs},
      {{"--target"}, kPairs},
      {{"--list", "--list"}, kUnknown},
      {{"--list", "--target", "system"}, kPairs},
      {{"--list", "x", "--target", "system"}, kUnknown},
      // Step 2: unknown, differently cased or repeated options.
      {{"--Target", "system", "--exclude-pids", "1"}, kUnknown},
      {{"--target", "system", "--exclude-pids", "1", "--exclude-pids", "1"}, kUnknown},
      {{"--verbose", "1", "--exclude-pids", "1"}, kUnknown},
      // Step 3: the excluded process id.
      {{"--target", "system"}, kNoExcluded},
      {{"--target", "system", "--exclude-pids", "+42"}, system_capture(42)},
      {{"--target", "system", "--exclude-pids", "4294967295"}, system_capture(4294967295u)},
      {{"--target", "system", "--exclude-pids", "0"}, kBadExcluded},
      {{"--target", "system", "--exclude-pids", "-5"}, kBadExcluded},
      {{"--target", "system", "--exclude-pids", "1,2"}, kBadExcluded},
      {{"--target", "system", "--exclude-pids", ""}, kBadExcluded},
      {{"--target", "system", "--exclude-pids", "4294967296"}, kBadExcluded},
      {{"--target", "system", "--exclude-pids", "+"}, kBadExcluded},
      {{"--target", "system", "--exclude-pids", "++1"}, kBadExcluded},
      {{"--target", "system", "--exclude-pids", " 1"}, kBadExcluded},
      {{"--target", "system", "--exclude-pids", "0x10"}, kBadExcluded},
      // The excluded id is checked before the target.
      {{"--target", "bogus", "--exclude-pids", "0"}, kBadExcluded},
      // Step 4.
      {{"--exclude-pids", "1"}, kNoTarget},
      {{"--exclude-pids", "1", "--expected-exe", "/x"}, kNoTarget},
      // Step 5: system with identity options, even malformed ones.
      {{"--target", "system", "--exclude-pids", "1", "--expected-start", "nonsense"}, kIdentityForSystem},
      {{"--target", "system", "--exclude-pids", "1", "--expected-exe", ""}, kIdentityForSystem},
      // Step 6: the process target.
      {{"--target", "System", "--exclude-pids", "1"}, kBadTarget},
      {{"--target", "PID:5", "--exclude-pids", "1"}, kBadTarget},
      {{"--target", "pid:", "--exclude-pids", "1"}, kBadTarget},
      {{"--target", "pid:0", "--exclude-pids", "1"}, kBadTarget},
      {{"--target", "pid:-3", "--exclude-pids", "1"}, kBadTarget},
      {{"--target", "pid:4294967296", "--exclude-pids", "1"}, kBadTarget},
      {{"--target", "", "--exclude-pids", "1"}, kBadTarget},
      {{"--target", "pid:+5", "--exclude-pids", "1", "--expected-exe", "/x", "--expected-start", "1"},
       process_capture(5, "/x", 1, 1)},
      // Step 7: the expected image path, taken verbatim.
      {{"--target", "pid:5", "--exclude-pids", "1", "--expected-start", "1"}, kNoExe},
      {{"--target", "pid:5", "--exclude-pids", "1", "--expected-exe", "", "--expected-start", "1"}, kNoExe},
      {{"--target", "pid:5", "--exclude-pids", "1", "--expected-exe", "--target", "--expected-start", "1"},
       process_capture(5, "--target", 1, 1)},
      // Step 8: the expected start time.
      {{"--target", "pid:5", "--exclude-pids", "1", "--expected-exe", "/x"}, kNoStart},
      {{"--target", "pid:5", "--exclude-pids", "1", "--expected-exe", "/x", "--expected-start", "0"}, kNoStart},
      {{"--target", "pid:5", "--exclude-pids", "1", "--expected-exe", "/x", "--expected-start", ""}, kNoStart},
      {{"--target", "pid:5", "--exclude-pids", "1", "--expected-exe", "/x", "--expected-start",
        "18446744073709551615"},
       process_capture(5, "/x", 18446744073709551615ull, 1)},
      {{"--target", "pid:5", "--exclude-pids", "1", "--expected-exe", "/x", "--expected-start",
        "18446744073709551616"},
       kNoStart},
      {{"--target", "pid:5", "--exclude-pids", "1", "--expected-exe", "/x", "--expected-start", "1.5"}, kNoStart},
  };
  for (const auto& c : cases) {
    // Names the row in failure messages; the trace lasts for one pass of the loop.
    SCOPED_TRACE(describe(c.args));
    const auto parsed = zh::parse_helper_args(c.args);
    // Null when the row expects a command, which selects the other branch.
    if (const auto* error = std::get_if<std::string>(&c.expected)) {
      // Must stop the test here, because reading `error()` from a successful result is undefined.
      // Later rows then do not run, whereas a mere text mismatch lets them continue.
      ASSERT_FALSE(parsed.has_value());
      EXPECT_EQ(parsed.error(), *error);
    } else {
      // The streamed `error()` is evaluated only if the assertion fails, which is when an error
      // exists.
      ASSERT_TRUE(parsed.has_value()) << parsed.error();
      EXPECT_TRUE(*parsed == std::get<zh::HelperCommand>(c.expected));
    }
  }
}

}  // namespace
