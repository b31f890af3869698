// An HTTP proxy's reply to CONNECT: the tunnel really connects to a loopback proxy, which reads
// the CONNECT request and answers with the input; the tunnel reads the head with its limit and
// judges it.
#include "zorvel/providers/proxy.hpp"
#include "loopback.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zorvel::providers;
  using Tunnel = std::expected<zorvel::fuzz::tcp::socket, std::string>;
  static zorvel::fuzz::Loopback proxy;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const ProxyIntercept intercept{"http", "127.0.0.1", proxy.port(), std::nullopt};
  (void)proxy.answer<Tunnel>(bytes, [&] { return connect_via_http_proxy(intercept, "service.example:443"); });
  return 0;
}
