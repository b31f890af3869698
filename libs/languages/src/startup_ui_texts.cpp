/*
 * Prepares texts for the startup interface: it turns the system's UTF-16 font family name into
 * UTF-8, falling back to a fixed family when the name is unusable, and lays out the interface
 * texts as a state line and as named properties.
 */
#include "zorvel/languages/startup_ui_texts.hpp"

#include "zorvel/base/utf8.hpp"
#include "zorvel/base/white_space.hpp"

#include <fmt/format.h>

namespace zorvel::languages {
namespace {

using base::is_white_space;

}  // namespace

std::string ui_font_family_from_system(std::optional<std::u16string_view> reported_family) {
  const std::string fallback(kFallbackUiFontFamily);
  if (!reported_family) return fallback;
  std::u16string_view units = *reported_family;
  // The name ends at the first zero unit, so whatever follows in a fixed-size buffer is neither
  // decoded nor checked.
  if (const std::size_t zero = units.find(u'\0'); zero != std::u16string_view::npos) {
    units = units.substr(0, zero);
  }

  std::string name;
  // Three bytes per unit is the upper bound: a single unit needs at most three in UTF-8, and a
  // surrogate pair needs four for its two units.
  name.reserve(units.size() * 3);
  bool only_white_space = true;
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t c = units[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      // The end test comes first so that the next unit is read only if it exists. One unpaired
      // surrogate rejects the whole name.
      if (i + 1 == units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) {
        return fallback;
      }
      // For example, D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return fallback;
    }
    if (!is_white_space(c)) only_white_space = false;
    base::append_utf8(name, c);
  }
  if (only_white_space) return fallback;  // the empty name too
  return name;
}

std::string format_ui_state_line(const StartupUiTexts& texts) {
  return fmt::format("ZORVEL_UI speak={} listen={} providers={},{},{},{}", texts.speak_label,
                     texts.listen_label, texts.doubao_label, texts.gemini_label, texts.openai_label,
                     texts.qwen_label);
}

std::array<std::pair<std::string_view, std::string_view>, 10> startup_ui_text_properties(
    const StartupUiTexts& texts) noexcept {
  // The views point to the storage behind the texts, which must outlive the array. Dropping a row
  // without lowering the size of 10 still compiles and leaves an empty pair at the end.
  return {{
      {"speak_label", texts.speak_label},
      {"listen_label", texts.listen_label},
      {"doubao_label", texts.doubao_label},
      {"gemini_label", texts.gemini_label},
      {"openai_label", texts.openai_label},
      {"qwen_label", texts.qwen_label},
      {"meeting_devices_hint", texts.meeting_devices_hint},
      {"meeting_speaker_hint", texts.meeting_speaker_hint},
      {"app_capture_note", texts.app_capture_note},
      {"system_capture_note", texts.system_capture_note},
  }};
}

}  // namespace zorvel::languages
