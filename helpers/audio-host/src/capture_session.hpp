#pragma once
// The capture mode: checks the processes involved, records the chosen playback streams, mixes
// them to 48 kHz and writes 20 ms blocks of mono PCM to standard output until the parent ends,
// a stop signal arrives or standard output is closed (clean stops), or something fails.

#include <expected>
#include <string>

#include "helper_command.hpp"

namespace zorvel::audio_host {

std::expected<void, std::string> run_capture(const CaptureCommand& command);

}  // namespace zorvel::audio_host
