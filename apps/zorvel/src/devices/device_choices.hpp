#pragma once
// The interface-thread state of the live page's audio choices, shared by the device callbacks,
// the route timers, the session start and stop, and start-up:
//
//   DeviceChoices       the three pickers (microphone, the other side's source, the output of
//                       translated speech): rows on show, selected rows, the meeting-bus flag and
//                       the four readiness flags the route rules read
//   DirectionRunStates  the two restart cells (session/shared_cells.hpp): a restart armed by a
//                       device switch during a session and the generation it was armed with
//   SessionStartCells   the selected provider and the language pair a restart reads
//   RouteReadiness      which directions can run now and, for one that cannot, which device
//                       keeps it from running
//
// `UiShared<T>` is shared ownership on the interface thread only. A borrow is checked at run
// time: borrowing a value that is already borrowed is a programming error and ends the program,
// so a borrow must never be held while a window property is written (interface change handlers
// run inside the setter and may call back into the code that holds it).

#include "common/shared_cells.hpp"

#include "zorvel/audio/option_lists.hpp"
#include "zorvel/engine/direction.hpp"
#include "zorvel/languages/language_pair.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zorvel::app {

template <typename T>
class UiShared {
  struct Slot {
    T value;
    bool borrowed = false;
  };

 public:
  class Borrow {
   public:
    Borrow(const Borrow&) = delete;
    Borrow& operator=(const Borrow&) = delete;
    ~Borrow() { slot_->borrowed = false; }
    T& operator*() const noexcept { return slot_->value; }
    T* operator->() const noexcept { return &slot_->value; }

   private:
    friend class UiShared;
    explicit Borrow(Slot* slot) : slot_(slot) {}
    Slot* slot_;
  };

  UiShared() : slot_(std::make_shared<Slot>()) {}
  explicit UiShared(T value) : slot_(std::make_shared<Slot>(Slot{std::move(value), false})) {}

  // The value for the length of one step. Ends the program when it is already borrowed.
  Borrow borrow() const {
    if (slot_->borrowed) already_borrowed();
    slot_->borrowed = true;
    return Borrow(slot_.get());
  }
  // A copy, taken and released at once.
  T copy() const { return *borrow(); }

 private:
  [[noreturn]] static void already_borrowed();
  std::shared_ptr<Slot> slot_;
};

[[noreturn]] void report_double_borrow();

template <typename T>
void UiShared<T>::already_borrowed() {
  report_double_borrow();
}

// An endpoint as the cable lines name it: (id, label); inputs and outputs together.
struct EndpointRow {
  std::string id;
  std::string label;
};

struct DeviceChoices {
  std::vector<audio::MicOption> mic_rows;
  std::vector<audio::ListenSource> listen_rows;
  std::vector<audio::OutputOption> output_rows;
  std::size_t mic_index = 0;
  std::size_t listen_index = 0;
  std::size_t output_index = 0;
  bool meeting_bus_listed = false;  // listen_rows as listed (before a saved row was appended) hold the bus
  bool speak_route_listed = false;  // both sides of the virtual microphone (the Speak pair) are listed
  bool mic_ready = false;           // a capture stream is open on the selected microphone
  bool mic_stalled = false;         // ...and delivers nothing for now (Speak goes on meanwhile)
  bool source_ready = false;        // the selected listen source is ready
  bool source_stalled = false;      // ...and delivers nothing for now (Listen goes on meanwhile)
  // Its capture host's capture failed (it could not start, its hosts kept failing, it was
  // interrupted): its worker does not try it again by itself; a new choice or a new start does.
  bool source_failed = false;
  bool virtual_mic_ready = false;   // the render side of the Speak cable is open
  // ...or its worker could not open it for want of the sound server (gone, or not answering), or
  // at start-up has told nothing yet: nothing is known of the device then, and the worker opens it
  // once the server answers.
  bool virtual_mic_waits_for_server = false;
  bool speaker_ready = false;       // an output stream is open for the selected output key
  // The next catalogue answers the user's "刷新设备" or the sound server's return: it also hands
  // the chosen microphone and live source to their workers again when they are not ready. A
  // catalogue listed because a device appeared or went only brings the rows up to date.
  bool reselect_when_listed = false;
  // The rows and flags on show come from listings the sound server did not answer (start-up's,
  // during a stop): they hold no knowledge of the devices until a catalogue is applied.
  bool listed_unanswered = false;
  // The listing asked for once the sound server was back (the lists of the lost connection are
  // stale), or answered again while the rows were listed unanswered: its request number, until a
  // reply to it (or to a later request) is taken. Meanwhile the window goes on saying what it said
  // of the server, not what those lists would say of the devices.
  std::optional<std::uint64_t> relisting;
  // Every endpoint as last listed (virtual cables included), which the two cable endpoint lines
  // are named from: a change of the interface language names them again without listing.
  std::vector<EndpointRow> endpoint_rows;
  // The program's own virtual devices were made after what is held here of them was had (the
  // rows of an earlier listing, the virtual microphone's state from before its device existed).
  // That older knowledge does not call them missing until it is had anew: the listing asked for
  // once they were made is applied (`listing`, its request number), and the virtual
  // microphone's worker has published a state since (`virtual_mic_version`, its version then;
  // none when the virtual microphone was listed already, so the devices made were not it).
  struct MadeVirtualDevices {
    std::optional<std::uint64_t> listing;
    std::optional<std::uint64_t> virtual_mic_version;
  };
  MadeVirtualDevices made_virtual_devices;
  // The chosen devices whose first opening at start-up is still unanswered: their workers have
  // told neither an open device nor an error (the sound server holds the opening, as a stopped
  // PipeWire graph does). Nothing is known of them yet: they are neither missing nor to be chosen.
  // A state told since with the device open or an error, or the user's own choice, ends it.
  struct FirstOpenings {
    bool virtual_mic = false;
    bool microphone = false;
    bool source = false;
    bool output = false;
  };
  FirstOpenings unanswered_openings;

  // Speak can run: the virtual microphone and the microphone are ready.
  bool speak_usable() const noexcept { return virtual_mic_ready && mic_ready; }
  // Listen can run: the source and the output are ready.
  bool listen_usable() const noexcept { return source_ready && speaker_ready; }
  bool route_ready() const noexcept { return speak_usable() || listen_usable(); }
  // A direction that cannot run yet and lacks nothing but the answers to its devices' first
  // openings (each of its two devices open, or its opening unanswered).
  bool speak_awaits_openings() const noexcept {
    const FirstOpenings& u = unanswered_openings;
    return !speak_usable() && (virtual_mic_ready || u.virtual_mic) && (mic_ready || u.microphone);
  }
  bool listen_awaits_openings() const noexcept {
    const FirstOpenings& u = unanswered_openings;
    return !listen_usable() && (source_ready || u.source) && (speaker_ready || u.output);
  }
  // The virtual microphone and the meeting bus, each usable as the meeting program needs it. A
  // listed virtual microphone that waits for the sound server is not missing.
  bool virtual_mic_missing() const noexcept {
    const bool listed = speak_route_listed || made_virtual_devices.listing.has_value();
    return !(listed && (virtual_mic_ready || virtual_mic_waits_for_server ||
                        made_virtual_devices.virtual_mic_version.has_value()));
  }
  bool meeting_bus_missing() const noexcept {
    return !(meeting_bus_listed || made_virtual_devices.listing.has_value());
  }

  // The selected rows; none when an index points past its list.
  const audio::MicOption* selected_mic() const noexcept;
  const audio::ListenSource* selected_source() const noexcept;
  const audio::OutputOption* selected_output() const noexcept;
};

// A device worker's error whose kind says the sound server failed it (not there, or not
// answering), not the device.
bool for_want_of_the_sound_server(const std::optional<audio::AudioError>& error) noexcept;

// Meeting bus, system audio or one running application; off and a missing application are not.
bool is_live_source(const audio::ListenSource& source) noexcept;
// System audio or one running application: the sources the capture host records.
bool captured_by_host(const audio::ListenSource& source) noexcept;

// The microphone monitor's selection for a row: "uid:" + uid for a present device, else none.
std::optional<std::string> microphone_endpoint_key(const audio::MicOption& option);

// Whether `rows` hold a meeting-bus row.
bool holds_meeting_bus(const std::vector<audio::ListenSource>& rows) noexcept;

// What keeps a direction from running when the user has not switched it off.
enum class RouteGap : std::uint8_t {
  None,               // it can run, or its microphone or source is "关闭"
  VirtualMicrophone,  // Speak: the virtual microphone is not open
  Microphone,         // Speak: the chosen microphone is not open
  Source,             // Listen: the chosen source of the other side is not ready
  Output,             // Listen: the output of translated speech is not open
};

// Which directions have their devices ready now.
struct RouteReadiness {
  bool speak_usable = false;   // virtual microphone output and microphone
  bool listen_usable = false;  // playback output and the other side's source
  RouteGap speak_gap = RouteGap::None;
  RouteGap listen_gap = RouteGap::None;
};

RouteReadiness route_readiness(const DeviceChoices& choices);

// The notice of a session that starts without a direction because of `gap`: which direction
// does not run, why, and that it starts when its device is back. Empty for RouteGap::None.
std::string_view route_gap_notice(RouteGap gap) noexcept;
// `notice` is one of those notices.
bool is_route_gap_notice(std::string_view notice) noexcept;

// The direction has a device chosen to run on: a microphone row other than "关闭" (Speak), a
// live source (Listen).
bool direction_chosen(const DeviceChoices& choices, engine::Direction direction) noexcept;

// What the route supervision says once the device whose loss stopped a running direction is
// back: that it is back and that the user starts again. Empty for LostDevice::None and for the
// output (a direction the output stopped starts again by itself).
std::string_view device_back_notice(LostDevice device) noexcept;

// What the route supervision says once the microphone or the other side's source that a running
// session waited for (it delivered nothing, or was reconnecting) delivers again: that it is back.
// The session went on, so nothing asks for a new start. Empty for the other devices.
std::string_view device_delivers_again_notice(LostDevice device) noexcept;
// `notice` is one of those notices.
bool is_delivers_again_notice(std::string_view notice) noexcept;

// The two restart cells (session/shared_cells.hpp), Speak first.
struct DirectionRunStates {
  std::shared_ptr<DirectionRunState> speak = std::make_shared<DirectionRunState>();
  std::shared_ptr<DirectionRunState> listen = std::make_shared<DirectionRunState>();

  DirectionRunState& of(engine::Direction direction) const noexcept {
    return direction == engine::Direction::Speak ? *speak : *listen;
  }
  bool any_armed() const noexcept { return speak->armed || listen->armed; }
};

// The two-way session's choices that a restart after a device switch reads: the selected
// provider number (0 Doubao, 1 Gemini, 2 OpenAI, 3 Qwen; any other number counts as Doubao) and
// the language pair. The session control keeps them current; a restart takes both locks, the
// provider's first, for the time of one attempt.
struct SessionStartCells {
  SharedCell<std::uint32_t> provider;
  SharedCell<languages::LanguagePair> languages;
};

}  // namespace zorvel::app
