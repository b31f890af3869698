#pragma once
// A stand-in for the capture host in tests: this test executable itself, started through a small
// shell script that names the behaviour in ZORVEL_FAKE_CAPTURE_HOST. The behaviours are run by a
// static initialiser in fake_capture_host.cpp before any test code, and never return.
//
// Behaviours: "list" (two rows), "list-big" (an array over 1 MiB, exit 0), "list-big-hang" (over
// 1 MiB, then hangs), "hang", "exit3", "bad-json", "capture" (rate 44100 announced, PCM in odd
// pieces, then an error line and exit 1), "capture-forever" (format line, then a 20 ms block of
// PCM every 20 ms until killed), "capture-stalls" (the same, telling on standard error that its
// recordings deliver nothing while set_stalled(true) holds), "capture-stalls-first-run" (the
// same, but a later run of the host says at once that its recordings deliver),
// "capture-stalls-first-run-then-quiet" (a later run says nothing of its recordings),
// "hang-first-run" (the first run writes nothing and hangs; a later run is as a later run of
// "capture-stalls-first-run"). Every
// behaviour first writes its arguments, one a line, to the file named by ZORVEL_FAKE_CAPTURE_ARGS
// when that is set.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zorvel::audio::testing {

// The samples the "capture" behaviour writes, in order.
std::vector<std::int16_t> fake_capture_samples();

// A temporary folder with an executable script that runs the fake host with `behaviour`;
// removed when dropped.
class FakeCaptureHost {
 public:
  explicit FakeCaptureHost(std::string_view behaviour);
  ~FakeCaptureHost();
  FakeCaptureHost(const FakeCaptureHost&) = delete;
  FakeCaptureHost& operator=(const FakeCaptureHost&) = delete;

  const std::filesystem::path& path() const { return script_; }
  // The arguments the last run received.
  std::vector<std::string> recorded_arguments() const;
  // For "capture-stalls": whether the running host says its recordings deliver nothing.
  void set_stalled(bool stalled) const;
  // For the behaviours that count their runs ("capture-stalls…", "hang-first-run"): how many
  // have begun.
  std::size_t runs() const;

 private:
  std::filesystem::path folder_;
  std::filesystem::path script_;
  std::filesystem::path args_file_;
};

}  // namespace zorvel::audio::testing
