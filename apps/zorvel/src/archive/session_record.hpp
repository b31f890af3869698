#pragma once
// The two records of the session archive and their file form.
//
// Every two-way ("meeting") and venue ("venue") session is one JSON file "<id>.json" in the
// archive folder, pretty-printed with two spaces per level, keys in the order of the fields
// below, "[]" for no captions, Chinese and other text unescaped, and no newline after the
// closing brace. Date-times are RFC 3339 in UTC with the suffix Z (a fraction only when not
// zero, in 3, 6 or 9 digits); the reader accepts any UTC offset.
//
// A session id is the start instant "%Y%m%dT%H%M%S%.3fZ" (milliseconds truncated), a hyphen and
// a random version 4 UUID as 32 lower-case hexadecimal digits; a readable file's id consists of
// ASCII letters, digits, "-" and "." only and equals its file name without ".json".

#include "settings/record_json.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvel::app {

inline constexpr std::string_view kMeetingMode = "meeting";
inline constexpr std::string_view kVenueMode = "venue";

struct Caption {
  bool mine = false;           // the user's own speech (every venue line too)
  std::string original;        // the recognised speech
  std::string translation;
  std::uint64_t elapsed_ms = 0;  // from the session start to the caption's first archiving
  friend bool operator==(const Caption&, const Caption&) = default;
};

struct Session {
  std::string mode;         // "meeting" or "venue"; empty when the file has none
  std::string source_code;  // "AUTO" for a venue session that detects its source
  std::string target_code;
  std::string id;
  UtcNanoseconds started_at{};
  std::optional<UtcNanoseconds> ended_at;  // none while running or never finished
  std::string provider;     // display label of the service
  std::string direction;    // "中文 ⇄ English" (meeting) or "zh → en" (venue)
  std::vector<Caption> captions;
  friend bool operator==(const Session&, const Session&) = default;
};

// The file text of a session.
std::string serialize_session(const Session& session);
// The pieces of the file text, so that a long session can be written again without escaping
// every caption again: head + (caption texts joined by ",\n") + tail, or head + "[]" + "\n}"
// for none. `caption_json` gives the text of one caption at its indentation.
std::string session_json_head(const Session& session);  // ends after "\"captions\": "
std::string caption_json(const Caption& caption);
std::string assemble_session_json(std::string_view head, const std::vector<std::string>& captions);

// Reads one session from a file's text: strict JSON (no doubled key, nothing but white space
// after the value), unknown keys ignored, `mode`, `source_code`, `target_code` and `ended_at`
// optional. The error is a short description.
std::expected<Session, std::string> parse_session(std::string_view text);
// The same through a general JSON document tree: parse_session reads the archive's own form
// directly and leaves every other text to this reader, so both always agree.
std::expected<Session, std::string> parse_session_tree(std::string_view text);

// The session's title: the first 36 characters of the first original with text (trimmed), else
// "未命名会话" / "Untitled session"; a venue session's title is prefixed "会场口译 · " /
// "Venue interpretation · ".
std::string session_title(const Session& session, bool english);

// Whether `id` may name a session file: non-empty, ASCII letters, digits, "-" and ".".
bool is_valid_session_id(std::string_view id) noexcept;

// "%Y%m%dT%H%M%S%.3fZ" of the instant, milliseconds truncated (20250314T081502.417Z).
std::string session_id_instant(UtcNanoseconds instant);
// The instant text, "-" and a fresh random UUID in 32 lower-case hexadecimal digits.
std::string make_session_id(UtcNanoseconds instant);

// RFC 3339 date-time with any offset, converted to UTC; none when malformed.
std::optional<UtcNanoseconds> parse_rfc3339(std::string_view text);

// The JSON string literal of `text` (quotes, reverse solidus and control characters escaped;
// other characters as they are; ill-formed UTF-8 replaced by U+FFFD).
void append_json_string(std::string& out, std::string_view text);

}  // namespace zorvel::app
