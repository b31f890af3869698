#pragma once
// Reading UTF-8 one sequence at a time, by the well-formed byte ranges of the Unicode
// standard (no overlong forms, no surrogates, nothing above U+10FFFF).

#include <cstddef>
#include <string>
#include <string_view>

namespace zorvel::base {

struct Utf8Sequence {
  std::size_t length = 0;  // bytes it takes; at least 1 when `bytes` is not empty
  bool valid = false;
  char32_t value = U'\uFFFD';  // the scalar value it encodes; U+FFFD when it is not valid
};

// The sequence at the start of `bytes` (not empty): a well-formed one with its length and value,
// or the maximal start of one that breaks off (at least the one byte), which a reader replaces
// by one U+FFFD ("substitution of maximal subparts"). The one UTF-8 decoder of the program.
Utf8Sequence utf8_sequence(std::string_view bytes) noexcept;

// Calls `visit(value)` for each scalar value of `bytes` in order, an ill-formed part as one
// U+FFFD.
template <typename Visit>
void for_each_scalar(std::string_view bytes, Visit&& visit) {
  while (!bytes.empty()) {
    if (const auto lead = static_cast<unsigned char>(bytes.front()); lead < 0x80) {
      visit(char32_t{lead});
      bytes.remove_prefix(1);
      continue;
    }
    const Utf8Sequence sequence = utf8_sequence(bytes);
    visit(sequence.value);
    bytes.remove_prefix(sequence.length);
  }
}

bool is_valid_utf8(std::string_view bytes) noexcept;

// `bytes` with each ill-formed part replaced by one U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Appends the UTF-8 form of the code point `c` (at most U+10FFFF) to `out`.
void append_utf8(std::string& out, char32_t c);

}  // namespace zorvel::base
