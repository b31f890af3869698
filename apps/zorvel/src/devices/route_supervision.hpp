#pragma once
// The route supervision: every 250 ms it reads the sound server, the four device states and the
// stops the audio workers sent for lost devices, and turns them into the page's readiness marks,
// its notices and the restarts of directions that wait for their devices; a device that appeared
// or went, or a sound server that is back, lists the devices again.
//
// A direction that a device switch or the start armed starts again once its devices report
// ready, unless a newer stop or start moved the direction's generation meanwhile.
//
// A device lost during a session: its worker stops the direction itself, and the stop is noted
// (`DeviceStops`). A direction that waited for its devices (armed by the start or a switch)
// keeps waiting and starts once they are back; a running one stays stopped until the user starts
// again, and once its devices are back the notice says so ("虚拟麦克风已恢复；请重新开始我说").
// The output is the exception: translated speech of Listen plays again by itself once an output
// is open.
//
// A tick reads the workers' shared states (one short lock each) and never lists devices or asks
// the audio control thread anything.

#include "devices/device_group.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zorvel::ui {
class MainWindow;
}

namespace zorvel::app {

// The banner's sentence of a session that the sound server ended, under its title "无法连接到
// 系统声音服务" (while the server is gone or does not respond).
inline constexpr std::string_view kSoundServerLostNotice = "翻译已停止，已出现的字幕会保留。系统声音服务恢复后可重新开始。";

// The same banner's sentence under its title "系统声音服务已恢复", once the server serves again
// (it goes back to the one above when the server goes or stops responding before a new start).
inline constexpr std::string_view kSoundServerBackNotice = "现在可以重新开始。它断开时翻译已停止，已出现的字幕会保留。";

// While the sound server does not respond (a session goes on once it does).
inline constexpr std::string_view kSoundServerNotRespondingNotice =
    "系统声音服务没有响应，暂时收不到声音；恢复后翻译会自动继续";

// The device states as start-up read them for the window (each none: as it stands when the
// supervision starts).
struct ShownDeviceStates {
  std::optional<audio::VirtualMicState> virtual_mic;
  std::optional<audio::MicrophoneState> microphone;
  std::optional<audio::SourceStateRecord> source;
};

// The supervision tick with its memory of what it has seen (seeded at construction; the output
// state's version from 0).
//
// `listed_with`: the sound server as it was just before the device lists on show were made. A
// loss, return or device change counted since then is new to the supervision however long
// before its start it came (a return between start-up's listing and the supervision's start
// would otherwise leave the lists of the lost connection on show, and nothing would list them
// again). None: the sound server as it is at construction.
//
// `shown`: what the window shows of the devices. A state published since is new to the
// supervision however long before its start it came (a worker's first message that came after
// start-up read its state would otherwise never reach the window).
class RouteSupervisor {
 public:
  explicit RouteSupervisor(AudioDeviceGroup group, std::optional<audio::SoundServerState> listed_with = std::nullopt,
                           const ShownDeviceStates& shown = {});
  // Does nothing without a window.
  void tick(ui::MainWindow* window);

 private:
  struct Seen {
    std::uint64_t output_version = 0;
    std::uint64_t virtual_mic_version = 0;
    std::uint64_t virtual_mic_interruptions = 0;
    std::uint64_t source_version = 0;
    std::uint64_t source_request = 0;
    std::uint64_t source_interruptions = 0;
    std::uint64_t microphone_version = 0;
    std::uint64_t microphone_interruptions = 0;
    std::uint64_t server_losses = 0;
    std::uint64_t server_returns = 0;
    // The server's spells of not answering that have been followed by a listing once it answered.
    std::uint64_t server_unanswered = 0;
    std::uint64_t late_listings = 0;
    std::uint64_t device_changes = 0;
    std::array<std::uint64_t, 5> device_stops{};  // by LostDevice: the generation of the last stop
  };
  // What one tick found for the window. Each step that has something to say writes the notice
  // over what an earlier step wrote: the last one speaks.
  struct Findings {
    std::optional<std::string> notice;
    std::optional<std::string> speaker_status;
    bool speak_started = false;
    bool listen_started = false;
  };

  // The sound server went away or came back since the last tick: the window says so, a session
  // that ran ends with the reason in its banner (which says once the server is back that it is,
  // and again that it went if it goes before a new start), and a return lists the devices again (which
  // also opens the chosen microphone and source once more). A device that appeared or went lists
  // the devices again too. A server that stops while its connection stays open (it answers
  // nothing, or feeds no stream) ends nothing: the devices keep their streams, which go on once
  // it runs again, and the notice says meanwhile that it does not respond. A server that answers
  // again after it left questions unanswered lists the devices again as a return does: a listing
  // made meanwhile (start-up's, a refresh's) found nothing; so does a listing given up on that
  // was answered late. Answers whether a session ended.
  bool follow_sound_server(ui::MainWindow& window);
  // Whether the server stopped responding or responds again (told once on standard error).
  void note_pause(const audio::SoundServerState& server, bool translating);
  // The server went away: no restart armed before stays armed, and a running session ends.
  // Answers whether it ended one.
  bool end_for_lost_server(ui::MainWindow& window);
  // The banner of a session that the server ended, while it shows: that the server is back where
  // it `serves` (reachable and responding), else that it went; its title and sentence together.
  static void show_lost_server_banner(ui::MainWindow& window, bool serves);
  // Asks for a new catalogue after the sound server's return (it also opens the chosen devices
  // again) or after a device appeared or went. When what is on show is `stale` (the lost
  // connection's lists, or lists the server did not answer), the window goes on saying what it
  // said of the server until the new catalogue is taken (`DeviceChoices::relisting`).
  void list_again_after_return(bool stale);
  void list_again_after_device_change();

  // The steps under the stops' hold and the choices' borrow, in this order.
  //
  // The stops the audio workers sent for lost devices since the last tick: a direction that
  // waits for its devices keeps waiting; a running direction is marked stopped by the device,
  // except that Listen stopped by its output starts again once an output is open.
  void follow_device_stops(const DeviceChoices& choices, bool translating);
  // A restart that something newer (a stop or start of the user, a switch, the engine) overtook
  // is dropped.
  void drop_overtaken_restart(engine::Direction direction);
  // Each device's new state: its readiness, and its error or its return as the notice.
  void read_output(DeviceChoices& choices, Findings& found);
  void read_virtual_mic(DeviceChoices& choices, Findings& found);
  // An error of the source or the microphone does not drop a restart: a direction that waits
  // for its devices starts once they are back, as its start said.
  void read_source(DeviceChoices& choices, Findings& found);
  void read_microphone(DeviceChoices& choices, Findings& found);
  // True when the Start was sent.
  bool restart_if_due(engine::Direction direction, bool devices_ready, std::optional<std::string>& notice);
  // The Start of `direction` with the session's provider and languages, sent only while the
  // direction's generation is still `generation`.
  engine::ConditionalSendOutcome send_restart(engine::Direction direction, std::uint64_t generation);
  // A direction that a lost device stopped waits for the user's new start; once its devices are
  // back, the notice says so (again after each new loss of them).
  void tell_devices_back(const DeviceChoices& choices, bool translating, std::optional<std::string>& notice);

  // The window's steps, after the hold and the borrow are released.
  //
  // The notice to write (none: the one on show stays, unless what it says is over).
  std::optional<std::string> notice_to_show(ui::MainWindow& window, std::optional<std::string> notice,
                                            const DeviceChoices& shown, bool keep_notice) const;
  // Writes `notice`, or clears the notice on show once what it says is over (a device that a
  // running direction waited for without stopping: says that it is back).
  void show_notice(ui::MainWindow& window, const std::optional<std::string>& notice, const DeviceChoices& shown,
                   const Findings& found, bool keep_notice);
  // The direction runs on as it did while its device delivered nothing: not stopped by a lost
  // device, not waiting to start, not started again just now.
  bool ran_on(engine::Direction direction, const Findings& found) const;
  // The readiness marks and the route readiness (which may end a session with nothing left to run).
  void show_readiness(ui::MainWindow& window, const DeviceChoices& shown, const std::optional<std::string>& notice);
  // Notices over since: about the devices of a direction that has just started again, and the
  // request to start a direction again once it runs again or another device's stop took its place.
  void clear_answered_notices(ui::MainWindow& window, const Findings& found, bool keep_notice);

  AudioDeviceGroup group_;
  bool server_paused_ = false;  // as the last tick saw it
  Seen seen_;
  // Per direction (Speak, Listen): the device-back notice was shown for the direction's loss.
  std::array<bool, 2> told_back_{};
  // The notice of the session that this supervision ended because nothing of it ran any more (a
  // lost device's error), while it is shown.
  std::optional<std::string> ended_notice_;
};

}  // namespace zorvel::app
