/*
 * Checks that stop signals become a flag and a readable descriptor instead of ending the process,
 * and that a write to a closed pipe returns an error. The handlers and the flag are process-wide,
 * so the first test resets the request before each signal and once more at its end.
 */
#include "zorvel/platform/console_signals.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace zp = zorvel::platform;

namespace {

bool readable(int fd) {
  // The zero timeout makes poll report the present state without waiting.
  pollfd entry{.fd = fd, .events = POLLIN, .revents = 0};
  return ::poll(&entry, 1, 0) == 1;
}

TEST(ConsoleSignals, EveryStopSignalSetsTheFlagAndWakesThePoller) {
  ASSERT_TRUE(zp::install_console_stop_handler().has_value());
  ASSERT_TRUE(zp::install_console_stop_handler().has_value());  // twice is harmless
  ASSERT_GE(zp::console_stop_fd(), 0);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(signal);
    zp::reset_console_stop_request();
    ASSERT_FALSE(zp::console_stop_requested());
    ASSERT_FALSE(readable(zp::console_stop_fd()));
    ASSERT_EQ(std::raise(signal), 0);  // the test process survives it
    EXPECT_TRUE(zp::console_stop_requested());
    EXPECT_TRUE(readable(zp::console_stop_fd()));
  }
  zp::reset_console_stop_request();
}

TEST(ConsoleSignals, WritingToAClosedPipeFailsInsteadOfEndingTheProcess) {
  ASSERT_TRUE(zp::ignore_broken_pipe().has_value());
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  const char byte = 'x';
  // With the read end closed, the write would raise SIGPIPE, whose default action ends the
  // process.
  EXPECT_EQ(::write(fds[1], &byte, 1), -1);
  EXPECT_EQ(errno, EPIPE);
  ::close(fds[1]);
}

}  // namespace
