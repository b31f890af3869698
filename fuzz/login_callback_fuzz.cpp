// A request on the loopback sign-in listener: its request line (the bytes before the first
// CR LF, at most the listener's line limit) judged for both flows.
#include "account/login_callback.hpp"
#include "zorvel/base/utf8.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zorvel::app;
  std::string_view line(reinterpret_cast<const char*>(data), size);
  const auto end = line.find("\r\n");
  if (end != std::string_view::npos) line = line.substr(0, end);
  if (line.size() > kCallbackLineLimit) return 0;                 // "登录回调过长"
  if (!zorvel::base::is_valid_utf8(line)) return 0;                // "登录回调无效"
  constexpr std::uint16_t port = 53682;
  (void)is_callback_request(line, port);
  (void)parse_login_callback(line, port, "fuzz-state-0123456789", CallbackFlow::SignIn);
  (void)parse_login_callback(line, port, "fuzz-state-0123456789", CallbackFlow::Binding);
  return 0;
}
