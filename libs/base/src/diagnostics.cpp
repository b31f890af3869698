#include "zorvel/base/diagnostics.hpp"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace zorvel::base {

void write_diag_line(DiagStream stream, std::string_view line) noexcept {
  const int fd = stream == DiagStream::Out ? STDOUT_FILENO : STDERR_FILENO;
  std::string buffer;
  try {
    buffer.reserve(line.size() + 1);
    buffer.append(line);
    if (buffer.empty() || buffer.back() != '\n') buffer.push_back('\n');
  } catch (...) {
    return;
  }
  // A pipe write of up to PIPE_BUF bytes is atomic; longer lines are still written by one
  // call, and partial writes (signals, full pipes) are finished in order.
  const char* data = buffer.data();
  std::size_t left = buffer.size();
  while (left > 0) {
    const ssize_t written = ::write(fd, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
}

}  // namespace zorvel::base
