// The virtual-device recogniser: which devices the microphone and output pickers never offer.

#include "zorvel/audio/virtual_devices.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace zorvel::audio {
namespace {

// Checks which devices are recognised as virtual, through a table of labels and uids, and then
// checks the list filter built for the same purpose. The table covers exact uids, product names
// inside labels, the monitor suffix and keywords, with near misses beside the matches. The filter
// test uses a mixed list to show that the remaining devices keep their order and the caller's list
// is untouched.
struct RecogniserCase {
  const char* what;
  std::string name;
  std::string uid;
  bool is_virtual;
};

// Empty because the cases need no shared setup; it only ties the parameter type to the test.
class Recogniser : public ::testing::TestWithParam<RecogniserCase> {};

TEST_P(Recogniser, Decides) {
  const RecogniserCase& c = GetParam();
  // The uid fills both the first and the third field of the descriptor, and the rate is the same
  // for all rows, so a verdict can differ only through the label and the uid.
  EXPECT_EQ(is_virtual_device_name(DeviceDescriptor{c.uid, c.name, c.uid, 48000}), c.is_virtual) << c.what;
}

// Tests are named by index because the `what` texts contain blanks and hyphens, which GoogleTest
// does not accept in names; the text appears in the failure message instead. In near-miss rows
// both label and uid must avoid every rule, or a second rule would hide the one being tested.
INSTANTIATE_TEST_SUITE_P(
    Cases, Recogniser,
    ::testing::Values(
        // Product uids match exactly, whatever the label.
        RecogniserCase{"virtual mic uid", "Speakers", "ZorvelVirtualMic2ch_UID", true},
        RecogniserCase{"meeting bus uid", "", "ZorvelMeetingBus2ch_UID", true},
        RecogniserCase{"aux cable uid", "Line", "ZorvelAuxCable2ch_UID", true},
        RecogniserCase{"uid in other letter case", "Speakers", "zorvelvirtualmic2ch_uid", false},
        RecogniserCase{"uid with more text", "Speakers", "ZorvelVirtualMic2ch_UID.1", false},
        // Product names are substrings, letter case significant.
        RecogniserCase{"cable sink label", "ZorvelVirtualMic", "ZorvelVirtualMic", true},
        RecogniserCase{"product name and channels", "ZorvelMeetingBus 2ch", "sink-7", true},
        RecogniserCase{"remapped cable source", "ZorvelVirtualMicSource", "ZorvelVirtualMicSource", true},
        RecogniserCase{"remapped cable source as the meeting program lists it", "ZorvelVirtualMic",
                       "ZorvelVirtualMicSource", true},
        RecogniserCase{"aux cable label", "Out (ZorvelAuxCable)", "x", true},
        RecogniserCase{"product name in small letters", "zorvelmeetingbus", "sink-7", false},
        // Every monitor source of the audio server.
        RecogniserCase{"monitor of a cable", "Monitor of ZorvelMeetingBus", "ZorvelMeetingBus.monitor", true},
        RecogniserCase{"monitor of headphones", "Monitor of Built-in Audio",
                       "alsa_output.pci-0000_00_1f.3.analog-stereo.monitor", true},
        RecogniserCase{"monitor only inside the id", "Built-in", "x.monitor.y", false},
        // Keywords, ASCII letters compared without case.
        RecogniserCase{"vendor cable in capitals", "CABLE Input (VB-Audio Virtual Cable)", "a", true},
        RecogniserCase{"cable output", "Cable Output", "a", true},
        RecogniserCase{"cable-a", "Hi-Fi CABLE-A Input", "a", true},
        RecogniserCase{"cable-b", "cable-b", "a", true},
        RecogniserCase{"mixer", "VoiceMeeter Aux Input", "a", true},
        RecogniserCase{"vendor with a blank for the hyphen", "VB Audio Point", "a", false},
        RecogniserCase{"the word virtual alone", "Virtual Surround Headset", "a", false},
        RecogniserCase{"non-ASCII letters stay", "VİRTUAL CABLE", "a", false},
        RecogniserCase{"ordinary microphone", "麦克风 (USB Audio)", "alsa_input.usb", false},
        RecogniserCase{"empty label and uid", "", "", false}),
    [](const auto& info) { return std::to_string(info.index); });

TEST(NonVirtualDevices, KeepsOrderAndInput) {
  // Two entries are virtual: index 1 by its product name and index 3 by its ".monitor" ending.
  // They sit between ordinary devices so that a reordering would show.
  const std::vector<DeviceDescriptor> devices = {
      {"a", "Headset", "a", 48000},
      {"ZorvelVirtualMic", "ZorvelVirtualMic", "ZorvelVirtualMic", 48000},
      {"b", "Speakers", "b", 44100},
      {"b.monitor", "Monitor of Speakers", "b.monitor", 44100},
      {"c", "USB Mic", "c", 16000},
  };
  const auto before = devices;
  // `ElementsAre` checks count and order together, so exactly indexes 0, 2 and 4 must come back in
  // that sequence.
  EXPECT_THAT(non_virtual_devices(devices), ::testing::ElementsAre(devices[0], devices[2], devices[4]));
  EXPECT_EQ(devices, before);
  EXPECT_TRUE(non_virtual_devices({}).empty());
}

}  // namespace
}  // namespace zorvel::audio
