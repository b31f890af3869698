/*
 * Turns the settings records into TOML and back through paired write and read functions. Writing
 * runs from serialize_settings down through nested table builders and ends in emit_toml, which can
 * fail. Reading runs from read_settings_text through the parser to read_settings_table, and nested
 * readers pass their first error straight up, so the caller gets a filled record or an error. A
 * field is addressed by its position in the name list given to RecordFields::open, and enums and
 * variants by their position in a VariantSpec, so a reordered list must be matched wherever its
 * numbers are used.
 */
#include "settings_toml.hpp"

#include <array>
#include <utility>

namespace zorvel::app {
namespace {

// Returns the error of a failed std::expected from the enclosing function, and does nothing on
// success. Given a named variable such as fields, it tests a copy, so the variable stays intact
// and can be dereferenced on the next line. The do-while wrapper makes the macro a single
// statement that takes a semicolon. The enclosing function must itself return an expected with a
// compatible error type.
#define ZORVEL_TRY(expression)                                          \
  do {                                                                  \
    if (auto result_ = (expression); !result_) {                        \
      return std::unexpected(std::move(result_).error());               \
    }                                                                   \
  } while (false)

// In these specs the position of a name is the index that read_variant reports. The flag at the
// same position is true for the variants whose readers go on to open variant->fields, and false
// for those stored as a bare text.
const VariantSpec kRegionSpec{{"intl", "beijing"}, {false, false}};
// The order must equal the numeric order of DoubaoVoiceState, because the state is cast to an
// index when written and back from one when read. Swapping two names here would silently change
// the meaning of states already on disk.
const VariantSpec kStateSpec{{"NotFound", "Training", "Ready", "Failed", "Active"},
                             {false, false, false, false, false}};
const VariantSpec kSlotSpec{{"Prepaid", "Postpaid"}, {true, true}};
// The writers spell these keys as literals of their own, so a renamed variant must be changed in
// write_creation_target as well.
const VariantSpec kTargetSpec{{"Qwen", "Doubao"}, {true, true}};
// Follows the order of the alternatives in CreationOutcome, since the receipt writer looks names
// up by the variant's index. The first three carry no data, the last two do.
const VariantSpec kOutcomeSpec{{"Pending", "Unknown", "Rejected", "QwenReady", "Doubao"},
                               {false, false, false, true, true}};

// Reads a record whose every field is a text (the routes, most of the venue).
template <typename Record, std::size_t N>
TomlRead<void> read_texts(RecordFields& fields, Record& out,
                          const std::array<std::pair<std::size_t, std::string Record::*>, N>& map) {
  // Each entry pairs a position in the opened name list with the member to fill. N must equal the
  // number of pairs given: with too few, the array is padded with null member pointers, and those
  // would be dereferenced here.
  for (const auto& [index, member] : map) {
    // The first failing field ends the loop; members filled before it keep their new values, but
    // the callers drop the whole record.
    ZORVEL_TRY(fields.with_default(index, out.*member, read_string));
  }
  return {};
}

}  // namespace

// ---- Venue settings and audio routes --------------------------------------------------------

TomlTable write_venue_table(const VenueSettings& venue) {
  TomlTable table;
  table.add_string("input", venue.input);
  table.add_string("output", venue.output);
  table.add_string("provider", venue.provider);
  table.add_string("source_language", venue.source_language);
  table.add_string("target_language", venue.target_language);
  table.add_string("qwen_voice", venue.qwen_voice);
  table.add_bool("qwen_realtime_clone", venue.qwen_realtime_clone);
  table.add_string("selected_qwen_clone", venue.selected_qwen_clone);
  table.add_string("doubao_voice", venue.doubao_voice);
  table.add_string("selected_doubao_clone", venue.selected_doubao_clone);
  return table;
}

TomlTable write_windows_audio_table(const WindowsAudioRoutes& routes) {
  TomlTable table;
  table.add_string("speak_render_id", routes.speak_render_id);
  table.add_string("speak_capture_id", routes.speak_capture_id);
  table.add_string("listen_render_id", routes.listen_render_id);
  table.add_string("listen_capture_id", routes.listen_capture_id);
  return table;
}

std::string serialize_venue_settings(const VenueSettings& venue) {
  // The normal path: the same table that goes into the settings file, emitted as a document of its
  // own.
  if (auto text = emit_toml(write_venue_table(venue))) return std::move(*text);
  // A text that is not UTF-8 cannot be written as TOML. The result still tells records apart
  // (its users compare it to notice changes): every field with its length, then a marker that
  // no TOML document produces.
  const VenueSettings& v = venue;
  std::string out;
  // Lists the text fields by hand, so a text added to VenueSettings must be added here too, or two
  // records differing just in that field would look equal on this path.
  for (const std::string* field : {&v.input, &v.output, &v.provider, &v.source_language,
                                   &v.target_language, &v.qwen_voice, &v.selected_qwen_clone,
                                   &v.doubao_voice, &v.selected_doubao_clone}) {
    // The length in front keeps neighbouring fields apart even when a value holds a colon or a
    // line break. An input of "ab" becomes "2:ab", and an empty one becomes "0:".
    out += std::to_string(field->size()) + ":" + *field + "\n";
  }
  // The one field that is not a text, so it stands outside the loop as a single digit.
  out += v.qwen_realtime_clone ? "1" : "0";
  return out + "\n# not UTF-8\n";
}

TomlRead<VenueSettings> read_venue_table(const toml::node& value) {
  // The positions used below count from 0 in this list, so qwen_realtime_clone is 6 and
  // selected_doubao_clone is 9.
  auto fields = RecordFields::open(value, "struct VenueSettings",
                                   {"input", "output", "provider", "source_language",
                                    "target_language", "qwen_voice", "qwen_realtime_clone",
                                    "selected_qwen_clone", "doubao_voice", "selected_doubao_clone"});
  ZORVEL_TRY(fields);
  VenueSettings out;
  using V = VenueSettings;
  // The extra parentheses are needed: the comma in the template arguments would otherwise split
  // this into two macro arguments. Record and N are spelled out because they cannot be deduced
  // from a braced list.
  ZORVEL_TRY((read_texts<V, 6>(*fields, out,
                               {{{0, &V::input},
                                 {1, &V::output},
                                 {2, &V::provider},
                                 {3, &V::source_language},
                                 {4, &V::target_language},
                                 {5, &V::qwen_voice}}})));
  // The flag sits between the texts in the name list, which is why they are read in two groups, 0
  // to 5 before it and 7 to 9 after it.
  ZORVEL_TRY(fields->with_default(6, out.qwen_realtime_clone, read_bool));
  ZORVEL_TRY((read_texts<V, 3>(*fields, out,
                               {{{7, &V::selected_qwen_clone},
                                 {8, &V::doubao_voice},
                                 {9, &V::selected_doubao_clone}}})));
  return out;
}

TomlRead<WindowsAudioRoutes> read_windows_audio_table(const toml::node& value) {
  auto fields = RecordFields::open(value, "struct WindowsAudioRoutes",
                                   {"speak_render_id", "speak_capture_id", "listen_render_id",
                                    "listen_capture_id"});
  ZORVEL_TRY(fields);
  WindowsAudioRoutes out;
  using W = WindowsAudioRoutes;
  ZORVEL_TRY((read_texts<W, 4>(*fields, out,
                               {{{0, &W::speak_render_id},
                                 {1, &W::speak_capture_id},
                                 {2, &W::listen_render_id},
                                 {3, &W::listen_capture_id}}})));
  return out;
}

// ---- Qwen voices ----------------------------------------------------------------------------

std::string write_qwen_region(QwenRegion region) {
  // The text comes from the providers library, while reading compares against kRegionSpec. The two
  // must agree, or a region written here could not be read back.
  return std::string(providers::qwen_region_text(region));
}

TomlTable write_qwen_voice_scope_table(const QwenVoiceScope& scope) {
  TomlTable table;
  table.add_string("region", write_qwen_region(scope.region));
  table.add_string("workspace_id", scope.workspace_id);
  return table;
}

TomlTable write_qwen_cloned_voice_table(const QwenClonedVoice& voice) {
  TomlTable table;
  table.add_string("voice_id", voice.voice_id);
  table.add_string("target_model", voice.target_model);
  table.add_table("scope", write_qwen_voice_scope_table(voice.scope));
  // TOML has no null, so a missing time is expressed by leaving the key out; the reader takes it
  // with optional for the same reason.
  if (voice.created_at) table.add_string("created_at", *voice.created_at);
  return table;
}

TomlTable write_saved_qwen_voice_table(const SavedQwenVoice& saved) {
  TomlTable table;
  table.add_string("name", saved.name);
  table.add_table("voice", write_qwen_cloned_voice_table(saved.voice));
  return table;
}

TomlRead<QwenRegion> read_qwen_region(const toml::node& value) {
  auto variant = read_variant(value, kRegionSpec);
  ZORVEL_TRY(variant);
  // Index 0 is "intl" and 1 is "beijing". A third region added to the spec would fall into the
  // beijing branch until this line is extended.
  return variant->index == 0 ? QwenRegion::intl : QwenRegion::beijing;
}

TomlRead<QwenVoiceScope> read_qwen_voice_scope_table(const toml::node& value) {
  auto fields = RecordFields::open(value, "struct QwenVoiceScope", {"region", "workspace_id"});
  ZORVEL_TRY(fields);
  QwenVoiceScope out;
  // Here the region has to be one of the names in kRegionSpec, unlike the top-level qwen_region
  // setting, which is read as plain text.
  ZORVEL_TRY(fields->required(0, out.region, read_qwen_region));
  ZORVEL_TRY(fields->required(1, out.workspace_id, read_string));
  ZORVEL_TRY(fields->finish());
  return out;
}

TomlRead<QwenClonedVoice> read_qwen_cloned_voice_table(const toml::node& value) {
  auto fields = RecordFields::open(value, "struct QwenClonedVoice",
                                   {"voice_id", "target_model", "scope", "created_at"});
  ZORVEL_TRY(fields);
  QwenClonedVoice out;
  ZORVEL_TRY(fields->required(0, out.voice_id, read_string));
  ZORVEL_TRY(fields->required(1, out.target_model, read_string));
  // Nested records are read by passing their reader as the converter, so an error inside the scope
  // fails the voice, and through it the saved entry that holds it.
  ZORVEL_TRY(fields->required(2, out.scope, read_qwen_voice_scope_table));
  ZORVEL_TRY(fields->optional(3, out.created_at, read_string));
  ZORVEL_TRY(fields->finish());
  return out;
}

TomlRead<SavedQwenVoice> read_saved_qwen_voice_table(const toml::node& value) {
  auto fields = RecordFields::open(value, "struct SavedQwenVoice", {"name", "voice"});
  ZORVEL_TRY(fields);
  SavedQwenVoice out;
  ZORVEL_TRY(fields->required(0, out.name, read_string));
  ZORVEL_TRY(fields->required(1, out.voice, read_qwen_cloned_voice_table));
  ZORVEL_TRY(fields->finish());
  return out;
}

TomlRead<std::vector<SavedQwenVoice>> read_saved_qwen_voice_list(const toml::node& value) {
  return read_list<SavedQwenVoice>(value, read_saved_qwen_voice_table);
}

// ---- Doubao voices --------------------------------------------------------------------------

std::string write_doubao_voice_state(DoubaoVoiceState state) {
  // Indexes the names with the enumerator's numeric value, so a state of value 2 is written as
  // "Ready". There is no range check: a new enumerator needs its name in kStateSpec first.
  return std::string(kStateSpec.names[static_cast<std::size_t>(state)]);
}

TomlTable write_doubao_voice_slot(const DoubaoVoiceSlot& slot) {
  TomlTable table;
  // The variant's name becomes the single key of the outer table. The returned reference points at
  // the child table, so what is added through it lands under that key.
  TomlTable& fields = table.add_table(slot.is_prepaid() ? "Prepaid" : "Postpaid");
  // The two kinds keep their id under different keys. A prepaid slot with id "a" is written as
  // Prepaid = { speaker_id = "a" }, a postpaid one as Postpaid = { custom_speaker_id = "a" }.
  fields.add_string(slot.is_prepaid() ? "speaker_id" : "custom_speaker_id", slot.id());
  return table;
}

TomlTable write_doubao_cloned_voice(const DoubaoClonedVoice& voice) {
  TomlTable table;
  table.add_table("slot", write_doubao_voice_slot(voice.slot));
  table.add_string("speaker_id", voice.speaker_id);
  table.add_string("state", write_doubao_voice_state(voice.state));
  // Written unconditionally and required on reading, in contrast to the creation metadata, where
  // the model type may be absent.
  table.add_u32("model_type", voice.model_type);
  if (voice.created_at_ms) table.add_u64("created_at_ms", *voice.created_at_ms);
  return table;
}

TomlTable write_saved_doubao_voice(const SavedDoubaoVoice& saved) {
  TomlTable table;
  table.add_string("name", saved.name);
  table.add_table("voice", write_doubao_cloned_voice(saved.voice));
  table.add_bool("usage_approved", saved.usage_approved);
  return table;
}

TomlRead<DoubaoVoiceState> read_doubao_voice_state(const toml::node& value) {
  auto variant = read_variant(value, kStateSpec);
  ZORVEL_TRY(variant);
  // The reverse of the cast in write_doubao_voice_state, resting on the same order of names and
  // enumerators.
  return static_cast<DoubaoVoiceState>(variant->index);
}

TomlRead<DoubaoVoiceSlot> read_doubao_voice_slot(const toml::node& value) {
  auto variant = read_variant(value, kSlotSpec);
  ZORVEL_TRY(variant);
  const bool prepaid = variant->index == 0;
  // The variant decides both the record name passed to open and the one key looked for, so a
  // Prepaid table has to hold speaker_id and a Postpaid one custom_speaker_id.
  auto fields = RecordFields::open(
      *variant->fields,
      prepaid ? "struct variant DoubaoVoiceSlot::Prepaid" : "struct variant DoubaoVoiceSlot::Postpaid",
      {prepaid ? "speaker_id" : "custom_speaker_id"}, /*strict=*/true);
  ZORVEL_TRY(fields);
  std::string id;
  ZORVEL_TRY(fields->required(0, id, read_string));
  ZORVEL_TRY(fields->finish());
  // The slot is built through the factory of its kind, since the id alone does not tell prepaid
  // from postpaid.
  return prepaid ? DoubaoVoiceSlot::prepaid(std::move(id)) : DoubaoVoiceSlot::postpaid(std::move(id));
}

TomlRead<DoubaoClonedVoice> read_doubao_cloned_voice(const toml::node& value) {
  auto fields = RecordFields::open(value, "struct DoubaoClonedVoice",
                                   {"slot", "speaker_id", "state", "model_type", "created_at_ms"});
  ZORVEL_TRY(fields);
  DoubaoClonedVoice out;
  ZORVEL_TRY(fields->required(0, out.slot, read_doubao_voice_slot));
  ZORVEL_TRY(fields->required(1, out.speaker_id, read_string));
  ZORVEL_TRY(fields->required(2, out.state, read_doubao_voice_state));
  ZORVEL_TRY(fields->required(3, out.model_type, read_u32));
  ZORVEL_TRY(fields->optional(4, out.created_at_ms, read_u64));
  ZORVEL_TRY(fields->finish());
  return out;
}

TomlRead<SavedDoubaoVoice> read_saved_doubao_voice(const toml::node& value) {
  auto fields =
      RecordFields::open(value, "struct SavedDoubaoVoice", {"name", "voice", "usage_approved"});
  ZORVEL_TRY(fields);
  SavedDoubaoVoice out;
  ZORVEL_TRY(fields->required(0, out.name, read_string));
  ZORVEL_TRY(fields->required(1, out.voice, read_doubao_cloned_voice));
  // Required rather than defaulted: an entry without this key is an error and is not quietly read
  // as unapproved.
  ZORVEL_TRY(fields->required(2, out.usage_approved, read_bool));
  ZORVEL_TRY(fields->finish());
  return out;
}

TomlRead<std::vector<SavedDoubaoVoice>> read_doubao_clones(const toml::node& value) {
  return read_list<SavedDoubaoVoice>(value, read_saved_doubao_voice);
}

// ---- Creation receipts ----------------------------------------------------------------------

TomlTable write_creation_target(const CreationTarget& target) {
  TomlTable table;
  if (const auto* qwen = std::get_if<QwenCreationTarget>(&target)) {
    TomlTable& fields = table.add_table("Qwen");
    fields.add_table("scope", write_qwen_voice_scope_table(qwen->scope));
    fields.add_string("preferred_name", qwen->preferred_name);
  } else {
    TomlTable& fields = table.add_table("Doubao");
    // The else branch assumes the sole other alternative. If a third target type were added to the
    // variant, std::get would throw here instead of writing a wrong key.
    fields.add_table("slot", write_doubao_voice_slot(std::get<DoubaoCreationTarget>(target).slot));
  }
  return table;
}

TomlTable write_doubao_creation_metadata(const DoubaoCreationMetadata& metadata) {
  TomlTable table;
  table.add_string("speaker_id", metadata.speaker_id);
  table.add_string("state", write_doubao_voice_state(metadata.state));
  // The optional numbers are tested for presence, not for value, so a stored 0 is still written,
  // and 0 remaining training times stays distinct from an unknown count.
  if (metadata.model_type) table.add_u32("model_type", *metadata.model_type);
  if (metadata.available_training_times) {
    table.add_u32("available_training_times", *metadata.available_training_times);
  }
  if (metadata.created_at_ms) table.add_u64("created_at_ms", *metadata.created_at_ms);
  return table;
}

TomlTable write_creation_receipt(const CreationReceipt& receipt) {
  TomlTable table;
  table.add_string("attempt_id", receipt.attempt_id);
  table.add_u64("started_at_ms", receipt.started_at_ms);
  table.add_string("name", receipt.name);
  table.add_table("target", write_creation_target(receipt.target));
  const std::size_t outcome = receipt.outcome.index();
  // Indexes 0 to 2 are the outcomes without data and become a bare text: a rejected attempt has
  // index 2 and gives outcome = "Rejected". Inserting an alternative before QwenReady would shift
  // this limit.
  if (outcome <= 2) {
    table.add_string("outcome", std::string(kOutcomeSpec.names[outcome]));
  } else {
    TomlTable value;
    if (const auto* ready = std::get_if<OutcomeQwenReady>(&receipt.outcome)) {
      // Outcomes with data become a table with one key, the variant's name, which holds the
      // payload one level down, as in outcome.QwenReady.voice.
      value.add_table("QwenReady").add_table("voice", write_qwen_cloned_voice_table(ready->voice));
    } else {
      value.add_table("Doubao").add_table(
          "metadata", write_doubao_creation_metadata(std::get<OutcomeDoubao>(receipt.outcome).metadata));
    }
    table.add_table("outcome", std::move(value));
  }
  table.add_bool("account_changed", receipt.account_changed);
  return table;
}

TomlRead<CreationTarget> read_creation_target(const toml::node& value) {
  auto variant = read_variant(value, kTargetSpec);
  ZORVEL_TRY(variant);
  // Index 0 is "Qwen" in kTargetSpec; the code after this block handles Doubao.
  if (variant->index == 0) {
    auto fields = RecordFields::open(*variant->fields, "struct variant CreationTarget::Qwen",
                                     {"scope", "preferred_name"}, /*strict=*/true);
    ZORVEL_TRY(fields);
    QwenCreationTarget out;
    ZORVEL_TRY(fields->required(0, out.scope, read_qwen_voice_scope_table));
    ZORVEL_TRY(fields->required(1, out.preferred_name, read_string));
    ZORVEL_TRY(fields->finish());
    // The concrete target converts to CreationTarget on return, which also sets the active
    // alternative.
    return out;
  }
  auto fields = RecordFields::open(*variant->fields, "struct variant CreationTarget::Doubao",
                                   {"slot"}, /*strict=*/true);
  ZORVEL_TRY(fields);
  DoubaoCreationTarget out;
  ZORVEL_TRY(fields->required(0, out.slot, read_doubao_voice_slot));
  ZORVEL_TRY(fields->finish());
  return out;
}

TomlRead<CreationOutcome> read_creation_outcome(const toml::node& value) {
  auto variant = read_variant(value, kOutcomeSpec);
  ZORVEL_TRY(variant);
  // The case numbers are positions in kOutcomeSpec. The first three return at once and leave
  // variant->fields alone, because those names carry no data.
  switch (variant->index) {
    case 0: return OutcomePending{};
    case 1: return OutcomeUnknown{};
    case 2: return OutcomeRejected{};
    case 3: {
      auto fields = RecordFields::open(*variant->fields, "struct variant CreationOutcome::QwenReady",
                                       {"voice"}, /*strict=*/true);
      ZORVEL_TRY(fields);
      OutcomeQwenReady out;
      ZORVEL_TRY(fields->required(0, out.voice, read_qwen_cloned_voice_table));
      ZORVEL_TRY(fields->finish());
      return out;
    }
    // Stands for index 4, "Doubao". As the default it also gives the switch a return on every
    // path, but a sixth name added to the spec would be read as Doubao until it gets a case of its
    // own.
    default: {
      auto fields = RecordFields::open(*variant->fields, "struct variant CreationOutcome::Doubao",
                                       {"metadata"}, /*strict=*/true);
      ZORVEL_TRY(fields);
      OutcomeDoubao out;
      ZORVEL_TRY(fields->required(0, out.metadata, read_doubao_creation_metadata));
      ZORVEL_TRY(fields->finish());
      return out;
    }
  }
}

TomlRead<DoubaoCreationMetadata> read_doubao_creation_metadata(const toml::node& value) {
  auto fields = RecordFields::open(
      value, "struct DoubaoCreationMetadata",
      {"speaker_id", "state", "model_type", "available_training_times", "created_at_ms"});
  ZORVEL_TRY(fields);
  DoubaoCreationMetadata out;
  ZORVEL_TRY(fields->required(0, out.speaker_id, read_string));
  ZORVEL_TRY(fields->required(1, out.state, read_doubao_voice_state));
  // Mirrors the writer, which leaves out these three keys when their values are empty.
  ZORVEL_TRY(fields->optional(2, out.model_type, read_u32));
  ZORVEL_TRY(fields->optional(3, out.available_training_times, read_u32));
  ZORVEL_TRY(fields->optional(4, out.created_at_ms, read_u64));
  ZORVEL_TRY(fields->finish());
  return out;
}

TomlRead<CreationReceipt> read_creation_receipt(const toml::node& value) {
  auto fields = RecordFields::open(
      value, "struct CreationReceipt",
      {"attempt_id", "started_at_ms", "name", "target", "outcome", "account_changed"});
  ZORVEL_TRY(fields);
  CreationReceipt out;
  ZORVEL_TRY(fields->required(0, out.attempt_id, read_string));
  ZORVEL_TRY(fields->required(1, out.started_at_ms, read_u64));
  ZORVEL_TRY(fields->required(2, out.name, read_string));
  ZORVEL_TRY(fields->required(3, out.target, read_creation_target));
  ZORVEL_TRY(fields->required(4, out.outcome, read_creation_outcome));
  // The one field of a receipt not read as required, although the writer puts it in every receipt.
  ZORVEL_TRY(fields->with_default(5, out.account_changed, read_bool));
  ZORVEL_TRY(fields->finish());
  return out;
}

TomlRead<std::vector<CreationReceipt>> read_voice_creations(const toml::node& value) {
  return read_list<CreationReceipt>(value, read_creation_receipt);
}

// ---- The whole file -------------------------------------------------------------------------

namespace {

// Builds one table per item in the same order; an empty list gives an empty result. The writer is
// passed as a function, so the same loop serves saved voices and receipts.
template <typename T, typename Writer>
std::vector<TomlTable> write_list(const std::vector<T>& items, Writer writer) {
  std::vector<TomlTable> tables;
  tables.reserve(items.size());
  for (const T& item : items) tables.push_back(writer(item));
  return tables;
}

}  // namespace

// Unlike serialize_venue_settings there is no substitute text here: if emit_toml fails, for
// example on a text that is not UTF-8, the caller gets the error and no document.
std::expected<std::string, std::string> serialize_settings(const Settings& s) {
  TomlTable root;
  root.add_table("venue", write_venue_table(s.venue));
  root.add_string("direction", s.direction);
  root.add_string("provider", s.provider);
  root.add_string("access_mode", s.access_mode);
  root.add_string("qwen_region", s.qwen_region);
  root.add_string("qwen_workspace_id", s.qwen_workspace_id);
  root.add_string("qwen_voice", s.qwen_voice);
  root.add_bool("qwen_realtime_clone", s.qwen_realtime_clone);
  root.add_string("doubao_voice", s.doubao_voice);
  // The three lists become arrays of tables, and their elements are written by the same functions
  // whose readers are used for the matching keys in read_settings_table.
  root.add_array_of_tables("qwen_clones", write_list(s.qwen_clones, write_saved_qwen_voice_table));
  root.add_array_of_tables("doubao_clones", write_list(s.doubao_clones, write_saved_doubao_voice));
  root.add_array_of_tables("voice_creations", write_list(s.voice_creations, write_creation_receipt));
  root.add_string("selected_qwen_clone", s.selected_qwen_clone);
  root.add_string("selected_doubao_clone", s.selected_doubao_clone);
  root.add_string("mic_source", s.mic_source);
  root.add_string("listen_source", s.listen_source);
  root.add_string("listen_output", s.listen_output);
  root.add_string("ui_language", s.ui_language);
  root.add_bool("dark_mode", s.dark_mode);
  root.add_bool("onboarding_complete", s.onboarding_complete);
  root.add_table("windows_audio", write_windows_audio_table(s.windows_audio));
  return emit_toml(root);
}

TomlRead<Settings> read_settings_table(const toml::table& root) {
  // Holds 21 names, numbered 0 to 20 in the calls below. Adding a name at the end leaves the
  // existing numbers alone, while inserting one in the middle means renumbering every call after
  // it.
  auto fields = RecordFields::open(
      root, "struct Settings",
      {"venue", "direction", "provider", "access_mode", "qwen_region", "qwen_workspace_id",
       "qwen_voice", "qwen_realtime_clone", "doubao_voice", "qwen_clones", "doubao_clones",
       "voice_creations", "selected_qwen_clone", "selected_doubao_clone", "mic_source",
       "listen_source", "listen_output", "ui_language", "dark_mode", "onboarding_complete",
       "windows_audio"});
  ZORVEL_TRY(fields);
  Settings s;
  // The fields go through with_default, not required, on top of a default-built Settings. An error
  // from one of them still ends the read, so a partly filled Settings is not returned.
  ZORVEL_TRY(fields->with_default(0, s.venue, read_venue_table));
  ZORVEL_TRY(fields->with_default(1, s.direction, read_string));
  ZORVEL_TRY(fields->with_default(2, s.provider, read_string));
  ZORVEL_TRY(fields->with_default(3, s.access_mode, read_string));
  ZORVEL_TRY(fields->with_default(4, s.qwen_region, read_string));
  ZORVEL_TRY(fields->with_default(5, s.qwen_workspace_id, read_string));
  ZORVEL_TRY(fields->with_default(6, s.qwen_voice, read_string));
  ZORVEL_TRY(fields->with_default(7, s.qwen_realtime_clone, read_bool));
  ZORVEL_TRY(fields->with_default(8, s.doubao_voice, read_string));
  // Positions 9 to 11 are the lists, read through the wrappers that apply read_list with the
  // reader of a single entry.
  ZORVEL_TRY(fields->with_default(9, s.qwen_clones, read_saved_qwen_voice_list));
  ZORVEL_TRY(fields->with_default(10, s.doubao_clones, read_doubao_clones));
  ZORVEL_TRY(fields->with_default(11, s.voice_creations, read_voice_creations));
  ZORVEL_TRY(fields->with_default(12, s.selected_qwen_clone, read_string));
  ZORVEL_TRY(fields->with_default(13, s.selected_doubao_clone, read_string));
  ZORVEL_TRY(fields->with_default(14, s.mic_source, read_string));
  ZORVEL_TRY(fields->with_default(15, s.listen_source, read_string));
  ZORVEL_TRY(fields->with_default(16, s.listen_output, read_string));
  ZORVEL_TRY(fields->with_default(17, s.ui_language, read_string));
  ZORVEL_TRY(fields->with_default(18, s.dark_mode, read_bool));
  ZORVEL_TRY(fields->with_default(19, s.onboarding_complete, read_bool));
  ZORVEL_TRY(fields->with_default(20, s.windows_audio, read_windows_audio_table));
  return s;
}

TomlRead<Settings> read_settings_text(std::string_view text) {
  auto document = parse_toml_document(text);
  // A syntax error is returned here, before a field is looked at; later errors concern the content
  // of a document that did parse.
  ZORVEL_TRY(document);
  return read_settings_table(*document);
}

}  // namespace zorvel::app
