#pragma once
// The translation direction of the two-way (meeting) mode: the user's own language (source) and
// the other side's language (target). Speak translates source to target, Listen target to source.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace zorvel::languages {

class LanguagePair {
 public:
  enum class Kind : std::uint8_t { ZhEn, EnZh, Other };

  static LanguagePair zh_en() noexcept { return LanguagePair(Kind::ZhEn, "zh", "en"); }
  static LanguagePair en_zh() noexcept { return LanguagePair(Kind::EnZh, "en", "zh"); }

  // The pair of two catalogued, different codes; none otherwise. `zh`/`en` is always ZhEn and
  // `en`/`zh` always EnZh; every other combination (`zh-Hans`/`en` too) is Other.
  static std::optional<LanguagePair> from_codes(std::string_view source,
                                                std::string_view target) noexcept;

  // Reads the stored text form: exactly "zh-en" or "en-zh", or "<source>-><target>" split at the
  // first "->". Nothing is trimmed and case matters.
  static std::optional<LanguagePair> parse(std::string_view text) noexcept;

  // "zh-en", "en-zh", or "<source>-><target>".
  std::string to_direction() const;

  // Source and target exchanged.
  LanguagePair reversed() const noexcept;

  Kind kind() const noexcept { return kind_; }
  // The codes refer to the catalogue's own texts and stay valid for the whole program.
  std::string_view source() const noexcept { return source_; }
  std::string_view target() const noexcept { return target_; }

  friend bool operator==(const LanguagePair& a, const LanguagePair& b) noexcept {
    return a.kind_ == b.kind_ && a.source_ == b.source_ && a.target_ == b.target_;
  }

 private:
  LanguagePair(Kind kind, std::string_view source, std::string_view target) noexcept
      : kind_(kind), source_(source), target_(target) {}

  Kind kind_;
  std::string_view source_;
  std::string_view target_;
};

// One row of a meeting language list as the interface receives it.
struct MeetingLanguageRow {
  std::string name_zh;
  std::string code;
  std::string name_en;
  std::string name_native;
  // The row's own position when the language may be chosen on that side, else -1.
  std::int32_t source_row = -1;
  std::int32_t target_row = -1;

  friend bool operator==(const MeetingLanguageRow&, const MeetingLanguageRow&) = default;
};

// A row filled with the three names of a catalogued code. An uncatalogued code is an internal
// error ("catalogued speech language"); the meeting lists hold catalogued codes only.
std::expected<MeetingLanguageRow, std::string> meeting_language_row(std::string_view code,
                                                                    std::int32_t source_row,
                                                                    std::int32_t target_row);

}  // namespace zorvel::languages
