#pragma once
// The audio library's Listen-source readers and follow monitors reach the engine through small
// interfaces of their own (the audio library comes before the engine). These adapters implement
// them over the engine's capture slot and session commands; start-up wiring builds them once.

#include "zorvel/audio/capture_host_client.hpp"
#include "zorvel/audio/endpoint_monitor.hpp"
#include "zorvel/engine/direction.hpp"
#include "zorvel/engine/direction_drive.hpp"
#include "zorvel/engine/session_commands.hpp"

#include <functional>
#include <memory>
#include <optional>

namespace zorvel::engine {

// A Listen block as the Listen direction's capture slot takes it.
DriveBlock drive_block(audio::ListenBlock block);
audio::ListenSendResult listen_send_result(CaptureSendResult result) noexcept;

// Delivers Listen-source blocks into the shared capture slot (whichever channel it holds now).
class CaptureSlotSender final : public audio::ListenBlockSender {
 public:
  explicit CaptureSlotSender(std::shared_ptr<CaptureSender> slot) : slot_(std::move(slot)) {}
  audio::ListenSendResult try_send(audio::ListenBlock block, std::optional<base::Clock::time_point> captured_at,
                                   const base::Generation* source_generation,
                                   std::uint64_t source_started_at) override;

 private:
  std::shared_ptr<CaptureSender> slot_;
};

// The links of the Listen-source readers: blocks into `slot`, a lost source stops Listen through
// `commands` only while its request is current, notices through `post_notice` (which drops them
// on the interface thread when overtaken; may be empty, then notices are dropped).
audio::ListenCaptureLinks listen_capture_links(std::shared_ptr<CaptureSender> slot, SessionCommands commands,
                                               std::function<void(audio::CaptureNotice, std::uint64_t)> post_notice);

// The stop action a follow monitor holds for its direction.
audio::DirectionStopAction direction_stop_action(SessionCommands commands, Direction direction);

}  // namespace zorvel::engine
