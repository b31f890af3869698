#pragma once
// The exit's release of the workers: every handle that owns a thread, released one after another
// in a fixed order on the thread "zorvel-exit", which the interface thread waits for only within
// a limit. Nothing here waits without a limit on the interface thread, whatever fails.

#include "zorvel/audio/audio_catalog.hpp"
#include "zorvel/audio/endpoint_monitor.hpp"
#include "zorvel/audio/listen_source.hpp"
#include "zorvel/base/runtime_thread.hpp"

#include <atomic>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace zorvel::app {

// The workers, released in this order: the engine's runtime and the audio catalogue are told to
// stop, then the engine, each subsystem handle (first to last), each owner of the session
// archive (first to last: its writer thread ends with the last), the listen source, the audio
// catalogue, the microphone, virtual microphone and output monitors, and last of all the account
// jobs: their results have nowhere to go, but a request on its way (a sign-out's) is given a
// moment to end before the jobs still running are aborted and their end waited for.
struct ExitWorkers {
  std::unique_ptr<base::RuntimeThread> engine;
  std::optional<audio::AudioCatalogClient> catalog;
  std::optional<audio::SourceControl> source_control;
  std::optional<audio::MicrophoneMonitor> microphone;
  std::optional<audio::VirtualMicFollow> virtual_mic;
  std::optional<audio::OutputFollow> output;
  std::vector<std::shared_ptr<void>> subsystems;  // what the subsystems handed over for the exit
  std::vector<std::shared_ptr<void>> archive;     // the session archive's owners
  std::shared_ptr<void> account_jobs;             // released once no account job runs (wait_for_jobs_at_exit)

  // Releases every one in the order above; `releasing` names the one being released now (for
  // the exit's word when one is late), and is null once all are.
  void release(std::atomic<const char*>& releasing);
};

// Releases `workers` on the thread "zorvel-exit" and waits for it at most `limit`: done when all
// were released in time, else what is still running ("account jobs": the worker being released
// then). When that thread cannot be started, none is released: they are kept, running, until
// the process ends, and the error says so.
std::expected<void, std::string> release_within(std::unique_ptr<ExitWorkers> workers, std::chrono::milliseconds limit,
                                                const base::ThreadStart& start_thread = base::start_named_thread);

}  // namespace zorvel::app
