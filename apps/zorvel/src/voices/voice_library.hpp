#pragma once
// The voice library window's callbacks, the Doubao voice status query and the 100 ms poll.
//
// The library lists the saved voices of one provider: the Qwen set, or the Doubao set when the
// window asks for it and the Doubao voice windows are offered (`voice_windows_allowed`). It
// adopts a saved voice as the session voice (a post-paid Doubao voice only once the user accepted
// its first-use cost in the confirm-and-use sheet), and shows one message line and a status code
// (`voice_library_state`). A Doubao voice status query (`query_voice_status`, from the lookup
// form or the creation page's training status button) runs on one short-lived thread,
// "zorvel-voice-query", and sends exactly one reply over a channel; the poll takes it without
// waiting and applies it to the saved Doubao voices and the creation receipts, and shows it on
// the creation page when the query came from there. Opening the library and
// `cancel_voice_query` raise the generation, so a reply of an older generation is dropped.
//
// The poll also keeps the message line, the option lists and the labels of the selected saved
// voices in the interface language; it does so only on a tick where the language changed, so an
// idle tick takes no lock and publishes nothing.
//
// Interface thread only. Locks: the settings, then the keys; none is held while the window is
// written.
//
//   auto library = install_voice_library(*window, shares);   // keep for the program's life

#include <chrono>
#include <cstdint>
#include <functional>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "settings/settings_store.hpp"
#include "voices/enrollment_request.hpp"
#include "voices/voice_catalog.hpp"
#include "voices/voice_creation.hpp"
#include "zorvel/base/channel.hpp"
#include "zorvel/base/wait_group.hpp"
#include "zorvel/providers/voice_checks.hpp"
#include "zorvel/ui/main_window.hpp"
#include "zorvel/ui/main_window_handle.hpp"

namespace zorvel::app {

// `voice_library_state`.
enum class VoiceLibraryStatusCode : int {
  None = 0,         // nothing to report (the library was opened)
  Synced = 1,       // the queried voice is saved and ready
  NotCreated = 2,   // no voice was created in the queried slot
  Training = 3,     // the voice is still training; query again later
  Failed = 4,       // training failed; the selection is unchanged
  NotUsable = 5,    // the voice exists but does not fit the translation model yet
  Selected = 6,     // the voice selection was saved
};

// The message line of the library.
struct LibraryMessageNone {
  friend bool operator==(const LibraryMessageNone&, const LibraryMessageNone&) = default;
};
struct LibraryMessageFixed {  // a fixed Chinese text
  std::string text;
  friend bool operator==(const LibraryMessageFixed&, const LibraryMessageFixed&) = default;
};
struct LibraryMessageKeyMissing {
  friend bool operator==(const LibraryMessageKeyMissing&, const LibraryMessageKeyMissing&) = default;
};
struct LibraryMessageRequestFailed {
  bool timed_out = false;
  friend bool operator==(const LibraryMessageRequestFailed&, const LibraryMessageRequestFailed&) = default;
};
struct LibraryMessageRejected {
  std::uint16_t status = 0;
  std::optional<std::string> code;
  friend bool operator==(const LibraryMessageRejected&, const LibraryMessageRejected&) = default;
};
struct LibraryMessageInvalidResponse {
  friend bool operator==(const LibraryMessageInvalidResponse&, const LibraryMessageInvalidResponse&) = default;
};
struct LibraryMessageInternal {
  std::string text;
  friend bool operator==(const LibraryMessageInternal&, const LibraryMessageInternal&) = default;
};
using VoiceLibraryMessage =
    std::variant<LibraryMessageNone, LibraryMessageFixed, LibraryMessageKeyMissing, LibraryMessageRequestFailed,
                 LibraryMessageRejected, LibraryMessageInvalidResponse, LibraryMessageInternal>;

// The message in the interface language; the empty text for none.
std::string voice_library_message_text(const VoiceLibraryMessage& message, bool english);

// What the Doubao voice service reported for one slot.
using DoubaoQueryResult = DoubaoSlotReport;

// The one reply of a query: a failure (key missing ... internal) or a result.
using VoiceQueryReply = std::variant<VoiceLibraryMessage, DoubaoQueryResult>;

struct PendingVoiceQuery {
  base::Receiver<VoiceQueryReply> reply;
  std::uint64_t generation = 0;  // the generation when the query started
  bool for_creation = false;     // asked by the creation page (its training status button)
};

struct VoiceQueryState {
  std::optional<PendingVoiceQuery> query;
  std::uint64_t generation = 0;
  VoiceLibraryMessage message;
  bool english = false;  // the interface language the message was last rendered in
};

// Applies a query result to a copy of the settings (receipts of the slot, saved Doubao voices),
// saves it when something changed and adopts it: the status code, or the error text (the
// settings stay as they were). The caller holds the settings lock (and the keys lock).
std::expected<VoiceLibraryStatusCode, std::string> apply_voice_query_result(SettingsStore::Lock& settings,
                                                                            const DoubaoQueryResult& result);

// Runs one status query to its end on the query thread: the reply to send.
using VoiceQueryRunner =
    std::function<VoiceQueryReply(const std::string& api_key, const providers::DoubaoVoiceSlot& slot,
                                  const EnrollmentSettings& settings)>;

struct VoiceLibraryOptions {
  EnrollmentSettings enrollment;
  VoiceQueryRunner run_query;  // empty: run_voice_query's own runtime and request
  std::chrono::milliseconds poll_period{100};
};

struct VoiceLibraryContext {
  VoiceShares shares;
  VoiceQueryState state;
  VoiceLibraryOptions options;
  base::WaitGroup threads;  // the queries' threads
};

// The query thread's body: a single-threaded runtime running query_doubao_slot; the failure
// as the library's message.
VoiceQueryReply run_voice_query(const std::string& api_key, const providers::DoubaoVoiceSlot& slot,
                                const EnrollmentSettings& settings);

// Stores the message and writes its text into `voice_library_message`.
void show_voice_library_message(ui::MainWindow& window, VoiceQueryState& state, VoiceLibraryMessage message);

void on_voice_library_toggled(VoiceLibraryContext& context, ui::MainWindow& window, bool close);
void on_voice_library_refresh(VoiceLibraryContext& context, ui::MainWindow& window);
void on_use_library_voice(VoiceLibraryContext& context, ui::MainWindow& window, const QString& voice_id,
                          bool confirmed);
void on_cancel_voice_query(VoiceLibraryContext& context);
// Starts a status query for the slot (a post-paid name or a prepaid slot id, trimmed): nothing
// while one runs or while translating; the key-missing or slot message without a thread.
void on_query_voice_status(VoiceLibraryContext& context, ui::MainWindow& window, bool postpaid,
                           const QString& slot_id);

// One tick of the 100 ms poll.
void voice_query_worker(VoiceLibraryContext& context, ui::MainWindow& window);

// The running library code: its context and its poll timer.
struct VoiceLibrary {
  std::shared_ptr<VoiceLibraryContext> context;
  ui::UiTimer timer;
  // One tick now, as the timer would run it.
  void poll(ui::MainWindow& window) const { voice_query_worker(*context, window); }
  // For the exit's release list: dropping it waits until no query thread runs.
  std::shared_ptr<void> wait_at_exit() const;
};

// The library part of the catalogue's start-up: the query state (generation 0, no query, no
// message, the current interface language), the handlers of voice_library_toggled,
// cancel_voice_query, voice_library_refresh, voice_library_noop, use_library_voice and
// query_voice_status, and the repeating poll timer. Interface thread.
VoiceLibrary install_voice_library(ui::MainWindow& window, VoiceShares shares, VoiceLibraryOptions options = {});

}  // namespace zorvel::app
