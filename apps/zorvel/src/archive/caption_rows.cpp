#include "archive/caption_rows.hpp"

#include "archive/text_units.hpp"
#include "zorvel/base/white_space.hpp"
#include "zorvel/languages/language_catalogue.hpp"

#include <algorithm>

namespace zorvel::app {
namespace {

bool is_full_width_mark(char32_t c) { return c == U'\u3002' || c == U'\uFF01' || c == U'\uFF1F'; }
bool is_ascii_mark(char32_t c) { return c == U'.' || c == U'!' || c == U'?'; }
bool is_sentence_mark(char32_t c) { return is_ascii_mark(c) || is_full_width_mark(c); }

// Sentence pieces of the split side (step C.3), as [begin, end) character ranges.
std::vector<std::pair<std::size_t, std::size_t>> sentence_pieces(std::u32string_view text) {
  std::vector<std::pair<std::size_t, std::size_t>> pieces;
  std::size_t begin = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t c = text[i];
    bool cut = is_full_width_mark(c);
    if (!cut && is_ascii_mark(c)) cut = i + 1 == text.size() || is_white_space(text[i + 1]);
    if (cut) {
      pieces.emplace_back(begin, i + 1);
      begin = i + 1;
    }
  }
  if (begin < text.size() || pieces.empty()) pieces.emplace_back(begin, text.size());
  return pieces;
}

// Cut positions of the other side, one per piece (the last is its end) (step C.4). A piece
// whose target lies at or before the previous cut and that finds no candidate gets an empty
// partner; the next piece goes on from the previous cut.
std::vector<std::size_t> partner_cuts(std::u32string_view other,
                                      const std::vector<std::pair<std::size_t, std::size_t>>& pieces) {
  std::vector<std::size_t> cuts;
  cuts.reserve(pieces.size());
  const std::size_t length = other.size();
  if (pieces.size() == 1) {
    cuts.push_back(length);
    return cuts;
  }
  std::size_t total = 0;
  for (const auto& [b, e] : pieces) total += e - b;
  std::size_t cumulative = 0;
  std::size_t previous = 0;
  for (std::size_t p = 0; p + 1 < pieces.size(); ++p) {
    cumulative += pieces[p].second - pieces[p].first;
    const std::size_t target = total == 0 ? 0 : cumulative * length / total;
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    const std::size_t best = nearest_sentence_end(other, previous, target, kNone, kNone).second;
    std::size_t cut = best != kNone ? best : std::max(target, previous);
    cuts.push_back(cut);
    previous = cut;
  }
  cuts.push_back(length);
  return cuts;
}

std::size_t joined_length(std::size_t row, std::size_t part, bool spaced) {
  return row + part + ((row != 0 && part != 0 && spaced) ? 1 : 0);
}

void append_part(std::u32string& side, std::u32string_view part, bool spaced) {
  if (part.empty()) return;
  if (!side.empty() && spaced) side.push_back(U' ');
  side.append(part);
}

}  // namespace

std::pair<std::size_t, std::size_t> nearest_sentence_end(std::u32string_view text, std::size_t start,
                                                         std::size_t target, std::size_t best_distance,
                                                         std::size_t best_index) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!is_sentence_mark(text[i])) continue;
    const std::size_t position = i + 1;
    if (position <= start || position >= text.size()) continue;
    const std::size_t distance = position > target ? position - target : target - position;
    if (distance < best_distance) {
      best_distance = distance;
      best_index = position;
    }
  }
  return {best_distance, best_index};
}

std::optional<std::string> capped_caption_text(std::string_view text) {
  if (text.size() <= kCaptionTextLimit) return std::nullopt;  // fewer bytes than the limit: fewer characters too
  const std::string_view kept = first_chars_between_clusters(text, kCaptionTextLimit);
  if (kept.size() == text.size()) return std::nullopt;
  std::string capped;
  capped.reserve(kept.size() + 3);
  capped.append(kept);
  capped.append("…");
  return capped;
}

ChatRowFlags meeting_row_flags(std::size_t direction, const languages::LanguagePair& pair) {
  std::string_view spoken = direction == 0 ? pair.source() : pair.target();
  std::string_view translated = direction == 0 ? pair.target() : pair.source();
  return ChatRowFlags{.mine = direction == 0,
                      .source_is_english = spoken == "en",
                      .source_spaced = languages::language_uses_word_spaces(spoken),
                      .translation_spaced = languages::language_uses_word_spaces(translated)};
}

ChatRowFlags venue_row_flags(std::string_view source_code, std::string_view target_code) {
  return ChatRowFlags{.mine = true,
                      .source_is_english = false,
                      .source_spaced = languages::language_uses_word_spaces(source_code),
                      .translation_spaced = languages::language_uses_word_spaces(target_code)};
}

std::optional<std::size_t> apply_caption_event(ChatLog& log, std::size_t direction, const ChatRowFlags& flags,
                                               const CaptionEvent& event, std::string_view time_text) {
  if (direction >= kChatDirections) return std::nullopt;
  if (event.kind != CaptionKind::Final && event.text.empty()) return std::nullopt;
  const std::size_t side = event.side == CaptionSide::Source ? 0 : 1;
  auto& indices = log.direction_rows[direction];
  std::size_t& cursor = log.cursor[direction][side];
  if (cursor >= indices.size()) {
    ChatRow row;
    row.flags = flags;
    log.rows.push_back(std::move(row));
    indices.push_back(log.rows.size() - 1);
  }
  const std::size_t index = indices[cursor];
  ChatRow& row = log.rows[index];
  if (!event.text.empty() && row.time.empty()) row.time = std::string(time_text);
  std::string& text = side == 0 ? row.source : row.translation;
  switch (event.kind) {
    case CaptionKind::Append:
      text += event.text;
      break;
    case CaptionKind::Replace:
      text = event.text;
      break;
    case CaptionKind::Final:
      if (!event.text.empty()) text = event.text;
      (side == 0 ? row.source_final : row.translation_final) = true;
      ++cursor;
      break;
  }
  return index;
}

std::optional<std::size_t> start_chat_row(ChatLog& log, std::size_t direction, const languages::LanguagePair& pair,
                                          const CaptionEvent& event, std::string_view time_text) {
  return apply_caption_event(log, direction, meeting_row_flags(direction, pair), event, time_text);
}

std::optional<std::size_t> start_venue_chat_row(ChatLog& log, std::string_view source_code,
                                                std::string_view target_code, const CaptionEvent& event,
                                                std::string_view time_text) {
  return apply_caption_event(log, 0, venue_row_flags(source_code, target_code), event, time_text);
}

std::vector<std::pair<std::u32string_view, std::u32string_view>> caption_pairs(std::u32string_view split,
                                                                               std::u32string_view other) {
  const auto pieces = sentence_pieces(split);
  const auto cuts = partner_cuts(other, pieces);
  std::vector<std::pair<std::u32string_view, std::u32string_view>> pairs;
  std::size_t previous_cut = 0;
  for (std::size_t p = 0; p < pieces.size(); ++p) {
    std::u32string_view a = split.substr(pieces[p].first, pieces[p].second - pieces[p].first);
    std::u32string_view b = other.substr(previous_cut, cuts[p] - previous_cut);
    previous_cut = cuts[p];
    while (a.size() > kBubbleCharLimit || b.size() > kBubbleCharLimit) {
      const std::size_t m = std::max(a.size(), b.size());
      const auto take = [m](std::size_t n) {
        return n == 0 ? 0 : std::min(std::max(n * kBubbleCharLimit / m, std::size_t{1}), n);
      };
      const std::size_t take_a = take(a.size());
      const std::size_t take_b = take(b.size());
      pairs.emplace_back(a.substr(0, take_a), b.substr(0, take_b));
      a.remove_prefix(take_a);
      b.remove_prefix(take_b);
    }
    pairs.emplace_back(a, b);
  }
  return pairs;
}

// --- display rows -------------------------------------------------------------------------------

void ChatRowTracker::clear() {
  rows_.clear();
  checkpoints_.clear();
  closed_ = false;
  capped_ = false;
}

std::u32string ChatRowTracker::side_text(const std::string& text) {
  if (texts_ == Texts::Drawn) {
    if (auto capped = capped_caption_text(text)) {
      capped_ = true;
      return to_u32(*capped);
    }
  }
  return to_u32(text);
}

void ChatRowTracker::restore(const Checkpoint& checkpoint) {
  rows_.resize(checkpoint.display_count);
  if (!rows_.empty()) {
    rows_.back().source.resize(checkpoint.last_source);
    rows_.back().translation.resize(checkpoint.last_translation);
  }
  closed_ = checkpoint.closed;
}

ChatRowTracker::Change ChatRowTracker::rebuild(const ChatLog& log) {
  clear();
  gather_from(log, 0);
  return {0, rows_.size()};
}

ChatRowTracker::Change ChatRowTracker::update(const ChatLog& log, std::optional<std::size_t> touched) {
  if (!touched) return {rows_.size(), rows_.size()};
  // Raw rows are only added and changed: everything from the first one not yet gathered, or
  // from the touched one, whichever comes first, is gathered again.
  const std::size_t first_raw = std::min(*touched, checkpoints_.size());
  std::size_t first_display = rows_.size();
  if (first_raw < checkpoints_.size()) {
    const Checkpoint checkpoint = checkpoints_[first_raw];
    first_display = checkpoint.display_count == 0 ? 0 : checkpoint.display_count - 1;
    restore(checkpoint);
    checkpoints_.resize(first_raw);
  } else if (!rows_.empty()) {
    first_display = rows_.size() - 1;
  }
  gather_from(log, first_raw);
  return {std::min(first_display, rows_.size()), rows_.size()};
}

void ChatRowTracker::gather_from(const ChatLog& log, std::size_t first_raw) {
  for (std::size_t r = first_raw; r < log.rows.size(); ++r) {
    checkpoints_.push_back(Checkpoint{
        .display_count = rows_.size(),
        .last_source = rows_.empty() ? 0 : rows_.back().source.size(),
        .last_translation = rows_.empty() ? 0 : rows_.back().translation.size(),
        .closed = closed_,
    });
    const ChatRow& raw = log.rows[r];
    if (raw.source.empty() && raw.translation.empty()) continue;
    const ChatRowFlags& flags = raw.flags;
    const std::u32string source = side_text(raw.source);
    const std::u32string translation = side_text(raw.translation);
    const bool split_is_source = flags.source_is_english;
    const std::u32string_view split = split_is_source ? source : translation;
    const std::u32string_view other = split_is_source ? translation : source;
    const bool split_final = split_is_source ? raw.source_final : raw.translation_final;

    const auto pairs = caption_pairs(split, other);

    // Gathering into bubbles (steps C.6 to C.8).
    for (std::size_t p = 0; p < pairs.size(); ++p) {
      const auto [split_part, other_part] = pairs[p];
      const std::u32string_view source_part = base::trim_white_space(split_is_source ? split_part : other_part);
      const std::u32string_view translation_part = base::trim_white_space(split_is_source ? other_part : split_part);
      bool join = false;
      if (!rows_.empty() && !closed_) {
        const Row& last = rows_.back();
        join = last.flags.mine == flags.mine && last.flags.source_is_english == flags.source_is_english &&
               joined_length(last.source.size(), source_part.size(), flags.source_spaced) <= kBubbleCharLimit &&
               joined_length(last.translation.size(), translation_part.size(), flags.translation_spaced) <=
                   kBubbleCharLimit;
      }
      if (!join) rows_.push_back(Row{{}, {}, raw.time, flags});
      Row& row = rows_.back();
      append_part(row.source, source_part, row.flags.source_spaced);
      append_part(row.translation, translation_part, row.flags.translation_spaced);

      const std::u32string_view row_split = row.flags.source_is_english ? row.source : row.translation;
      bool closed = false;
      if (row_split.size() >= kBubbleCharLimit) {
        const std::u32string_view split_text = base::trim_white_space(split_part);
        const bool ends_sentence = !split_text.empty() && is_sentence_mark(split_text.back());
        closed = ends_sentence || (p + 1 == pairs.size() && split_final);
      }
      closed_ = closed;
    }
  }
}

ChatDisplayRow ChatRowTracker::row(std::size_t i) const {
  const Row& r = rows_[i];
  return ChatDisplayRow{to_utf8(r.source), to_utf8(r.translation), r.time, r.flags};
}

CaptionListRow ChatRowTracker::list_row(std::size_t i) const {
  const Row& r = rows_[i];
  return CaptionListRow{to_utf8(r.source), to_utf8(r.translation), r.flags.mine};
}

std::vector<ChatDisplayRow> update_chat_rows(const std::vector<ChatRow>& rows, std::size_t count, bool live) {
  ChatLog log;
  log.rows.assign(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(std::min(count, rows.size())));
  ChatRowTracker tracker(live ? ChatRowTracker::Texts::Drawn : ChatRowTracker::Texts::Whole);
  tracker.rebuild(log);
  const std::size_t first = live && tracker.size() > kLiveRowLimit ? tracker.size() - kLiveRowLimit : 0;
  std::vector<ChatDisplayRow> result;
  result.reserve(tracker.size() - first);
  for (std::size_t i = first; i < tracker.size(); ++i) result.push_back(tracker.row(i));
  return result;
}

std::pair<std::vector<CaptionListRow>, std::vector<std::string>> caption_list_rows(std::vector<ChatDisplayRow> rows) {
  std::pair<std::vector<CaptionListRow>, std::vector<std::string>> result;
  result.first.reserve(rows.size());
  result.second.reserve(rows.size());
  for (ChatDisplayRow& row : rows) {
    result.first.push_back(CaptionListRow{std::move(row.source), std::move(row.translation), row.flags.mine});
    result.second.push_back(std::move(row.time));
  }
  return result;
}

std::vector<CaptionListRow> snapshot_chat_rows(const ChatLog& log) {
  return caption_list_rows(update_chat_rows(log.rows, log.rows.size(), false)).first;
}

}  // namespace zorvel::app
