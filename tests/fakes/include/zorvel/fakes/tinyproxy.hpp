#pragma once
// Runs the installed tinyproxy on 127.0.0.1 with a generated configuration, for as long as the
// object lives.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>

namespace zorvel::fakes {

class TinyProxy {
 public:
  // Nothing when tinyproxy is not installed or does not start listening within 10 s.
  static std::optional<TinyProxy> start();
  TinyProxy(TinyProxy&& other) noexcept;
  TinyProxy& operator=(TinyProxy&&) = delete;
  ~TinyProxy();

  std::uint16_t port() const noexcept { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  TinyProxy() = default;
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
  std::filesystem::path dir_;
};

}  // namespace zorvel::fakes
