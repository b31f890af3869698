#pragma once
// Operations on voice-creation receipts (the records live in settings/voice_records.hpp).
//
// Every attempt to create a cloned voice leaves a receipt in settings.toml before any audio
// leaves the machine: what was asked for (the target), when, under which display name, and what
// came of it. A receipt whose outcome is Pending or Unknown (or a Doubao one still training)
// blocks a new attempt for the same target, so an attempt whose result is unknown is never
// paid for twice. Only `outcome` and `account_changed` of a receipt ever change.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "settings/voice_records.hpp"

namespace zorvel::app {

// New attempts are refused while this many receipts are stored and none of them can be dropped
// without losing anything (see drop_spent_receipts).
inline constexpr std::size_t kMaxCreationReceipts = 256;

// The page's `create_progress` values.
enum class VoiceTrainingStatusCode : int { None = 0, Ready = 2, Training = 3, Failed = 4, NoVoice = 5 };

// The page's `create_state` values; 0 shows nothing.
enum class VoiceCreateErrorCode : int {
  None = 0,
  ApiKeyMissing = 1,      // configure an API key for this service first
  CheckInput = 2,         // check the name, voice id, language and text length
  NoReference = 3,        // prepare valid reference audio
  ResultNotSaved = 4,     // the result could not be saved; retrying saves it without a new request
  DoubaoActive = 5,       // the Doubao voice is active and cannot be trained again
  Training = 6,           // the voice is training; query its status
  NoTrainingLeft = 7,     // the Doubao slot has no training attempts left
  RetrainUnconfirmed = 8, // an unused Doubao voice exists; confirm that training again uses an attempt
  ResultUnknown = 9,      // the result is unknown and will not be retried automatically
  RequestFailed = 10,     // the service request failed; check permissions and settings
  ReceiptNotSaved = 11,   // the receipt could not be saved; nothing was uploaded
  AccountChanged = 12,    // the account changed during the attempt; the record was kept
  DisplayName = 13,       // up to 80 characters without control characters
  QwenNamePrefix = 14,    // 1 to 16 ASCII letters, digits or underscores
  DoubaoSlot = 15,        // a valid slot id or postpaid custom name
  ReferenceText = 16,     // at most 2000 characters
  PreviewText = 17,       // the Doubao preview sentence: empty, or 4 to 300 characters
  Workspace = 18,         // the Qwen workspace settings are invalid; nothing was uploaded
};

struct CreationStatusCodes {
  VoiceTrainingStatusCode progress = VoiceTrainingStatusCode::None;
  VoiceCreateErrorCode state = VoiceCreateErrorCode::None;
  friend bool operator==(const CreationStatusCodes&, const CreationStatusCodes&) = default;
};

// What the creation page shows for an outcome.
CreationStatusCodes creation_status_codes(const CreationOutcome& outcome);

// nothing, "invalid qwen scope" (a workspace id that is not a workspace label), "invalid qwen
// preferred name" (not 1 to 16 bytes of ASCII letters, digits and "_"; checked after the scope)
// or "invalid doubao slot".
std::optional<std::string> validate_creation_target(const CreationTarget& target);

// 1 to 16 bytes, each an ASCII letter, digit or "_".
bool is_qwen_preferred_name(std::string_view name) noexcept;

// True when the text holds a character below U+0020 or in U+007F..U+009F.
bool has_control_char(std::string_view text);

// Unicode scalar values of UTF-8 text (an ill-formed part counts as one).
std::size_t count_scalars(std::string_view text);

// Holds something besides Unicode white space, at most 80 characters, no control character.
bool is_voice_display_name(std::string_view name);

// A random version-4 UUID, lowercase hex with hyphens (36 characters).
std::string new_attempt_id();

// A new Pending receipt for `target` named `display_name` (as passed), started at `now_ms`;
// the target's check text, or "invalid voice display name".
std::expected<CreationReceipt, std::string> make_creation_receipt(CreationTarget target, std::string display_name,
                                                                  std::uint64_t now_ms);

// The receipt is for the same target and its outcome is Pending or Unknown, or Doubao Training.
bool blocks_new_attempt(const CreationReceipt& receipt, const CreationTarget& target);

// Some receipt for the same target holds a Doubao outcome in state Training.
bool has_training_receipt(std::span<const CreationReceipt> receipts, const CreationTarget& target);

// The newest receipt for the target, or null.
const CreationReceipt* newest_receipt_for(std::span<const CreationReceipt> receipts, const CreationTarget& target);

// Outcome QwenReady with the voice; "receipt provider mismatch" or "receipt voice scope
// mismatch" leave the receipt unchanged.
std::optional<std::string> apply_qwen_voice(CreationReceipt& receipt, const providers::QwenClonedVoice& voice);

// Outcome Doubao with the metadata; "receipt provider mismatch" or "receipt voice slot
// mismatch" leave the receipt unchanged.
std::optional<std::string> apply_doubao_status(CreationReceipt& receipt, const providers::DoubaoVoiceSlot& slot,
                                               const DoubaoCreationMetadata& metadata);

// A receipt that can go without losing anything: Rejected, or QwenReady for a voice that is
// among the saved Qwen voices (same voice id, region and workspace), and not account_changed.
bool receipt_is_spent(const CreationReceipt& receipt, std::span<const SavedQwenVoice> saved);

// Makes room for one more receipt: while `receipts` holds kMaxCreationReceipts or more, drops
// the oldest spent receipts until fewer than kMaxCreationReceipts remain or none is left to
// drop. Blocking, account-changed and Doubao receipts always stay. Returns how many went.
std::size_t drop_spent_receipts(std::vector<CreationReceipt>& receipts, std::span<const SavedQwenVoice> saved);

// Whether a new receipt may be added: fewer than kMaxCreationReceipts are stored, or at least
// one of them is spent.
bool has_room_for_receipt(std::span<const CreationReceipt> receipts, std::span<const SavedQwenVoice> saved);

}  // namespace zorvel::app
