#pragma once
// The checks a capture session makes on the processes involved, and which audio streams belong
// to the capture.

#include <expected>
#include <optional>
#include <string>

#include "helper_command.hpp"
#include "zorvel/platform/process.hpp"

namespace zorvel::audio_host {

using platform::ParentMap;

// That the host was started by `excluded`, that `excluded` (and a process target) still exist,
// and that the target's tree and the excluded tree do not contain each other.
std::expected<void, std::string> check_process_tree(const CaptureTarget& target, ProcessId excluded,
                                                    ProcessId self, const ParentMap& parents);

// Whether an audio stream played by `owner` (nothing when unknown) belongs to the capture:
// for a process target, streams of the target's tree; for the system target, every stream
// outside the excluded tree (streams of unknown owners included). When the ancestry cannot be
// told (a cycle), the stream is left out.
bool stream_selected(const CaptureTarget& target, ProcessId excluded, std::optional<ProcessId> owner,
                     const ParentMap& parents);

}  // namespace zorvel::audio_host
