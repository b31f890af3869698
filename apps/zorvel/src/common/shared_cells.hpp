#pragma once
// Small shared cells that start-up makes once and hands to workers, timers and handlers.
//
//   Shared<T>          a value behind its own mutex, shared across threads (`selected_provider`,
//                      `personal_key_mode`, `provider_keys`, the meeting language pair)
//   DirectionRunState  interface-thread cell of one meeting direction: a restart armed by a device
//                      switch and the direction generation it was armed with
//   SessionClock       interface-thread cell: when the running two-way session was first seen live
//
// Lock order where two of them meet: `personal_key_mode`, then `selected_provider`, then
// `provider_keys`; the settings lock before any of them. Never hold one while writing a window
// property or invoking a window callback.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace zorvel::app {

template <typename T>
class Shared {
 public:
  Shared() = default;
  explicit Shared(T value) : value_(std::move(value)) {}
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;

  // A copy of the value.
  T get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void set(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }
  // Runs `f(value)` under the lock and returns its result. `f` must not touch the window.
  template <typename F>
  decltype(auto) with(F&& f) {
    std::lock_guard lock(mutex_);
    return std::forward<F>(f)(value_);
  }
  template <typename F>
  decltype(auto) with(F&& f) const {
    std::lock_guard lock(mutex_);
    return std::forward<F>(f)(value_);
  }
  // For the rare caller that must hold two cells in the documented order.
  std::unique_lock<std::mutex> lock() const { return std::unique_lock(mutex_); }
  T& value_while_locked() noexcept { return value_; }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

template <typename T>
using SharedCell = std::shared_ptr<Shared<T>>;

template <typename T>
SharedCell<T> make_shared_cell(T value) {
  return std::make_shared<Shared<T>>(std::move(value));
}

// The device whose loss stopped a running direction of the session.
enum class LostDevice : std::uint8_t { None, VirtualMicrophone, Microphone, Source, Output };

// One per meeting direction (speak, listen). Interface thread only: a restart of the direction
// armed by a device switch during a session (or by a start that waits for a device), to be sent
// once the direction's devices are ready and only while the direction's generation still holds
// `generation`; and, apart from it, the device whose loss stopped the running direction, which
// then waits for the user's new start. Stopping the session clears both; the route supervision
// disarms a cell whose generation was overtaken by anything but a device's own stop.
struct DirectionRunState {
  bool armed = false;
  std::uint64_t generation = 0;  // the direction generation the restart was armed with
  LostDevice lost = LostDevice::None;

  void arm(std::uint64_t at) noexcept { armed = true, generation = at; }
  void disarm() noexcept { armed = false; }
  // Stores the generation of a stop; arms only when asked.
  void store(std::uint64_t at, bool arm_it) noexcept { armed = arm_it, generation = at; }
};

// Interface thread only.
struct SessionClock {
  std::optional<std::chrono::steady_clock::time_point> live_since;
};

}  // namespace zorvel::app
