#pragma once

#include <expected>
#include <span>
#include <string>

#include "helper_command.hpp"

namespace zorvel::audio_host {

// Runs the list mode or a capture session.
std::expected<void, std::string> run_helper(const HelperCommand& command);

// The program: parses `args` (without the program name) and runs the command. Any failure is
// written as the one error line on standard error and gives exit code 1; otherwise 0.
int helper_main(std::span<const std::string> args);

}  // namespace zorvel::audio_host
