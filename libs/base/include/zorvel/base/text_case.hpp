#pragma once
// Lower-casing text: the full Unicode rules for what people read and search, ASCII alone for
// the names of protocols (schemes, hosts, header and parameter names), whatever the locale.

#include <string>
#include <string_view>

namespace zorvel::base {

// Full Unicode lower-casing of UTF-8 text (language-independent rules: "İ" becomes "i̇", "Σ" at
// the end of a word "ς"). Text of ASCII and caseless CJK characters only (CJK symbols and
// punctuation, kana, ideographs, full-width punctuation and digits) is lower-cased without
// ICU. Ill-formed bytes are kept as they are and the text around them lower-cased; text ICU
// cannot take (more than 512 MiB) has only its ASCII letters lower-cased.
std::string unicode_lowercase(std::string_view text);
// The same, appended to `out`.
void append_unicode_lowercase(std::string& out, std::string_view text);

constexpr char ascii_lowercase(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
// `text` with A-Z lower-cased and every other byte as it is.
std::string ascii_lowercase(std::string_view text);
// Equal but for the case of A-Z.
bool ascii_iequal(std::string_view a, std::string_view b) noexcept;

}  // namespace zorvel::base
