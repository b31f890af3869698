/*
 * Runs the installed tinyproxy as a child process on a loopback port, with its configuration and
 * log in a temporary directory. `start` returns only once the port accepts connections, or gives
 * nothing when the binary is absent or the child does not come up. The returned object owns the
 * process and the directory, and its destructor ends one before deleting the other.
 */
#include "zorvel/fakes/tinyproxy.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <fstream>
#include <random>
#include <thread>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zorvel::fakes {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

// Port 0 lets the system pick. The acceptor closes on return, which frees the port for tinyproxy
// to bind.
std::uint16_t free_port() {
  asio::io_context io;
  tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  return acceptor.local_endpoint().port();
}

bool accepts(std::uint16_t port) {
  asio::io_context io;
  tcp::socket socket(io);
  boost::system::error_code ec;
  socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
  return !ec;
}

}  // namespace

std::optional<TinyProxy> TinyProxy::start() {
  const char* binary = "/usr/bin/tinyproxy";
  if (::access(binary, X_OK) != 0) return std::nullopt;
  // From here on, the destructor of this object cleans up after each early return.
  TinyProxy proxy;
  std::random_device rd;
  proxy.dir_ = std::filesystem::temp_directory_path() /
               ("zorvel-tinyproxy-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
  std::filesystem::create_directories(proxy.dir_);
  proxy.port_ = free_port();
  const auto config = proxy.dir_ / "tinyproxy.conf";
  {
    // The inner block closes the file, so the configuration is fully written before the child
    // reads it.
    std::ofstream out(config);
    out << "Port " << proxy.port_ << "\n"
        << "Listen 127.0.0.1\n"
        << "Timeout 30\n"
        << "MaxClients 8\n"
        << "LogLevel Warning\n"
        << "LogFile \"" << (proxy.dir_ / "tinyproxy.log").string() << "\"\n"
        << "Allow 127.0.0.1\n";
    if (::geteuid() == 0) out << "User root\nGroup root\n";
  }
  const std::string config_text = config.string();
  // "-d" keeps tinyproxy in the foreground, so the spawned pid stays that of the proxy itself.
  char* argv[] = {const_cast<char*>(binary), const_cast<char*>("-d"), const_cast<char*>("-c"),
                  const_cast<char*>(config_text.c_str()), nullptr};
  if (::posix_spawn(&proxy.pid_, binary, nullptr, nullptr, argv, environ) != 0) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    if (accepts(proxy.port_)) return proxy;
    int status = 0;
    // With WNOHANG the call gives 0 while the child runs. Getting the pid means it has exited and
    // been reaped, so the pid is cleared to keep the destructor from signalling a number the
    // system may reuse.
    if (::waitpid(proxy.pid_, &status, WNOHANG) == proxy.pid_) {
      proxy.pid_ = -1;
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::nullopt;
}

// The source's pid becomes -1, so only the new owner ends the process.
TinyProxy::TinyProxy(TinyProxy&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), port_(other.port_), dir_(std::move(other.dir_)) {}

TinyProxy::~TinyProxy() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    // Waiting reaps the child and ensures it no longer writes its log when the directory is
    // removed.
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  if (!dir_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
}

}  // namespace zorvel::fakes
