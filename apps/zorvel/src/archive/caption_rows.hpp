#pragma once
// Caption rows: from a stream of caption events to sentence-paired bubbles.
//
// A translation service reports, per direction, pieces of recognised speech (the source side)
// and of its translation (the translation side): appended deltas, replacements of the text so
// far, and finals. Each event is filed into a raw row (`ChatRow`), one per utterance and
// direction. Display rows (`ChatDisplayRow`) are computed from the raw rows: each side is split
// into sentences, the sentences of the two sides are paired, and consecutive pairs of one
// speaker are gathered into bubbles of at most 512 characters per side. Characters are Unicode
// scalar values throughout.
//
// Two ways to get the display rows, with the same result:
//   update_chat_rows(rows, n, live)   from scratch (the reference algorithm);
//   ChatRowTracker                    incremental: after each event only the raw rows from the
//                                     touched one onward are recomputed, and the caller learns
//                                     from which display row on something changed.
//
//   ChatLog log;
//   ChatRowTracker tracker;
//   auto touched = start_chat_row(log, 0, pair, event);      // on one thread only
//   auto change = tracker.update(log, touched);             // display rows from change.first on
//   for (i = change.first; i < tracker.size(); ++i) use(tracker.row(i));
//
// A log and its tracker belong to one thread; nothing here locks.

#include "zorvel/languages/language_pair.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zorvel::app {

inline constexpr std::size_t kBubbleCharLimit = 512;  // characters per side of a display row
inline constexpr std::size_t kLiveRowLimit = 200;     // display rows in a live list
// Characters drawn of one side of a raw row (and of a caption read from a file): a longer text
// is drawn up to there, cut between grapheme clusters, and ends in "…", so a runaway text cannot
// make every later event or view of the session costly to draw. The log, the archive's copy and
// the export keep the whole text.
inline constexpr std::size_t kCaptionTextLimit = 8192;

// What is drawn of a caption text longer than kCaptionTextLimit characters: its first
// characters up to the limit, cut between grapheme clusters, then "…". None for a text within
// the limit (it is drawn as it is).
std::optional<std::string> capped_caption_text(std::string_view text);

enum class CaptionSide : std::uint8_t { Source = 0, Translation = 1 };
enum class CaptionKind : std::uint8_t { Append = 0, Replace = 1, Final = 2 };

// One caption event of one direction.
struct CaptionEvent {
  std::string text;
  CaptionSide side = CaptionSide::Source;
  CaptionKind kind = CaptionKind::Append;
  friend bool operator==(const CaptionEvent&, const CaptionEvent&) = default;
};

// The flags a direction gives its raw rows.
struct ChatRowFlags {
  bool mine = false;
  bool source_is_english = false;
  bool source_spaced = true;
  bool translation_spaced = true;
  friend bool operator==(const ChatRowFlags&, const ChatRowFlags&) = default;
};

// A raw row: one utterance of one direction.
struct ChatRow {
  std::string source;
  std::string translation;
  std::string time;  // "%H:%M:%S" of the first non-empty text, empty until then
  bool source_final = false;
  bool translation_final = false;
  ChatRowFlags flags;
  friend bool operator==(const ChatRow&, const ChatRow&) = default;
};

inline constexpr std::size_t kChatDirections = 2;  // 0 speak, 1 listen (a venue log uses 0)

// The caption log of one running session.
struct ChatLog {
  std::vector<ChatRow> rows;
  // Per direction: indices into `rows` of the rows opened for it, in order.
  std::vector<std::size_t> direction_rows[kChatDirections];
  // Per direction and side: how many of the direction's rows have that side finalised.
  std::size_t cursor[kChatDirections][2] = {{0, 0}, {0, 0}};
};

// A display row (a bubble).
struct ChatDisplayRow {
  std::string source;
  std::string translation;
  std::string time;
  ChatRowFlags flags;
  friend bool operator==(const ChatDisplayRow&, const ChatDisplayRow&) = default;
};

// One row of a live caption list and of the archive's caption copy.
struct CaptionListRow {
  std::string source;
  std::string translation;
  bool mine = false;
  friend bool operator==(const CaptionListRow&, const CaptionListRow&) = default;
};

// Row flags of a two-way direction (0 speak, 1 listen) for the session's language pair.
ChatRowFlags meeting_row_flags(std::size_t direction, const languages::LanguagePair& pair);
// Row flags of a venue session: mine, split on the translation side; "AUTO" counts as spaced.
ChatRowFlags venue_row_flags(std::string_view source_code, std::string_view target_code);

// Files one event (step B). Returns the index of the raw row it touched, or none when the event
// changed nothing (an append or replace with empty text, or a direction out of range). A side
// keeps its whole text.
std::optional<std::size_t> apply_caption_event(ChatLog& log, std::size_t direction, const ChatRowFlags& flags,
                                               const CaptionEvent& event, std::string_view time_text);

// Two-way and venue forms of the above, taking the time text from `time_text` (the caller reads
// the local clock: local_time_of_day_text()).
std::optional<std::size_t> start_chat_row(ChatLog& log, std::size_t direction, const languages::LanguagePair& pair,
                                          const CaptionEvent& event, std::string_view time_text);
std::optional<std::size_t> start_venue_chat_row(ChatLog& log, std::string_view source_code,
                                                std::string_view target_code, const CaptionEvent& event,
                                                std::string_view time_text);

// Display rows of the first `count` raw rows, from scratch; `live` keeps only the newest 200 and
// draws each side of a raw row as capped_caption_text does (the rows a live list shows).
std::vector<ChatDisplayRow> update_chat_rows(const std::vector<ChatRow>& rows, std::size_t count, bool live);

// The list rows and the parallel time texts of display rows, in order.
std::pair<std::vector<CaptionListRow>, std::vector<std::string>> caption_list_rows(std::vector<ChatDisplayRow> rows);

// Every display row of the log (no live limit, whole texts) as archive caption rows.
std::vector<CaptionListRow> snapshot_chat_rows(const ChatLog& log);

// The sentence-end search of the pairing step, on text as Unicode scalar values: a candidate is
// a position just after one of . ! ? 。 ！ ？ that is greater than `start` and smaller than the
// text's length; a candidate replaces the best one only when strictly nearer to `target`.
// Returns the updated (best distance, best position).
std::pair<std::size_t, std::size_t> nearest_sentence_end(std::u32string_view text, std::size_t start,
                                                         std::size_t target, std::size_t best_distance,
                                                         std::size_t best_index);

// The sentence pairs of one raw row (steps C.3 to C.5): `split` cut into sentences, `other`
// cut into as many partners, each pair bounded to 512 characters per side. The split parts,
// and the partners, follow one another and cover their text exactly once.
std::vector<std::pair<std::u32string_view, std::u32string_view>> caption_pairs(std::u32string_view split,
                                                                               std::u32string_view other);

// Incremental display rows of one log. `update` recomputes from the touched raw row onward and
// reports the first display row whose content may have changed; rows before it are unchanged,
// rows past the new size are gone. The work per event is the touched raw row and the raw rows
// after it, whatever the length of the session.
class ChatRowTracker {
 public:
  // Whole: the raw rows' texts as they are (the archive's copy). Drawn: each side as
  // capped_caption_text draws it (a live list).
  enum class Texts { Whole, Drawn };
  explicit ChatRowTracker(Texts texts = Texts::Whole) : texts_(texts) {}

  struct Change {
    std::size_t first = 0;   // display rows from here on may differ from before
    std::size_t size = 0;    // display rows now
  };

  // Brings the display rows up to date after `touched` (none: nothing changed).
  Change update(const ChatLog& log, std::optional<std::size_t> touched);
  // Recomputes everything (after the log was replaced).
  Change rebuild(const ChatLog& log);
  void clear();

  std::size_t size() const noexcept { return rows_.size(); }
  // Drawn: whether some text was drawn shorter than it is since the last clear or rebuild (the
  // rows then differ from the whole texts' rows).
  bool capped() const noexcept { return capped_; }
  // Display row i in UTF-8.
  ChatDisplayRow row(std::size_t i) const;
  CaptionListRow list_row(std::size_t i) const;
  const std::string& time(std::size_t i) const { return rows_[i].time; }

 private:
  struct Row {
    std::u32string source;
    std::u32string translation;
    std::string time;
    ChatRowFlags flags;
  };
  // The state before a raw row was gathered: enough to undo what it and later rows did.
  struct Checkpoint {
    std::size_t display_count = 0;
    std::size_t last_source = 0;       // characters of the last display row's sides
    std::size_t last_translation = 0;
    bool closed = false;
  };

  void restore(const Checkpoint& checkpoint);
  void gather_from(const ChatLog& log, std::size_t first_raw);

  std::u32string side_text(const std::string& text);

  Texts texts_;
  std::vector<Row> rows_;
  std::vector<Checkpoint> checkpoints_;  // one per raw row gathered
  bool closed_ = false;
  bool capped_ = false;
};

}  // namespace zorvel::app
