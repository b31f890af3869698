#include "zorvel/base/wait_group.hpp"

#include <condition_variable>
#include <mutex>

namespace zorvel::base {

namespace detail {

struct WaitGroupState {
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t held = 0;
};

}  // namespace detail

WaitGroup::Ticket& WaitGroup::Ticket::operator=(Ticket&& other) noexcept {
  if (this != &other) {
    release();
    state_ = std::move(other.state_);
  }
  return *this;
}

void WaitGroup::Ticket::release() noexcept {
  const auto state = std::move(state_);
  if (!state) return;
  // Notified under the lock: a waiter may destroy the group as soon as its wait ends.
  std::lock_guard lock(state->mutex);
  --state->held;
  state->changed.notify_all();
}

WaitGroup::WaitGroup() : state_(std::make_shared<detail::WaitGroupState>()) {}

WaitGroup::Ticket WaitGroup::enter() const {
  std::lock_guard lock(state_->mutex);
  ++state_->held;
  return Ticket(state_);
}

std::size_t WaitGroup::running() const {
  std::lock_guard lock(state_->mutex);
  return state_->held;
}

void WaitGroup::wait() const {
  std::unique_lock lock(state_->mutex);
  state_->changed.wait(lock, [&] { return state_->held == 0; });
}

bool WaitGroup::wait_for(std::chrono::milliseconds limit) const {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, limit, [&] { return state_->held == 0; });
}

bool WaitGroup::wait_until(const Clock& clock, Clock::time_point deadline) const {
  auto none_held = [&] { return state_->held == 0; };
  if (clock.real_time()) {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_until(lock, deadline, none_held);
  }
  // The clock's wake marks the deadline reached, under the group's lock like a release.
  auto due = std::make_shared<bool>(false);
  const std::uint64_t wake = clock.call_at(deadline, [state = state_, due] {
    std::lock_guard lock(state->mutex);
    *due = true;
    state->changed.notify_all();
  });
  bool ended = false;
  {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [&] { return none_held() || *due; });
    ended = none_held();
  }
  clock.cancel_call(wake);
  return ended;
}

std::shared_ptr<void> run_at_release(std::function<void()> action) {
  return std::shared_ptr<void>(nullptr, [action = std::move(action)](void*) { action(); });
}

std::shared_ptr<void> WaitGroup::wait_on_release() const {
  return run_at_release([group = *this] { group.wait(); });
}

std::expected<void, std::string> start_counted_thread(const WaitGroup& group, std::string_view role,
                                                      std::function<void()> body, const ThreadStart& start) {
  // Shared only because std::function copies: the one ticket goes with the last copy.
  auto ticket = std::make_shared<WaitGroup::Ticket>(group.enter());
  auto thread = start(role, [ticket = std::move(ticket), body = std::move(body)]() mutable {
    body();
    // What the body captured goes before the work counts itself out.
    body = nullptr;
    ticket->release();
  });
  // A thread that could not start took the ticket with its body: the count is back.
  if (!thread) return std::unexpected(std::move(thread.error()));
  thread->detach();
  return {};
}

}  // namespace zorvel::base
