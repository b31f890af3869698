/*
 * Joins parsing, running and reporting: a parse error and a failure of the running command travel
 * in the same `result`, so both end in the same error line and exit code.
 */
#include "helper_main.hpp"

#include "capture_session.hpp"
#include "process_list.hpp"
#include "protocol.hpp"

namespace zorvel::audio_host {

std::expected<void, std::string> run_helper(const HelperCommand& command) {
  if (std::holds_alternative<ListCommand>(command)) return run_list();
  return run_capture(std::get<CaptureCommand>(command));
}

int helper_main(std::span<const std::string> args) {
  auto command = parse_helper_args(args);
  std::expected<void, std::string> result =
      command ? run_helper(*command) : std::unexpected(command.error());
  if (!result) {
    write_event_line(error_line(result.error()));
    return 1;
  }
  return 0;
}

}  // namespace zorvel::audio_host
