#pragma once
// Helpers for the toolkit tests: run a coroutine to its end on a private io_context.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <future>
#include <stdexcept>

namespace zorvel::base::testing {

// Runs `body` on a fresh io_context on the calling thread until it ends.
template <typename T>
T run_coroutine(boost::asio::awaitable<T> body) {
  boost::asio::io_context io;
  auto future = boost::asio::co_spawn(io, std::move(body), boost::asio::use_future);
  io.run();
  return future.get();
}

// Waits (in real time, bounded) for a future produced on another thread.
template <typename T>
T get_within(std::future<T>& future, std::chrono::seconds limit = std::chrono::seconds(20)) {
  if (future.wait_for(limit) != std::future_status::ready) throw std::runtime_error("timed out");
  return future.get();
}

}  // namespace zorvel::base::testing
