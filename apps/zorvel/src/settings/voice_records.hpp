/*
 * Plain value types for the voices a user has saved and for the record of an attempt to create
 * one. A CreationReceipt joins a target, which says where the voice was to be made, with an
 * outcome, which says how far the attempt got. Both are variants whose alternatives have a fixed
 * order, and the settings code depends on that order when it stores them. Comparison is by value
 * throughout, field by field.
 */
#pragma once
// Saved cloned voices and voice-creation receipts, as kept in the settings.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "zorvel/providers/voice_checks.hpp"

namespace zorvel::app {

using providers::DoubaoClonedVoice;
using providers::DoubaoVoiceSlot;
using providers::DoubaoVoiceState;
using providers::QwenClonedVoice;
using providers::QwenRegion;
using providers::QwenVoiceScope;

struct SavedQwenVoice {
  std::string name;
  QwenClonedVoice voice;
  friend bool operator==(const SavedQwenVoice&, const SavedQwenVoice&) = default;
};

struct SavedDoubaoVoice {
  std::string name;
  DoubaoClonedVoice voice;
  // Starts false, so a record built without setting it counts as not approved.
  bool usage_approved = false;
  friend bool operator==(const SavedDoubaoVoice&, const SavedDoubaoVoice&) = default;
};

// The first entry whose voice has exactly this speaker id, or null.
SavedDoubaoVoice* find_voice_by_id(std::vector<SavedDoubaoVoice>& voices, std::string_view speaker_id);

// ---- Creation receipts ----------------------------------------------------------------------

struct QwenCreationTarget {
  QwenVoiceScope scope;
  std::string preferred_name;
  friend bool operator==(const QwenCreationTarget&, const QwenCreationTarget&) = default;
};
struct DoubaoCreationTarget {
  DoubaoVoiceSlot slot;
  friend bool operator==(const DoubaoCreationTarget&, const DoubaoCreationTarget&) = default;
};
// `Qwen` {scope, preferred_name} or `Doubao` {slot}.
using CreationTarget = std::variant<QwenCreationTarget, DoubaoCreationTarget>;

struct DoubaoCreationMetadata {
  std::string speaker_id;
  DoubaoVoiceState state = DoubaoVoiceState::NotFound;
  // The three optional fields keep absent apart from zero: an empty value and a stored 0 compare
  // unequal.
  std::optional<std::uint32_t> model_type;
  std::optional<std::uint32_t> available_training_times;
  std::optional<std::uint64_t> created_at_ms;
  friend bool operator==(const DoubaoCreationMetadata&, const DoubaoCreationMetadata&) = default;
};

// Empty on purpose: the type alone carries the meaning, and two values of it are equal.
struct OutcomePending {
  friend bool operator==(const OutcomePending&, const OutcomePending&) = default;
};
struct OutcomeUnknown {
  friend bool operator==(const OutcomeUnknown&, const OutcomeUnknown&) = default;
};
struct OutcomeRejected {
  friend bool operator==(const OutcomeRejected&, const OutcomeRejected&) = default;
};
struct OutcomeQwenReady {
  QwenClonedVoice voice;
  friend bool operator==(const OutcomeQwenReady&, const OutcomeQwenReady&) = default;
};
struct OutcomeDoubao {
  DoubaoCreationMetadata metadata;
  friend bool operator==(const OutcomeDoubao&, const OutcomeDoubao&) = default;
};
// `Pending`, `Unknown`, `Rejected`, `QwenReady` {voice}, `Doubao` {metadata}, in this order.
using CreationOutcome =
    std::variant<OutcomePending, OutcomeUnknown, OutcomeRejected, OutcomeQwenReady, OutcomeDoubao>;

// A default receipt is pending, because OutcomePending is the first alternative of
// CreationOutcome.
struct CreationReceipt {
  std::string attempt_id;
  std::uint64_t started_at_ms = 0;
  std::string name;
  CreationTarget target;
  CreationOutcome outcome;
  bool account_changed = false;
  friend bool operator==(const CreationReceipt&, const CreationReceipt&) = default;
};

}  // namespace zorvel::app
