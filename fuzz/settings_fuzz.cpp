// settings.toml as loading reads it (parse, read the record, then the load repairs); a record
// that reads is written by our emitter and must read back the same, before and after repairs.
#include "fuzz_check.hpp"
#include "settings/settings_store.hpp"
#include "settings/settings_toml.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

void round_trip(const zorvel::app::Settings& settings) {
  const auto text = zorvel::app::serialize_settings(settings);
  if (!text) return;  // the writer refuses a value it cannot write (nothing is lost: the file stays)
  const auto again = zorvel::app::read_settings_text(*text);
  FUZZ_CHECK(again);
  FUZZ_CHECK(*again == settings);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zorvel::app;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto document = parse_toml_document(text);
  if (!document) return 0;
  auto settings = read_settings_table(*document);
  if (!settings) return 0;
  round_trip(*settings);
  repair_loaded_settings(*settings, *document);
  round_trip(*settings);
  return 0;
}
