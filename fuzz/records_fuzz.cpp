// The records kept inside settings.toml (venue settings, audio routes, Qwen and Doubao voices,
// voice creation receipts), each read from a document's root: the first input byte picks the
// record, the rest is the document. A record that reads is written by our emitter and must
// read back the same. The record lists are read from the root's "list" key.
#include "fuzz_check.hpp"
#include "settings/settings_toml.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

using namespace zorvel::app;

template <typename Read, typename Write>
void round_trip(const toml::node& node, Read read, Write write) {
  const auto record = read(node);
  if (!record) return;
  TomlTable table = write(*record);
  const auto text = emit_toml(table);
  if (!text) return;  // a value the writer refuses
  const auto document = parse_toml_document(*text);
  FUZZ_CHECK(document);
  const auto again = read(*document);
  FUZZ_CHECK(again);
  FUZZ_CHECK(*again == *record);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const auto document = parse_toml_document(text);
  if (!document) return 0;
  const toml::node& root = *document;
  switch (data[0] % 10) {
    case 0: round_trip(root, read_venue_table, write_venue_table); break;
    case 1: round_trip(root, read_windows_audio_table, write_windows_audio_table); break;
    case 2: round_trip(root, read_qwen_voice_scope_table, write_qwen_voice_scope_table); break;
    case 3: round_trip(root, read_qwen_cloned_voice_table, write_qwen_cloned_voice_table); break;
    case 4: round_trip(root, read_saved_qwen_voice_table, write_saved_qwen_voice_table); break;
    case 5: round_trip(root, read_doubao_voice_slot, write_doubao_voice_slot); break;
    case 6: round_trip(root, read_doubao_cloned_voice, write_doubao_cloned_voice); break;
    case 7: round_trip(root, read_saved_doubao_voice, write_saved_doubao_voice); break;
    case 8: round_trip(root, read_creation_receipt, write_creation_receipt); break;
    case 9: round_trip(root, read_creation_target, write_creation_target); break;
  }
  if (const toml::node* list = document->get("list")) {
    (void)read_saved_qwen_voice_list(*list);
    (void)read_doubao_clones(*list);
    (void)read_voice_creations(*list);
  }
  return 0;
}
