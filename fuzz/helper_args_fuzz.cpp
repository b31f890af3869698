// The capture host's command line: the input cut at its zero bytes into arguments. The client's
// arguments for a process the input names must read back as the same capture target.
#include "fuzz_check.hpp"
#include "helper_command.hpp"
#include "zorvel/audio/capture_host_client.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <variant>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace host = zorvel::audio_host;
  namespace audio = zorvel::audio;
  std::vector<std::string> args;
  std::string current;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(static_cast<char>(data[i]));
    }
  }
  args.push_back(std::move(current));
  (void)host::parse_helper_args(args);

  // pid, own pid and start time from the first bytes, the path from the rest.
  if (size < 13) return 0;
  std::int32_t pid = 0, own = 0;
  std::uint32_t start = 0;
  std::memcpy(&pid, data, 4);
  std::memcpy(&own, data + 4, 4);
  std::memcpy(&start, data + 8, 4);
  const std::string exe(reinterpret_cast<const char*>(data + 12), size - 12);
  const audio::ListenSource source = audio::ListenSourceApp{start, exe, "app", pid};
  const auto written = audio::capture_host_arguments(source, own);
  FUZZ_CHECK(written);
  const auto read = host::parse_helper_args(*written);
  const bool valid = pid > 0 && own > 0 && start > 0 && !exe.empty();
  FUZZ_CHECK(read.has_value() == valid);
  if (!valid) return 0;
  const auto* capture = std::get_if<host::CaptureCommand>(&*read);
  FUZZ_CHECK(capture && capture->excluded_pid == static_cast<std::uint32_t>(own));
  const auto* target = std::get_if<host::ProcessTarget>(&capture->target);
  FUZZ_CHECK(target && target->pid == static_cast<std::uint32_t>(pid) && target->expected_exe == exe &&
             target->expected_start == start);
  return 0;
}
