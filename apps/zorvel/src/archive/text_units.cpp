#include "archive/text_units.hpp"

#include "zorvel/base/utf8.hpp"

#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <limits>

namespace zorvel::app {

std::u32string to_u32(std::string_view text) {
  std::u32string result;
  result.reserve(text.size());
  base::for_each_scalar(text, [&](char32_t c) { result.push_back(c); });
  return result;
}

std::string to_utf8(std::u32string_view text) {
  std::string result;
  result.reserve(text.size());
  for (const char32_t c : text) base::append_utf8(result, c);
  return result;
}

std::string_view first_chars(std::string_view text, std::size_t count) {
  std::size_t offset = 0;
  for (std::size_t n = 0; n < count && offset < text.size(); ++n) {
    offset += base::utf8_sequence(text.substr(offset)).length;
  }
  return text.substr(0, offset);
}

std::string_view first_chars_between_clusters(std::string_view text, std::size_t count) {
  const std::string_view first = first_chars(text, count);
  if (first.empty() || first.size() == text.size()) return first;
  // Whether the cut lies between two clusters depends on the text before it and on the one
  // character after it; nothing further on is read.
  const std::string_view judged = text.substr(0, first.size() + base::utf8_sequence(text.substr(first.size())).length);
  if (judged.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return first;
  UErrorCode status = U_ZERO_ERROR;
  UText* utext = utext_openUTF8(nullptr, judged.data(), static_cast<std::int64_t>(judged.size()), &status);
  UBreakIterator* breaks = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
  std::int32_t at = static_cast<std::int32_t>(first.size());
  if (U_SUCCESS(status)) ubrk_setUText(breaks, utext, &status);
  if (U_SUCCESS(status) && !ubrk_isBoundary(breaks, at)) at = ubrk_preceding(breaks, at);
  const bool found = U_SUCCESS(status);
  ubrk_close(breaks);
  utext_close(utext);
  if (!found || at <= 0 || static_cast<std::size_t>(at) > first.size()) return first;
  return text.substr(0, static_cast<std::size_t>(at));
}

std::size_t char_count(std::string_view text) {
  std::size_t count = 0;
  base::for_each_scalar(text, [&](char32_t) { ++count; });
  return count;
}

}  // namespace zorvel::app
