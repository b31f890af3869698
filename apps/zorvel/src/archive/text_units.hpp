#pragma once
// Text in Unicode scalar values, as the caption rows and the history titles count it.

#include "zorvel/base/white_space.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace zorvel::app {

// UTF-8 to scalar values; an ill-formed part becomes one U+FFFD.
std::u32string to_u32(std::string_view text);
std::string to_utf8(std::u32string_view text);

using base::is_white_space;

// The first `count` scalar values of UTF-8 text (all of it when shorter).
std::string_view first_chars(std::string_view text, std::size_t count);
// The same, shortened where needed to end between two grapheme clusters (user-perceived
// characters: a flag, a family emoji, a letter with its marks), so a cut never leaves half of
// one. A first cluster longer than `count` is cut inside it (nothing else would be left).
std::string_view first_chars_between_clusters(std::string_view text, std::size_t count);
// The scalar values of UTF-8 text, as to_u32 counts them.
std::size_t char_count(std::string_view text);

}  // namespace zorvel::app
