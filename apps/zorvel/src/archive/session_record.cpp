/*
 * Turns a Session into JSON text and back, and makes the ids, titles and instants that go with it.
 * Writing works in pieces: a head that stops right after the captions key, and one text per
 * caption, which assemble_session_json joins, so the indentation and commas of the pieces must fit
 * each other. Reading tries the quick SessionScanner first and falls back to the general JSON tree
 * whenever the scanner gives up. Both readers take instants through parse_rfc3339 and have to
 * agree on every text the scanner accepts. Failures come back as values, with the field's name in
 * front of the error.
 */
#include "archive/session_record.hpp"

#include <limits>

#include "settings/record_json.hpp"
#include "archive/text_units.hpp"
#include "zorvel/base/hex.hpp"
#include "zorvel/base/utf8.hpp"
#include "zorvel/base/white_space.hpp"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid.hpp>
#include <fmt/format.h>

#include <chrono>

namespace zorvel::app {
namespace {

using namespace std::chrono;



// Leaves the text right after the colon, so the caller must append the value next. The key is
// copied unescaped and has to be plain characters.
void append_member(std::string& out, std::string_view indent, std::string_view key) {
  out += indent;
  out.push_back('"');
  out += key;
  out += "\": ";
}

// Always ends in a comma, so it cannot write the last member of an object. That is why a caption
// closes with elapsed_ms and a session with captions.
void append_string_member(std::string& out, std::string_view indent, std::string_view key, std::string_view value) {
  append_member(out, indent, key);
  append_json_string(out, value);
  out += ",\n";
}

// A missing key gives an empty string and no error. A key that is present must still pass the
// string check.
std::expected<std::string, std::string> optional_string(const nlohmann::json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end()) return std::string();
  auto value = json_expect_string(*found);
  if (!value) return std::unexpected(fmt::format("{}: {}", key, value.error()));
  return value;
}

std::expected<std::string, std::string> required_string(const nlohmann::json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end()) return std::unexpected(fmt::format("missing field `{}`", key));
  auto value = json_expect_string(*found);
  if (!value) return std::unexpected(fmt::format("{}: {}", key, value.error()));
  return value;
}

// Two different failures carry the key: a value that is not a string, and a string that
// parse_rfc3339 refuses.
std::expected<UtcNanoseconds, std::string> date_time_value(const nlohmann::json& value, const char* key) {
  auto text = json_expect_string(value);
  if (!text) return std::unexpected(fmt::format("{}: {}", key, text.error()));
  auto instant = parse_rfc3339(*text);
  if (!instant) return std::unexpected(fmt::format("{}: invalid date-time", key));
  return *instant;
}

std::expected<Caption, std::string> read_caption(const nlohmann::json& value) {
  if (!value.is_object()) return std::unexpected(json_type_error(value, "struct Caption"));
  Caption caption;
  const char* keys[] = {"mine", "original", "translation", "elapsed_ms"};
  // Presence of all four keys is checked before any type, so a caption with a wrong "mine" and no
  // "elapsed_ms" is reported as missing the field. The at() calls below rely on this check.
  for (const char* key : keys) {
    if (!value.contains(key)) return std::unexpected(fmt::format("missing field `{}`", key));
  }
  auto mine = json_expect_bool(value.at("mine"));
  if (!mine) return std::unexpected("mine: " + mine.error());
  auto original = json_expect_string(value.at("original"));
  if (!original) return std::unexpected("original: " + original.error());
  auto translation = json_expect_string(value.at("translation"));
  if (!translation) return std::unexpected("translation: " + translation.error());
  auto elapsed = json_expect_u64(value.at("elapsed_ms"));
  if (!elapsed) return std::unexpected("elapsed_ms: " + elapsed.error());
  caption.mine = *mine;
  caption.original = std::move(*original);
  caption.translation = std::move(*translation);
  caption.elapsed_ms = *elapsed;
  return caption;
}

// Fixed-width decimal digits at `text[at..at+width)`, or -1.
int digits(std::string_view text, std::size_t at, std::size_t width) {
  // Text that is too short also gives -1, so callers learn from the result that the positions they
  // asked for exist.
  if (at + width > text.size()) return -1;
  int value = 0;
  for (std::size_t i = at; i < at + width; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// Reads the session files as the archive writes them, straight into a Session, without the
// document tree of the general reader (ten thousand files are read at every start). It takes a
// text only when it is sure the general reader would give the same session: strict JSON, the
// known keys once each, the expected types. On anything else (an unknown or doubled key, a
// type the general reader refuses or words an error for, a byte-order mark, ill-formed UTF-8)
// it gives up, and the caller reads the text with the general reader, which words the errors.
class SessionScanner {
 public:
  // Keeps pointers into the text and no copy, so the text must outlive the scanner. Reading moves
  // at_ forward for good: one scanner serves one read().
  explicit SessionScanner(std::string_view text) : at_(text.data()), end_(text.data() + text.size()) {}

  // Each known key has one bit in `seen`, which finds doubled keys during the loop and missing
  // ones at the end. Keys may come in any order.
  std::optional<Session> read() {
    enum : unsigned { kMode = 1, kSource = 2, kTarget = 4, kId = 8, kStarted = 16, kEnded = 32, kProvider = 64,
                      kDirection = 128, kCaptions = 256 };
    // mode, source_code, target_code and ended_at are left out because the general reader accepts
    // a session without them too.
    constexpr unsigned kRequired = kId | kStarted | kProvider | kDirection | kCaptions;
    Session session;
    unsigned seen = 0;
    if (!take('{')) return std::nullopt;
    for (;;) {
      std::string_view name;
      if (!key(name)) return std::nullopt;
      unsigned bit = 0;
      bool ok = false;
      if (name == "mode") {
        bit = kMode, ok = string(session.mode);
      } else if (name == "source_code") {
        bit = kSource, ok = string(session.source_code);
      } else if (name == "target_code") {
        bit = kTarget, ok = string(session.target_code);
      } else if (name == "id") {
        bit = kId, ok = string(session.id);
      } else if (name == "started_at") {
        bit = kStarted;
        // The helper fills an optional, while started_at is a plain instant, so the value goes
        // through a local and is copied only on success.
        std::optional<UtcNanoseconds> started;
        ok = instant(started);
        if (ok) session.started_at = *started;
      } else if (name == "ended_at") {
        bit = kEnded;
        // A failed literal() consumes nothing but white space, so instant() can still start at the
        // opening quote. With null, ended_at keeps its empty state.
        ok = literal("null") || instant(session.ended_at);
      } else if (name == "provider") {
        bit = kProvider, ok = string(session.provider);
      } else if (name == "direction") {
        bit = kDirection, ok = string(session.direction);
      } else if (name == "captions") {
        bit = kCaptions, ok = captions(session.captions);
      }
      // An unknown key matches no branch and leaves ok false, so it ends the scan here just as a
      // bad value or a doubled key does.
      if (!ok || (seen & bit) != 0) return std::nullopt;
      seen |= bit;
      if (take('}')) break;
      // After a comma the loop demands another key, which makes a trailing comma as in {"id":"a",}
      // fail.
      if (!take(',')) return std::nullopt;
    }
    skip_space();
    // Only white space may follow the closing brace; any other byte hands the text to the general
    // reader.
    if (at_ != end_ || (seen & kRequired) != kRequired) return std::nullopt;
    return session;
  }

 private:
  void skip_space() {
    while (at_ < end_ && (*at_ == ' ' || *at_ == '\n' || *at_ == '\r' || *at_ == '\t')) ++at_;
  }
  // On a mismatch only white space is skipped, so callers can test for one character and then
  // another, such as ']' and then ','.
  bool take(char c) {
    skip_space();
    if (at_ == end_ || *at_ != c) return false;
    ++at_;
    return true;
  }
  // Does not look at what follows the word. In "nullx" the word matches, and the caller's next
  // take() then fails on the x.
  bool literal(std::string_view word) {
    skip_space();
    if (static_cast<std::size_t>(end_ - at_) < word.size() || std::string_view(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }
  // A key of plain characters (no escape) and the colon after it.
  bool key(std::string_view& name) {
    if (!take('"')) return false;
    const char* begin = at_;
    while (at_ < end_ && *at_ != '"' && *at_ != '\\' && static_cast<unsigned char>(*at_) >= 0x20) ++at_;
    // Stopping at a backslash, a control character or the end of the text refuses the key, so an
    // escaped spelling of a known key goes to the general reader.
    if (at_ == end_ || *at_ != '"') return false;
    // A view into the scanned text, which spares a string per key.
    name = std::string_view(begin, static_cast<std::size_t>(at_ - begin));
    ++at_;
    return take(':');
  }
  // Starts after the 'u' of an escape and moves on only when all four digits are good.
  bool hex4(char32_t& value) {
    if (end_ - at_ < 4) return false;
    value = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = base::hex_digit_value(at_[i]);
      if (digit < 0) return false;
      value = value * 16 + static_cast<char32_t>(digit);
    }
    at_ += 4;
    return true;
  }
  // A string value: well-formed UTF-8, no raw control character, JSON's escapes (a \u escape of
  // a UTF-16 surrogate only as a high and low pair).
  // A string holding an RFC 3339 date-time.
  bool instant(std::optional<UtcNanoseconds>& out) {
    std::string text;
    return string(text) && (out = parse_rfc3339(text));
  }
  // Copies in runs: `run` marks the first byte not yet in `out`, and plain bytes are only stepped
  // over. They are appended together when an escape or the closing quote comes.
  bool string(std::string& out) {
    if (!take('"')) return false;
    out.clear();
    const char* run = at_;
    for (;;) {
      if (at_ == end_) return false;
      const auto c = static_cast<unsigned char>(*at_);
      if (c == '"') break;
      if (c < 0x20) return false;
      if (c >= 0x80) {
        // Steps over a whole sequence at once, after checking that it is well-formed; its bytes
        // stay part of the current run.
        const auto sequence = base::utf8_sequence(std::string_view(at_, static_cast<std::size_t>(end_ - at_)));
        if (!sequence.valid) return false;
        at_ += sequence.length;
        continue;
      }
      if (c != '\\') {
        ++at_;
        continue;
      }
      // The run has to go out before the escape is decoded, or the decoded character would land
      // ahead of the text before it.
      out.append(run, at_);
      if (++at_ == end_) return false;
      switch (*at_++) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          char32_t unit = 0;
          if (!hex4(unit)) return false;
          // A low surrogate can only come second in a pair, so one found here stands alone and is
          // refused.
          if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
          if (unit >= 0xD800 && unit <= 0xDBFF) {
            char32_t low = 0;
            if (end_ - at_ < 2 || at_[0] != '\\' || at_[1] != 'u') return false;
            at_ += 2;
            if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
          }
          base::append_utf8(out, unit);
          break;
        }
        default: return false;
      }
      // The next run begins after the escape, so the escape's own characters are never copied.
      run = at_;
    }
    out.append(run, at_);
    ++at_;
    return true;
  }
  // An unsigned integer without sign, fraction or exponent that fits 64 bits.
  bool unsigned_number(std::uint64_t& value) {
    skip_space();
    const char* begin = at_;
    value = 0;
    while (at_ < end_ && *at_ >= '0' && *at_ <= '9') {
      const auto digit = static_cast<std::uint64_t>(*at_ - '0');
      // Tests before multiplying, so value never wraps. With 1844674407370955161 read so far, a
      // next digit 5 gives exactly UINT64_MAX and passes, while 6 is refused.
      if (value > (UINT64_MAX - digit) / 10) return false;
      value = value * 10 + digit;
      ++at_;
    }
    // Refuses an empty number, which also covers a minus sign, and leading zeros: "0" passes,
    // "007" does not.
    if (at_ == begin || (*begin == '0' && at_ - begin > 1)) return false;
    // 12.0 or 1e3 must not be taken as 12 or 1 with something left over; the general reader
    // decides about them.
    return at_ == end_ || (*at_ != '.' && *at_ != 'e' && *at_ != 'E');
  }
  bool caption(Caption& caption) {
    if (!take('{')) return false;
    unsigned seen = 0;
    for (;;) {
      std::string_view name;
      if (!key(name)) return false;
      unsigned bit = 0;
      bool ok = false;
      if (name == "mine") {
        bit = 1;
        // Only true is assigned. For false the caption keeps the value it was created with, so
        // this expects a fresh Caption.
        ok = literal("true") ? (caption.mine = true) : literal("false");
      } else if (name == "original") {
        bit = 2, ok = string(caption.original);
      } else if (name == "translation") {
        bit = 4, ok = string(caption.translation);
      } else if (name == "elapsed_ms") {
        bit = 8, ok = unsigned_number(caption.elapsed_ms);
      }
      if (!ok || (seen & bit) != 0) return false;
      seen |= bit;
      // 15 is 1 + 2 + 4 + 8: all four keys are required.
      if (take('}')) return seen == 15;
      if (!take(',')) return false;
    }
  }
  bool captions(std::vector<Caption>& out) {
    if (!take('[')) return false;
    if (take(']')) return true;
    for (;;) {
      // Reads straight into the new element to avoid a move. A failure leaves it half filled,
      // which does no harm because read() then drops the whole session.
      if (!caption(out.emplace_back())) return false;
      if (take(']')) return true;
      if (!take(',')) return false;
    }
  }

  // Next byte to read. It never passes end_, and each read through it comes after a comparison
  // with end_.
  const char* at_;
  const char* end_;
};

}  // namespace

// Writes the quotes itself. Ill-formed UTF-8 is replaced first, since JSON text must be valid
// UTF-8 and the scanner would refuse such bytes when reading the file back.
void append_json_string(std::string& out, std::string_view text) {
  out.push_back('"');
  if (base::is_valid_utf8(text)) {
    append_json_escaped(out, text);
  } else {
    append_json_escaped(out, base::utf8_lossy(text));
  }
  out.push_back('"');
}

std::string caption_json(const Caption& caption) {
  std::string out;
  // A starting size only: escapes can make the text longer, and the string then grows.
  out.reserve(96 + caption.original.size() + caption.translation.size());
  out += "    {\n";
  append_member(out, "      ", "mine");
  out += caption.mine ? "true,\n" : "false,\n";
  append_string_member(out, "      ", "original", caption.original);
  append_string_member(out, "      ", "translation", caption.translation);
  append_member(out, "      ", "elapsed_ms");
  // Closes the caption without a comma or line break after the brace; assemble_session_json puts
  // those between captions.
  out += fmt::format("{}\n    }}", caption.elapsed_ms);
  return out;
}

// Not valid JSON by itself: it ends after the captions key and its colon. Since it holds no
// caption, it can be made anew, for example for a new end time, and joined with caption texts made
// earlier.
std::string session_json_head(const Session& session) {
  std::string out = "{\n";
  append_string_member(out, "  ", "mode", session.mode);
  append_string_member(out, "  ", "source_code", session.source_code);
  append_string_member(out, "  ", "target_code", session.target_code);
  append_string_member(out, "  ", "id", session.id);
  append_string_member(out, "  ", "started_at", format_utc_date_time(session.started_at));
  append_member(out, "  ", "ended_at");
  if (session.ended_at) {
    append_json_string(out, format_utc_date_time(*session.ended_at));
  } else {
    out += "null";
  }
  out += ",\n";
  append_string_member(out, "  ", "provider", session.provider);
  append_string_member(out, "  ", "direction", session.direction);
  append_member(out, "  ", "captions");
  return out;
}

std::string assemble_session_json(std::string_view head, const std::vector<std::string>& captions) {
  if (captions.empty()) return fmt::format("{}[]\n}}", head);
  // The 8 bytes are "[\n" (2) and "\n  ]\n}" (6); each caption adds 2 for ",\n". The first caption
  // needs no separator, so the sum is 2 bytes more than needed and the string never grows.
  std::size_t size = head.size() + 8;
  for (const std::string& caption : captions) size += caption.size() + 2;
  std::string out;
  out.reserve(size);
  out += head;
  out += "[\n";
  for (std::size_t i = 0; i < captions.size(); ++i) {
    if (i != 0) out += ",\n";
    out += captions[i];
  }
  out += "\n  ]\n}";
  return out;
}

std::string serialize_session(const Session& session) {
  std::vector<std::string> captions;
  captions.reserve(session.captions.size());
  for (const Caption& caption : session.captions) captions.push_back(caption_json(caption));
  return assemble_session_json(session_json_head(session), captions);
}

std::expected<Session, std::string> parse_session(std::string_view text) {
  // An empty result means only that the scanner was not sure, not that the text is bad. The errors
  // a caller sees come from the tree reader.
  if (auto session = SessionScanner(text).read()) return std::move(*session);
  return parse_session_tree(text);
}

// Fields are checked in a fixed order and the first failure is returned, so a text with several
// faults reports just one. Keys not asked for here are ignored.
std::expected<Session, std::string> parse_session_tree(std::string_view text) {
  auto tree = parse_json_strict(text);
  if (!tree) return std::unexpected(tree.error());
  const nlohmann::json& object = *tree;
  if (!object.is_object()) return std::unexpected(json_type_error(object, "struct Session"));
  Session session;
  auto mode = optional_string(object, "mode");
  if (!mode) return std::unexpected(mode.error());
  auto source = optional_string(object, "source_code");
  if (!source) return std::unexpected(source.error());
  auto target = optional_string(object, "target_code");
  if (!target) return std::unexpected(target.error());
  auto id = required_string(object, "id");
  if (!id) return std::unexpected(id.error());
  auto started = object.find("started_at");
  if (started == object.end()) return std::unexpected(std::string("missing field `started_at`"));
  auto started_at = date_time_value(*started, "started_at");
  if (!started_at) return std::unexpected(started_at.error());
  // A missing ended_at and a null one mean the same: the session has no end time.
  if (auto ended = object.find("ended_at"); ended != object.end() && !ended->is_null()) {
    auto ended_at = date_time_value(*ended, "ended_at");
    if (!ended_at) return std::unexpected(ended_at.error());
    session.ended_at = *ended_at;
  }
  auto provider = required_string(object, "provider");
  if (!provider) return std::unexpected(provider.error());
  auto direction = required_string(object, "direction");
  if (!direction) return std::unexpected(direction.error());
  auto captions_value = object.find("captions");
  if (captions_value == object.end()) return std::unexpected(std::string("missing field `captions`"));
  auto captions = read_json_array<Caption>(*captions_value, read_caption);
  // Prefixes pile up from the outside in, so the message shows the path to the bad value.
  if (!captions) return std::unexpected("captions: " + captions.error());
  session.mode = std::move(*mode);
  session.source_code = std::move(*source);
  session.target_code = std::move(*target);
  session.id = std::move(*id);
  session.started_at = *started_at;
  session.provider = std::move(*provider);
  session.direction = std::move(*direction);
  session.captions = std::move(*captions);
  return session;
}

// The title comes from the first caption whose original is more than white space, cut by
// first_chars with a limit of 36. Translations are not looked at, so a session with translations
// alone counts as untitled.
std::string session_title(const Session& session, bool english) {
  std::string title;
  for (const Caption& caption : session.captions) {
    const std::string_view text = base::trim_white_space(caption.original);
    if (text.empty()) continue;
    title = first_chars(text, 36);
    break;
  }
  if (title.empty()) title = english ? "Untitled session" : "未命名会话";
  // The prefix goes on after the fallback, so a venue session without text reads "Venue
  // interpretation · Untitled session".
  if (session.mode == kVenueMode) {
    return fmt::format("{} · {}", english ? "Venue interpretation" : "会场口译", title);
  }
  return title;
}

// ASCII letters, digits, '-' and '.' cover all that make_session_id produces. A change to the id
// format has to stay within this set or extend it.
bool is_valid_session_id(std::string_view id) noexcept {
  if (id.empty()) return false;
  for (const char c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

std::string session_id_instant(UtcNanoseconds instant) {
  // floor instead of a cast, which rounds towards zero: for an instant before 1970 the day must be
  // the earlier one, or the time of day would come out negative.
  const auto day = floor<days>(instant);
  const year_month_day date{day};
  const hh_mm_ss time{floor<milliseconds>(instant - day)};
  // 2024-03-05 07:08:09.0429 gives "20240305T070809.042Z". Every field has a fixed width, so ids
  // compare as text in order of time, down to the millisecond.
  return fmt::format("{:04}{:02}{:02}T{:02}{:02}{:02}.{:03}Z", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), time.hours().count(),
                     time.minutes().count(), time.seconds().count(), time.subseconds().count());
}

std::string make_session_id(UtcNanoseconds instant) {
  // One generator per thread, because it holds state that threads must not use at the same time
  // without a lock.
  thread_local boost::uuids::random_generator generator;
  const boost::uuids::uuid uuid = generator();
  // The 16 random bytes become 32 hex digits, which keep apart sessions begun in the same
  // millisecond.
  return session_id_instant(instant) + "-" +
         base::hex_encode(std::span<const std::uint8_t>(uuid.data, uuid.size()));
}

std::optional<UtcNanoseconds> parse_rfc3339(std::string_view text) {
  // YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)
  const int y = digits(text, 0, 4), mo = digits(text, 5, 2), d = digits(text, 8, 2);
  const int h = digits(text, 11, 2), mi = digits(text, 14, 2), s = digits(text, 17, 2);
  // Must come before the separator checks: seconds found at 17 and 18 prove that the text has at
  // least 19 characters, so the indexes below exist.
  if (y < 0 || mo < 0 || d < 0 || h < 0 || mi < 0 || s < 0) return std::nullopt;
  if (text[4] != '-' || text[7] != '-' || text[13] != ':' || text[16] != ':') return std::nullopt;
  if (text[10] != 'T' && text[10] != 't' && text[10] != ' ') return std::nullopt;
  const year_month_day date{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  // date.ok() knows month lengths and leap years, so 2023-02-29 is refused. Second 60 is allowed
  // for leap seconds and carries over: 23:59:60 becomes 00:00:00 of the next day.
  if (!date.ok() || h > 23 || mi > 59 || s > 60) return std::nullopt;
  std::size_t at = 19;
  std::int64_t nanos = 0;
  if (at < text.size() && text[at] == '.') {
    ++at;
    const std::size_t first = at;
    std::int64_t scale = 100'000'000;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      // The first digit counts hundreds of millions of nanoseconds, so ".5" gives 500000000. After
      // nine digits scale is 0: further digits are read but add nothing.
      nanos += (text[at] - '0') * scale;
      scale /= 10;
      ++at;
    }
    // A point without a digit after it is refused.
    if (at == first) return std::nullopt;
  }
  // The zone is required; a time without one names no definite instant.
  if (at >= text.size()) return std::nullopt;
  std::int64_t offset_minutes = 0;
  if (text[at] == 'Z' || text[at] == 'z') {
    ++at;
  } else if (text[at] == '+' || text[at] == '-') {
    const int oh = digits(text, at + 1, 2), om = digits(text, at + 4, 2);
    if (oh < 0 || om < 0 || at + 3 >= text.size() || text[at + 3] != ':' || oh > 23 || om > 59) return std::nullopt;
    // The sign covers hours and minutes together: -03:30 gives -210.
    offset_minutes = (oh * 60 + om) * (text[at] == '-' ? -1 : 1);
    at += 6;
  } else {
    return std::nullopt;
  }
  // Nothing may follow the zone, not even white space.
  if (at != text.size()) return std::nullopt;
  // Nanoseconds since 1970 reach about 292 years either way: a time beyond is refused, not
  // overflowed.
  const std::int64_t whole_seconds = std::chrono::sys_seconds{sys_days{date}}.time_since_epoch().count() +
                                     std::int64_t{h} * 3600 + std::int64_t{mi} * 60 + s - offset_minutes * 60;
  constexpr std::int64_t kSecondsLimit = std::numeric_limits<std::int64_t>::max() / 1'000'000'000 - 1;
  if (whole_seconds > kSecondsLimit || whole_seconds < -kSecondsLimit) return std::nullopt;
  const auto local = sys_days{date} + hours{h} + minutes{mi} + seconds{s} + nanoseconds{nanos};
  // Local time is ahead of UTC by the offset, so the offset is subtracted: 08:30:00+08:00 is
  // 00:30:00 UTC.
  return UtcNanoseconds{local - minutes{offset_minutes}};
}

}  // namespace zorvel::app
