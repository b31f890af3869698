#pragma once
// Who plays a sound server's playback stream, from the properties its client gave it.

#include <optional>
#include <string_view>

#include "zorvel/platform/process.hpp"

namespace zorvel::platform::pulse {

// The owner named by a stream's application.process.id, unless application.process.host names
// another machine than `local_host` (its process ids mean nothing here).
std::optional<ProcessId> stream_owner(const char* process_id, const char* process_host, std::string_view local_host);

}  // namespace zorvel::platform::pulse
