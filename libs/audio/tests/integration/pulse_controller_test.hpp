#pragma once
// The base of tests that drive the audio controller on the private PulseAudio test session.

#include "pulse_session.hpp"
#include "zorvel/audio/controller.hpp"

#include <gtest/gtest.h>

#include <memory>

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
};

}  // namespace zorvel::audio
