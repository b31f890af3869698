#include "zorvel/languages/ui_text.hpp"

#include "zorvel/languages/platform_texts.hpp"

#include "zorvel/base/utf8.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <limits>
#include <optional>
#include <unordered_map>

namespace zorvel::languages {
namespace {

constexpr UiTextPair kUiTextTable[] = {
#include "ui_text_table.inc"
};

#ifndef _WIN32
// Variants of the texts that name a Windows mechanism (platform_texts.hpp).
constexpr UiTextPair kPlatformUiTextRows[] = {
    {"会议扬声器 · 虚拟声卡（推荐）", "Meeting speaker · virtual device (recommended)", false},
    {"会议扬声器 · 虚拟声卡（未配置）", "Meeting speaker · virtual device (not configured)", false},
    {"虚拟声卡配置不可用：{0}", "Virtual device configuration unavailable: {0}", true},
    {"对方音频来源不可用：请先创建虚拟声卡", "Other-side audio is unavailable. Create the virtual devices first.",
     false},
    {"请在系统声音设置中确认麦克风已连接且未静音",
     "Check in your system sound settings that the microphone is connected and not muted", false},
    {"需创建两个虚拟声卡", "Create the two virtual devices", false},
    {"双向音频路由已就绪", "Two-way audio routes ready", false},
    {"双向会议需先创建两个虚拟声卡", "Create the two virtual devices for two-way meetings", false},
    // The settings pages' key storage note and the state and action of the program's own
    // virtual devices.
    {"在此保存的密钥经 AES-256-GCM 加密并绑定当前用户，不会写入 settings.toml。",
     "Keys saved here are encrypted with AES-256-GCM and bound to this user, never written to settings.toml.", false},
    {"未创建", "Not created", false},
    {"创建虚拟声卡", "Create virtual devices", false},
    // Rows of this platform's own: the key storage note of the key dialog, and the outcome of
    // creating the virtual devices in the user's sound server.
    {"在此保存的密钥经 AES-256-GCM 加密并绑定当前用户",
     "Keys saved here are encrypted with AES-256-GCM and bound to this user", false},
    {"虚拟声卡创建失败：{0}", "Could not create the virtual devices: {0}", true},
    // Why creating them failed, beside the rows of the sound server not reachable or not responding.
    {"声音服务连接已断开", "sound server connection lost", false},
    {"声音服务拒绝了请求", "sound server refused the request", false},
    {"虚拟声卡已创建；[windows_audio] 指向其他设备，未作改动",
     "Virtual devices created; [windows_audio] names other devices and was left unchanged", false},
    // A session that the user's sound server ended by going away.
    {"翻译已停止，已出现的字幕会保留。系统声音服务恢复后可重新开始。",
     "Translation stopped; captions so far are kept. Start again once the system sound server is back.", false},
    {"现在可以重新开始。它断开时翻译已停止，已出现的字幕会保留。",
     "You can start again. Translation stopped when it went away; captions so far are kept.", false},
    {"系统声音服务无法连接，暂时无法刷新音频设备", "The system sound server is not reachable, so audio devices can't be refreshed now.",
     false},
    // The start button while the sound server is gone.
    {"声音服务未连接", "No sound server", false},
};
#endif

// Rows of the program's own on every platform, beyond the transcribed table: the account's
// sign-in-again notice and its token file that cannot be read or written, failed saves told to
// the user, a translation service that stopped answering, and a two-way session that starts
// without one direction (which one waits for its device).
constexpr UiTextPair kOwnUiTextRows[] = {
    {"登录已失效，请重新登录", "Your sign-in has expired. Sign in again.", false},
    {"设置未能保存，已保留本次更改，稍后会自动重试", "Settings couldn't be saved. Your change is kept and saving will be retried.", false},
    {"设置已保存", "Settings saved", false},
    {"语言设置保存失败，语言未更改，请重试",
     "Could not save the language settings, so the language was not changed. Please try again.", false},
    {"会话记录未能保存，字幕仍保留，稍后会自动重试", "The session record couldn't be saved. Captions are kept and saving will be retried.", false},
    {"会话记录已保存", "Session record saved", false},
    {"登录信息未能保存，本次运行仍保持登录，稍后会自动重试",
     "Your sign-in couldn't be saved. You stay signed in for this run and saving will be retried.", false},
    {"登录信息已保存", "Sign-in saved", false},
    {"登录信息无法写入设置文件夹，为免丢失登录暂不续期，稍后会自动重试",
     "Your sign-in can't be written to the settings folder, so it isn't renewed for now and can't be lost. This will be retried.",
     false},
    {"设置仍未能保存，关闭后本次更改将丢失；再次关闭即退出",
     "Settings still couldn't be saved. Closing now loses your change; close again to quit.", false},
    {"登录信息仍未能保存，关闭后需要重新登录；再次关闭即退出",
     "Your sign-in still couldn't be saved. Closing now signs you out; close again to quit.", false},
    {"上次退出时设置未能保存，部分更改未保留",
     "Settings couldn't be saved when Zorvel last closed, so some changes weren't kept.", false},
    {"上次退出时登录信息未能保存，请重新登录",
     "Your sign-in couldn't be saved when Zorvel last closed. Sign in again.", false},
    {"账户令牌文件无法读取", "The account token file can't be read", false},
    {"本机密钥缺失或损坏，账户令牌无法解密",
     "The stored account token can't be decrypted: this computer's key is missing or damaged", false},
    {"登录信息无法写入设置文件夹，登录未完成",
     "Your sign-in couldn't be written to the settings folder, so it wasn't completed.", false},
    {"本机密钥无法使用，登录信息无法保存，登录未完成",
     "This computer's key can't be used, so your sign-in couldn't be saved and wasn't completed.", false},
    {"翻译服务长时间没有响应，连接已断开", "The translation service stopped responding, so the connection was closed.", false},
    // The system sound server that does not respond while its connection stays open: the
    // session goes on once it does.
    {"系统声音服务没有响应，暂时收不到声音；恢复后翻译会自动继续",
     "The system sound server is not responding, so no audio is coming in. Translation goes on by itself once it responds.",
     false},
    {"我说未开始：虚拟麦克风不可用，恢复后自动开始",
     "My speech has not started: the virtual microphone is unavailable. It starts when it is back.", false},
    {"我说未开始：麦克风不可用，恢复后自动开始",
     "My speech has not started: the microphone is unavailable. It starts when it is back.", false},
    {"我听未开始：对方音频来源不可用，恢复后自动开始",
     "Other-side audio has not started: its source is unavailable. It starts when it is back.", false},
    {"我听未开始：译声输出不可用，恢复后自动开始",
     "Other-side audio has not started: the translated-audio output is unavailable. It starts when it is back.",
     false},
    // The microphone or the other side's source that a running session waited for delivers again.
    {"麦克风已恢复", "Microphone is available again", false},
    {"会议音频已恢复", "Meeting audio is available again", false},
    // A chosen microphone that is not there, and what it did to a running "我说".
    {"系统默认（未找到麦克风）", "System default (microphone not found)", false},
    {"未找到麦克风，我说已停止；麦克风恢复后请重新开始我说",
     "Microphone not found, so My speech stopped. Restart My speech once the microphone is back.", false},
    // Why a direction of a session stopped: the engine's and the provider sessions' own texts and
    // the system's connection messages they carry. The direction's failure is written into the
    // window in Chinese (from the English side of these rows) and read back in English from it.
    {"翻译服务已断开连接", "The translation service closed the connection.", false},
    {"译声播放线程已关闭", "playback worker closed", false},
    {"Gemini 重新连接后会话已结束", "gemini reconnect ended", false},
    {"采样率 {0} 与 {1} 不一致", "sample rate {0} != {1}", false},
    {"翻译服务连接超时", "provider session start timed out", false},
    {"WebSocket 代理连接超时", "WebSocket proxy connection timed out", false},
    {"无法建立连接", "connect failed", false},
    {"操作失败", "operation failed", false},
    {"无法解析服务器地址", "could not resolve to any address", false},
    {"无法设置 TLS 证书校验", "could not set up TLS peer verification", false},
    {"握手完成前连接已关闭", "closed before handshake", false},
    {"连接已关闭", "socket closed", false},
    {"读取服务数据失败", "socket read failed", false},
    {"读取豆包数据失败", "doubao read failed", false},
    {"豆包会话开始前连接已关闭", "closed before SessionStarted", false},
    {"豆包会话失败", "doubao SessionFailed", false},
    {"豆包会话失败（{0}）：{1}", "doubao session failed ({0}): {1}", false},
    {"音频发送已关闭", "provider audio writer closed", false},
    {"音频发送尚未开始", "provider audio writer not started", false},
    {"待发送的音频积压过多", "provider audio input backlog exceeded", false},
    {"翻译会话已关闭", "provider session already closed", false},
    {"WebSocket 地址无效", "invalid WebSocket URL", false},
    {"不支持的 WebSocket 协议", "unsupported WebSocket scheme", false},
    {"WebSocket 地址缺少主机名", "missing WebSocket host", false},
    {"WebSocket 主机名无效", "invalid WebSocket host", false},
    {"HTTP 请求头名称无效", "invalid HTTP header name", false},
    {"HTTP 请求头的值无效", "invalid HTTP header value", false},
    {"凭据只能经 wss:// 发送到远程主机", "credentials are only sent over wss:// to a remote host", false},
    {"WebSocket 需要 HTTP CONNECT 代理，请配置 VPN 的 HTTP/HTTPS 代理",
     "WebSocket requires an HTTP CONNECT proxy; configure the VPN HTTP/HTTPS proxy", false},
    {"HTTP 代理未设置主机", "HTTP proxy has no host", false},
    {"HTTP 代理认证信息无效", "invalid HTTP proxy authorization", false},
    {"HTTP 代理拒绝了 CONNECT 请求（状态 {0}）", "HTTP proxy refused CONNECT (status {0})", false},
    {"HTTP 代理连接失败：{0}", "HTTP proxy connection failed: {0}", true},
    {"HTTP 代理 CONNECT 请求失败：{0}", "HTTP proxy CONNECT failed: {0}", true},
    {"HTTP 代理 CONNECT 响应失败：{0}", "HTTP proxy CONNECT response failed: {0}", true},
    {"连接提前结束", "early eof", false},
    {"未能写入数据", "write zero", false},
    {"OpenAI 不支持目标语言 {0}", "unsupported openai target {0}", false},
    {"不是翻译模型", "not the translation model", false},
    {"Gemini 不支持目标语言 {0}", "unsupported gemini target {0}", false},
    {"个人克隆音色不能用于 Zorvel 托管服务", "personal cloned voice cannot be used with the Zorvel managed service", false},
    {"豆包系统音色只支持中文或英文目标语言", "doubao fixed voices require a zh or en target", false},
    {"不支持的豆包音色", "unsupported doubao voice", false},
    {"该对话接口不是同声传译产品", "dialogue endpoint is not the translation product", false},
    {"豆包不支持这种语言与音色的组合", "unsupported doubao speech language/voice combination", false},
    {"千问业务空间 ID 无效", "invalid qwen workspace id", false},
    {"未选择千问地域", "qwen region is not selected", false},
    {"千问实时克隆与预先创建的音色不能同时使用", "qwen realtime and pre-created voice modes cannot be combined", false},
    {"不支持的千问音色", "unsupported qwen voice", false},
    {"千问译声不支持该目标语言", "unsupported qwen speech target language", false},
    {"千问不支持该输入语言", "unsupported qwen input language", false},
    {"千问音色确认消息无效", "invalid qwen voice confirmation", false},
    {"千问服务未确认所选音色模式", "qwen selected voice mode was not confirmed by server", false},
    {"豆包克隆音色槽位 ID 无效", "invalid doubao clone slot id", false},
    {"豆包克隆音色尚不能用于翻译", "doubao clone is not ready for translation", false},
    {"豆包克隆音色 ID 无效", "invalid doubao cloned speaker id", false},
    {"豆包克隆音色与其槽位不符", "doubao cloned speaker does not match its slot", false},
    {"千问音色的业务空间无效", "invalid qwen voice workspace", false},
    {"千问克隆音色 ID 无效", "invalid qwen cloned voice id", false},
    {"千问克隆音色的模型不匹配", "qwen cloned voice model does not match", false},
    {"千问克隆音色的业务空间或地域不匹配", "qwen cloned voice workspace or region does not match", false},
    {"未设置会场目标语言", "venue target language is missing", false},
    {"连接被拒绝", "Connection refused", false},
    {"连接被对方重置", "Connection reset by peer", false},
    {"连接被对方关闭", "End of file", false},
    {"连接超时", "Connection timed out", false},
    {"网络不可达", "Network is unreachable", false},
    {"无法到达服务器", "No route to host", false},
    {"找不到服务器地址", "Host not found (authoritative)", false},
    {"暂时找不到服务器地址，请稍后重试", "Host not found (non-authoritative), try again later", false},
    {"操作已取消", "Operation canceled", false},
    {"连接已中断", "Broken pipe", false},
    {"加密连接被意外中断", "stream truncated", false},
    {"服务拒绝了 WebSocket 连接", "The WebSocket handshake was declined by the remote peer", false},
    {"WebSocket 连接已关闭", "The WebSocket stream was gracefully closed at both endpoints", false},
    {"服务器证书校验失败", "certificate verify failed (SSL routines)", false},
    // Why a device of a route is unavailable: the audio layer's own texts that follow a device
    // notice's beginning ("虚拟麦克风不可用：…").
    {"会议声卡已断开，正在重新连接", "meeting bus endpoint lost; reconnecting", false},
    {"虚拟麦克风已断开，正在重新连接", "virtual microphone endpoint lost; reconnecting", false},
    {"所选麦克风已中断，正在重新连接", "selected microphone interrupted; reconnecting", false},
    {"会议声卡没有传来音频，正在等待", "meeting bus delivers no audio; waiting for it", false},
    {"所选麦克风没有传来音频，正在等待", "selected microphone delivers no audio; waiting for it", false},
    {"系统声音没有传来音频，正在等待", "system audio delivers no audio; waiting for it", false},
    {"所选应用没有传来音频，正在等待", "selected application delivers no audio; waiting for it", false},
    {"音频采集程序多次停止工作，请重新选择来源", "the capture helper stopped working repeatedly; select the source again",
     false},
    {"无法读取音频设备列表", "audio devices could not be listed", false},
    {"音频设备无法打开", "the audio device could not be opened", false},
    {"没有可用的扬声器或耳机", "no physical output available", false},
    {"所选的扬声器或耳机不可用：{0}", "selected physical output unavailable: {0}", false},
    {"所选设备不可用：{0}", "selected device unavailable: {0}", false},
    {"设置的输出端点 {0} 不可用", "configured Output endpoint {0} is unavailable", false},
    {"设置的输入端点 {0} 不可用", "configured Input endpoint {0} is unavailable", false},
    {"设置的输出端点 {0} 有多个同名设备", "configured Output endpoint {0} is ambiguous", false},
    {"设置的输入端点 {0} 有多个同名设备", "configured Input endpoint {0} is ambiguous", false},
    {"声音服务无法连接", "sound server not reachable", false},
    {"声音服务没有响应", "sound server not responding", false},
    {"设备没有固定的标识", "device has no stable identifier", false},
    {"设备选择不明确：{0}；请选择固定的设备 ID", "ambiguous device selection: {0}; choose a stable device id", false},
    // Why a voice-service request failed, the detail line under the voice creation page's
    // notice, and the checks of a request before it is sent.
    {"音色服务的 API 密钥未配置", "voice enrollment api key is missing", false},
    {"音色服务请求失败（timeout={0}，result_unknown={1}）",
     "voice enrollment request failed (timeout={0}, result_unknown={1})", false},
    {"音色服务拒绝了请求（HTTP {0}，code={1}，result_unknown={2}）",
     "voice enrollment rejected (HTTP {0}, code={1}, result_unknown={2})", false},
    {"音色服务的回复无效（result_unknown={0}）", "invalid voice enrollment response (result_unknown={0})", false},
    {"无法初始化音色服务客户端", "cannot initialize voice enrollment client", false},
    {"音色服务的 API 密钥无效", "invalid voice enrollment api key", false},
    {"豆包音色模型不可用", "doubao voice model is unavailable", false},
    {"参考音频超出上传大小限制", "voice reference exceeds upload size limit", false},
    {"参考音频必须是 WAV 文件", "voice reference must be a WAV file", false},
    {"参考音频的语言必须是中文或英文", "voice reference language must be zh or en", false},
    {"参考文本过长", "voice reference text is too long", false},
    {"试听文本须为 4–300 个字符", "voice preview text must have 4..300 characters", false},
    {"千问音色名称须为 1–16 位英文字母、数字或下划线", "qwen voice name must be 1..16 ASCII letters, digits or underscores",
     false},
    {"创建请求与音色服务不一致", "creation provider mismatch", false},
    // The virtual microphone's queue line while a lost device has stopped my speech.
    {"虚拟麦待播：我说已停止", "Virtual mic queue: my speech stopped", false},
    // Why a venue session cannot start or has stopped: the venue session's own texts, its
    // choices and voice checks, and the device layer's opening of the capture device. The venue
    // page is given them in Chinese and reads them back in English.
    {"会场口译后台任务不可用", "venue worker unavailable", false},
    {"会场会话已被新的开始取代", "session superseded", false},
    {"所选的播报扬声器不可用", "selected venue speaker is unavailable", false},
    {"会场采集设备已中断", "venue capture device interrupted", false},
    {"播报扬声器已中断", "venue speaker interrupted", false},
    {"播报扬声器在播放剩余译声时中断", "venue speaker interrupted while draining", false},
    {"播报扬声器未能播完剩余译声", "venue speaker did not drain translated speech", false},
    {"会场设备未能打开", "venue device opening ended without a result", false},
    {"会场翻译意外结束：{0}", "venue pipeline: {0}", true},
    {"会场字幕处理意外结束：{0}", "venue transcript task: {0}", true},
    {"已取消", "cancelled", false},
    {"未知的会场翻译服务", "unknown venue translation service", false},
    {"所选的会场语言与音色组合无法生成译声", "the selected venue language/voice combination cannot produce speech", false},
    {"会场选项无效", "invalid venue choice", false},
    {"已保存的豆包音色已隐藏", "saved Doubao voice is hidden", false},
    {"托管服务不能使用个人音色 ID", "personal voice ids are unavailable in managed mode", false},
    {"千问的实时克隆与已保存音色不能同时使用", "qwen voice modes cannot be combined", false},
    {"已保存的千问克隆音色不存在，请在音频设置中选择音色", "saved qwen clone is missing; choose a voice in audio settings",
     false},
    {"已保存的豆包克隆音色不存在，请在音频设置中选择音色",
     "saved doubao clone is missing; choose a voice in audio settings", false},
    {"请在音频设置中确认已保存豆包音色的首次使用费用",
     "confirm the first-use cost of the saved doubao voice in audio settings", false},
    {"输入设备 {0} 不可用", "speak input unavailable: {0}", false},
};

// Placeholder indices of the table are small; a capture list of this size holds them all
// (checked by the tests). A template with a larger index simply never matches.
constexpr std::size_t kMaxCaptures = 16;

constexpr std::string_view kCodePrefixSeparator = ": ";
constexpr std::string_view kPartSeparator = " \u00B7 ";  // blank, middle dot, blank

// The decimal index of a placeholder: an optional "+" and one or more digits, fitting 64 bits.
std::optional<std::uint64_t> parse_placeholder_index(std::string_view inner) noexcept {
  if (!inner.empty() && inner.front() == '+') inner.remove_prefix(1);
  if (inner.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : inner) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Values found at the placeholders during one match, indexed by placeholder index. Indices that
// were not filled hold empty texts.
struct Captures {
  std::array<std::string_view, kMaxCaptures> values{};
  std::size_t size = 0;

  bool store(std::uint64_t index, std::string_view value) noexcept {
    if (index >= kMaxCaptures) return false;
    const auto slot = static_cast<std::size_t>(index);
    for (std::size_t i = size; i < slot; ++i) values[i] = {};
    if (slot >= size) size = slot + 1;
    values[slot] = value;
    return true;
  }
};

// Matches a whole text against a template. A placeholder's value ends at the first occurrence of
// the literal that follows it; there is no backtracking.
bool match_template(const std::vector<TextSegment>& segments, std::string_view text,
                    Captures& captures) noexcept {
  captures.size = 0;
  std::size_t position = 0;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const TextSegment& segment = segments[i];
    if (segment.kind == TextSegment::Kind::Literal) {
      if (text.size() - position < segment.text.size() ||
          text.compare(position, segment.text.size(), segment.text) != 0) {
        return false;
      }
      position += segment.text.size();
      continue;
    }
    std::string_view value;
    if (i + 1 == segments.size()) {
      value = text.substr(position);
      position = text.size();
    } else {
      const TextSegment& next = segments[i + 1];
      if (next.kind == TextSegment::Kind::Placeholder) return false;
      const std::size_t found = text.find(next.text, position);
      if (found == std::string_view::npos) return false;
      value = text.substr(position, found - position);
      position = found;
    }
    if (!captures.store(segment.index, value)) return false;
  }
  return position == text.size();
}

// Builds the other side of a pair from the captures; fails when it names a placeholder that was
// not captured.
bool build_from_template(const std::vector<TextSegment>& segments,
                         const std::array<std::string_view, kMaxCaptures>& values,
                         std::size_t count, std::string& out) {
  std::size_t length = 0;
  for (const TextSegment& segment : segments) {
    if (segment.kind == TextSegment::Kind::Literal) {
      length += segment.text.size();
    } else {
      if (segment.index >= count) return false;
      length += values[static_cast<std::size_t>(segment.index)].size();
    }
  }
  out.clear();
  out.reserve(length);
  for (const TextSegment& segment : segments) {
    if (segment.kind == TextSegment::Kind::Literal) {
      out.append(segment.text);
    } else {
      out.append(values[static_cast<std::size_t>(segment.index)]);
    }
  }
  return true;
}

bool is_code_prefix(std::string_view text) noexcept {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

// The first UTF-8 sequence of a text (not empty) with its length, as one number. A literal
// whose first sequence is well formed can only be a prefix of a text whose key equals the
// literal's own key.
std::uint64_t first_sequence_key(std::string_view text) noexcept {
  const std::size_t length = base::utf8_sequence(text).length;
  std::uint64_t key = static_cast<std::uint64_t>(length) << 32;
  for (std::size_t i = 0; i < length; ++i) {
    key |= static_cast<std::uint64_t>(static_cast<unsigned char>(text[i])) << (8 * i);
  }
  return key;
}

// For one translation direction: for each first sequence, the entries (positions in the prepared
// order, ascending) whose source template could match a text beginning with it. Entries that
// begin with a placeholder are in every list. Scanning a list gives the same first match as
// scanning the whole table, without looking at entries whose first literal cannot fit.
class FirstSequenceIndex {
 public:
  FirstSequenceIndex(const std::vector<UiTextEntry>& entries, bool to_english) {
    std::vector<std::pair<std::uint64_t, std::uint32_t>> keyed;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const std::vector<TextSegment>& from = to_english ? entries[i].zh : entries[i].en;
      const auto position = static_cast<std::uint32_t>(i);
      if (from.empty() || from.front().kind == TextSegment::Kind::Placeholder) {
        any_start_.push_back(position);
        continue;
      }
      const std::string_view literal = from.front().text;
      if (!base::utf8_sequence(literal).valid) {
        any_start_.push_back(position);  // an ill-formed or cut sequence: keep it in every list
      } else {
        keyed.emplace_back(first_sequence_key(literal), position);
      }
    }
    for (const auto& [key, position] : keyed) by_key_[key].push_back(position);
    for (auto& [key, positions] : by_key_) {
      std::vector<std::uint32_t> merged;
      merged.reserve(positions.size() + any_start_.size());
      std::merge(positions.begin(), positions.end(), any_start_.begin(), any_start_.end(),
                 std::back_inserter(merged));
      positions = std::move(merged);
    }
  }

  const std::vector<std::uint32_t>& candidates(std::string_view text) const {
    const auto found = by_key_.find(first_sequence_key(text));
    return found == by_key_.end() ? any_start_ : found->second;
  }

 private:
  std::vector<std::uint32_t> any_start_;
  std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> by_key_;
};

struct PreparedUiText {
  std::vector<UiTextEntry> entries = build_ui_text_table();
  FirstSequenceIndex to_english{entries, true};
  FirstSequenceIndex to_chinese{entries, false};
};

// Built once by whichever thread comes first and only read afterwards; never freed, so threads
// that outlive the statics of main can still translate.
const PreparedUiText& prepared() {
  static const PreparedUiText* const table = new PreparedUiText();
  return *table;
}

}  // namespace

std::span<const UiTextPair> ui_text_table() noexcept { return kUiTextTable; }

std::span<const UiTextPair> own_ui_text_rows() noexcept { return kOwnUiTextRows; }

std::span<const UiTextPair> platform_ui_text_rows() noexcept {
#ifdef _WIN32
  return {};
#else
  return kPlatformUiTextRows;
#endif
}

std::vector<TextSegment> parse_text_template(std::string_view text) {
  std::vector<TextSegment> segments;
  std::string_view rest = text;
  std::uint64_t automatic = 0;
  while (true) {
    const std::size_t open = rest.find('{');
    if (open == std::string_view::npos) break;
    const std::size_t close = rest.find('}', open + 1);
    if (close == std::string_view::npos) break;
    const std::string_view inner = rest.substr(open + 1, close - open - 1);
    std::uint64_t index = 0;
    if (inner.empty()) {
      index = automatic++;
    } else if (auto parsed = parse_placeholder_index(inner)) {
      index = *parsed;
    } else {
      break;
    }
    if (open > 0) segments.push_back(TextSegment::literal(rest.substr(0, open)));
    segments.push_back(TextSegment::placeholder(index));
    rest.remove_prefix(close + 1);
  }
  if (!rest.empty()) segments.push_back(TextSegment::literal(rest));
  return segments;
}

std::vector<UiTextEntry> build_ui_text_table() {
  std::vector<UiTextEntry> entries;
  const auto platform_rows = platform_ui_text_rows();
  entries.reserve(std::size(kUiTextTable) + std::size(kOwnUiTextRows) + platform_rows.size());
  std::vector<UiTextPair> rows(std::begin(kUiTextTable), std::end(kUiTextTable));
  rows.insert(rows.end(), std::begin(kOwnUiTextRows), std::end(kOwnUiTextRows));
  rows.insert(rows.end(), platform_rows.begin(), platform_rows.end());
  for (const UiTextPair& row : rows) {
    UiTextEntry entry{parse_text_template(row.zh), parse_text_template(row.en), 0,
                      row.translate_captures};
    for (const TextSegment& segment : entry.zh) {
      if (segment.kind == TextSegment::Kind::Literal) entry.literal_len += segment.text.size();
    }
    entries.push_back(std::move(entry));
  }
  std::stable_sort(entries.begin(), entries.end(), [](const UiTextEntry& a, const UiTextEntry& b) {
    return a.literal_len > b.literal_len;
  });
  return entries;
}

const std::vector<UiTextEntry>& prepared_ui_text_table() { return prepared().entries; }

std::string translate_ui_text(std::string_view text, bool to_english, std::uint32_t depth) {
  if (text.empty() || depth >= kUiTextMaxDepth) return std::string(text);

  Captures captures;
  std::string result;
  const PreparedUiText& table = prepared();
  const FirstSequenceIndex& index = to_english ? table.to_english : table.to_chinese;
  for (const std::uint32_t position : index.candidates(text)) {
    const UiTextEntry& entry = table.entries[position];
    const std::vector<TextSegment>& from = to_english ? entry.zh : entry.en;
    const std::vector<TextSegment>& to = to_english ? entry.en : entry.zh;
    if (!match_template(from, text, captures)) continue;
    if (entry.translate_captures) {
      std::array<std::string, kMaxCaptures> translated;
      std::array<std::string_view, kMaxCaptures> views{};
      for (std::size_t i = 0; i < captures.size; ++i) {
        translated[i] = translate_ui_text(captures.values[i], to_english, depth + 1);
        views[i] = translated[i];
      }
      if (build_from_template(to, views, captures.size, result)) return result;
    } else if (build_from_template(to, captures.values, captures.size, result)) {
      return result;
    }
  }

  // An upper-case code in front ("E42: ...") is kept and the rest is translated.
  const std::size_t colon = text.find(kCodePrefixSeparator);
  if (colon != std::string_view::npos && is_code_prefix(text.substr(0, colon))) {
    const std::string_view rest = text.substr(colon + kCodePrefixSeparator.size());
    result.assign(text.substr(0, colon + kCodePrefixSeparator.size()));
    result.append(translate_ui_text(rest, to_english, depth + 1));
    return result;
  }

  // Parts joined by " · " are translated one by one; empty parts stay empty.
  if (text.find(kPartSeparator) != std::string_view::npos) {
    result.clear();
    std::string_view rest = text;
    while (true) {
      const std::size_t separator = rest.find(kPartSeparator);
      result.append(translate_ui_text(rest.substr(0, separator), to_english, depth + 1));
      if (separator == std::string_view::npos) break;
      result.append(kPartSeparator);
      rest.remove_prefix(separator + kPartSeparator.size());
    }
    return result;
  }

  return std::string(text);
}

std::string translate_runtime_text(std::string_view text, bool to_english) {
  return translate_ui_text(text, to_english, 0);
}

}  // namespace zorvel::languages
