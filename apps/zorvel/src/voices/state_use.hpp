#pragma once
// Exclusive use of a voice page's state for one handler or tick on the interface thread. A
// handler reached again from inside a window write (a QML change handler calling back) finds the
// state in use and does nothing.

namespace zorvel::app {

// `State` has a `bool in_use` member, false while no handler or tick runs.
template <typename State>
class StateUse {
 public:
  explicit StateUse(State& state) : state_(state), held_(!state.in_use) { state_.in_use = true; }
  ~StateUse() {
    if (held_) state_.in_use = false;
  }
  StateUse(const StateUse&) = delete;
  StateUse& operator=(const StateUse&) = delete;
  // False when the state was already in use (this use holds nothing).
  explicit operator bool() const noexcept { return held_; }

 private:
  State& state_;
  bool held_;
};

}  // namespace zorvel::app
