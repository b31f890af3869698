/*
 * Maps the settings records to TOML and back through one table of fields per record, used for both
 * directions so that key names cannot drift apart. Codecs pair a reader with a writer and are what
 * the tables name for nested values, so reading the root walks down through codec, reader and
 * inner table, and writing takes the same path. Enumerations and variants go through the name
 * lists at the top, whose order ties a name to an index. Readers hand the first error they meet to
 * their caller through ZORVEL_TRY or widen.
 */
#include "settings/settings_toml.hpp"

#include <string>
#include <utility>
#include <variant>

namespace zorvel::app {
namespace {

// Returns the error from the enclosing function, or goes on. With a named variable as the
// argument, result_ is a copy, so the variable keeps its value for the lines after the macro. The
// do/while makes it one statement that is fine in an unbraced if.
#define ZORVEL_TRY(expression)                                          \
  do {                                                                  \
    if (auto result_ = (expression); !result_) {                        \
      return std::unexpected(std::move(result_).error());               \
    }                                                                   \
  } while (false)

// Each spec lists the accepted names and, at the same position, whether the name carries a table
// of fields. The readers below work with the position in the list, so reordering names changes
// what stored files mean.
const VariantSpec kRegionSpec{{"intl", "beijing"}, {false, false}};
// The order must match the enumerators of DoubaoVoiceState, since reader and writer cast between
// the enumerator and this position.
const VariantSpec kStateSpec{{"NotFound", "Training", "Ready", "Failed", "Active"},
                             {false, false, false, false, false}};
const VariantSpec kSlotSpec{{"Prepaid", "Postpaid"}, {true, true}};
const VariantSpec kTargetSpec{{"Qwen", "Doubao"}, {true, true}};
// The first three positions must match the alternatives of CreationOutcome, because the writer
// uses outcome.index() to pick the name.
const VariantSpec kOutcomeSpec{{"Pending", "Unknown", "Rejected", "QwenReady", "Doubao"},
                               {false, false, false, true, true}};

// An alternative's read result as a read result of its enumeration.
template <typename Wide, typename Narrow>
TomlRead<Wide> widen(TomlRead<Narrow> read) {
  // Passes the message on unchanged; only the value type differs between the two results.
  if (!read) return std::unexpected(std::move(read).error());
  return Wide(std::move(*read));
}

// Declared early because kOutcome needs its address, while its body needs the records defined
// further down. It takes the table and the key, instead of returning a value, because an outcome
// is stored either as a string or as a table.
void write_creation_outcome(TomlTable& table, std::string key, const CreationOutcome& outcome);

// ---- How each value is read and written -----------------------------------------------------

constexpr auto kRegion = kTomlCodec<read_qwen_region, write_qwen_region>;
// These codecs hold only functions, which may be defined later. That lets a record refer to a
// codec whose reader uses another record, such as kQwenVoice, whose functions use
// kQwenVoiceRecord.
constexpr auto kState = kTomlCodec<read_doubao_voice_state, write_doubao_voice_state>;
constexpr auto kSlot = kTomlCodec<read_doubao_voice_slot, write_doubao_voice_slot>;
constexpr auto kScope = kTomlCodec<read_qwen_voice_scope_table, write_qwen_voice_scope_table>;
constexpr auto kQwenVoice = kTomlCodec<read_qwen_cloned_voice_table, write_qwen_cloned_voice_table>;
constexpr auto kDoubaoVoice = kTomlCodec<read_doubao_cloned_voice, write_doubao_cloned_voice>;
constexpr auto kMetadata =
    kTomlCodec<read_doubao_creation_metadata, write_doubao_creation_metadata>;
constexpr auto kTarget = kTomlCodec<read_creation_target, write_creation_target>;
// Built directly from its two functions, since this writer adds its own entry to the table.
constexpr TomlCodec<CreationOutcome> kOutcome{read_creation_outcome, write_creation_outcome};
constexpr auto kVenue = kTomlCodec<read_venue_table, write_venue_table>;
constexpr auto kRoutes = kTomlCodec<read_windows_audio_table, write_windows_audio_table>;
// For the list codecs the reader takes the whole list, while the writer handles one element.
constexpr auto kQwenClones =
    kTomlTableList<read_saved_qwen_voice_list, write_saved_qwen_voice_table>;
constexpr auto kDoubaoClones = kTomlTableList<read_doubao_clones, write_saved_doubao_voice>;
constexpr auto kReceipts = kTomlTableList<read_voice_creations, write_creation_receipt>;

// ---- The fields of each record, in key order ------------------------------------------------

using V = VenueSettings;
// The fields are defaulted, so a file without one of these keys still loads. A member added to
// VenueSettings is neither stored nor read until it has a line here.
constexpr auto kVenueRecord = toml_record<VenueSettings>(
    "struct VenueSettings",
    defaulted_field("input", &V::input, kTomlText),
    defaulted_field("output", &V::output, kTomlText),
    defaulted_field("provider", &V::provider, kTomlText),
    defaulted_field("source_language", &V::source_language, kTomlText),
    defaulted_field("target_language", &V::target_language, kTomlText),
    defaulted_field("qwen_voice", &V::qwen_voice, kTomlText),
    defaulted_field("qwen_realtime_clone", &V::qwen_realtime_clone, kTomlBool),
    defaulted_field("selected_qwen_clone", &V::selected_qwen_clone, kTomlText),
    defaulted_field("doubao_voice", &V::doubao_voice, kTomlText),
    defaulted_field("selected_doubao_clone", &V::selected_doubao_clone, kTomlText));

using W = WindowsAudioRoutes;
constexpr auto kRoutesRecord = toml_record<WindowsAudioRoutes>(
    "struct WindowsAudioRoutes",
    defaulted_field("speak_render_id", &W::speak_render_id, kTomlText),
    defaulted_field("speak_capture_id", &W::speak_capture_id, kTomlText),
    defaulted_field("listen_render_id", &W::listen_render_id, kTomlText),
    defaulted_field("listen_capture_id", &W::listen_capture_id, kTomlText));

// The region goes through kRegion, so only "intl" and "beijing" are accepted here, unlike
// qwen_region of the whole settings, which is plain text.
constexpr auto kScopeRecord = toml_record<QwenVoiceScope>(
    "struct QwenVoiceScope",
    required_field("region", &QwenVoiceScope::region, kRegion),
    required_field("workspace_id", &QwenVoiceScope::workspace_id, kTomlText));

using QV = QwenClonedVoice;
// created_at is the one key that a stored voice may lack.
constexpr auto kQwenVoiceRecord = toml_record<QwenClonedVoice>(
    "struct QwenClonedVoice",
    required_field("voice_id", &QV::voice_id, kTomlText),
    required_field("target_model", &QV::target_model, kTomlText),
    required_field("scope", &QV::scope, kScope),
    optional_field("created_at", &QV::created_at, kTomlText));

constexpr auto kSavedQwenRecord = toml_record<SavedQwenVoice>(
    "struct SavedQwenVoice",
    required_field("name", &SavedQwenVoice::name, kTomlText),
    required_field("voice", &SavedQwenVoice::voice, kQwenVoice));

// The one field of either slot variant.
struct SlotId {
  std::string id;
};
// Both slot records use SlotId and so have the same type, which lets the slot reader and writer
// choose between them with a conditional expression. They differ in the key: a prepaid slot stores
// its id as speaker_id, a postpaid one as custom_speaker_id.
constexpr auto kPrepaidRecord = toml_variant_record<SlotId>(
    "struct variant DoubaoVoiceSlot::Prepaid",
    required_field("speaker_id", &SlotId::id, kTomlText));
constexpr auto kPostpaidRecord = toml_variant_record<SlotId>(
    "struct variant DoubaoVoiceSlot::Postpaid",
    required_field("custom_speaker_id", &SlotId::id, kTomlText));

using DV = DoubaoClonedVoice;
// speaker_id is stored beside the slot, which has an id of its own; the two are read and written
// separately.
constexpr auto kDoubaoVoiceRecord = toml_record<DoubaoClonedVoice>(
    "struct DoubaoClonedVoice",
    required_field("slot", &DV::slot, kSlot),
    required_field("speaker_id", &DV::speaker_id, kTomlText),
    required_field("state", &DV::state, kState),
    required_field("model_type", &DV::model_type, kTomlU32),
    optional_field("created_at_ms", &DV::created_at_ms, kTomlU64));

using SD = SavedDoubaoVoice;
constexpr auto kSavedDoubaoRecord = toml_record<SavedDoubaoVoice>(
    "struct SavedDoubaoVoice",
    required_field("name", &SD::name, kTomlText),
    required_field("voice", &SD::voice, kDoubaoVoice),
    required_field("usage_approved", &SD::usage_approved, kTomlBool));

constexpr auto kQwenTargetRecord = toml_variant_record<QwenCreationTarget>(
    "struct variant CreationTarget::Qwen",
    required_field("scope", &QwenCreationTarget::scope, kScope),
    required_field("preferred_name", &QwenCreationTarget::preferred_name, kTomlText));

constexpr auto kDoubaoTargetRecord = toml_variant_record<DoubaoCreationTarget>(
    "struct variant CreationTarget::Doubao",
    required_field("slot", &DoubaoCreationTarget::slot, kSlot));

using DM = DoubaoCreationMetadata;
// model_type is optional here but required in DoubaoClonedVoice, so a voice made from this
// metadata needs a value from elsewhere when it is absent.
constexpr auto kMetadataRecord = toml_record<DoubaoCreationMetadata>(
    "struct DoubaoCreationMetadata",
    required_field("speaker_id", &DM::speaker_id, kTomlText),
    required_field("state", &DM::state, kState),
    optional_field("model_type", &DM::model_type, kTomlU32),
    optional_field("available_training_times", &DM::available_training_times, kTomlU32),
    optional_field("created_at_ms", &DM::created_at_ms, kTomlU64));

constexpr auto kQwenReadyRecord = toml_variant_record<OutcomeQwenReady>(
    "struct variant CreationOutcome::QwenReady",
    required_field("voice", &OutcomeQwenReady::voice, kQwenVoice));

constexpr auto kOutcomeDoubaoRecord = toml_variant_record<OutcomeDoubao>(
    "struct variant CreationOutcome::Doubao",
    required_field("metadata", &OutcomeDoubao::metadata, kMetadata));

using CR = CreationReceipt;
// account_changed is the one defaulted field, so a receipt without it still loads; the others must
// be present.
constexpr auto kReceiptRecord = toml_record<CreationReceipt>(
    "struct CreationReceipt",
    required_field("attempt_id", &CR::attempt_id, kTomlText),
    required_field("started_at_ms", &CR::started_at_ms, kTomlU64),
    required_field("name", &CR::name, kTomlText),
    required_field("target", &CR::target, kTarget),
    required_field("outcome", &CR::outcome, kOutcome),
    defaulted_field("account_changed", &CR::account_changed, kTomlBool));

using S = Settings;
// The keys are written in this order, which has to follow the member order of Settings. The
// choices such as provider, access_mode and qwen_region are read as plain text, so an unknown
// value does not make the file fail to load.
constexpr auto kSettingsRecord = toml_record<Settings>(
    "struct Settings",
    defaulted_field("venue", &S::venue, kVenue),
    defaulted_field("direction", &S::direction, kTomlText),
    defaulted_field("provider", &S::provider, kTomlText),
    defaulted_field("access_mode", &S::access_mode, kTomlText),
    defaulted_field("qwen_region", &S::qwen_region, kTomlText),
    defaulted_field("qwen_workspace_id", &S::qwen_workspace_id, kTomlText),
    defaulted_field("qwen_voice", &S::qwen_voice, kTomlText),
    defaulted_field("qwen_realtime_clone", &S::qwen_realtime_clone, kTomlBool),
    defaulted_field("doubao_voice", &S::doubao_voice, kTomlText),
    defaulted_field("qwen_clones", &S::qwen_clones, kQwenClones),
    defaulted_field("doubao_clones", &S::doubao_clones, kDoubaoClones),
    defaulted_field("voice_creations", &S::voice_creations, kReceipts),
    defaulted_field("selected_qwen_clone", &S::selected_qwen_clone, kTomlText),
    defaulted_field("selected_doubao_clone", &S::selected_doubao_clone, kTomlText),
    defaulted_field("mic_source", &S::mic_source, kTomlText),
    defaulted_field("listen_source", &S::listen_source, kTomlText),
    defaulted_field("listen_output", &S::listen_output, kTomlText),
    defaulted_field("ui_language", &S::ui_language, kTomlText),
    defaulted_field("dark_mode", &S::dark_mode, kTomlBool),
    defaulted_field("onboarding_complete", &S::onboarding_complete, kTomlBool),
    defaulted_field("windows_audio", &S::windows_audio, kRoutes));

void write_creation_outcome(TomlTable& table, std::string key, const CreationOutcome& outcome) {
  const std::size_t index = outcome.index();
  // Positions 0 to 2 carry no data and become a bare string: an OutcomeUnknown has index 1 and,
  // under the key "outcome", gives outcome = "Unknown".
  if (index <= 2) {
    table.add_string(std::move(key), std::string(kOutcomeSpec.names[index]));
    return;
  }
  // The other outcomes become a table with a single key, the variant's name, that holds the
  // fields; a ready Qwen voice gives outcome.QwenReady.voice.
  TomlTable value;
  if (const auto* ready = std::get_if<OutcomeQwenReady>(&outcome)) {
    value.add_table("QwenReady", kQwenReadyRecord.write(*ready));
  } else {
    // Only OutcomeDoubao can be left at this point. A new alternative would make std::get throw
    // here until it has a branch of its own.
    value.add_table("Doubao", kOutcomeDoubaoRecord.write(std::get<OutcomeDoubao>(outcome)));
  }
  table.add_table(std::move(key), std::move(value));
}

}  // namespace

// ---- Venue settings and audio routes --------------------------------------------------------

TomlTable write_venue_table(const VenueSettings& venue) { return kVenueRecord.write(venue); }

TomlTable write_windows_audio_table(const WindowsAudioRoutes& routes) {
  return kRoutesRecord.write(routes);
}

// Cannot fail, unlike serialize_settings. The fallback text is meant for comparison only and must
// not be handed to a reader.
std::string serialize_venue_settings(const VenueSettings& venue) {
  if (auto text = emit_toml(write_venue_table(venue))) return std::move(*text);
  // A text that is not UTF-8 cannot be written as TOML. The result still tells records apart
  // (its users compare it to notice changes): every field with its length, then a marker that
  // no TOML document produces.
  const VenueSettings& v = venue;
  std::string out;
  // Holds the nine text members; the flag follows after the loop. A new member has to be added
  // here too, or a change to it goes unnoticed whenever the fallback is in use.
  for (const std::string* field : {&v.input, &v.output, &v.provider, &v.source_language,
                                   &v.target_language, &v.qwen_voice, &v.selected_qwen_clone,
                                   &v.doubao_voice, &v.selected_doubao_clone}) {
    // The byte count keeps field borders clear even if a value contains a line break or a colon:
    // "ab" gives "2:ab", and an empty field gives "0:".
    out += std::to_string(field->size()) + ":" + *field + "\n";
  }
  out += v.qwen_realtime_clone ? "1" : "0";
  return out + "\n# not UTF-8\n";
}

TomlRead<VenueSettings> read_venue_table(const toml::node& value) {
  return kVenueRecord.read(value);
}

TomlRead<WindowsAudioRoutes> read_windows_audio_table(const toml::node& value) {
  return kRoutesRecord.read(value);
}

// ---- Qwen voices ----------------------------------------------------------------------------

std::string write_qwen_region(QwenRegion region) {
  return std::string(providers::qwen_region_text(region));
}

TomlTable write_qwen_voice_scope_table(const QwenVoiceScope& scope) {
  return kScopeRecord.write(scope);
}

TomlTable write_qwen_cloned_voice_table(const QwenClonedVoice& voice) {
  return kQwenVoiceRecord.write(voice);
}

TomlTable write_saved_qwen_voice_table(const SavedQwenVoice& saved) {
  return kSavedQwenRecord.write(saved);
}

TomlRead<QwenRegion> read_qwen_region(const toml::node& value) {
  auto variant = read_variant(value, kRegionSpec);
  ZORVEL_TRY(variant);
  // Index 0 is "intl" in kRegionSpec; the only other name is "beijing".
  return variant->index == 0 ? QwenRegion::intl : QwenRegion::beijing;
}

TomlRead<QwenVoiceScope> read_qwen_voice_scope_table(const toml::node& value) {
  return kScopeRecord.read(value);
}

TomlRead<QwenClonedVoice> read_qwen_cloned_voice_table(const toml::node& value) {
  return kQwenVoiceRecord.read(value);
}

TomlRead<SavedQwenVoice> read_saved_qwen_voice_table(const toml::node& value) {
  return kSavedQwenRecord.read(value);
}

TomlRead<std::vector<SavedQwenVoice>> read_saved_qwen_voice_list(const toml::node& value) {
  // Elements go through the same reader as a single saved voice, so both accept the same form.
  return read_list<SavedQwenVoice>(value, read_saved_qwen_voice_table);
}

// ---- Doubao voices --------------------------------------------------------------------------

std::string write_doubao_voice_state(DoubaoVoiceState state) {
  // The cast is an unchecked index into the names, so each enumerator needs an entry in
  // kStateSpec.
  return std::string(kStateSpec.names[static_cast<std::size_t>(state)]);
}

// Wraps the fields in a table named after the variant: a prepaid slot with id "s1" gives Prepaid =
// { speaker_id = "s1" }, and a postpaid one gives Postpaid = { custom_speaker_id = "s1" }.
TomlTable write_doubao_voice_slot(const DoubaoVoiceSlot& slot) {
  TomlTable table;
  const bool prepaid = slot.is_prepaid();
  table.add_table(prepaid ? "Prepaid" : "Postpaid",
                  (prepaid ? kPrepaidRecord : kPostpaidRecord).write(SlotId{slot.id()}));
  return table;
}

TomlTable write_doubao_cloned_voice(const DoubaoClonedVoice& voice) {
  return kDoubaoVoiceRecord.write(voice);
}

TomlTable write_saved_doubao_voice(const SavedDoubaoVoice& saved) {
  return kSavedDoubaoRecord.write(saved);
}

TomlRead<DoubaoVoiceState> read_doubao_voice_state(const toml::node& value) {
  auto variant = read_variant(value, kStateSpec);
  ZORVEL_TRY(variant);
  // The reverse of the cast in write_doubao_voice_state: "Ready" is position 2 and becomes the
  // enumerator with value 2.
  return static_cast<DoubaoVoiceState>(variant->index);
}

TomlRead<DoubaoVoiceSlot> read_doubao_voice_slot(const toml::node& value) {
  auto variant = read_variant(value, kSlotSpec);
  ZORVEL_TRY(variant);
  const bool prepaid = variant->index == 0;
  // kSlotSpec marks both names as carrying fields, which is why fields can be dereferenced without
  // a test. The variant has to be known first, as it decides which key holds the id.
  auto fields = (prepaid ? kPrepaidRecord : kPostpaidRecord).read(*variant->fields);
  ZORVEL_TRY(fields);
  // Rebuilds the slot through the factory of its kind; only the chosen branch runs, so the id is
  // moved once.
  return prepaid ? DoubaoVoiceSlot::prepaid(std::move(fields->id))
                 : DoubaoVoiceSlot::postpaid(std::move(fields->id));
}

TomlRead<DoubaoClonedVoice> read_doubao_cloned_voice(const toml::node& value) {
  return kDoubaoVoiceRecord.read(value);
}

TomlRead<SavedDoubaoVoice> read_saved_doubao_voice(const toml::node& value) {
  return kSavedDoubaoRecord.read(value);
}

TomlRead<std::vector<SavedDoubaoVoice>> read_doubao_clones(const toml::node& value) {
  return read_list<SavedDoubaoVoice>(value, read_saved_doubao_voice);
}

// ---- Creation receipts ----------------------------------------------------------------------

TomlTable write_creation_target(const CreationTarget& target) {
  // A target has fields in both variants, so it is always a table with one key, "Qwen" or
  // "Doubao", and never a bare string as an outcome can be.
  TomlTable table;
  if (const auto* qwen = std::get_if<QwenCreationTarget>(&target)) {
    table.add_table("Qwen", kQwenTargetRecord.write(*qwen));
  } else {
    table.add_table("Doubao", kDoubaoTargetRecord.write(std::get<DoubaoCreationTarget>(target)));
  }
  return table;
}

TomlTable write_doubao_creation_metadata(const DoubaoCreationMetadata& metadata) {
  return kMetadataRecord.write(metadata);
}

TomlTable write_creation_receipt(const CreationReceipt& receipt) {
  return kReceiptRecord.write(receipt);
}

TomlRead<CreationTarget> read_creation_target(const toml::node& value) {
  auto variant = read_variant(value, kTargetSpec);
  ZORVEL_TRY(variant);
  // The record reads a QwenCreationTarget; widen turns it into the variant or passes the error on.
  if (variant->index == 0) return widen<CreationTarget>(kQwenTargetRecord.read(*variant->fields));
  return widen<CreationTarget>(kDoubaoTargetRecord.read(*variant->fields));
}

TomlRead<CreationOutcome> read_creation_outcome(const toml::node& value) {
  auto variant = read_variant(value, kOutcomeSpec);
  ZORVEL_TRY(variant);
  // The cases are positions in kOutcomeSpec. The first three do not touch variant->fields, because
  // the spec marks those names as having none.
  switch (variant->index) {
    // Pending is returned as stored; turning it into Unknown is left to repair_loaded_settings.
    case 0: return OutcomePending{};
    case 1: return OutcomeUnknown{};
    case 2: return OutcomeRejected{};
    case 3: return widen<CreationOutcome>(kQwenReadyRecord.read(*variant->fields));
    // Stands for position 4, "Doubao". A name appended to the spec would land here as well, so it
    // needs its own case.
    default: return widen<CreationOutcome>(kOutcomeDoubaoRecord.read(*variant->fields));
  }
}

TomlRead<DoubaoCreationMetadata> read_doubao_creation_metadata(const toml::node& value) {
  return kMetadataRecord.read(value);
}

TomlRead<CreationReceipt> read_creation_receipt(const toml::node& value) {
  return kReceiptRecord.read(value);
}

TomlRead<std::vector<CreationReceipt>> read_voice_creations(const toml::node& value) {
  return read_list<CreationReceipt>(value, read_creation_receipt);
}

// ---- The whole file -------------------------------------------------------------------------

std::expected<std::string, std::string> serialize_settings(const Settings& settings) {
  // A text that is not UTF-8 makes this fail with a message, which write_locked returns before it
  // touches the settings file.
  return emit_toml(kSettingsRecord.write(settings));
}

TomlRead<Settings> read_settings_table(const toml::table& root) {
  // A toml::table is itself a toml::node, so the root is read in the same way as a nested record.
  return kSettingsRecord.read(root);
}

// Gives the record as written in the text, without the load repairs. Those need the parsed root,
// which is dropped here, so load_settings_file does the two steps itself and keeps the document.
TomlRead<Settings> read_settings_text(std::string_view text) {
  auto document = parse_toml_document(text);
  ZORVEL_TRY(document);
  return read_settings_table(*document);
}

}  // namespace zorvel::app
