#pragma once
// Fair select over several sources.
//
//   Selector select;                                    // keeps the rotation between calls
//   for (;;) {
//     auto r = co_await select.select(commands, blocks, failures, stop);
//     switch (r.index()) {
//       case 0: /* every source closed */ break;
//       case 1: handle(std::get<1>(r)); break;          // an item of `commands`
//       ...
//     }
//   }
//
// Sources: channel receivers, oneshot receivers, watch receivers (yield the newest value)
// and task handles (yield the task's result). The result is a std::variant whose index 0
// (SelectClosed) means every source is closed, and whose index i + 1 holds an item of the
// i-th source.
//
// A select first waits until some source is ready and only then takes one item with
// try_receive, so nothing is taken from sources that did not win, and a select that is
// cancelled (task abort, the losing branch of `||` against a timer) takes nothing, also when
// it was woken in the same instant. Sources are tried in rotating order: the one after
// the last winner goes first, so a busy source cannot starve the others. With
// `SelectOrder::FirstSourceFirst` the first source (typically a stop signal) is always tried
// first and the rest rotate. A closed source sits out the rest of that call.
//
// Never build a select from `||` over asio's own channel receives: their losing branch may
// have taken an item already, which is then lost.

#include "zorvel/base/channel.hpp"

#include <array>
#include <tuple>
#include <variant>

namespace zorvel::base {

struct SelectClosed {
  bool operator==(const SelectClosed&) const = default;
};

enum class SelectOrder : unsigned char { Rotating, FirstSourceFirst };

template <typename S>
concept Selectable = requires(S& s) {
  typename S::item_type;
  { s.try_receive() } -> std::same_as<std::expected<typename S::item_type, ReceiveError>>;
  s.wait_source();
};

template <Selectable... Sources>
using SelectResult = std::variant<SelectClosed, typename Sources::item_type...>;

class Selector {
 public:
  explicit Selector(SelectOrder order = SelectOrder::Rotating) noexcept : order_(order) {}

  // Takes one item without waiting; std::nullopt when no source is ready.
  template <Selectable... Sources>
  std::optional<SelectResult<Sources...>> try_select(Sources&... sources) {
    Pass<Sources...> pass(*this, sources...);
    return pass.poll();
  }

  // Waits for an item of any source; SelectClosed once every source is closed.
  template <Selectable... Sources>
  boost::asio::awaitable<SelectResult<Sources...>> select(Sources&... sources) {
    auto r = co_await select_until(real_clock(), std::nullopt, sources...);
    co_return std::move(*r);
  }

  // As select(); std::nullopt when `deadline` passes on `clock` first.
  template <Selectable... Sources>
  boost::asio::awaitable<std::optional<SelectResult<Sources...>>> select_until(
      const Clock& clock, std::optional<Clock::time_point> deadline, Sources&... sources) {
    Pass<Sources...> pass(*this, sources...);
    for (;;) {
      auto waiter = std::make_shared<detail::Waiter>();
      typename Pass<Sources...>::Registration reg(pass, waiter);
      if (auto r = pass.poll()) co_return r;
      if (co_await waiter->wait_async(clock, deadline) == WakeReason::Timeout) co_return pass.poll();
    }
  }

  // Plain-thread form of select_until.
  template <Selectable... Sources>
  std::optional<SelectResult<Sources...>> select_blocking_until(
      const Clock& clock, std::optional<Clock::time_point> deadline, Sources&... sources) {
    Pass<Sources...> pass(*this, sources...);
    for (;;) {
      auto waiter = std::make_shared<detail::Waiter>();
      typename Pass<Sources...>::Registration reg(pass, waiter);
      if (auto r = pass.poll()) return r;
      if (waiter->wait_blocking(clock, deadline) == WakeReason::Timeout) return pass.poll();
    }
  }

 private:
  // The state of one select call: the sources and which of them are closed.
  template <typename... Sources>
  class Pass {
   public:
    static constexpr std::size_t N = sizeof...(Sources);
    using Result = SelectResult<Sources...>;

    Pass(Selector& selector, Sources&... sources) : selector_(selector), sources_(sources...) {}

    // Tries the open sources once in the selector's order. An item, SelectClosed when every
    // source is closed, std::nullopt when none is ready.
    std::optional<Result> poll() {
      std::optional<Result> result;
      const std::size_t start = selector_.next_ % N;
      for (std::size_t k = 0; k < N && !result; ++k) {
        std::size_t i = (start + k) % N;
        if (selector_.order_ == SelectOrder::FirstSourceFirst) {
          // Source 0 first, then sources 1..N-1 rotating.
          if (k == 0) {
            i = 0;
          } else {
            const std::size_t rest = N - 1;
            const std::size_t rest_start = start == 0 ? 0 : start - 1;
            i = 1 + (rest_start + (k - 1)) % rest;
          }
        }
        if (!closed_[i]) try_index(i, result, std::make_index_sequence<N>());
      }
      if (result) return result;
      for (bool c : closed_)
        if (!c) return std::nullopt;
      return Result(std::in_place_index<0>);
    }

    // Registers a waiter with every source still open, for the lifetime of the object.
    class Registration {
     public:
      Registration(Pass& pass, const detail::WaiterPtr& waiter) : pass_(pass), waiter_(waiter) {
        pass_.for_each([&](auto& source, std::size_t i) {
          registered_[i] = !pass_.closed_[i] && source.wait_source() != nullptr;
          if (registered_[i]) source.wait_source()->add_waiter(waiter_);
        });
      }
      ~Registration() {
        pass_.for_each([&](auto& source, std::size_t i) {
          if (registered_[i]) source.wait_source()->remove_waiter(waiter_.get());
        });
      }
      Registration(const Registration&) = delete;
      Registration& operator=(const Registration&) = delete;

     private:
      Pass& pass_;
      detail::WaiterPtr waiter_;
      std::array<bool, N> registered_{};
    };

   private:
    template <typename F>
    void for_each(F&& f) {
      [&]<std::size_t... I>(std::index_sequence<I...>) {
        (f(std::get<I>(sources_), I), ...);
      }(std::make_index_sequence<N>());
    }

    template <std::size_t... I>
    void try_index(std::size_t i, std::optional<Result>& result, std::index_sequence<I...>) {
      ((i == I ? try_one<I>(result) : void()), ...);
    }

    template <std::size_t I>
    void try_one(std::optional<Result>& result) {
      auto r = std::get<I>(sources_).try_receive();
      if (r) {
        result.emplace(std::in_place_index<I + 1>, std::move(*r));
        selector_.next_ = next_after(I);
      } else if (r.error() == ReceiveError::Closed) {
        closed_[I] = true;
      }
    }

    // Where the next call starts so that the winner goes last among its peers.
    std::size_t next_after(std::size_t winner) const noexcept {
      if (selector_.order_ == SelectOrder::FirstSourceFirst) {
        if (winner == 0 || N == 1) return selector_.next_;  // the stop source leaves the rotation alone
        return winner % (N - 1) + 1;  // rest index after winner, stored 1-based
      }
      return (winner + 1) % N;
    }

    Selector& selector_;
    std::tuple<Sources&...> sources_;
    std::array<bool, N> closed_{};
  };

  SelectOrder order_;
  std::size_t next_ = 0;
};

}  // namespace zorvel::base
