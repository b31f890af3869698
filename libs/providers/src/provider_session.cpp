/*
 * Picks the session maker for a provider kind and prepares what sessions need to connect: keys
 * from the environment, relay headers and the checked address parts of a WebSocket URL. The
 * functions share no state, and none of them opens a connection itself.
 */
#include "zorvel/providers/provider_session.hpp"

#include "zorvel/base/text_case.hpp"
#include "zorvel/base/utf8.hpp"
#include "zorvel/providers/qwen_workspace.hpp"

#include <boost/url/parse.hpp>

#include <cstdlib>

namespace zorvel::providers {

std::unique_ptr<ProviderSession> start_provider_session(ProviderKind kind, const ProviderKeys& keys,
                                                        const SessionOptions& options,
                                                        const RuntimeSettings& runtime) {
  switch (kind) {
    case ProviderKind::DoubaoAst:
      return make_doubao_session(keys, options, runtime);
    case ProviderKind::GeminiLiveTranslate:
      return make_gemini_session(keys, options, runtime);
    case ProviderKind::OpenAiTranslate:
      return make_openai_session(keys, options, runtime);
    // Leaves the switch so that the function ends in a return for whatever value `kind` holds.
    case ProviderKind::QwenLiveTranslate:
      break;
  }
  return make_qwen_session(keys, options, runtime);
}

namespace {

// Set, valid UTF-8 and not empty; taken as it is.
std::optional<std::string> env_value(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  std::string value(v);
  if (!base::is_valid_utf8(value)) return std::nullopt;
  return value;
}

// The fallback is also used when the first variable is set but empty or not valid UTF-8, since
// env_value treats these like an unset one. A null `fallback` means there is none.
std::optional<std::string> env_with_fallback(const char* first, const char* fallback) {
  if (auto v = env_value(first)) return v;
  if (fallback) return env_value(fallback);
  return std::nullopt;
}

}  // namespace

ProviderKeys provider_keys_from_env() {
  ProviderKeys keys;
  keys.doubao_api_key = env_with_fallback("ZORVEL_DOUBAO_API_KEY", "DOUBAO_TRANSLATE_API_KEY");
  keys.gemini_api_key = env_with_fallback("ZORVEL_GEMINI_API_KEY", "GEMINI_TRANSLATE_API_KEY");
  keys.openai_api_key = env_with_fallback("ZORVEL_OPENAI_API_KEY", nullptr);
  keys.dashscope_api_key = env_with_fallback("ZORVEL_DASHSCOPE_API_KEY", "QIANWEN_TRANSLATE_API_KEY");
  if (auto workspace = env_with_fallback("ZORVEL_QWEN_WORKSPACE_ID", nullptr)) {
    auto normalized = normalize_qwen_workspace_id(*workspace);
    // An ID that cannot be normalized is kept as given, not dropped, so the key set still shows
    // that one was configured.
    keys.qwen_workspace_id = normalized ? std::move(*normalized) : std::move(*workspace);
  }
  return keys;
}

HeaderList hosted_relay_headers(const HostedRelay& relay) {
  return {
      {"Authorization", "Bearer " + relay.access_token},
      {"X-Zorvel-Direction", relay.listen ? "listen" : "speak"},
      {"X-Zorvel-Mode", relay.mode},
  };
}

// Only ws and wss pass, compared in lower case. For wss with host "h" and no port, authority
// becomes "h:443", while the lookup URL is https with "h" alone: the default port is added only to
// the authority.
std::expected<WebSocketTarget, EngineError> websocket_target(boost::urls::url_view url) {
  const std::string scheme = base::ascii_lowercase(url.scheme());
  if (scheme != "ws" && scheme != "wss") return std::unexpected(EngineError::protocol("unsupported WebSocket scheme"));
  if (!url.has_authority() || url.encoded_host().empty()) {
    return std::unexpected(EngineError::protocol("missing WebSocket host"));
  }
  const std::string port = url.has_port() ? std::string(url.port()) : (scheme == "ws" ? "80" : "443");
  std::string host(url.encoded_host());
  // An IPv6 host needs brackets before the port is added: "::1" with port 80 must read "[::1]:80",
  // or the last colon would be ambiguous.
  if (host.find(':') != std::string::npos && !host.starts_with('[')) host = "[" + host + "]";
  WebSocketTarget target;
  target.authority = host + ":" + port;
  target.proxy_lookup_url = (scheme == "ws" ? "http://" : "https://") + std::string(url.encoded_authority());
  // Parsed here once so that a caller gets an error instead of a lookup URL it cannot use.
  if (!boost::urls::parse_uri(target.proxy_lookup_url)) {
    return std::unexpected(EngineError::protocol("invalid WebSocket host"));
  }
  return target;
}

}  // namespace zorvel::providers
