#include "voices/creation_receipts.hpp"

#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <random>

#include "zorvel/base/hex.hpp"
#include "zorvel/base/utf8.hpp"
#include "zorvel/base/white_space.hpp"
#include "zorvel/providers/voice_checks.hpp"

namespace zorvel::app {

namespace {

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

bool same_scope(const providers::QwenClonedVoice& a, const providers::QwenClonedVoice& b) {
  return a.voice_id == b.voice_id && a.scope == b.scope;
}

}  // namespace

CreationStatusCodes creation_status_codes(const CreationOutcome& outcome) {
  using P = VoiceTrainingStatusCode;
  using S = VoiceCreateErrorCode;
  if (std::holds_alternative<OutcomePending>(outcome) || std::holds_alternative<OutcomeUnknown>(outcome)) {
    return {P::None, S::ResultUnknown};
  }
  if (std::holds_alternative<OutcomeRejected>(outcome)) return {P::None, S::None};
  if (std::holds_alternative<OutcomeQwenReady>(outcome)) return {P::Ready, S::None};
  const auto& metadata = std::get<OutcomeDoubao>(outcome).metadata;
  switch (metadata.state) {
    case DoubaoVoiceState::NotFound:
      return {P::NoVoice, S::None};
    case DoubaoVoiceState::Training:
      return {P::Training, S::None};
    case DoubaoVoiceState::Failed:
      return {P::Failed, S::None};
    case DoubaoVoiceState::Ready:
    case DoubaoVoiceState::Active:
      break;
  }
  if (metadata.model_type == 5u) return {P::Ready, S::None};
  return {P::None, S::RequestFailed};
}

bool is_qwen_preferred_name(std::string_view name) noexcept {
  if (name.empty() || name.size() > 16) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

std::optional<std::string> validate_creation_target(const CreationTarget& target) {
  if (const auto* qwen = std::get_if<QwenCreationTarget>(&target)) {
    if (!qwen->scope.workspace_id.empty() && providers::validate_qwen_workspace_id(qwen->scope.workspace_id)) {
      return "invalid qwen scope";
    }
    if (!is_qwen_preferred_name(qwen->preferred_name)) return "invalid qwen preferred name";
    return std::nullopt;
  }
  if (providers::validate_doubao_slot(std::get<DoubaoCreationTarget>(target).slot)) return "invalid doubao slot";
  return std::nullopt;
}

bool has_control_char(std::string_view text) {
  bool found = false;
  base::for_each_scalar(text, [&](char32_t c) { found = found || is_control(c); });
  return found;
}

std::size_t count_scalars(std::string_view text) {
  std::size_t count = 0;
  base::for_each_scalar(text, [&](char32_t) { ++count; });
  return count;
}

bool is_voice_display_name(std::string_view name) {
  std::size_t count = 0;
  bool visible = false;
  bool control = false;
  base::for_each_scalar(name, [&](char32_t c) {
    ++count;
    visible = visible || !base::is_white_space(c);
    control = control || is_control(c);
  });
  return visible && count <= 80 && !control;
}

std::string new_attempt_id() {
  std::array<unsigned char, 16> b{};
  if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1) {
    // The system's random source failed: fall back to the standard library's.
    std::random_device device;
    for (auto& byte : b) byte = static_cast<unsigned char>(device());
  }
  return base::uuid_v4_text(b);
}

std::expected<CreationReceipt, std::string> make_creation_receipt(CreationTarget target, std::string display_name,
                                                                  std::uint64_t now_ms) {
  if (auto failure = validate_creation_target(target)) return std::unexpected(std::move(*failure));
  if (!is_voice_display_name(display_name)) return std::unexpected(std::string("invalid voice display name"));
  return CreationReceipt{new_attempt_id(), now_ms, std::move(display_name), std::move(target), OutcomePending{}, false};
}

bool blocks_new_attempt(const CreationReceipt& receipt, const CreationTarget& target) {
  if (receipt.target != target) return false;
  if (std::holds_alternative<OutcomePending>(receipt.outcome) || std::holds_alternative<OutcomeUnknown>(receipt.outcome)) {
    return true;
  }
  const auto* doubao = std::get_if<OutcomeDoubao>(&receipt.outcome);
  return doubao != nullptr && doubao->metadata.state == DoubaoVoiceState::Training;
}

bool has_training_receipt(std::span<const CreationReceipt> receipts, const CreationTarget& target) {
  return std::ranges::any_of(receipts, [&](const CreationReceipt& receipt) {
    const auto* doubao = std::get_if<OutcomeDoubao>(&receipt.outcome);
    return receipt.target == target && doubao != nullptr && doubao->metadata.state == DoubaoVoiceState::Training;
  });
}

const CreationReceipt* newest_receipt_for(std::span<const CreationReceipt> receipts, const CreationTarget& target) {
  for (auto it = receipts.rbegin(); it != receipts.rend(); ++it) {
    if (it->target == target) return &*it;
  }
  return nullptr;
}

std::optional<std::string> apply_qwen_voice(CreationReceipt& receipt, const providers::QwenClonedVoice& voice) {
  const auto* qwen = std::get_if<QwenCreationTarget>(&receipt.target);
  if (qwen == nullptr) return "receipt provider mismatch";
  if (providers::validate_qwen_clone(voice, qwen->scope)) return "receipt voice scope mismatch";
  receipt.outcome = OutcomeQwenReady{voice};
  return std::nullopt;
}

std::optional<std::string> apply_doubao_status(CreationReceipt& receipt, const providers::DoubaoVoiceSlot& slot,
                                               const DoubaoCreationMetadata& metadata) {
  const auto* doubao = std::get_if<DoubaoCreationTarget>(&receipt.target);
  if (doubao == nullptr) return "receipt provider mismatch";
  if (!(doubao->slot == slot)) return "receipt voice slot mismatch";
  receipt.outcome = OutcomeDoubao{metadata};
  return std::nullopt;
}

bool receipt_is_spent(const CreationReceipt& receipt, std::span<const SavedQwenVoice> saved) {
  if (receipt.account_changed || !std::holds_alternative<QwenCreationTarget>(receipt.target)) return false;
  if (std::holds_alternative<OutcomeRejected>(receipt.outcome)) return true;
  const auto* ready = std::get_if<OutcomeQwenReady>(&receipt.outcome);
  return ready != nullptr &&
         std::ranges::any_of(saved, [&](const SavedQwenVoice& entry) { return same_scope(entry.voice, ready->voice); });
}

std::size_t drop_spent_receipts(std::vector<CreationReceipt>& receipts, std::span<const SavedQwenVoice> saved) {
  if (receipts.size() < kMaxCreationReceipts) return 0;
  const std::size_t excess = receipts.size() - (kMaxCreationReceipts - 1);
  std::vector<CreationReceipt> kept;
  kept.reserve(receipts.size());
  std::size_t dropped = 0;
  for (auto& receipt : receipts) {  // oldest first
    if (dropped < excess && receipt_is_spent(receipt, saved)) {
      ++dropped;
    } else {
      kept.push_back(std::move(receipt));
    }
  }
  receipts = std::move(kept);
  return dropped;
}

bool has_room_for_receipt(std::span<const CreationReceipt> receipts, std::span<const SavedQwenVoice> saved) {
  return receipts.size() < kMaxCreationReceipts ||
         std::ranges::any_of(receipts, [&](const CreationReceipt& receipt) { return receipt_is_spent(receipt, saved); });
}

}  // namespace zorvel::app
