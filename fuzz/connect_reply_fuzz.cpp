// An HTTP proxy's reply to CONNECT, as the tunnel reads it: byte by byte up to the first empty
// line, refused once the head reaches its size limit, then judged.
#include "zorvel/providers/proxy.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zorvel::providers;
  std::string head;
  for (std::size_t i = 0; i < size; ++i) {
    head.push_back(static_cast<char>(data[i]));
    if (head.size() >= 4 && head.ends_with("\r\n\r\n")) {
      (void)judge_connect_response(head);
      return 0;
    }
    if (head.size() >= kMaxProxyResponseHead) return 0;  // "HTTP proxy response headers too large"
  }
  (void)judge_connect_response(head);  // not reached by the tunnel (early end), judged all the same
  return 0;
}
