#include "zorvel/languages/ui_text.hpp"

#include "zorvel/languages/platform_texts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace zorvel::languages {
namespace {

using Segments = std::vector<TextSegment>;

std::string repeat(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out.append(text);
  return out;
}

// Chinese texts that stand on several rows and the English each gives, and the reverse.
const std::map<std::string, std::string> kChineseDuplicates = {
    {"我说", "What I say"},
    {"未配置密钥", "no key"},
    {"系统权限", "System permissions"},
    {"翻译服务", "Translation"},
    {"虚拟声卡", "Virtual devices"},
    {"未配置", "Not configured"},
};
const std::map<std::string, std::string> kEnglishDuplicates = {
    {"Ready", "准备就绪"},
    {"Meeting speaker", "会议里的扬声器"},
    {"Key configured", "密钥已配置"},
    {"Start", "开始翻译"},
    {"Idle", "未开始"},
    {"Translating", "正在翻译"},
    {"Voice", "翻译音色"},
    {"Virtual devices", "虚拟声卡"},
    {"Translation service", "翻译模型服务"},
    {"Back", "上一步"},
    {"Interpreting", "正在口译"},
    {"Phone number", "手机号码"},
    {"Not signed in", "尚未登录"},
    {"Stop translation before changing the service mode.", "翻译进行中，请停止后再切换服务方式"},
    {"Enter the six-digit verification code.", "请输入 6 位数字验证码"},
    {"Could not save venue history: {0}", "会场记录保存失败：{0}"},
};

TEST(ParseTextTemplate, SegmentsForEachPlaceholderForm) {
  const auto L = TextSegment::literal;
  const auto P = TextSegment::placeholder;
  struct Case {
    std::string_view text;
    Segments expected;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {"无法连接到 {}", {L("无法连接到 "), P(0)}},
      {"{} and {}", {P(0), L(" and "), P(1)}},
      {"{1}{}", {P(1), P(0)}},
      {"{0} · {1} · {2} 秒", {P(0), L(" · "), P(1), L(" · "), P(2), L(" 秒")}},
      {"{007}", {P(7)}},
      {"{+1}", {P(1)}},
      {"{2}{}{}", {P(2), P(0), P(1)}},  // an index leaves the automatic counter alone
      {"{18446744073709551615}", {P(18446744073709551615ULL)}},
      // Invalid or unclosed placeholders: from there on the rest is one literal.
      {"a {x} b {0}", {L("a {x} b {0}")}},
      {"价格 {0", {L("价格 {0")}},
      {"{0} {+} {1}", {P(0), L(" {+} {1}")}},
      {"{-1}", {L("{-1}")}},
      {"{ 1}", {L("{ 1}")}},
      {"{a{0}", {L("{a{0}")}},
      {"{18446744073709551616}", {L("{18446744073709551616}")}},
      // A "}" that closes nothing is text.
      {"} {0} }", {L("} "), P(0), L(" }")}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_text_template(c.text), c.expected) << c.text;
  }
}

// The table is transcribed data; these are the properties it is known to have.
TEST(UiTextTable, TranscriptionHasTheKnownShape) {
  const auto table = ui_text_table();
  ASSERT_EQ(table.size(), 822u);

  const std::regex placeholder(R"(\{[0-9]*\})");
  const std::regex cjk("[\xE4-\xE9][\x80-\xBF][\x80-\xBF]");  // U+4000..U+9FFF
  std::size_t with_placeholders = 0, flagged = 0, with_separator = 0, ending_in_blank = 0;
  for (const UiTextPair& row : table) {
    const std::string zh(row.zh), en(row.en);
    EXPECT_TRUE(std::regex_search(zh, cjk)) << zh;
    std::multiset<std::string> zh_ph, en_ph;
    for (std::sregex_iterator it(zh.begin(), zh.end(), placeholder), end; it != end; ++it) {
      zh_ph.insert(it->str());
    }
    for (std::sregex_iterator it(en.begin(), en.end(), placeholder), end; it != end; ++it) {
      en_ph.insert(it->str());
    }
    EXPECT_EQ(zh_ph, en_ph) << zh;
    if (!zh_ph.empty()) ++with_placeholders;
    if (row.translate_captures) {
      ++flagged;
      EXPECT_FALSE(zh_ph.empty()) << zh;
    }
    if (zh.find(" · ") != std::string::npos) {
      ++with_separator;
      EXPECT_NE(en.find(" · "), std::string::npos) << en;
    }
    if (zh.ends_with(' ') || en.ends_with(' ')) ++ending_in_blank;
    // Every placeholder index fits the translator's capture list.
    for (const auto* side : {&row.zh, &row.en}) {
      for (const TextSegment& segment : parse_text_template(*side)) {
        if (segment.kind == TextSegment::Kind::Placeholder) {
          EXPECT_LT(segment.index, 16u) << zh;
        }
      }
    }
  }
  EXPECT_EQ(with_placeholders, 53u);
  EXPECT_EQ(flagged, 23u);
  EXPECT_EQ(with_separator, 43u);
  EXPECT_EQ(ending_in_blank, 4u);

  // Spot checks of blanks and punctuation (row numbers count from 1).
  EXPECT_EQ(table[4].zh, "⌘ ↩  开始 / 停止");
  EXPECT_EQ(table[4].en, "⌘ ↩  Start / Stop");
  EXPECT_EQ(table[61].en, "Other-side audio source: ");
  EXPECT_EQ(table[113].zh, "“{}”的全部字幕会从本机删除，无法恢复。");
  EXPECT_EQ(table[113].en,
            "All captions from “{}” will be removed from this device. This can't be undone.");
  EXPECT_EQ(table[26].zh, "北京业务空间 ID（llm-…）");
  EXPECT_EQ(table[87].en, "I speak: English      They speak: Chinese");
  EXPECT_EQ(table[813].zh, "{0} · {1} · {2} 秒");
  EXPECT_TRUE(table[813].translate_captures);
  EXPECT_EQ(table[816].zh, "语言设置保存失败，请重试");
}

TEST(UiTextTable, PreparedOrderIsStableSortByChineseLiteralLength) {
  // The main table's rows, the program's own, then this platform's variants.
  std::vector<UiTextPair> rows(ui_text_table().begin(), ui_text_table().end());
  rows.insert(rows.end(), own_ui_text_rows().begin(), own_ui_text_rows().end());
  rows.insert(rows.end(), platform_ui_text_rows().begin(), platform_ui_text_rows().end());
  std::vector<std::size_t> order(rows.size());
  std::vector<std::uint64_t> lengths(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    order[i] = i;
    for (const TextSegment& s : parse_text_template(rows[i].zh)) lengths[i] += s.text.size();
  }
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return lengths[a] > lengths[b]; });

  const auto& prepared = prepared_ui_text_table();
  ASSERT_EQ(prepared.size(), rows.size());
  for (std::size_t i = 0; i < prepared.size(); ++i) {
    const UiTextPair& row = rows[order[i]];
    EXPECT_EQ(prepared[i].zh, parse_text_template(row.zh)) << i << " " << row.zh;
    EXPECT_EQ(prepared[i].en, parse_text_template(row.en)) << i << " " << row.en;
    EXPECT_EQ(prepared[i].literal_len, lengths[order[i]]) << row.zh;
    EXPECT_EQ(prepared[i].translate_captures, row.translate_captures) << row.zh;
  }
  // The Chinese literal length counts bytes and leaves placeholders out.
  EXPECT_EQ(build_ui_text_table().front().literal_len, prepared.front().literal_len);
  const auto connect = std::find_if(prepared.begin(), prepared.end(), [](const UiTextEntry& e) {
    return e.zh == parse_text_template("无法连接到 {}");
  });
  ASSERT_NE(connect, prepared.end());
  EXPECT_EQ(connect->literal_len, 16u);
  EXPECT_EQ(&prepared, &prepared_ui_text_table());  // built once
}

TEST(TranslateUiText, Examples) {
  struct Case {
    std::string text;
    bool to_english;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"", true, ""},
      {"", false, ""},
      // A flagged template translates its capture; an unflagged one carries it across as is.
      {"保存设置失败：已停止", true, "Could not save settings: Stopped"},
      {"系统默认 · 麦克风", true, "System default · 麦克风"},
      {"中文 · 英语 · 3 秒", true, "Chinese · English · 3 s"},
      // No entry matches: split at " · ", empty parts stay empty.
      {"已停止 · 已复制", true, "Stopped · Copied"},
      {"已停止 · ", true, "Stopped · "},
      {" · ", true, " · "},
      {" · 已停止 ·  · ", true, " · Stopped ·  · "},
      // Upper-case code prefix.
      {"E42: 已停止", true, "E42: Stopped"},
      {"ZORVEL_X1: 已复制 · 已停止", true, "ZORVEL_X1: Copied · Stopped"},
      {"e42: 已停止", true, "e42: 已停止"},
      {": 已停止", true, ": 已停止"},
      {"E-42: 已停止", true, "E-42: 已停止"},
      // Duplicated texts: the earlier row among equal Chinese literal lengths, in both directions.
      {"我说", true, "What I say"},
      {"What I say", false, "我说"},
      {"I speak", false, "我说"},
      {"Translation service", false, "翻译模型服务"},
      // Longest Chinese literal first: a fixed text beats the template that would also match.
      {"对方音频来源不可用：请配置两条独立的 Windows 虚拟线缆", true,
       "Other-side audio is unavailable. Configure two separate Windows virtual audio cables."},
      {"对方音频来源不可用：设备未连接", true,
       "Incoming-audio source unavailable: Device disconnected"},
      // A device notice: the audio layer's own reason, in Chinese in the window, back in English.
      {"对方音频来源不可用：设置的输出端点 \"ZorvelMeetingBus\" 不可用", true,
       "Incoming-audio source unavailable: configured Output endpoint \"ZorvelMeetingBus\" is unavailable"},
      // Text already in the target language comes back unchanged.
      {"Stopped", true, "Stopped"},
      {"已停止", false, "已停止"},
      {"missing api key for doubao", false, "缺少 doubao 的 API 密钥"},
      // Placeholders "{}" and "{0}", an empty capture, a template given as text.
      {"无法连接到 relay.example.com:443", true, "Couldn't connect to relay.example.com:443"},
      {"Couldn't connect to ", false, "无法连接到 "},
      {"没有与“会议”匹配的记录", true, "No records match “会议”"},
      {"验证码已发送至 +86 138, 5 分钟内有效", true, "验证码已发送至 +86 138, 5 分钟内有效"},
      {"验证码已发送至 +86 138，5 分钟内有效", true,
       "Verification code sent to +86 138, valid for 5 minutes"},
      {"Verification code sent to +86 138, valid for 5 minutes", false,
       "验证码已发送至 +86 138，5 分钟内有效"},
      {"{0} · {1} · {2} 秒", true, "{0} · {1} · {2} s"},
      // Nesting stops at depth 5: the sixth capture comes back untranslated.
      {repeat("保存设置失败：", 6) + "已停止", true,
       repeat("Could not save settings: ", 5) + "保存设置失败：已停止"},
      // Case matters.
      {"MISSING API KEY FOR doubao", false, "MISSING API KEY FOR doubao"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(translate_ui_text(c.text, c.to_english, 0), c.expected)
        << (c.to_english ? "to English: " : "to Chinese: ") << c.text;
    EXPECT_EQ(translate_runtime_text(c.text, c.to_english), c.expected) << c.text;
  }
}

TEST(TranslateUiText, NoBacktrackingAfterTheFirstOccurrence) {
  // The value of "{0}" ends at the first "；可复制链接后手动打开"; text after that is left over,
  // so that template fails even though a later occurrence would fit. Nothing else matches.
  const std::string text = "失败；可复制链接后手动打开；可复制链接后手动打开";
  EXPECT_EQ(translate_ui_text(text, true, 0), text);
  EXPECT_EQ(translate_ui_text("失败；可复制链接后手动打开", true, 0),
            "失败; copy the link to open it manually");
}

TEST(TranslateUiText, DepthLimitStopsNestedTranslation) {
  // Nested captures: the capture at depth 5 comes back untranslated.
  EXPECT_EQ(translate_ui_text(repeat("保存设置失败：", 6) + "已停止", true, 0),
            repeat("Could not save settings: ", 5) + "保存设置失败：已停止");
  EXPECT_EQ(translate_ui_text(repeat("保存设置失败：", 5) + "已停止", true, 0),
            repeat("Could not save settings: ", 5) + "已停止");
  EXPECT_EQ(translate_ui_text(repeat("保存设置失败：", 4) + "已停止", true, 0),
            repeat("Could not save settings: ", 4) + "Stopped");
  // Nested code prefixes: four are peeled, the fifth is reached at depth 5.
  EXPECT_EQ(translate_ui_text(repeat("E1: ", 4) + "已停止", true, 0),
            repeat("E1: ", 4) + "Stopped");
  EXPECT_EQ(translate_ui_text(repeat("E1: ", 5) + "已停止", true, 0), repeat("E1: ", 5) + "已停止");
  // A call at the limit returns its text, one below translates.
  EXPECT_EQ(translate_ui_text("已停止", true, kUiTextMaxDepth), "已停止");
  EXPECT_EQ(translate_ui_text("已停止", true, kUiTextMaxDepth - 1), "Stopped");
  EXPECT_EQ(translate_ui_text("已停止 · 已复制", true, kUiTextMaxDepth - 1), "已停止 · 已复制");
}

TEST(TranslateUiText, EveryRowTranslatesToItsPartnerAndBack) {
  for (const UiTextPair& row : ui_text_table()) {
    const std::string zh(row.zh), en(row.en);
    const auto zh_duplicate = kChineseDuplicates.find(zh);
    const auto en_duplicate = kEnglishDuplicates.find(en);
    EXPECT_EQ(translate_runtime_text(zh, true),
              zh_duplicate == kChineseDuplicates.end() ? en : zh_duplicate->second)
        << zh;
    EXPECT_EQ(translate_runtime_text(en, false),
              en_duplicate == kEnglishDuplicates.end() ? zh : en_duplicate->second)
        << en;
  }
}

// The program's own rows that the transcribed table does not hold already: each text comes
// back as its partner and the partner as the text, so a failure written in Chinese reads back in
// English and an English text of the engine finds its Chinese.
TEST(TranslateUiText, EveryOwnRowTranslatesToItsPartnerAndBack) {
  const auto in_table = [](const UiTextPair& own) {
    return std::any_of(ui_text_table().begin(), ui_text_table().end(), [&](const UiTextPair& row) {
      return std::string_view(row.zh) == own.zh || std::string_view(row.en) == own.en;
    });
  };
  for (const UiTextPair& row : own_ui_text_rows()) {
    if (in_table(row)) continue;  // the table's row wins
    const std::string zh(row.zh), en(row.en);
    EXPECT_EQ(translate_runtime_text(zh, true), en) << zh;
    EXPECT_EQ(translate_runtime_text(en, false), zh) << en;
  }
}

// Fills each placeholder of every template row with a translatable word and checks that the word
// comes out translated exactly for the flagged rows.
TEST(TranslateUiText, CapturesAreTranslatedOnlyForFlaggedRows) {
  auto fill = [](std::string_view tmpl, std::string_view value) {
    std::string out;
    for (const TextSegment& s : parse_text_template(tmpl)) {
      out.append(s.kind == TextSegment::Kind::Literal ? s.text : value);
    }
    return out;
  };
  // English templates on several rows give the Chinese of the winning row.
  auto chinese_of = [](const UiTextPair& row) -> std::string_view {
    const auto duplicate = kEnglishDuplicates.find(std::string(row.en));
    return duplicate == kEnglishDuplicates.end() ? row.zh : std::string_view(duplicate->second);
  };
  std::size_t template_rows = 0;
  for (const UiTextPair& row : ui_text_table()) {
    if (row.zh.find('{') == std::string_view::npos) continue;
    ++template_rows;
    const std::string zh = fill(row.zh, "已停止");
    const std::string en = fill(row.en, "Stopped");
    if (row.translate_captures) {
      EXPECT_EQ(translate_runtime_text(zh, true), en) << zh;
      EXPECT_EQ(translate_runtime_text(en, false), fill(chinese_of(row), "已停止")) << en;
    } else {
      EXPECT_EQ(translate_runtime_text(zh, true), fill(row.en, "已停止")) << zh;
      EXPECT_EQ(translate_runtime_text(en, false), fill(chinese_of(row), "Stopped")) << en;
    }
  }
  EXPECT_EQ(template_rows, 53u);
}

// A plain reference: every prepared entry in order, no index. The translator must give the same
// result for any text.
std::string reference_translate(std::string_view text, bool to_english, std::uint32_t depth) {
  if (text.empty() || depth >= kUiTextMaxDepth) return std::string(text);
  for (const UiTextEntry& entry : prepared_ui_text_table()) {
    const Segments& from = to_english ? entry.zh : entry.en;
    const Segments& to = to_english ? entry.en : entry.zh;
    std::vector<std::string> captures;
    std::size_t pos = 0;
    bool matched = true;
    for (std::size_t i = 0; i < from.size() && matched; ++i) {
      if (from[i].kind == TextSegment::Kind::Literal) {
        matched = text.substr(pos).starts_with(from[i].text);
        pos += from[i].text.size();
        continue;
      }
      std::size_t end = text.size();
      if (i + 1 < from.size()) {
        end = from[i + 1].kind == TextSegment::Kind::Literal ? text.find(from[i + 1].text, pos)
                                                             : std::string_view::npos;
        if (end == std::string_view::npos) matched = false;
      }
      if (!matched) break;
      if (captures.size() <= from[i].index) captures.resize(from[i].index + 1);
      captures[from[i].index] = std::string(text.substr(pos, end - pos));
      pos = end;
    }
    if (!matched || pos != text.size()) continue;
    if (entry.translate_captures) {
      for (std::string& c : captures) c = reference_translate(c, to_english, depth + 1);
    }
    std::string out;
    bool built = true;
    for (const TextSegment& s : to) {
      if (s.kind == TextSegment::Kind::Literal) {
        out.append(s.text);
      } else if (s.index < captures.size()) {
        out.append(captures[s.index]);
      } else {
        built = false;
      }
    }
    if (built) return out;
  }
  const std::size_t colon = text.find(": ");
  if (colon != std::string_view::npos && colon > 0 &&
      std::all_of(text.begin(), text.begin() + colon, [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
      })) {
    return std::string(text.substr(0, colon + 2)) +
           reference_translate(text.substr(colon + 2), to_english, depth + 1);
  }
  if (text.find(" · ") != std::string_view::npos) {
    std::string out;
    std::size_t start = 0;
    while (true) {
      const std::size_t sep = text.find(" · ", start);
      out += reference_translate(text.substr(start, sep - start), to_english, depth + 1);
      if (sep == std::string_view::npos) break;
      out += " · ";
      start = sep + std::string_view(" · ").size();
    }
    return out;
  }
  return std::string(text);
}

TEST(TranslateUiText, SameResultsAsAPlainScanOfTheTable) {
  std::vector<std::string> texts = {
      "\xE4", "\xE4\xBD",     "\xFF",          "{",
      "{0}",  "E1: \xE4\xBD", "已停止 · \xE4", std::string("\0已停止", 10)};
  for (const UiTextPair& row : ui_text_table()) {
    for (std::string_view side : {row.zh, row.en}) {
      const std::string text(side);
      texts.push_back(text);
      texts.push_back(text + "x");
      texts.push_back(text.substr(0, text.size() / 2));
      texts.push_back(text.substr(1));
      texts.push_back(text + " · " + text);
    }
  }
  for (const std::string& text : texts) {
    for (bool to_english : {true, false}) {
      ASSERT_EQ(translate_runtime_text(text, to_english), reference_translate(text, to_english, 0))
          << (to_english ? "to English: " : "to Chinese: ") << text;
    }
  }
}

TEST(TranslateUiText, ConcurrentFirstUseFromManyThreads) {
  std::vector<std::thread> threads;
  std::vector<std::string> results(8);
  for (std::size_t i = 0; i < results.size(); ++i) {
    threads.emplace_back([&results, i] {
      results[i] = translate_runtime_text("保存设置失败：已停止 · 已复制", true);
    });
  }
  for (std::thread& t : threads) t.join();
  for (const std::string& r : results) EXPECT_EQ(r, "Could not save settings: Stopped · Copied");
}

}  // namespace
}  // namespace zorvel::languages

namespace zorvel::languages {
namespace {

// Every platform text shown on this build has its English in the translator, and the Windows
// forms stay rows of the main table.
TEST(PlatformTexts, TheBuildPlatformsFormIsShownAndTranslated) {
  struct Case {
    PlatformText text;
    std::string_view filled;  // the Chinese as shown (placeholders filled)
    std::string_view english_here;
  };
  const Case cases[] = {
      {kMeetingBusRecommendedLabel, for_build_platform(kMeetingBusRecommendedLabel),
       kWindowsBuild ? "Meeting speaker · Windows virtual audio (recommended)"
                     : "Meeting speaker · virtual device (recommended)"},
      {kMeetingBusNotConfiguredLabel, for_build_platform(kMeetingBusNotConfiguredLabel),
       kWindowsBuild ? "Meeting speaker · Windows virtual audio (not configured)"
                     : "Meeting speaker · virtual device (not configured)"},
      {kRouteConfigurationUnavailable, kWindowsBuild ? "Windows 虚拟声卡配置不可用：已停止" : "虚拟声卡配置不可用：已停止",
       kWindowsBuild ? "Windows virtual audio configuration unavailable: Stopped"
                     : "Virtual device configuration unavailable: Stopped"},
      {kListenCablesMissingNotice, for_build_platform(kListenCablesMissingNotice),
       kWindowsBuild ? "Other-side audio is unavailable. Configure two separate Windows virtual audio cables."
                     : "Other-side audio is unavailable. Create the virtual devices first."},
      {kMicrophoneSettingsHint, for_build_platform(kMicrophoneSettingsHint),
       kWindowsBuild ? "Allow desktop apps to access the microphone in Windows settings."
                     : "Check in your system sound settings that the microphone is connected and not muted"},
      {kTwoCablesNeededText, for_build_platform(kTwoCablesNeededText),
       kWindowsBuild ? "Configure two separate Windows virtual audio cables"
                     : "Create the two virtual devices"},
      {kTwoWayRoutesReadyText, for_build_platform(kTwoWayRoutesReadyText),
       kWindowsBuild ? "Two-way Windows audio routes ready" : "Two-way audio routes ready"},
      {kTwoWayMeetingCablesText, for_build_platform(kTwoWayMeetingCablesText),
       kWindowsBuild ? "Configure two separate virtual cables for two-way meetings on Windows"
                     : "Create the two virtual devices for two-way meetings"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text.windows));
    EXPECT_EQ(translate_runtime_text(c.filled, true), c.english_here);
    EXPECT_EQ(translate_runtime_text(c.english_here, false), c.filled);
    const bool windows_row = std::any_of(ui_text_table().begin(), ui_text_table().end(),
                                         [&](const UiTextPair& row) { return row.zh == c.text.windows; });
    EXPECT_TRUE(windows_row);
  }
  if (kWindowsBuild) {
    EXPECT_TRUE(platform_ui_text_rows().empty());
  }
}

}  // namespace
}  // namespace zorvel::languages

namespace zorvel::languages {
namespace {

// The texts only this platform shows (creating the virtual devices, where keys are kept) have
// their English in the translator.
TEST(PlatformTexts, ThisPlatformsOwnTextsAreTranslated) {
  if (kWindowsBuild) GTEST_SKIP() << "no such texts on Windows";
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"在此保存的密钥经 AES-256-GCM 加密并绑定当前用户",
       "Keys saved here are encrypted with AES-256-GCM and bound to this user"},
      {"虚拟声卡创建失败：timed out", "Could not create the virtual devices: timed out"},
      // Each reason the window gives for a failed creation is read in English too.
      {"虚拟声卡创建失败：声音服务无法连接", "Could not create the virtual devices: sound server not reachable"},
      {"虚拟声卡创建失败：声音服务没有响应", "Could not create the virtual devices: sound server not responding"},
      {"虚拟声卡创建失败：声音服务连接已断开", "Could not create the virtual devices: sound server connection lost"},
      {"虚拟声卡创建失败：声音服务拒绝了请求", "Could not create the virtual devices: sound server refused the request"},
      {"虚拟声卡创建失败：操作失败", "Could not create the virtual devices: operation failed"},
      {"虚拟声卡已创建；[windows_audio] 指向其他设备，未作改动",
       "Virtual devices created; [windows_audio] names other devices and was left unchanged"},
      {"声音服务未连接", "No sound server"},
  };
  for (const auto& [chinese, english] : cases) {
    EXPECT_EQ(translate_runtime_text(chinese, true), english);
    EXPECT_EQ(translate_runtime_text(english, false), chinese);
  }
}

// The notices of a two-way session that starts without one direction, and the queue line of one
// whose speech a lost device stopped, on every platform.
TEST(OwnTexts, TheWaitingOrStoppedDirectionTextsAreTranslated) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"我说未开始：虚拟麦克风不可用，恢复后自动开始",
       "My speech has not started: the virtual microphone is unavailable. It starts when it is back."},
      {"我听未开始：译声输出不可用，恢复后自动开始",
       "Other-side audio has not started: the translated-audio output is unavailable. It starts when it is back."},
      {"虚拟麦待播：我说已停止", "Virtual mic queue: my speech stopped"},
  };
  for (const auto& [chinese, english] : cases) {
    EXPECT_EQ(translate_runtime_text(chinese, true), english);
    EXPECT_EQ(translate_runtime_text(english, false), chinese);
  }
}

}  // namespace
}  // namespace zorvel::languages
