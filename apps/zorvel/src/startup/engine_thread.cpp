/*
 * Builds the engine's runtime thread and hands the loop its inputs, moving the one-time receivers
 * out of the context and sharing the rest. Provider sessions come from the source in the options
 * when one is set, else from one built around the context's voice resolver. Start-up then waits a
 * bounded time for the loop's first step; a late loop is reported but does not fail the start.
 */
#include "startup/engine_thread.hpp"

#include "window/engine_window_adapter.hpp"

#include "zorvel/base/diagnostics.hpp"

#include <fmt/format.h>

#include <future>

namespace zorvel::app {

std::expected<providers::SessionOptions, engine::EngineError> ProviderSessions::resolve_session_voice(
    engine::ProviderKind service, const providers::ProviderKeys& keys) {
  if (resolve_voice_) return resolve_voice_(service, keys);
  return providers::SessionOptions{};
}

std::expected<std::unique_ptr<providers::ProviderSession>, engine::EngineError> ProviderSessions::make_session(
    engine::ProviderKind service, const providers::ProviderKeys& keys, const providers::SessionOptions& options) {
  return providers::start_provider_session(service, keys, options);
}

std::expected<void, std::string> start_engine_thread(AppContext& ctx) {
  auto thread = base::RuntimeThread::start("engine");
  if (!thread) return std::unexpected(fmt::format("failed to spawn thread: {}", thread.error()));
  ctx.engine_thread = std::move(*thread);

  std::shared_ptr<engine::SessionSource> sessions = ctx.options.sessions;
  if (!sessions) sessions = std::make_shared<ProviderSessions>(ctx.resolve_session_voice);
  // Key mode and provider keys go in as callbacks, so the loop reads them when it asks rather than
  // getting a copy fixed at start-up.
  engine::EngineLoopInputs inputs{
      *ctx.commands,
      std::move(*ctx.engine_changes),
      std::move(*ctx.command_rx),
      std::move(*ctx.microphone_rx),
      ctx.listen_capture,
      std::make_shared<EngineWindowAdapter>(ctx.handle, *ctx.commands, ctx.engine_hooks),
      ctx.engine_archive,
      ctx.engine_account,
      std::move(sessions),
      [mode = ctx.personal_key_mode] { return mode->get(); },
      [keys = ctx.provider_keys] { return keys->get(); },
  };
  // Moving the contents out leaves these holders non-empty around moved-from values; the resets
  // make the context show them as gone.
  ctx.engine_changes.reset();
  ctx.command_rx.reset();
  ctx.microphone_rx.reset();
  (void)ctx.engine_thread->spawn(engine::run_engine_loop(std::move(inputs)));
  // The loop writes its own "loop=running" line when it begins; a marker queued behind the
  // loop's first step keeps that line ahead of start-up's last two.
  auto begun = std::make_shared<std::promise<void>>();
  std::future<void> marker = begun->get_future();
  // The posted task owns a share of the promise, so a marker that runs after the wait gave up
  // still has a live promise to set.
  ctx.engine_thread->post([begun] { begun->set_value(); });
  if (marker.wait_for(ctx.options.handshake_limit) != std::future_status::ready) {
    base::diag_err("ZORVEL_ENGINE engine loop did not report within {} ms; start-up goes on without waiting",
                   ctx.options.handshake_limit.count());
  }
  return {};
}

}  // namespace zorvel::app
