#pragma once
// Credential redaction for every error text that is shown or logged.

#include <span>
#include <string>
#include <string_view>

namespace zorvel::base {

// What replaces a credential.
inline constexpr std::string_view kRedactedMarker = "<redacted>";

// Returns `text` with every credential replaced by "<redacted>"; the input is not changed.
//
// Header and query markers, matched without regard to ASCII letter case:
//   "Authorization: Bearer ", "X-Api-Key: ", "key=", "token=", "Bearer "
// The value after a marker runs up to, not including, the first Unicode white-space character,
// double quote, apostrophe or "&" (or the end); the marker and the character that ends the
// value stay. "key=" and "token=" also match inside longer names (api_key=, access_token=).
// At one position the marker earlier in the list wins.
//
// JSON fields, also inside escaped JSON (\"api_key\":\"...\"): a quoted field name such as
// "api_key", "apikey", "key", "access_token", "refresh_token", "token", "secret",
// "client_secret", "password", "authorization" or any name ending in "_key", "-key",
// "_token" or "_secret" (letter case ignored), followed by a colon and a string value: the
// string's content becomes "<redacted>" and the quotes stay.
//
// Known secrets: every occurrence of each non-empty text in `known_secrets` (the session's own
// API key or access token) is replaced as well, wherever it appears; longer ones are tried
// first.
std::string redact_secrets(std::string_view text, std::span<const std::string_view> known_secrets = {});

}  // namespace zorvel::base
