// The audio slot and the small helpers; the WebSocket's connect and handshake are in
// provider_socket.cpp, the JSON providers' writer and reader in session_io.cpp.

#include "zorvel/providers/session_runtime.hpp"

#include "zorvel/base/text_case.hpp"
#include "zorvel/base/utf8.hpp"

#include <boost/asio/ip/address.hpp>


namespace zorvel::providers {

namespace asio = boost::asio;

// ---- Audio slot -----------------------------------------------------------------------------

std::expected<void, EngineError> push_session_audio(SessionAudioSlot& slot, AudioChunk chunk) {
  if (slot.close_requested()) return std::unexpected(EngineError::protocol("provider session already closed"));
  std::lock_guard lock(slot.pcm_lock_);
  if (!slot.sender_) return std::unexpected(EngineError::protocol("provider audio writer not started"));
  switch (slot.sender_.try_send(std::move(chunk))) {
    case base::SendStatus::Sent:
      return {};
    case base::SendStatus::Closed:
      return std::unexpected(EngineError::network("provider audio writer closed"));
    case base::SendStatus::Full:
      break;
  }
  return std::unexpected(EngineError::network("provider audio input backlog exceeded"));
}

void install_audio_writer(SessionAudioSlot& slot, AudioSender sender) {
  AudioSender previous;
  {
    std::lock_guard lock(slot.pcm_lock_);
    previous = std::exchange(slot.sender_, std::move(sender));
  }
  // `previous` is released here, outside the lock: its writer sees the channel end.
}

// ---- Small helpers --------------------------------------------------------------------------

std::string utf8_lossy(std::string_view bytes) { return base::utf8_lossy(bytes); }

bool is_loopback_host(std::string_view host) noexcept {
  if (base::ascii_iequal(host, "localhost")) return true;
  boost::system::error_code ec;
  const auto address = asio::ip::make_address(std::string(host), ec);
  if (ec) return false;
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).is_loopback();
  }
  return address.is_loopback();
}

}  // namespace zorvel::providers
