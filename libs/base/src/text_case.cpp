#include "zorvel/base/text_case.hpp"

#include <unicode/ucasemap.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>

namespace zorvel::base {
namespace {

void ascii_lowercase_in_place(char* text, std::size_t size) noexcept {
  for (std::size_t i = 0; i < size; ++i) text[i] = ascii_lowercase(text[i]);
}

// Lower-cases `size` bytes at `text` in place when they are ASCII and caseless CJK characters
// only; false (the bytes partly changed) at the first other character.
bool lowercase_caseless_in_place(char* text, std::size_t size) noexcept {
  for (std::size_t i = 0; i < size;) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      text[i] = ascii_lowercase(text[i]);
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

// Appends `text` lower-cased by ICU's full rules to `out`; false (nothing appended) when ICU
// cannot.
bool append_icu_lowercase(std::string& out, std::string_view text) {
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() / 4)) return false;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(ucasemap_open("", U_FOLD_CASE_DEFAULT, &status),
                                                           &ucasemap_close);
  if (U_FAILURE(status)) return false;
  // Lower-casing can grow a text (İ becomes i + combining dot): try the same size, then the
  // size ICU asks for.
  const std::size_t start = out.size();
  std::size_t room = text.size();
  for (int attempt = 0; attempt < 2; ++attempt) {
    out.resize(start + room);
    status = U_ZERO_ERROR;
    const std::int32_t length =
        ucasemap_utf8ToLower(map.get(), out.data() + start, static_cast<std::int32_t>(room), text.data(),
                             static_cast<std::int32_t>(text.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      room = static_cast<std::size_t>(length);
      continue;
    }
    if (U_FAILURE(status)) break;
    out.resize(start + static_cast<std::size_t>(length));
    return true;
  }
  out.resize(start);
  return false;
}

}  // namespace

void append_unicode_lowercase(std::string& out, std::string_view text) {
  const std::size_t start = out.size();
  out.append(text);
  if (lowercase_caseless_in_place(out.data() + start, text.size())) return;
  out.resize(start);
  if (append_icu_lowercase(out, text)) return;
  out.append(text);
  ascii_lowercase_in_place(out.data() + start, text.size());
}

std::string unicode_lowercase(std::string_view text) {
  std::string out;
  append_unicode_lowercase(out, text);
  return out;
}

std::string ascii_lowercase(std::string_view text) {
  std::string out(text);
  ascii_lowercase_in_place(out.data(), out.size());
  return out;
}

bool ascii_iequal(std::string_view a, std::string_view b) noexcept {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lowercase(x) == ascii_lowercase(y); });
}

}  // namespace zorvel::base
