#pragma once
// The language catalogue: every language the program can name, with its code and its name in
// its own script, in Chinese and in English. Codes are compared byte for byte and
// case-sensitively everywhere; nothing is trimmed or normalised.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zorvel::languages {

struct LanguageEntry {
  std::string_view code;
  std::string_view native_name;
  std::string_view chinese_name;
  std::string_view english_name;
};

inline constexpr std::size_t kCatalogueSize = 89;
// Entries 0..78 (`en` to `zu`) are, in this order, exactly the Gemini language list; the last ten
// add codes that only other services use.
inline constexpr std::size_t kGeminiLanguageCount = 79;

// The catalogue in its fixed order. The texts live for the whole program.
extern const std::array<LanguageEntry, kCatalogueSize> LANGUAGE_CATALOGUE;

// The first entry whose code equals `code` exactly, or none.
const LanguageEntry* find_language(std::string_view code) noexcept;

// The Chinese (english == false) or English name of a catalogued code; an unknown code comes back
// unchanged. The native name is never returned here.
std::string language_display_name(std::string_view code, bool english);

// False for the languages written without spaces between words (Chinese, Japanese, Thai, ...),
// true for every other text, catalogued or not.
bool language_uses_word_spaces(std::string_view code) noexcept;

}  // namespace zorvel::languages
