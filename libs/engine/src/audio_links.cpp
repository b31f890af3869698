/*
 * Adapts the engine's capture slot and session commands to the types the audio capture side works
 * with. A listen block is repacked and offered to the slot, and the slot's answer is mapped back
 * to the audio side's result. Stop requests take the other way, from the capture side into the
 * command channel.
 */
#include "zorvel/engine/audio_links.hpp"

namespace zorvel::engine {

DriveBlock drive_block(audio::ListenBlock block) {
  return DriveBlock{.samples = std::move(block.samples),
                    .channels = block.channels,
                    .source_tag = block.source_tag,
                    .sample_rate = block.sample_rate};
}

audio::ListenSendResult listen_send_result(CaptureSendResult result) noexcept {
  switch (result) {
    case CaptureSendResult::Sent:
      return audio::ListenSendResult::Sent;
    case CaptureSendResult::Full:
      return audio::ListenSendResult::Full;
    case CaptureSendResult::Stale:
      return audio::ListenSendResult::Stale;
    case CaptureSendResult::Closed:
      // Closed leaves the switch and shares the final return, so a value outside the enum also
      // reads as Closed.
      break;
  }
  return audio::ListenSendResult::Closed;
}

audio::ListenSendResult CaptureSlotSender::try_send(audio::ListenBlock block,
                                                    std::optional<base::Clock::time_point> captured_at,
                                                    const base::Generation* source_generation,
                                                    std::uint64_t source_started_at) {
  // Without a slot the block is dropped and the caller sees the same answer as for a closed
  // channel.
  if (!slot_) return audio::ListenSendResult::Closed;
  return listen_send_result(
      slot_->try_send(drive_block(std::move(block)), captured_at, source_generation, source_started_at));
}

audio::ListenCaptureLinks listen_capture_links(std::shared_ptr<CaptureSender> slot, SessionCommands commands,
                                               std::function<void(audio::CaptureNotice, std::uint64_t)> post_notice) {
  audio::ListenCaptureLinks links;
  links.sender = std::make_shared<CaptureSlotSender>(std::move(slot));
  // The callback owns its own handle to the commands; the generation that the stop produced is
  // discarded.
  links.stop_listen_if_current = [commands = std::move(commands)](const base::Generation& request_counter,
                                                                  std::uint64_t request_number) {
    (void)commands.stop_listen_if_current(request_counter, request_number);
  };
  // An empty function would throw when called, so a no-op takes its place.
  if (post_notice) {
    links.post_notice = std::move(post_notice);
  } else {
    links.post_notice = [](audio::CaptureNotice, std::uint64_t) {};
  }
  return links;
}

audio::DirectionStopAction direction_stop_action(SessionCommands commands, Direction direction) {
  return DirectionStopAction(std::move(commands), direction);
}

}  // namespace zorvel::engine
