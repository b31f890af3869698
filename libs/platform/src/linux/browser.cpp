/*
 * Hands a web address to the desktop by running xdg-open as a direct child, with its output
 * discarded. The launcher is looked up on PATH first, because spawn_process does not search there.
 * The call then waits up to `launcher_limit`: a launcher that ends in time is judged by its exit
 * status, and one still running counts as success.
 */
#include "zorvel/platform/browser.hpp"

#include "zorvel/platform/process.hpp"
#include "zorvel/platform/spawn.hpp"

#include "zorvel/base/text_case.hpp"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

namespace zorvel::platform {
namespace {

bool starts_with_scheme(std::string_view address, std::string_view scheme) {
  // substr clamps, so an address shorter than the scheme is compared whole instead of throwing.
  return base::ascii_iequal(address.substr(0, scheme.size()), scheme);
}

// The first executable `name` in the folders of PATH.
std::optional<std::filesystem::path> find_on_path(std::string_view name) {
  const char* path = std::getenv("PATH");
  std::string_view folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const auto colon = folders.find(':');
    // Without a colon the count is npos, which takes the rest: "/a::/b" gives "/a", an empty entry
    // that is skipped, then "/b".
    const std::string_view folder = folders.substr(0, colon);
    if (!folder.empty()) {
      std::filesystem::path candidate = std::filesystem::path(folder) / name;
      // X_OK also holds for a folder that may be entered, hence the directory check.
      if (::access(candidate.c_str(), X_OK) == 0 && !std::filesystem::is_directory(candidate)) return candidate;
    }
    if (colon == std::string_view::npos) break;
    folders.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

}  // namespace

std::expected<void, std::string> open_in_browser(std::string_view address, std::chrono::milliseconds launcher_limit) {
  if (!starts_with_scheme(address, "https://") && !starts_with_scheme(address, "http://")) {
    return std::unexpected(std::string("browser: only http and https addresses are opened"));
  }
  const auto launcher = find_on_path("xdg-open");
  if (!launcher) return std::unexpected(std::string("browser: xdg-open not found on PATH"));
  const std::vector<std::string> arguments{std::string(address)};
  auto child = spawn_process(*launcher, arguments, SpawnOutput::discard(), SpawnOutput::discard());
  if (!child) return std::unexpected("browser: " + child.error());

  bool ended = true;
  if (auto handle = open_process(static_cast<ProcessId>(child->pid()))) {
    ended = handle->wait_exited(launcher_limit);
  } else {
    // No process handle: poll the child instead.
    const auto deadline = std::chrono::steady_clock::now() + launcher_limit;
    ended = false;
    while (std::chrono::steady_clock::now() < deadline) {
      // An error ends the polling too; the wait() below then decides the result. With a limit of
      // zero the loop never runs and the launcher counts as still running.
      auto status = child->try_wait();
      if (!status || *status) {
        ended = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  if (!ended) {
    // Still running: counts as opened. Reap it whenever it ends instead of killing it.
    std::thread([launcher_process = std::move(*child)]() mutable { (void)launcher_process.wait(); }).detach();
    return {};
  }
  auto status = child->wait();
  if (!status) return std::unexpected("browser: " + status.error());
  if (!status->success()) return std::unexpected("browser: xdg-open " + exit_status_text(*status));
  return {};
}

}  // namespace zorvel::platform
