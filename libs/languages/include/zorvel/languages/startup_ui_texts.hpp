#pragma once
// The interface font choice and the fixed interface texts of start-up.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace zorvel::languages {

// The font family used when the system's message font cannot be read.
inline constexpr std::string_view kFallbackUiFontFamily = "Segoe UI";

// The interface font family from the family name the system reported (UTF-16 units, read up to
// the first zero unit), or none when the query failed. The name is decoded strictly: an unpaired
// surrogate, an empty name or one made only of white space (Unicode White_Space) gives
// kFallbackUiFontFamily; any other name is returned exactly, surrounding white space included,
// as UTF-8.
std::string ui_font_family_from_system(std::optional<std::u16string_view> reported_family);

// Ten fixed interface texts that start-up prints and hands to the main window.
struct StartupUiTexts {
  std::string_view speak_label = "我说";
  std::string_view listen_label = "我听";
  std::string_view doubao_label = "豆包同声传译 2.0";
  std::string_view gemini_label = "Gemini 3.5 Live Translate";
  std::string_view openai_label = "OpenAI gpt-realtime-translate";
  std::string_view qwen_label = "千问 qwen3.8-livetranslate";
  std::string_view meeting_devices_hint =
      "请在腾讯会议把麦克风选为 ZorvelVirtualMic，扬声器选为 ZorvelMeetingBus。"
      "不要把扬声器选成耳机，也不要选成 ZorvelVirtualMic。";
  std::string_view meeting_speaker_hint = "腾讯会议的扬声器应选 ZorvelMeetingBus。耳机里只有译语。";
  std::string_view app_capture_note =
      "这个进程的全部声音都会送给所选供应商，不只是当前标签。会议原文若仍从耳机播出，"
      "会和译语叠在一起。";
  std::string_view system_capture_note = "本机正在播放的所有应用，都会送给所选供应商。";
};

// "ZORVEL_UI speak=<speak> listen=<listen> providers=<doubao>,<gemini>,<openai>,<qwen>"
std::string format_ui_state_line(const StartupUiTexts& texts);

// The ten main-window string properties and their values, in the order they are set.
std::array<std::pair<std::string_view, std::string_view>, 10> startup_ui_text_properties(
    const StartupUiTexts& texts) noexcept;

}  // namespace zorvel::languages
