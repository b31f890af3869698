/*
 * Pins down the start-up texts of the interface: the conversion of a system-reported UTF-16 font
 * family to UTF-8, the one-line state summary, and the ordered name/text property list.
 * Default-constructed StartupUiTexts supplies the fixed texts, so changing a default, a property
 * name or the order has to be matched here.
 */
#include "zorvel/languages/startup_ui_texts.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace zorvel::languages {
namespace {

TEST(UiFontFamilyFromSystem, FallbackAndNameRules) {
  struct Case {
    std::optional<std::u16string> reported;
    std::string expected;
  };
  const std::string fallback(kFallbackUiFontFamily);
  // The strings with an embedded zero pass an explicit length, because construction from the
  // pointer alone would stop at that zero: "DejaVu Sans" (11) + zero (1) + "junk" (4) = 16 units.
  const std::vector<Case> cases = {
      {std::nullopt, fallback},  // the query failed
      {u"", fallback},
      {u"   ", fallback},
      {u"\t\u3000\u00A0", fallback},                   // Unicode white space only
      {std::u16string(u"\0Noto Sans", 10), fallback},  // empty up to the first zero unit
      {u"Noto Sans CJK SC", "Noto Sans CJK SC"},
      {u"Noto Sans ", "Noto Sans "},  // surrounding blanks are kept
      {u" Cantarell", " Cantarell"},
      {std::u16string(u"DejaVu Sans\0junk", 16), "DejaVu Sans"},
      {u"微软雅黑", "微软雅黑"},
      {u"\U0001F600 Emoji", "\xF0\x9F\x98\x80 Emoji"},  // a surrogate pair
      {u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghij", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghij"},
      {std::u16string(u"Bad\xD800Name"), fallback},  // unpaired high surrogate
      {std::u16string(u"Bad\xDC00Name"), fallback},  // unpaired low surrogate
      {std::u16string(u"Bad\xD800"), fallback},      // high surrogate at the end
  };
  for (const Case& c : cases) {
    // Stays empty for a failed query, which is a different input from an empty name; otherwise it
    // borrows the case's string, full length included.
    std::optional<std::u16string_view> view;
    if (c.reported) view = *c.reported;
    EXPECT_EQ(ui_font_family_from_system(view), c.expected);
  }
}

TEST(StartupUiTexts, StateLineCarriesTheFixedTexts) {
  EXPECT_EQ(format_ui_state_line(StartupUiTexts{}),
            "ZORVEL_UI speak=我说 listen=我听 providers=豆包同声传译 2.0,Gemini 3.5 Live Translate,"
            "OpenAI gpt-realtime-translate,千问 qwen3.8-livetranslate");
}

TEST(StartupUiTexts, PropertiesInTheirOrder) {
  const StartupUiTexts texts;
  const auto properties = startup_ui_text_properties(texts);
  const std::vector<std::string_view> names = {
      "speak_label",      "listen_label",       "doubao_label",         "gemini_label",
      "openai_label",     "qwen_label",         "meeting_devices_hint", "meeting_speaker_hint",
      "app_capture_note", "system_capture_note"};
  // Must stop the test on a mismatch, since the loop and the fixed indexes below, up to 9, would
  // read past a shorter list.
  ASSERT_EQ(properties.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(properties[i].first, names[i]);
  EXPECT_EQ(properties[6].second, texts.meeting_devices_hint);
  EXPECT_EQ(properties[9].second, texts.system_capture_note);
  EXPECT_EQ(
      texts.meeting_devices_hint,
      "请在腾讯会议把麦克风选为 ZorvelVirtualMic，扬声器选为 ZorvelMeetingBus。不要把扬声器选成"
      "耳机，也不要选成 ZorvelVirtualMic。");
}

}  // namespace
}  // namespace zorvel::languages
