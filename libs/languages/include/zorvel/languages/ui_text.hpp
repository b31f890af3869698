#pragma once
// Run-time translation of interface texts between Chinese and English.
//
// Texts that program code composes at run time (status lines, notices, errors, labels) are matched
// whole against a table of Chinese/English template pairs and rebuilt from the other side of the
// pair that matched. Templates hold placeholders "{}" (numbered automatically) or "{N}"; the
// values found there are carried across, and translated themselves for rows flagged so. A text
// that no pair matches is split at an upper-case code prefix ("E42: ...") or at " · " separators
// and its parts are translated one by one; what still matches nothing comes back unchanged.
//
// Everything here is thread-safe: the prepared table is built once, on first use, and then only
// read.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zorvel::languages {

// One row of the interface text table.
struct UiTextPair {
  std::string_view zh;
  std::string_view en;
  // The values captured at the placeholders are translated too.
  bool translate_captures = false;
};

// The interface text table in its fixed row order.
std::span<const UiTextPair> ui_text_table() noexcept;
// The program's own rows on every platform, after the table (their order is free).
std::span<const UiTextPair> own_ui_text_rows() noexcept;

// One segment of a parsed template. A literal is never empty.
struct TextSegment {
  enum class Kind : std::uint8_t { Literal, Placeholder };

  static TextSegment literal(std::string_view text) noexcept {
    return TextSegment{Kind::Literal, text, 0};
  }
  static TextSegment placeholder(std::uint64_t index) noexcept {
    return TextSegment{Kind::Placeholder, {}, index};
  }

  Kind kind = Kind::Literal;
  std::string_view text;    // Literal: the text (a view into the parsed template)
  std::uint64_t index = 0;  // Placeholder: the capture index

  friend bool operator==(const TextSegment&, const TextSegment&) = default;
};

// Parses a template. "{}" takes the next automatic index (only "{}" advances it); "{N}" is
// index N (an optional "+" and decimal digits fitting 64 bits). From an unclosed or invalid
// placeholder on, the rest of the text stays one literal. Braces have no escape. The literals are
// views into `text`.
std::vector<TextSegment> parse_text_template(std::string_view text);

// One prepared row: both templates parsed, and the byte length of the Chinese literal text.
struct UiTextEntry {
  std::vector<TextSegment> zh;
  std::vector<TextSegment> en;
  std::uint64_t literal_len = 0;
  bool translate_captures = false;
};

// Parses every row and sorts the entries stably by literal_len, longest first. This one order
// serves both directions.
std::vector<UiTextEntry> build_ui_text_table();

// The prepared table, built on the first call from whichever thread comes first and then shared
// read-only without locks for the rest of the process.
const std::vector<UiTextEntry>& prepared_ui_text_table();

// Nesting limit: a call at this depth returns its text unchanged.
inline constexpr std::uint32_t kUiTextMaxDepth = 5;

// Translates `text` from Chinese to English (to_english) or from English to Chinese. `depth` is
// the nesting level of captures, prefixes and parts; callers pass 0.
std::string translate_ui_text(std::string_view text, bool to_english, std::uint32_t depth);

// translate_ui_text at depth 0: the entry point for program code and for the interface's
// translate callback.
std::string translate_runtime_text(std::string_view text, bool to_english);

}  // namespace zorvel::languages
