#include "archive/text_units.hpp"

#include "zorvel/audio/option_lists.hpp"
#include "zorvel/base/utf8.hpp"

#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <limits>

namespace zorvel::app {
namespace {

// Decodes the sequence at the front of `text` (not empty); returns the value and its length.
std::pair<char32_t, std::size_t> decode(std::string_view text) noexcept {
  const auto sequence = base::utf8_sequence(text);
  if (!sequence.valid) return {U'\uFFFD', sequence.length};
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  char32_t value = 0;
  switch (sequence.length) {
    case 1: value = byte(0); break;
    case 2: value = ((byte(0) & 0x1Fu) << 6) | (byte(1) & 0x3Fu); break;
    case 3: value = ((byte(0) & 0x0Fu) << 12) | ((byte(1) & 0x3Fu) << 6) | (byte(2) & 0x3Fu); break;
    default:
      value = ((byte(0) & 0x07u) << 18) | ((byte(1) & 0x3Fu) << 12) | ((byte(2) & 0x3Fu) << 6) | (byte(3) & 0x3Fu);
  }
  return {value, sequence.length};
}

}  // namespace

std::u32string to_u32(std::string_view text) {
  std::u32string result;
  result.reserve(text.size());
  while (!text.empty()) {
    const auto c = static_cast<unsigned char>(text.front());
    if (c < 0x80) {
      result.push_back(c);
      text.remove_prefix(1);
      continue;
    }
    const auto [value, length] = decode(text);
    result.push_back(value);
    text.remove_prefix(length);
  }
  return result;
}

std::string to_utf8(std::u32string_view text) {
  std::string result;
  result.reserve(text.size());
  for (const char32_t c : text) base::append_utf8(result, c);
  return result;
}

std::string_view trim_white_space(std::string_view text) {
  while (!text.empty()) {
    const auto [value, length] = decode(text);
    if (!is_white_space(value)) break;
    text.remove_prefix(length);
  }
  // From the end: step back to the start of the last sequence.
  while (!text.empty()) {
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && text.size() - start < 4) --start;
    const auto [value, length] = decode(text.substr(start));
    if (start + length != text.size()) break;  // not one whole sequence: not white space
    if (!is_white_space(value)) break;
    text.remove_suffix(length);
  }
  return text;
}

std::string_view first_chars(std::string_view text, std::size_t count) {
  std::size_t offset = 0;
  for (std::size_t n = 0; n < count && offset < text.size(); ++n) {
    offset += decode(text.substr(offset)).second;
  }
  return text.substr(0, offset);
}

std::string_view first_chars_between_clusters(std::string_view text, std::size_t count) {
  const std::string_view first = first_chars(text, count);
  if (first.empty() || first.size() == text.size()) return first;
  // Whether the cut lies between two clusters depends on the text before it and on the one
  // character after it; nothing further on is read.
  const std::string_view judged = text.substr(0, first.size() + decode(text.substr(first.size())).second);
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
  for (std::size_t offset = 0; offset < text.size(); ++count) offset += decode(text.substr(offset)).second;
  return count;
}

namespace {

// Lower-cases `size` bytes at `text` in place when they are ASCII and caseless CJK characters
// only; false (the bytes partly changed) at the first other character.
bool lowercase_caseless_in_place(char* text, std::size_t size) noexcept {
  for (std::size_t i = 0; i < size;) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (c >= 'A' && c <= 'Z') text[i] = static_cast<char>(c - 'A' + 'a');
      ++i;
      continue;
    }
    if (i + 2 < size && (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80 &&
        (static_cast<unsigned char>(text[i + 2]) & 0xC0) == 0x80) {
      const auto c1 = static_cast<unsigned char>(text[i + 1]);
      const auto c2 = static_cast<unsigned char>(text[i + 2]);
      // U+3000..U+9FFF: CJK symbols, kana, bopomofo, enclosed and compatibility forms, ideographs.
      const bool cjk = c >= 0xE3 && c <= 0xE9 && !(c == 0xE3 && c1 < 0x80);
      // U+FF01..U+FF20: full-width punctuation and digits.
      const bool full_width = c == 0xEF && c1 == 0xBC && c2 >= 0x81 && c2 <= 0xA0;
      if (cjk || full_width) {
        i += 3;
        continue;
      }
    }
    return false;
  }
  return true;
}

}  // namespace

void append_search_lowercase(std::string& out, std::string_view text) {
  const std::size_t start = out.size();
  out.append(text);
  if (lowercase_caseless_in_place(out.data() + start, text.size())) return;
  out.resize(start);
  out += audio::unicode_lowercase(text);  // anything else: the full rules
}

std::string search_lowercase(std::string_view text) {
  std::string out;
  append_search_lowercase(out, text);
  return out;
}

}  // namespace zorvel::app
