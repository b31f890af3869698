/*
 * Checks that diagnostic lines reach standard error whole, with exactly one newline, and checks
 * the power-of-two test. StderrCapture points the real descriptor at a pipe, a thread collects the
 * bytes, and finish() restores the descriptor and returns the text. Call finish() before looking
 * at the output, since the reader may still be appending until then.
 */
#include "zorvel/base/diagnostics.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

namespace zorvel::base {
namespace {

// Redirects standard error into a pipe for the lifetime of the fixture.
class StderrCapture {
 public:
  StderrCapture() {
    EXPECT_EQ(::pipe(fds_), 0);
    saved_ = ::dup(STDERR_FILENO);
    ::dup2(fds_[1], STDERR_FILENO);
    // A pipe holds a limited amount. The 400 long lines of the first test come to more than 80000
    // bytes, so without a reader running alongside the writers could block for good.
    reader_ = std::thread([this] {
      char buf[4096];
      ssize_t n;
      while ((n = ::read(fds_[0], buf, sizeof buf)) > 0) out_.append(buf, static_cast<size_t>(n));
    });
  }
  ~StderrCapture() { finish(); }
  // The order matters: restore() closes the write ends, which lets read() return 0 and the reader
  // end, and only after the join may out_ be read. A second call, such as the destructor's, finds
  // nothing left to undo.
  std::string finish() {
    restore();
    if (reader_.joinable()) {
      reader_.join();
      ::close(fds_[0]);
    }
    return out_;
  }

 private:
  // Both write ends have to go, the copy at STDERR_FILENO and fds_[1], or the reader would never
  // see the end. saved_ at -1 marks this as done.
  void restore() {
    if (saved_ < 0) return;
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    ::close(fds_[1]);
    saved_ = -1;
  }
  int fds_[2]{};
  int saved_ = -1;
  std::string out_;
  std::thread reader_;
};

TEST(Diagnostics, LinesFromManyThreadsNeverInterleave) {
  StderrCapture capture;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 50; ++i) diag_err("ZORVEL_TEST thread={} line={} {}", t, i, std::string(200, 'x'));
    });
  }
  for (auto& thread : threads) thread.join();
  const std::string out = capture.finish();
  size_t lines = 0;
  size_t start = 0;
  while (start < out.size()) {
    const size_t end = out.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    const std::string line = out.substr(start, end - start);
    EXPECT_EQ(line.rfind("ZORVEL_TEST thread=", 0), 0u) << line;
    // The run of x starts after the first " x", so what follows that blank must be exactly 200
    // characters. Text mixed in from another thread would change the length.
    EXPECT_EQ(line.size() - line.find(" x") - 1, 200u) << line;
    ++lines;
    start = end + 1;
  }
  EXPECT_EQ(lines, 400u);
}

TEST(Diagnostics, NewlineAddedOnce) {
  StderrCapture capture;
  write_diag_line(DiagStream::Err, "ZORVEL_A x=1");
  write_diag_line(DiagStream::Err, "ZORVEL_B y=2\n");
  EXPECT_EQ(capture.finish(), "ZORVEL_A x=1\nZORVEL_B y=2\n");
}

TEST(Diagnostics, PowerOfTwoCounter) {
  // Zero needs its own row: the usual n & (n - 1) test yields 0 for it as well, yet it is no power
  // of two.
  const std::vector<std::pair<unsigned long long, bool>> cases = {
      {0, false}, {1, true}, {2, true}, {3, false}, {4, true}, {6, false}, {1024, true}, {1025, false}};
  for (const auto& [count, expected] : cases) EXPECT_EQ(is_power_of_two(count), expected) << count;
}

}  // namespace
}  // namespace zorvel::base
