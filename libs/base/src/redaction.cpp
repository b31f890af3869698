/*
 * Copies text in one pass from left to right and puts a marker in place of secrets. At each
 * position it tries the known secrets first, then the header and query markers, then JSON string
 * fields with a credential-like name; a byte that starts none of these is copied as it is. Marker
 * and field names stay readable and only the value is replaced. Scanning resumes behind a replaced
 * value, so that value is not examined again.
 */
#include "zorvel/base/redaction.hpp"

#include "zorvel/base/text_case.hpp"
#include "zorvel/base/utf8.hpp"
#include "zorvel/base/white_space.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zorvel::base {
namespace {

// Entries must be lower case, because only the scanned text is lowered in the comparison. No word
// boundary is required, so "key=" also matches within "api_key=abc".
constexpr std::array<std::string_view, 5> kMarkers = {
    "authorization: bearer ", "x-api-key: ", "key=", "token=", "bearer ",
};

// Field names taken as credentials when they name a JSON string value.
constexpr std::array<std::string_view, 10> kSecretFields = {
    "api_key", "apikey", "key", "access_token", "refresh_token", "token", "secret",
    "client_secret", "password", "authorization",
};
// The separator is part of each suffix: "session_token" counts as a credential, "monkey" does not.
constexpr std::array<std::string_view, 4> kSecretFieldSuffixes = {"_key", "-key", "_token", "_secret"};

// `at` must not exceed the text's size, or the unsigned subtraction would wrap around.
bool starts_with_ignoring_case(std::string_view text, std::size_t at, std::string_view lowered) noexcept {
  if (text.size() - at < lowered.size()) return false;
  for (std::size_t i = 0; i < lowered.size(); ++i) {
    if (ascii_lowercase(text[at + i]) != lowered[i]) return false;
  }
  return true;
}

bool ends_with(std::string_view text, std::string_view suffix) noexcept {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Unicode White_Space, decoded from UTF-8 at `at`; `length` gets the encoded length. Invalid
// UTF-8 is never white space, nor is an overlong form of a white-space character.
bool white_space_at(std::string_view text, std::size_t at, std::size_t& length) noexcept {
  const Utf8Sequence sequence = utf8_sequence(text.substr(at));
  length = sequence.length;
  return is_white_space(sequence.value);
}

// End of a header or query value starting at `at`.
std::size_t value_end(std::string_view text, std::size_t at) noexcept {
  // The terminator is not part of the value, so the caller still copies it: in "key=abc&x=1" the
  // result is the index of '&'.
  std::size_t i = at;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"' || c == '\'' || c == '&') return i;
    std::size_t length = 1;
    if (white_space_at(text, i, length)) return i;
    i += length;
  }
  return i;
}

bool is_secret_field(std::string_view name) {
  const std::string lowered = ascii_lowercase(name);
  if (std::find(kSecretFields.begin(), kSecretFields.end(), lowered) != kSecretFields.end()) return true;
  return std::any_of(kSecretFieldSuffixes.begin(), kSecretFieldSuffixes.end(),
                     [&](std::string_view suffix) { return ends_with(lowered, suffix); });
}

// Half-open range of a string's content. For "token":"abc" with its quotes, begin is 9 and end is
// 12.
struct FieldValue {
  std::size_t begin = 0;  // first character of the string's content
  std::size_t end = 0;    // the closing quote (or its escaping backslash), or the end of the text
};

// A JSON field whose quote opens at `at` ("name" or \"name\"), naming a credential and holding
// a string value.
bool secret_field_at(std::string_view text, std::size_t at, FieldValue& value) {
  if (text[at] != '"') return false;
  std::size_t i = at + 1;
  const std::size_t name_begin = i;
  // The cap bounds the work done per quote. A name too long for it stops in the middle and then
  // fails the closing-quote test.
  while (i < text.size() && i - name_begin <= 64) {
    const char c = text[i];
    const bool name_char = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '_' || c == '-';
    if (!name_char) break;
    ++i;
  }
  if (i == name_begin || i >= text.size()) return false;
  const std::string_view name = text.substr(name_begin, i - name_begin);
  // In JSON embedded in a string, quotes appear as \". The scan starts at the quote itself, behind
  // its backslash, so the escaping first shows at the name's closing quote; the value's opening
  // quote must then be escaped too.
  const bool escaped = text[i] == '\\';
  if (escaped) ++i;
  if (i >= text.size() || text[i] != '"') return false;
  ++i;
  const auto skip_blanks = [&] {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) ++i;
  };
  skip_blanks();
  if (i >= text.size() || text[i] != ':') return false;
  ++i;
  skip_blanks();
  if (escaped) {
    if (i >= text.size() || text[i] != '\\') return false;
    ++i;
  }
  if (i >= text.size() || text[i] != '"') return false;
  if (!is_secret_field(name)) return false;
  value.begin = i + 1;
  std::size_t end = value.begin;
  while (end < text.size() && text[end] != '"' && text[end] != '\\') ++end;
  value.end = end;
  return true;
}

}  // namespace

std::string redact_secrets(std::string_view text, std::span<const std::string_view> known_secrets) {
  std::vector<std::string_view> secrets;
  for (auto secret : known_secrets) {
    // An empty secret would match at every position without moving `i`, and the loop would never
    // end.
    if (!secret.empty()) secrets.push_back(secret);
  }
  // Longest first, so that with "abc" and "abcdef" both known, the longer one is replaced whole
  // instead of leaving "def" behind.
  std::sort(secrets.begin(), secrets.end(),
            [](std::string_view a, std::string_view b) { return a.size() > b.size(); });

  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    bool matched = false;
    for (auto secret : secrets) {
      // Near the end substr returns fewer characters than the secret has, so the comparison fails
      // without reading past the text.
      if (text.substr(i, secret.size()) == secret) {
        out += kRedactedMarker;
        i += secret.size();
        matched = true;
        break;
      }
    }
    if (matched) continue;

    for (auto marker : kMarkers) {
      if (starts_with_ignoring_case(text, i, marker)) {
        out.append(text.substr(i, marker.size()));
        out += kRedactedMarker;
        // An empty value still gets the marker: "key=&x=1" keeps "key=" and "&x=1" with the marker
        // between them.
        i = value_end(text, i + marker.size());
        matched = true;
        break;
      }
    }
    if (matched) continue;

    FieldValue value;
    if (secret_field_at(text, i, value)) {
      // This copies the name, colon, blanks and opening quote. The closing quote is left for the
      // next round, so the output keeps its JSON shape.
      out.append(text.substr(i, value.begin - i));
      out += kRedactedMarker;
      i = value.end;
      continue;
    }
    // Multi-byte characters are copied over several rounds, byte by byte, and arrive intact.
    out.push_back(text[i]);
    ++i;
  }
  return out;
}

}  // namespace zorvel::base
