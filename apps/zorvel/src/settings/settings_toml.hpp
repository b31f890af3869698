#pragma once
// The TOML form of Settings and of every record inside it: writers that build ordered tables
// for the emitter, readers that take toml++ values and give the record or the reader message.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <toml++/toml.h>

#include "settings/settings.hpp"
#include "settings/toml_emitter.hpp"
#include "settings/toml_schema.hpp"

namespace zorvel::app {

// ---- Venue settings and audio routes --------------------------------------------------------
TomlTable write_venue_table(const VenueSettings& venue);
TomlTable write_windows_audio_table(const WindowsAudioRoutes& routes);
// The ten venue keys as a document of their own, without a header.
std::string serialize_venue_settings(const VenueSettings& venue);
TomlRead<VenueSettings> read_venue_table(const toml::node& value);
TomlRead<WindowsAudioRoutes> read_windows_audio_table(const toml::node& value);

// ---- Qwen voices ----------------------------------------------------------------------------
std::string write_qwen_region(QwenRegion region);
TomlTable write_qwen_voice_scope_table(const QwenVoiceScope& scope);
TomlTable write_qwen_cloned_voice_table(const QwenClonedVoice& voice);
TomlTable write_saved_qwen_voice_table(const SavedQwenVoice& saved);
TomlRead<QwenRegion> read_qwen_region(const toml::node& value);
TomlRead<QwenVoiceScope> read_qwen_voice_scope_table(const toml::node& value);
TomlRead<QwenClonedVoice> read_qwen_cloned_voice_table(const toml::node& value);
TomlRead<SavedQwenVoice> read_saved_qwen_voice_table(const toml::node& value);
TomlRead<std::vector<SavedQwenVoice>> read_saved_qwen_voice_list(const toml::node& value);

// ---- Doubao voices --------------------------------------------------------------------------
std::string write_doubao_voice_state(DoubaoVoiceState state);
TomlTable write_doubao_voice_slot(const DoubaoVoiceSlot& slot);
// A creation time above 2^63 - 1 makes the emitted document fail with
// "out-of-range value for u64 type".
TomlTable write_doubao_cloned_voice(const DoubaoClonedVoice& voice);
TomlTable write_saved_doubao_voice(const SavedDoubaoVoice& saved);
TomlRead<DoubaoVoiceState> read_doubao_voice_state(const toml::node& value);
TomlRead<DoubaoVoiceSlot> read_doubao_voice_slot(const toml::node& value);
TomlRead<DoubaoClonedVoice> read_doubao_cloned_voice(const toml::node& value);
TomlRead<SavedDoubaoVoice> read_saved_doubao_voice(const toml::node& value);
TomlRead<std::vector<SavedDoubaoVoice>> read_doubao_clones(const toml::node& value);

// ---- Creation receipts ----------------------------------------------------------------------
TomlTable write_creation_target(const CreationTarget& target);
TomlTable write_doubao_creation_metadata(const DoubaoCreationMetadata& metadata);
TomlTable write_creation_receipt(const CreationReceipt& receipt);
TomlRead<CreationTarget> read_creation_target(const toml::node& value);
TomlRead<CreationOutcome> read_creation_outcome(const toml::node& value);
TomlRead<DoubaoCreationMetadata> read_doubao_creation_metadata(const toml::node& value);
TomlRead<CreationReceipt> read_creation_receipt(const toml::node& value);
TomlRead<std::vector<CreationReceipt>> read_voice_creations(const toml::node& value);

// ---- The whole file -------------------------------------------------------------------------
// The text of settings.toml, or the writer's message.
std::expected<std::string, std::string> serialize_settings(const Settings& settings);
// Reads a parsed document's root as Settings (missing keys take their defaults).
TomlRead<Settings> read_settings_table(const toml::table& root);
// Parses and reads a whole document. No load repairs are applied here.
TomlRead<Settings> read_settings_text(std::string_view text);

}  // namespace zorvel::app
