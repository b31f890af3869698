#include "zorvel/languages/language_catalogue.hpp"

#include <algorithm>

#include "zorvel/languages/language_pair.hpp"

namespace zorvel::languages {

const std::array<LanguageEntry, kCatalogueSize> LANGUAGE_CATALOGUE = {{
#include "language_catalogue.inc"
}};

const LanguageEntry* find_language(std::string_view code) noexcept {
  for (const LanguageEntry& entry : LANGUAGE_CATALOGUE) {
    if (entry.code == code) return &entry;
  }
  return nullptr;
}

std::string language_display_name(std::string_view code, bool english) {
  const LanguageEntry* entry = find_language(code);
  if (entry == nullptr) return std::string(code);
  return std::string(english ? entry->english_name : entry->chinese_name);
}

bool language_uses_word_spaces(std::string_view code) noexcept {
  static constexpr std::array<std::string_view, 11> kWithoutSpaces = {
      "zh", "ja", "th", "lo", "km", "my", "yue", "yue-CN", "sh-CN", "zh-Hans", "zh-Hant"};
  return std::find(kWithoutSpaces.begin(), kWithoutSpaces.end(), code) == kWithoutSpaces.end();
}

std::optional<LanguagePair> LanguagePair::from_codes(std::string_view source,
                                                     std::string_view target) noexcept {
  const LanguageEntry* from = find_language(source);
  if (from == nullptr) return std::nullopt;
  const LanguageEntry* to = find_language(target);
  if (to == nullptr) return std::nullopt;
  if (from == to) return std::nullopt;
  if (from->code == "zh" && to->code == "en") return zh_en();
  if (from->code == "en" && to->code == "zh") return en_zh();
  return LanguagePair(Kind::Other, from->code, to->code);
}

std::optional<LanguagePair> LanguagePair::parse(std::string_view text) noexcept {
  if (text == "zh-en") return zh_en();
  if (text == "en-zh") return en_zh();
  const std::size_t arrow = text.find("->");
  if (arrow == std::string_view::npos) return std::nullopt;
  return from_codes(text.substr(0, arrow), text.substr(arrow + 2));
}

std::string LanguagePair::to_direction() const {
  switch (kind_) {
    case Kind::ZhEn:
      return "zh-en";
    case Kind::EnZh:
      return "en-zh";
    case Kind::Other:
      break;
  }
  std::string text;
  text.reserve(source_.size() + 2 + target_.size());
  text.append(source_).append("->").append(target_);
  return text;
}

LanguagePair LanguagePair::reversed() const noexcept {
  switch (kind_) {
    case Kind::ZhEn:
      return en_zh();
    case Kind::EnZh:
      return zh_en();
    case Kind::Other:
      break;
  }
  // Both codes are catalogued and differ, and (target, source) cannot be zh/en or en/zh (this
  // pair would then be EnZh or ZhEn), so the exchanged pair is itself a valid Other pair.
  return LanguagePair(Kind::Other, target_, source_);
}

std::expected<MeetingLanguageRow, std::string> meeting_language_row(std::string_view code,
                                                                    std::int32_t source_row,
                                                                    std::int32_t target_row) {
  const LanguageEntry* entry = find_language(code);
  if (entry == nullptr) return std::unexpected(std::string("catalogued speech language"));
  return MeetingLanguageRow{
      .name_zh = std::string(entry->chinese_name),
      .code = std::string(entry->code),
      .name_en = std::string(entry->english_name),
      .name_native = std::string(entry->native_name),
      .source_row = source_row,
      .target_row = target_row,
  };
}

}  // namespace zorvel::languages
