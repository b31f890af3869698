// zorvel_audio_host: lists the applications that can be captured (--list), or streams the
// audio output of one application's process tree or of the whole system except the calling
// program's tree as 48 kHz mono 16-bit PCM on standard output.

#include <string>
#include <vector>

#include "helper_main.hpp"
#include "zorvel/platform/console_signals.hpp"

int main(int argc, char** argv) {
  // A closed output must show as a failed write, not end the program.
  (void)zorvel::platform::ignore_broken_pipe();
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return zorvel::audio_host::helper_main(args);
}
