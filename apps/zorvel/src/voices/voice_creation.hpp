#pragma once
// Creating a cloned Qwen voice: the creation form's callbacks, the creation worker and the
// recording of its result.
//
// A press of the create button checks the form, saves a Pending receipt to settings.toml and
// only then starts one short-lived thread, "zorvel-voice-create", that uploads the reference
// clip (Qwen only; the Doubao set closes the form again). A 100 ms interface timer collects the
// thread's single result, records it in the receipt and, for a created voice, among the saved
// Qwen voices, saves the settings and shows the outcome. An attempt cannot be cancelled; a
// result that arrives while the page is closed is still recorded. When the program stops during
// an attempt, the receipt reads back as Unknown and the attempt is never repeated.
//
// Everything but the thread's body runs on the interface thread. `VoiceCreationState` belongs to
// that thread; a handler or tick that finds it in use (a window write re-entering through a QML
// change handler) does nothing. Locks: settings, then keys; none is held while the window is
// written.
//
//   auto creation = setup_voice_creation(*window, shares, reference_source);  // keep for the
//                                                                             // program's life

#include <array>
#include <chrono>
#include <expected>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "voices/creation_receipts.hpp"
#include "voices/enrollment_request.hpp"
#include "voices/reference_clip_source.hpp"
#include "voices/voice_catalog.hpp"
#include "zorvel/base/wait_group.hpp"
#include "zorvel/base/channel.hpp"
#include "zorvel/ui/main_window.hpp"

namespace zorvel::app {

inline constexpr std::string_view kDefaultCreationVoiceId = "ZorvelVoice01";
inline constexpr std::string_view kDefaultPreviewTextZh = "大家好，这是我的声音试听。希望交流更加自然顺畅。";
inline constexpr std::string_view kDefaultPreviewTextEn = "Hello, this is a preview of my new voice.";

// The creation form of one voice set; it survives closing and reopening the page.
struct VoiceCreationForm {
  std::string display_name;                                // create_display_name
  std::string voice_id = std::string(kDefaultCreationVoiceId);  // create_voice_id: the name prefix
  std::string reference_text;                              // create_reference_text
  std::string preview_text = std::string(kDefaultPreviewTextZh);  // create_preview_text
  bool reference_english = false;                          // create_reference_english
  bool doubao_prepaid_slot = true;                         // create_doubao_prepaid_slot (true: postpaid name)
  bool retrain_confirmed = false;                          // create_flag_c
  std::optional<std::uint64_t> taken_clip;                 // the clip whose script filled the form
  friend bool operator==(const VoiceCreationForm&, const VoiceCreationForm&) = default;
};

// The attempt whose thread runs.
struct RunningCreation {
  base::Receiver<CreationResult> results;
  std::string api_key;
  CreationTarget target;
  std::string attempt_id;
};

// A finished attempt on its way into the settings.
struct CreationCompletion {
  CreationResult result;
  CreationTarget target;
  std::string attempt_id;
  bool same_account = true;  // the target provider's key is still the one the attempt used
  std::string api_key;
};

struct VoiceCreationState {
  std::array<VoiceCreationForm, 2> forms{};  // [0] the Qwen set, [1] the Doubao set
  std::optional<bool> loaded_doubao;         // the set whose form the window shows, if any
  std::optional<RunningCreation> running;
  std::optional<CreationCompletion> awaiting_save;  // recording it failed; the next press retries
  bool in_use = false;                              // a handler or tick is running
};

// Runs one job to its end on the worker thread: the result, or none when the attempt ended
// without one (recorded as Unknown).
using CreationJobRunner = std::function<std::optional<CreationResult>(const CreationJob&, const EnrollmentSettings&)>;

struct VoiceCreationOptions {
  EnrollmentSettings enrollment;
  CreationJobRunner run_job;  // empty: run_voice_creation_job's own runtime and request
  std::chrono::milliseconds poll_period{100};
};

// Everything the handlers and the tick share.
struct VoiceCreationContext {
  VoiceShares shares;
  std::shared_ptr<ReferenceClipSource> reference;
  VoiceCreationOptions options;
  std::shared_ptr<VoiceCreationState> state = std::make_shared<VoiceCreationState>();
  base::WaitGroup threads;  // the attempts' threads
};

// ---- Worker ---------------------------------------------------------------------------------

// The thread's body: a single-threaded runtime running create_cloned_voice. An empty text and
// code 10 (not unknown) when the runtime cannot be built; none when the attempt ended without a
// result.
std::optional<CreationResult> run_voice_creation_job(const CreationJob& job, const EnrollmentSettings& settings);

// Starts the thread for the saved receipt `attempt_id` and records the running attempt; when
// the thread cannot start, keeps a Rejected completion awaiting save and shows code 4.
void start_voice_creation_worker(VoiceCreationContext& context, ui::MainWindow& window, CreationJob job,
                                 std::string attempt_id);

// Records a finished attempt in its receipt (and a created voice among the saved Qwen voices)
// on a copy of the settings, saves the copy and adopts it; the error text leaves file and
// memory as they were. The caller holds the settings lock.
std::optional<std::string> record_creation_completion(SettingsStore::Lock& settings, const CreationCompletion& completion);

// The 100 ms tick: collects the running attempt's result, records and shows it.
void voice_creation_worker(VoiceCreationContext& context, ui::MainWindow& window);

// ---- Form -------------------------------------------------------------------------------------

// What the form's target is made of, read from the window before any lock is taken.
struct CreationFormInputs {
  bool doubao = false;     // voice_tools_doubao
  int workspace_mode = 0;  // 0: the Qwen workspace settings were accepted
  std::string voice_id;    // create_voice_id
  bool doubao_postpaid = true;  // create_doubao_prepaid_slot
};
CreationFormInputs creation_form_inputs(const ui::MainWindow& window);

// The form's target, or the code of its failure (14 prefix, 15 slot, 18 workspace).
std::expected<CreationTarget, VoiceCreateErrorCode> voice_creation_target_from_form(
    const CreationFormInputs& inputs, const Settings& settings, const providers::ProviderKeys& keys);

// What the page shows for the newest receipt of the form's target: account_changed gives 12,
// else the outcome's codes; nothing without a target or a receipt.
CreationStatusCodes creation_status_for_form(const CreationFormInputs& inputs, const Settings& settings,
                                             const providers::ProviderKeys& keys);

// Writes create_progress, create_state and an empty create_status_text.
void show_creation_status(ui::MainWindow& window, CreationStatusCodes codes);

// refresh_voice_creation_status: computes under both locks, writes after releasing them.
void refresh_voice_creation_status(ui::MainWindow& window, const VoiceShares& shares);

void on_open_voice_creation(VoiceCreationContext& context, ui::MainWindow& window);
void on_creation_language_changed(VoiceCreationContext& context, ui::MainWindow& window);
void on_create_voice(VoiceCreationContext& context, ui::MainWindow& window);

// The running creation code: its shared context and its tick timer. Keep it for the program's
// life; dropping it stops the tick (a running thread still ends on its own).
struct VoiceCreation {
  std::shared_ptr<VoiceCreationContext> context;
  ui::UiTimer timer;
  // One tick now, as the timer would run it (for tests and for callers that drive time).
  void poll(ui::MainWindow& window) const { voice_creation_worker(*context, window); }
  // For the exit's release list: dropping it waits until no creation thread runs.
  std::shared_ptr<void> wait_at_exit() const;
};

// Installs open_voice_creation, creation_language_changed, create_voice and voice_creation_noop
// with both forms at their defaults, and starts the tick timer. Interface thread.
VoiceCreation setup_voice_creation(ui::MainWindow& window, VoiceShares shares,
                                   std::shared_ptr<ReferenceClipSource> reference, VoiceCreationOptions options = {});

}  // namespace zorvel::app
