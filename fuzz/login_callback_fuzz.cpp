// A request on the loopback sign-in listener: the bytes arrive on a real loopback connection,
// the listener's reader takes the request line with its limits, and the line is judged for
// both flows.
#include "account/login_callback.hpp"
#include "loopback.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zorvel::app;
  using Line = std::expected<std::string, std::string>;
  static zorvel::fuzz::Loopback loopback;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const Line line = loopback.read_sent<Line>(
      bytes, [](zorvel::fuzz::tcp::socket& connection) { return read_login_callback(connection); });
  if (!line) return 0;  // "登录回调无效" or "登录回调过长"
  constexpr std::uint16_t port = 53682;  // the port the judged line is checked against
  (void)is_callback_request(*line, port);
  (void)parse_login_callback(*line, port, "fuzz-state-0123456789", CallbackFlow::SignIn);
  (void)parse_login_callback(*line, port, "fuzz-state-0123456789", CallbackFlow::Binding);
  return 0;
}
