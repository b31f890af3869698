// The watch for the program's own virtual devices that appear while the program runs: it looks
// until they are there, hands the finding over once and ends; it ends without a look when the
// table no longer waits for them; and dropping it while it waits ends it at once.

#include "devices/own_virtual_devices.hpp"

#include "command_support.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zorvel::app {
namespace {

using namespace std::chrono_literals;

// Closures the watch posts, kept for the test to run.
struct Posted {
  std::mutex mutex;
  std::vector<std::function<void()>> closures;
  OwnDevicePoster poster() {
    return [this](std::function<void()> closure) {
      std::lock_guard lock(mutex);
      closures.push_back(std::move(closure));
      return true;
    };
  }
  std::size_t size() {
    std::lock_guard lock(mutex);
    return closures.size();
  }
};

TEST(OwnVirtualDeviceWatch, LooksUntilTheDevicesAreThereAndHandsThemOverOnce) {
  Posted posted;
  std::atomic<int> looks = 0;
  int found = 0;
  auto watch = OwnVirtualDeviceWatch::start(
      {[] { return true; }, [&] { return ++looks >= 3; }, [&] { ++found; }, posted.poster(), 1ms});
  ASSERT_TRUE(watch) << watch.error();
  ASSERT_TRUE(zorvel::testing::eventually(10s, [&] { return posted.size() == 1; })) << "looks " << looks.load();
  watch->reset();
  EXPECT_EQ(looks.load(), 3) << "no look after the finding";
  ASSERT_EQ(posted.size(), 1u);
  posted.closures.front()();
  EXPECT_EQ(found, 1);
}

TEST(OwnVirtualDeviceWatch, EndsWithoutALookOnceTheTableNoLongerWaits) {
  Posted posted;
  std::atomic<int> asks = 0;
  std::atomic<int> looks = 0;
  auto watch = OwnVirtualDeviceWatch::start(
      {[&] { return ++asks == 1; }, [&] { return ++looks, false; }, [] {}, posted.poster(), 1ms});
  ASSERT_TRUE(watch);
  ASSERT_TRUE(zorvel::testing::eventually(10s, [&] { return asks.load() == 2; }));
  watch->reset();
  EXPECT_EQ(asks.load(), 2) << "the watch ended when the table stopped waiting";
  EXPECT_EQ(looks.load(), 1);
  EXPECT_EQ(posted.size(), 0u);
}

TEST(OwnVirtualDeviceWatch, DroppingItWhileItWaitsEndsItAtOnce) {
  Posted posted;
  std::atomic<int> looks = 0;
  auto watch = OwnVirtualDeviceWatch::start(
      {[] { return true; }, [&] { return ++looks, false; }, [] {}, posted.poster(), std::chrono::hours(1)});
  ASSERT_TRUE(watch);
  ASSERT_TRUE(zorvel::testing::eventually(10s, [&] { return looks.load() == 1; }));
  const auto begun = std::chrono::steady_clock::now();
  watch->reset();
  EXPECT_LT(std::chrono::steady_clock::now() - begun, 1s);
}

}  // namespace
}  // namespace zorvel::app
