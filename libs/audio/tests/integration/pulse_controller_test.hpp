#pragma once
// The base of tests that drive the audio controller on the private PulseAudio test session.

#include "pulse_session.hpp"
#include "zorvel/audio/controller.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string_view>

namespace zorvel::audio {

class PulseControllerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { zorvel::testing::ensure_pulse_environment(); }
  void SetUp() override {
    auto started = audio_controller();
    ASSERT_TRUE(started) << started.error();
    controller = *started;
  }
  std::shared_ptr<AudioController> controller;

  // Whether the controller lists the device `id`. PipeWire's pulse server tells each client of a
  // new device on its own: the controller's connection may list a device a few milliseconds after
  // pactl's load has returned (4 in 100 loads on two busy cores; PulseAudio lists it at once).
  bool lists(DeviceDirection direction, std::string_view id) const {
    const auto devices = controller->list_devices(direction, ListingWait::ForAnswer);
    return devices && std::ranges::any_of(*devices, [&](const AudioDeviceInfo& d) { return d.id == id; });
  }
};

}  // namespace zorvel::audio
