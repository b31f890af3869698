#include "voices/voice_library.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "voices/creation_receipts.hpp"
#include "voices/voice_choice.hpp"
#include "window/qt_text.hpp"
#include "window/ui_handoff.hpp"

namespace zorvel::app {

namespace {

struct FixedText {
  std::string_view zh;
  std::string_view en;
};

constexpr std::string_view kQueryStartFailedZh = "无法启动音色查询，请重试";
constexpr std::string_view kQueryStartFailedEn = "Could not start the voice query. Try again.";
constexpr std::string_view kKeyMissingZh = "请先在翻译设置中配置这个服务的 API key。";
constexpr std::string_view kKeyMissingEn = "Configure this service's API key in translation settings first.";
constexpr std::string_view kInvalidMetadataEn = "The returned voice metadata is invalid. Check its status again.";

constexpr std::array<FixedText, 9> kFixedTexts = {{
    {"音色设置保存失败，请重试", "Could not save voice settings. Try again."},
    {kQueryStartFailedZh, kQueryStartFailedEn},
    {"音色尚未就绪，请查询创建状态", "The voice is not ready. Check its creation status."},
    {kSavedVoiceUnavailableZh, kSavedVoiceUnavailableEn},
    {"请确认后付费音色的首次使用费用", "Confirm the first-use cost for this postpaid voice."},
    {"翻译中不能更改音色，请先停止翻译", "Stop translation before changing voices."},
    {kKeyMissingZh, kKeyMissingEn},
    {"音色的模型、地域或业务空间与当前配置不一致",
     "The voice model, region or workspace does not match your translation settings."},
    {"返回的音色元数据无效", kInvalidMetadataEn},
}};

constexpr std::array<std::string_view, 3> kStartFailures = {
    "voice query worker stopped", "cannot initialize voice query runtime", "cannot initialize voice enrollment client"};

std::string text(std::string_view zh, std::string_view en, bool english) { return std::string(english ? en : zh); }

struct MessageText {
  bool english;
  std::string operator()(const LibraryMessageNone&) const { return {}; }
  std::string operator()(const LibraryMessageFixed& m) const {
    for (const FixedText& fixed : kFixedTexts) {
      if (fixed.zh == m.text) return text(fixed.zh, fixed.en, english);
    }
    return text("返回的音色元数据无效，请重新查询状态。", kInvalidMetadataEn, english);
  }
  std::string operator()(const LibraryMessageKeyMissing&) const { return text(kKeyMissingZh, kKeyMissingEn, english); }
  std::string operator()(const LibraryMessageRequestFailed& m) const {
    return m.timed_out ? text("音色查询超时，请检查网络连接后重试。",
                              "The voice query timed out. Check your connection and try again.", english)
                       : text("无法连接音色服务，请检查网络连接。",
                              "Could not connect to the voice service. Check your connection.", english);
  }
  std::string operator()(const LibraryMessageRejected& m) const {
    std::string out(english ? "Voice query failed (HTTP " : "音色查询失败（HTTP ");
    out += std::to_string(m.status);
    if (m.code) out += ", code " + *m.code;
    out += english ? ")." : "）。";
    return out;
  }
  std::string operator()(const LibraryMessageInvalidResponse&) const {
    return text("音色服务返回的元数据无效，请重新查询状态。",
                "The voice service returned invalid metadata. Check its status again.", english);
  }
  std::string operator()(const LibraryMessageInternal& m) const {
    if (std::ranges::find(kStartFailures, std::string_view(m.text)) != kStartFailures.end()) {
      return text(kQueryStartFailedZh, kQueryStartFailedEn, english);
    }
    return text("请检查音色 ID，以及翻译设置中的 API key 和业务空间。",
                "Check the voice ID, API key and workspace in translation settings.", english);
  }
};

VoiceLibraryStatusCode code_of_state(DoubaoVoiceState state) {
  switch (state) {
    case DoubaoVoiceState::NotFound: return VoiceLibraryStatusCode::NotCreated;
    case DoubaoVoiceState::Training: return VoiceLibraryStatusCode::Training;
    case DoubaoVoiceState::Failed: return VoiceLibraryStatusCode::Failed;
    case DoubaoVoiceState::Ready:
    case DoubaoVoiceState::Active: return VoiceLibraryStatusCode::NotUsable;
  }
  return VoiceLibraryStatusCode::NotCreated;
}

// The library rows as they should read now (both locks, released before the caller writes).
VoiceLibraryView library_view(const ui::MainWindow& window, SettingsStore::Lock& settings,
                              const providers::ProviderKeys& keys) {
  return voice_library_view(settings.settings(), keys, window.get_voice_tools_doubao(), window.get_english_ui());
}

}  // namespace

std::string voice_library_message_text(const VoiceLibraryMessage& message, bool english) {
  return std::visit(MessageText{english}, message);
}

std::expected<VoiceLibraryStatusCode, std::string> apply_voice_query_result(SettingsStore::Lock& settings,
                                                                            const DoubaoQueryResult& result) {
  const std::string save_failed(kVoiceSaveFailed);
  const auto& slot = result.slot;
  const auto& metadata = result.metadata;
  Settings copy = settings.settings();
  VoiceLibraryStatusCode code = VoiceLibraryStatusCode::NotCreated;
  if (metadata.state != DoubaoVoiceState::NotFound) {
    for (CreationReceipt& receipt : copy.voice_creations) {
      const auto* target = std::get_if<DoubaoCreationTarget>(&receipt.target);
      if (target == nullptr || !(target->slot == slot)) continue;
      if (auto refused = apply_doubao_status(receipt, slot, metadata)) return std::unexpected(*refused);
      receipt.account_changed = false;
    }
    code = code_of_state(metadata.state);
  }

  std::optional<DoubaoClonedVoice> usable;
  if (metadata.model_type) {
    DoubaoClonedVoice voice{slot, metadata.speaker_id, metadata.state, *metadata.model_type, metadata.created_at_ms};
    if (doubao_voice_ready(voice)) usable = std::move(voice);
  }

  auto& saved = copy.doubao_clones;
  if (usable) {
    std::erase_if(saved, [&](const SavedDoubaoVoice& entry) {
      return entry.voice.slot == slot && entry.voice.speaker_id != usable->speaker_id;
    });
    if (SavedDoubaoVoice* same = find_voice_by_id(saved, usable->speaker_id)) {
      if (!(same->voice.slot == slot)) same->usage_approved = false;
      same->voice = *usable;
    } else {
      saved.push_back(SavedDoubaoVoice{slot.id(), *usable, false});
    }
    if (!settings.save(copy)) return std::unexpected(save_failed);
    settings.settings() = std::move(copy);
    return VoiceLibraryStatusCode::Synced;
  }

  const std::size_t removed =
      std::erase_if(saved, [&](const SavedDoubaoVoice& entry) { return entry.voice.slot == slot; });
  if (removed > 0 || !copy.voice_creations.empty()) {
    if (!settings.save(copy)) return std::unexpected(save_failed);
    settings.settings() = std::move(copy);
  }
  return code;
}

void show_voice_library_message(ui::MainWindow& window, VoiceQueryState& state, VoiceLibraryMessage message) {
  state.message = std::move(message);
  const std::string shown = voice_library_message_text(state.message, window.get_english_ui());
  window.set_voice_library_message(qt_text(shown));
}

void on_voice_library_toggled(VoiceLibraryContext& context, ui::MainWindow& window, bool close) {
  if (close) {
    window.set_voice_library_open(false);
    return;
  }
  if (window.get_translating()) return;
  auto& state = context.state;
  ++state.generation;
  window.set_voice_tools_doubao(false);
  window.set_voice_library_open(true);
  window.set_voice_query_has_result(state.query.has_value());
  show_voice_library_message(window, state, LibraryMessageNone{});
  window.set_voice_library_state(static_cast<int>(VoiceLibraryStatusCode::None));
  window.set_voice_query_busy(false);
  refresh_voice_library_rows(window, context.shares);
}

void on_voice_library_refresh(VoiceLibraryContext& context, ui::MainWindow& window) {
  if (!window.get_voice_library_open() || context.state.query) return;
  window.set_voice_query_busy(false);
  show_voice_library_message(window, context.state, LibraryMessageNone{});
  refresh_voice_library_rows(window, context.shares);
}

void on_use_library_voice(VoiceLibraryContext& context, ui::MainWindow& window, const QString& voice_id) {
  if (!window.get_voice_library_open() || context.state.query) return;
  const bool doubao = window.get_voice_tools_doubao();
  const bool translating = window.get_translating();
  std::optional<std::string_view> refused;
  std::optional<VoiceLibraryView> view;
  {
    auto settings = context.shares.settings->lock();
    const auto keys_guard = context.shares.keys->lock();
    const providers::ProviderKeys& keys = context.shares.keys->value_while_locked();
    if (doubao) {
      refused = kSavedVoiceUnavailableZh;
    } else if (translating) {
      refused = kVoiceLockedWhileTranslating;
    } else {
      refused = adopt_saved_qwen_voice(settings, keys, voice_id.toStdString());
      if (!refused) view = library_view(window, settings, keys);
    }
  }
  if (refused) {
    show_voice_library_message(window, context.state, LibraryMessageFixed{std::string(*refused)});
    return;
  }
  publish_voice_library(window, *view, context.shares.refresh_voice_options);
  show_voice_library_message(window, context.state, LibraryMessageNone{});
  window.set_voice_library_state(static_cast<int>(VoiceLibraryStatusCode::Selected));
}

void on_cancel_voice_query(VoiceLibraryContext& context) { ++context.state.generation; }

void voice_query_worker(VoiceLibraryContext& context, ui::MainWindow& window) {
  auto& state = context.state;
  const bool english = window.get_english_ui();
  if (english != state.english) {
    // Only when the language changed: republishing on every tick would reset open option lists
    // ten times a second and take the settings lock for nothing.
    state.english = english;
    window.set_voice_library_message(qt_text(voice_library_message_text(state.message, english)));
    report_unavailable_saved_voice(window, context.shares);
  }
  if (!state.query) return;
  auto received = state.query->reply.try_receive();
  if (!received && received.error() == base::ReceiveError::Empty) return;
  VoiceQueryReply reply = received ? std::move(*received)
                                   : VoiceQueryReply{VoiceLibraryMessage{LibraryMessageInternal{"voice query worker stopped"}}};
  const std::uint64_t started = state.query->generation;
  state.query.reset();
  window.set_voice_query_has_result(false);
  if (started != state.generation || !window.get_voice_library_open()) return;

  if (auto* failure = std::get_if<VoiceLibraryMessage>(&reply)) {
    show_voice_library_message(window, state, std::move(*failure));
    return;
  }
  const auto& result = std::get<DoubaoQueryResult>(reply);
  std::expected<VoiceLibraryStatusCode, std::string> applied;
  std::optional<VoiceLibraryView> view;
  {
    auto settings = context.shares.settings->lock();
    const auto keys_guard = context.shares.keys->lock();
    const providers::ProviderKeys& keys = context.shares.keys->value_while_locked();
    applied = apply_voice_query_result(settings, result);
    if (applied) view = library_view(window, settings, keys);
  }
  if (!applied) {
    show_voice_library_message(window, state, LibraryMessageFixed{applied.error()});
    return;
  }
  show_voice_library_message(window, state, LibraryMessageNone{});
  window.set_voice_query_busy(false);
  window.set_voice_library_state(static_cast<int>(*applied));
  publish_voice_library(window, *view, context.shares.refresh_voice_options);
}

VoiceLibrary install_voice_library(ui::MainWindow& window, VoiceShares shares, std::chrono::milliseconds poll_period) {
  auto context = std::make_shared<VoiceLibraryContext>();
  context->shares = std::move(shares);
  context->state.english = window.get_english_ui();
  const auto handle = window.as_weak();
  window.on_voice_library_toggled(
      guarded(handle, [context](ui::MainWindow& w, bool close) { on_voice_library_toggled(*context, w, close); }));
  window.on_cancel_voice_query(guarded(handle, [context](ui::MainWindow&) { on_cancel_voice_query(*context); }));
  window.on_voice_library_refresh(
      guarded(handle, [context](ui::MainWindow& w) { on_voice_library_refresh(*context, w); }));
  window.on_voice_library_noop([handle] { (void)handle.upgrade(); });
  // The row's id is all the handler reads (a second argument, if the window passes one, is not).
  window.on_use_library_voice(guarded(handle, [context](ui::MainWindow& w, const QString& voice_id, const auto&...) {
    on_use_library_voice(*context, w, voice_id);
  }));
  auto timer = ui::UiTimer::start_repeating(handle, poll_period,
                                            [context](ui::MainWindow& w) { voice_query_worker(*context, w); });
  return VoiceLibrary{std::move(context), std::move(timer)};
}

}  // namespace zorvel::app
