#pragma once
// Texts that name a Windows mechanism have a variant for every other platform that says what the
// program does there instead (on Linux: the program's own two virtual devices, null sinks in the
// user's sound server, called 虚拟声卡 / "virtual devices" everywhere; no microphone privacy
// page). The build platform picks one form; both forms are rows of the interface text table, so
// the run-time translator has the English of whichever is shown.
//
//   std::string label(languages::for_build_platform(languages::kMeetingBusRecommendedLabel));

#include "zorvel/languages/ui_text.hpp"

#include <span>
#include <string_view>

namespace zorvel::languages {

#ifdef _WIN32
inline constexpr bool kWindowsBuild = true;
#else
inline constexpr bool kWindowsBuild = false;
#endif

// The Chinese text of one message on Windows and on the other platforms.
struct PlatformText {
  std::string_view windows;
  std::string_view elsewhere;
};

constexpr std::string_view for_build_platform(const PlatformText& text) noexcept {
  return kWindowsBuild ? text.windows : text.elsewhere;
}

// The meeting-bus row of the listen-source picker, with its cable pair registered or not.
inline constexpr PlatformText kMeetingBusRecommendedLabel{"会议扬声器 · Windows 虚拟声卡（推荐）",
                                                          "会议扬声器 · 虚拟声卡（推荐）"};
inline constexpr PlatformText kMeetingBusNotConfiguredLabel{"会议扬声器 · Windows 虚拟声卡（未配置）",
                                                            "会议扬声器 · 虚拟声卡（未配置）"};
// The notice of a refused `[windows_audio]` table; "{}" is the registry's error.
inline constexpr PlatformText kRouteConfigurationUnavailable{"Windows 虚拟声卡配置不可用：{0}",
                                                             "虚拟声卡配置不可用：{0}"};
// The listen-source notice when no cable pair is registered.
inline constexpr PlatformText kListenCablesMissingNotice{"对方音频来源不可用：请配置两条独立的 Windows 虚拟线缆",
                                                         "对方音频来源不可用：请先创建虚拟声卡"};
// The hint shown by the microphone-settings action: Windows opens its privacy page and shows
// this only when that fails; elsewhere there is no such page and the hint is always shown.
inline constexpr PlatformText kMicrophoneSettingsHint{"请在 Windows 设置中允许桌面应用访问麦克风",
                                                      "请在系统声音设置中确认麦克风已连接且未静音"};

// The ready panel's route line and its setup instruction (the live page shows them from QML by
// the window's `is_windows`; these rows give the translator the same pairs).
inline constexpr PlatformText kTwoCablesNeededText{"需配置两条独立的 Windows 虚拟线缆", "需创建两个虚拟声卡"};
inline constexpr PlatformText kTwoWayRoutesReadyText{"双向 Windows 音频路由已就绪", "双向音频路由已就绪"};
inline constexpr PlatformText kTwoWayMeetingCablesText{"Windows 双向会议需先配置两条独立虚拟线缆",
                                                       "双向会议需先创建两个虚拟声卡"};

// The interface text rows of this build's platform variants (none on Windows, whose texts are
// rows of the main table). The translator reads them after the main table's rows.
std::span<const UiTextPair> platform_ui_text_rows() noexcept;

}  // namespace zorvel::languages
