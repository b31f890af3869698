#include "fake_capture_host.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

namespace zorvel::audio::testing {

namespace {

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n <= 0) std::_Exit(0);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

[[noreturn]] void hang() {
  for (;;) ::pause();
}

std::string pcm_bytes(const std::vector<std::int16_t>& samples) {
  std::string bytes;
  for (const std::int16_t s : samples) {
    const auto u = static_cast<std::uint16_t>(s);
    bytes.push_back(static_cast<char>(u & 0xff));
    bytes.push_back(static_cast<char>(u >> 8));
  }
  return bytes;
}

[[noreturn]] void run_fake_host(std::string_view behaviour, int argc, char** argv) {
  if (const char* file = std::getenv("ZORVEL_FAKE_CAPTURE_ARGS"); file != nullptr) {
    std::ofstream out(file, std::ios::trunc);
    for (int i = 1; i < argc; ++i) out << argv[i] << '\n';
  }
  using namespace std::chrono_literals;
  if (behaviour == "list") {
    write_all(1,
              R"([{"id":"pid:42","label":"Player","exe":"/usr/bin/player","active":true,"start_time":7},)"
              R"({"id":"pid:43","label":"editor","exe":"/usr/bin/editor","active":false,"start_time":null,"extra":1}])");
    std::_Exit(0);
  }
  if (behaviour == "list-big" || behaviour == "list-big-hang") {
    write_all(1, "[" + std::string(1'100'000, ' ') + "]");
    if (behaviour == "list-big") std::_Exit(0);
    hang();
  }
  if (behaviour == "hang") hang();
  if (behaviour == "exit3") std::_Exit(3);
  if (behaviour == "bad-json") {
    write_all(1, R"([{"id":"pid:1","label":)");  // cut off: not JSON at all
    std::_Exit(0);
  }
  if (behaviour == "capture") {
    write_all(2, "ZORVEL_CAPTURE statistics line that readers ignore\n");
    write_all(2, R"({"backend":"fake","channels":1,"event":"format","sampleFormat":"s16le","sampleRate":44100})"
                 "\n");
    // Give the event reader time to take the rate before the first PCM byte.
    std::this_thread::sleep_for(300ms);
    const std::string bytes = pcm_bytes(fake_capture_samples());
    // Pieces of odd length, each its own write with a pause, so reads end mid-sample.
    std::size_t at = 0;
    for (std::size_t piece : {3u, 1u, 5u, 7u}) {
      write_all(1, std::string_view(bytes).substr(at, piece));
      at += piece;
      std::this_thread::sleep_for(30ms);
    }
    write_all(1, std::string_view(bytes).substr(at));
    std::this_thread::sleep_for(100ms);
    write_all(2, R"({"code":"capture_failed","event":"error","message":"fake \"capture\" failed"})"
                 "\n");
    std::_Exit(1);
  }
  if (behaviour == "capture-forever") {
    write_all(2, R"({"backend":"fake","channels":1,"event":"format","sampleFormat":"s16le","sampleRate":48000})"
                 "\n");
    const std::string block(1920, '\0');
    for (;;) {
      write_all(1, block);
      std::this_thread::sleep_for(20ms);
    }
  }
  if (behaviour == "capture-stalls" || behaviour == "capture-stalls-first-run" ||
      behaviour == "capture-stalls-first-run-then-quiet" || behaviour == "hang-first-run") {
    // Says its recordings deliver nothing while the stall file (FakeCaptureHost::set_stalled)
    // exists, and that they deliver again once it is gone; its PCM goes on all along. The first
    // run only, for the "-first-run" behaviours (the runs are counted in a file of their own): a
    // later run says at once that its recordings deliver ("capture-stalls-first-run",
    // "hang-first-run"), or says nothing of them ("-then-quiet": it records no stream that
    // plays). The first run of "hang-first-run" writes nothing at all and hangs.
    const char* args = std::getenv("ZORVEL_FAKE_CAPTURE_ARGS");
    const std::string base = args != nullptr ? args : "";
    const std::filesystem::path stall_file = base + ".stalled";
    std::size_t run = 0;
    {
      std::ofstream(base + ".runs", std::ios::app) << "run\n";
      std::ifstream runs(base + ".runs");
      for (std::string line; std::getline(runs, line);) ++run;
    }
    if (behaviour == "hang-first-run" && run == 1) hang();
    write_all(2, R"({"backend":"fake","channels":1,"event":"format","sampleFormat":"s16le","sampleRate":48000})"
                 "\n");
    const bool stalls = behaviour == "capture-stalls" || (behaviour != "hang-first-run" && run == 1);
    if (!stalls && behaviour != "capture-stalls-first-run-then-quiet") write_all(2, "{\"event\":\"delivering\"}\n");
    const std::string block(1920, '\0');
    bool stalled = false;
    for (;;) {
      std::error_code ec;
      if (stalls && std::filesystem::exists(stall_file, ec) != stalled) {
        stalled = !stalled;
        write_all(2, stalled ? "{\"event\":\"stalled\"}\n" : "{\"event\":\"delivering\"}\n");
      }
      write_all(1, block);
      std::this_thread::sleep_for(20ms);
    }
  }
  std::fprintf(stderr, "fake capture host: unknown behaviour\n");
  std::_Exit(99);
}

// Runs before main() in a child started as the fake host; does nothing in a test run.
[[gnu::constructor]] void fake_host_entry(int argc, char** argv, char**) {
  if (const char* behaviour = std::getenv("ZORVEL_FAKE_CAPTURE_HOST"); behaviour != nullptr) {
    run_fake_host(behaviour, argc, argv);
  }
}

std::string shell_quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') quoted += "'\\''";
    else quoted += c;
  }
  return quoted + "'";
}

}  // namespace

std::vector<std::int16_t> fake_capture_samples() {
  return {0, 1, -1, 32767, -32768, 256, -256, 12345, -12345, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
}

FakeCaptureHost::FakeCaptureHost(std::string_view behaviour) {
  std::random_device random;
  folder_ = std::filesystem::temp_directory_path() /
            ("zorvel-fake-host-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
  std::filesystem::create_directories(folder_);
  script_ = folder_ / "fake_host.sh";
  args_file_ = folder_ / "args.txt";
  const auto self = std::filesystem::read_symlink("/proc/self/exe");
  std::ofstream out(script_);
  out << "#!/bin/sh\n"
      << "ZORVEL_FAKE_CAPTURE_HOST=" << shell_quote(std::string(behaviour)) << "\n"
      << "ZORVEL_FAKE_CAPTURE_ARGS=" << shell_quote(args_file_.string()) << "\n"
      << "export ZORVEL_FAKE_CAPTURE_HOST ZORVEL_FAKE_CAPTURE_ARGS\n"
      << "exec " << shell_quote(self.string()) << " \"$@\"\n";
  out.close();
  std::filesystem::permissions(script_, std::filesystem::perms::owner_all);
}

FakeCaptureHost::~FakeCaptureHost() {
  std::error_code ec;
  std::filesystem::remove_all(folder_, ec);
}

void FakeCaptureHost::set_stalled(bool stalled) const {
  const std::filesystem::path file = args_file_.string() + ".stalled";
  std::error_code ec;
  if (stalled) {
    std::ofstream(file).put('\n');
  } else {
    std::filesystem::remove(file, ec);
  }
}

std::size_t FakeCaptureHost::runs() const {
  std::ifstream in(args_file_.string() + ".runs");
  std::size_t runs = 0;
  for (std::string line; std::getline(in, line);) ++runs;
  return runs;
}

std::vector<std::string> FakeCaptureHost::recorded_arguments() const {
  std::ifstream in(args_file_);
  std::vector<std::string> args;
  for (std::string line; std::getline(in, line);) args.push_back(line);
  return args;
}

}  // namespace zorvel::audio::testing
