/*
 * Pins down the stored JSON form of a session, how it is read back, and how a folder of such files
 * becomes an archive. The SessionFile tests serialize sample_session(), alter the text and give it
 * to two readers, parse_session and parse_session_tree, whose results must match. The id and date
 * tests cover the values a record is built from. The ArchiveLoading tests write files into a fresh
 * TempFolder, call load_archive and look at the outcome through view(). They build their text with
 * session_text instead of the serializer, so a file can break rules that the writer keeps.
 */
#include "archive/session_archive.hpp"
#include "archive/session_record.hpp"

#include "archive_test_support.hpp"

#include <gtest/gtest.h>

#include <random>
#include <regex>

namespace zorvel::app {
namespace {

using testing::read_text;
using testing::TempFolder;
using testing::utc;
using testing::write_text;

// Its time part is the same instant as started_at in sample_session(), 08:15:02.417 UTC, as in an
// id from make_session_id.
constexpr const char* kId = "20250314T081502.417Z-0123456789abcdef0123456789abcdef";

// The values are picked for the writer's branches: a start with milliseconds and an end on a whole
// second, text outside ASCII, and captions holding a quote, a newline, a backslash and a tab.
// Other tests search the serialized text for these literals, so changing one here means changing
// their search strings too.
Session sample_session() {
  Session session;
  session.mode = "meeting";
  session.source_code = "zh";
  session.target_code = "en";
  session.id = kId;
  session.started_at = utc(2025, 3, 14, 8, 15, 2, 417);
  session.ended_at = utc(2025, 3, 14, 8, 27, 10);
  session.provider = "豆包同声传译";
  session.direction = "中文 ⇄ English";
  session.captions = {{true, "你好，世界", "Hello, \"world\"\n", 1500}, {false, "Fine\\ok\t", "好的", 3001}};
  return session;
}

// Key order, two-space indentation, unescaped non-ASCII text and the missing newline after the
// last brace are all part of the form. Inside the raw string \" and \n are two characters each,
// just as they stand in the file.
TEST(SessionFile, MatchesTheStoredFormByteForByte) {
  const std::string expected = R"({
  "mode": "meeting",
  "source_code": "zh",
  "target_code": "en",
  "id": "20250314T081502.417Z-0123456789abcdef0123456789abcdef",
  "started_at": "2025-03-14T08:15:02.417Z",
  "ended_at": "2025-03-14T08:27:10Z",
  "provider": "豆包同声传译",
  "direction": "中文 ⇄ English",
  "captions": [
    {
      "mine": true,
      "original": "你好，世界",
      "translation": "Hello, \"world\"\n",
      "elapsed_ms": 1500
    },
    {
      "mine": false,
      "original": "Fine\\ok\t",
      "translation": "好的",
      "elapsed_ms": 3001
    }
  ]
})";
  EXPECT_EQ(serialize_session(sample_session()), expected);

  // An absent end is written as null, not left out, and an empty caption list stays on one line as
  // [].
  Session empty = sample_session();
  empty.captions.clear();
  empty.ended_at.reset();
  const std::string text = serialize_session(empty);
  EXPECT_NE(text.find("  \"ended_at\": null,\n"), std::string::npos);
  EXPECT_TRUE(text.ends_with("  \"captions\": []\n}")) << text;

  // Equality after the round trip shows that the escapes are undone and that both instants keep
  // their precision.
  auto parsed = parse_session(serialize_session(sample_session()));
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(*parsed, sample_session());
}

TEST(SessionFile, ControlCharactersAndBrokenUtf8AreWrittenAsValidJson) {
  Session session = sample_session();
  // A hex escape runs on as long as hex digits follow, so the z after \x01 and the blank after
  // \xff are what end them. A letter from a to f in those places would become part of the escape.
  session.captions = {{true, std::string("a\x01z\x7f", 4), std::string("bad \xff end"), 0}};
  const std::string text = serialize_session(session);
  // The search stops before the \x7f, so the form in which that character is written is left open.
  EXPECT_NE(text.find(R"("original": "a\u0001z)"), std::string::npos) << text;
  auto parsed = parse_session(text);
  ASSERT_TRUE(parsed) << parsed.error();
  // The byte 0xff cannot occur in UTF-8 and comes back as U+FFFD. The text is therefore changed by
  // the round trip, which is why this field is compared alone and not the whole session.
  EXPECT_EQ(parsed->captions[0].translation, "bad \uFFFD end");
}

// The session reader takes the archive's own form directly and must agree with the general
// JSON reader on every text: the same session, or the same error.
void expect_readers_agree(const std::string& text, const std::string& what) {
  const auto direct = parse_session(text);
  const auto tree = parse_session_tree(text);
  // A failed ASSERT leaves only this helper, not the test that called it. It also guards the lines
  // below, which take the value or the error from both results.
  ASSERT_EQ(direct.has_value(), tree.has_value()) << what << "\n" << text;
  if (direct) {
    EXPECT_EQ(*direct, *tree) << what << "\n" << text;
  } else {
    // The error texts themselves must be equal, so rewording a message in one reader means
    // rewording it in the other.
    EXPECT_EQ(direct.error(), tree.error()) << what << "\n" << text;
  }
}

TEST(SessionFile, BothReadersAgreeOnEdgeCases) {
  const std::string good = serialize_session(sample_session());
  // Replaces only the first match: "1500" changes the first caption's elapsed_ms and leaves the
  // second caption alone. A pattern that is not found fails the test, since the case would
  // otherwise check the unaltered text.
  auto with = [&](std::string_view from, std::string_view to) {
    std::string text = good;
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
  };
  struct Case {
    const char* what;
    std::string text;
    bool readable;
  };
  // Some forms the writer does not produce must still be read: a byte-order mark, unknown keys, a
  // missing mode or ended_at, an offset other than Z. Doubled keys, ill-formed text and loosely
  // written numbers are refused. For elapsed_ms the border is the 64-bit unsigned maximum:
  // 18446744073709551615 is read, one more is refused.
  const std::vector<Case> cases = {
      {"as written", good, true},
      {"no captions", serialize_session([] { auto s = sample_session(); s.captions.clear(); return s; }()), true},
      {"compact", R"({"id":"x","started_at":"2025-03-14T08:15:02Z","provider":"p","direction":"d","captions":[]})",
       true},
      {"mode missing", with(R"("mode": "meeting",)", ""), true},
      {"escapes", with(R"("original": "你好，世界")", R"("original": "\"\\\/\b\f\n\r\t\u00e9\u4F60\ud83d\ude00\u0000")"),
       true},
      {"lone low surrogate", with(R"("original": "你好，世界")", R"("original": "\udc00")"), false},
      {"high surrogate without its pair", with(R"("original": "你好，世界")", R"("original": "\ud83dx")"), false},
      {"unknown escape", with(R"("original": "你好，世界")", R"("original": "\x")"), false},
      {"raw control character", with("你好，世界", "你好\x01世界"), false},
      {"ill-formed UTF-8", with("你好，世界", "你好\xff世界"), false},
      {"encoded surrogate", with("你好，世界", "\xed\xa0\x80"), false},
      {"byte-order mark", "\xef\xbb\xbf" + good, true},
      {"unknown key", with(R"("provider")", R"("colour": {"a": [1, 2.5, null]}, "provider")"), true},
      {"unknown key in a caption", with(R"("elapsed_ms": 1500)", R"("elapsed_ms": 1500, "speaker": 3)"), true},
      {"doubled key", with(R"("provider")", R"("id": "y", "provider")"), false},
      {"doubled key in a caption", with(R"("elapsed_ms": 1500)", R"("elapsed_ms": 1500, "mine": false)"), false},
      {"caption key missing", with(R"(,
      "elapsed_ms": 1500)", ""), false},
      {"key with an escape", with(R"("provider")", R"("provi\u0064er")"), true},
      {"ended_at missing", with(R"("ended_at": "2025-03-14T08:27:10Z",)", ""), true},
      {"ended_at null", with(R"("2025-03-14T08:27:10Z")", "null"), true},
      {"ended_at malformed", with(R"("2025-03-14T08:27:10Z")", R"("yesterday")"), false},
      {"ended_at a number", with(R"("2025-03-14T08:27:10Z")", "7"), false},
      {"started_at with an offset", with("2025-03-14T08:15:02.417Z", "2025-03-14T16:15:02.417+08:00"), true},
      {"mode a number", with(R"("meeting")", "1"), false},
      {"mine a string", with(R"("mine": true)", R"("mine": "true")"), false},
      {"mine misspelt", with(R"("mine": true)", R"("mine": tru)"), false},
      {"elapsed zero", with("1500", "0"), true},
      {"elapsed with a leading zero", with("1500", "01500"), false},
      {"elapsed negative", with("1500", "-1500"), false},
      {"elapsed a float", with("1500", "1500.0"), false},
      {"elapsed with an exponent", with("1500", "15e2"), false},
      {"elapsed the largest", with("1500", "18446744073709551615"), true},
      {"elapsed too large", with("1500", "18446744073709551616"), false},
      {"trailing comma in captions", with("\n  ]\n}", ",\n  ]\n}"), false},
      {"trailing comma in the object", with("\n  ]\n}", "\n  ],\n}"), false},
      {"text after the value", good + " x", false},
      {"white space after the value", good + " \r\n\t", true},
      {"cut short", good.substr(0, good.size() / 2), false},
      {"not an object", "[]", false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    expect_readers_agree(c.text, c.what);
    // Agreement alone would let both readers be wrong in the same way, so the expected outcome is
    // checked as well.
    EXPECT_EQ(parse_session(c.text).has_value(), c.readable) << c.what;
  }
}

TEST(SessionFile, BothReadersAgreeOnDamagedFiles) {
  // Seeded random damage to a written file: bytes changed, dropped or doubled.
  Session session = sample_session();
  // Gives the damage more to hit: escaped quotes, a four-byte character, an empty string and the
  // largest count, where one doubled digit already overflows.
  session.captions.push_back({true, "line \"one\"\n\\ 你好 😀", "", 18446744073709551615ull});
  const std::string good = serialize_session(session);
  // Drawn from what JSON is made of, so that damage often yields nearly valid text: punctuation,
  // number characters and the letters of true, false and null. The last bytes are a control
  // character, the three bytes of 你, each usable alone, and 0xff.
  const std::string alphabet = "{}[]:,\"\\ \n0123456789.-eEtrufalsn\x01\xe4\xbd\xa0\xff";
  // The standard fixes the output of mt19937 for a given seed, and plain remainders are used
  // instead of the library's distributions, whose results may differ between implementations. A
  // reported round number thus leads back to the same text, as long as the starting text and the
  // order of the draws stay as they are.
  std::mt19937 random(26);
  for (int round = 0; round < 3000; ++round) {
    std::string text = good;
    const int edits = 1 + static_cast<int>(random() % 3);
    // An erase can leave nothing behind, and the remainder by text.size() below would then divide
    // by zero.
    for (int e = 0; e < edits && !text.empty(); ++e) {
      const std::size_t at = random() % text.size();
      // Positions count bytes, so an edit may split a UTF-8 character. Near the end, erase and
      // substr stop at the last byte, so a length reaching past it does no harm.
      switch (random() % 3) {
        case 0: text[at] = alphabet[random() % alphabet.size()]; break;
        case 1: text.erase(at, 1 + random() % 4); break;
        default: text.insert(at, text.substr(at, 1 + random() % 6)); break;
      }
    }
    expect_readers_agree(text, "round " + std::to_string(round));
    // The helper's ASSERT does not end this loop. Without the break, one disagreement could be
    // followed by thousands more, each printing a whole file.
    if (::testing::Test::HasFailure()) break;
  }
}

TEST(SessionId, IsTheStartInstantInMillisecondsAndARandomUuid) {
  // With 999 microseconds added the instant is 02.417999; the id must cut this to .417, where
  // rounding would give .418.
  const auto instant = utc(2025, 3, 14, 8, 15, 2, 417) + std::chrono::microseconds(999);
  const std::string id = make_session_id(instant);
  EXPECT_TRUE(std::regex_match(id, std::regex("20250314T081502\\.417Z-[0-9a-f]{32}"))) << id;
  // The same instant must give another id, so sessions started in the same millisecond are told
  // apart by the random part.
  EXPECT_NE(make_session_id(instant), id);
  EXPECT_TRUE(is_valid_session_id(id));
  for (const char* bad : {"", "a b", "a/b", "会话", "a_b"}) EXPECT_FALSE(is_valid_session_id(bad)) << bad;
}

TEST(DateTime, ReadsAnyOffsetAndWritesUtcWithTheFewestFractionDigits) {
  struct Case {
    const char* text;
    std::optional<UtcNanoseconds> instant;
  };
  // Offsets are subtracted and may change the date: 23:45:02 at -08:30 on the 13th is 08:15:02 UTC
  // on the 14th. The last row lies just inside the range: a signed 64-bit count of nanoseconds
  // ends at about 9,223,372,036.85 seconds, and the row uses 9,223,372,035.
  const Case cases[] = {
      {"2025-03-14T16:15:02.417+08:00", utc(2025, 3, 14, 8, 15, 2, 417)},
      {"2025-03-14T08:15:02Z", utc(2025, 3, 14, 8, 15, 2)},
      {"2025-03-13T23:45:02-08:30", utc(2025, 3, 14, 8, 15, 2)},
      {"2025-03-14t08:15:02.417000001z",
       utc(2025, 3, 14, 8, 15, 2, 417) + std::chrono::nanoseconds(1)},
      {"2025-02-29T08:15:02Z", std::nullopt},
      {"2025-03-14T08:15:02", std::nullopt},
      {"2025-03-14T08:15:02.Z", std::nullopt},
      {"2025-03-14T24:00:00Z", std::nullopt},
      {"2025-03-14T08:15:02Z ", std::nullopt},
      {"", std::nullopt},
      // Beyond what nanoseconds since 1970 can hold (about 1677 to 2262): refused, not
      // overflowed (a session file with such a time once overflowed the reader).
      {"2625-03-14T08:15:02Z", std::nullopt},
      {"1500-01-01T00:00:00Z", std::nullopt},
      {"2262-04-11T23:47:15Z", UtcNanoseconds(std::chrono::seconds(9'223'372'035))},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_rfc3339(c.text), c.instant) << c.text;
  EXPECT_EQ(format_utc_date_time(*parse_rfc3339("2025-03-14T16:15:02.417+08:00")), "2025-03-14T08:15:02.417Z");
}

// The file of a session with `id`, its `captions` member replaced by `captions`, and `extra`
// members added before it.
std::string session_text(const std::string& id, const std::string& started_at = "2025-03-14T08:15:02.417Z",
                         const std::string& extra = "", const std::string& captions =
                             R"([{"mine": true, "original": "你好", "translation": "Hi", "elapsed_ms": 5}])") {
  // The arguments are pasted in without escaping. As extra stands right before the captions key,
  // it has to bring its own trailing comma.
  return R"({"mode": "meeting", "source_code": "zh", "target_code": "en", "id": ")" + id +
         R"(", "started_at": ")" + started_at + R"(", "ended_at": null, "provider": "p", "direction": "d", )" +
         extra + R"("captions": )" + captions + "}";
}

TEST(ArchiveLoading, ReadsOnlyValidSessionFilesAndSkipsTheRestAsTheRulesSay) {
  // The two flags tell three outcomes apart: loaded, refused with a log line, and passed over
  // silently. Silence is for entries that do not count as session files, such as a folder, a .tmp
  // file or an extension in capitals.
  struct Case {
    const char* name;
    std::string file;  // file name, or a folder when it ends in "/"
    std::string text;
    bool loaded;
    bool logged;  // the "skipped unreadable session" line
  };
  const std::vector<Case> cases = {
      {"id and file name agree", "good-1.json", session_text("good-1"), true, false},
      {"id differs from the file name", "a.json", session_text("b"), false, true},
      {"id with a blank", "a b.json", session_text("a b"), false, true},
      {"id with a non-ASCII character", "会话.json", session_text("会话"), false, true},
      {"extension in capitals", "upper.JSON", session_text("upper"), false, false},
      {"temporary file of a write", "tmp.json.tmp", session_text("tmp.json"), false, false},
      {"a folder named like a file", "dir.json/", "", false, false},
      {"optional keys missing",
       "sparse.json",
       R"({"id": "sparse", "started_at": "2025-03-14T08:15:02Z", "provider": "p", "direction": "d", "captions": []})",
       true, false},
      {"captions missing", "nocaptions.json",
       R"({"id": "nocaptions", "started_at": "2025-03-14T08:15:02Z", "provider": "p", "direction": "d"})", false,
       true},
      {"an unknown key", "extra.json", session_text("extra", "2025-03-14T08:15:02Z", R"("colour": "blue", )"), true,
       false},
      {"a doubled key", "twice.json", session_text("twice", "2025-03-14T08:15:02Z", R"("id": "twice", )"), false,
       true},
      {"elapsed_ms as a float", "float.json",
       session_text("float", "2025-03-14T08:15:02Z", "",
                    R"([{"mine": true, "original": "", "translation": "", "elapsed_ms": 5.0}])"),
       false, true},
      {"text after the value", "trailing.json", session_text("trailing") + " x", false, true},
      {"white space around the value", "spaced.json", "\n " + session_text("spaced") + "\n\t", true, false},
  };
  TempFolder folder;
  for (const Case& c : cases) {
    if (c.file.ends_with("/")) {
      std::filesystem::create_directory(folder / c.file.substr(0, c.file.size() - 1));
    } else {
      write_text(folder / c.file, c.text);
    }
  }
  ::testing::internal::CaptureStderr();
  auto archive = load_archive(folder.path());
  // Fetched before the ASSERT, because an early return with the capture still running would break
  // the next test that captures stderr.
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(archive);
  auto view = (*archive)->view();
  for (const Case& c : cases) {
    const std::string stem = c.file.substr(0, c.file.find('.'));
    const bool found = std::any_of(view.sessions().begin(), view.sessions().end(),
                                   [&](const ArchivedSession& s) { return s.session.id == stem; });
    EXPECT_EQ(found, c.loaded) << c.name;
    const std::string line = "ZORVEL_ARCHIVE skipped unreadable session \"" + (folder / c.file).string() + "\"\n";
    // Checked in both directions: a refused file must be named in the log, and a loaded or ignored
    // one must not be.
    EXPECT_EQ(log.find(line) != std::string::npos, c.logged) << c.name << "\n" << log;
  }
  // Absent optional keys are read as empty strings, and an absent ended_at as no value, without
  // the file being refused.
  const ArchivedSession* sparse = view.find("sparse");
  ASSERT_NE(sparse, nullptr);
  EXPECT_EQ(sparse->session.mode, "");
  EXPECT_EQ(sparse->session.source_code, "");
  EXPECT_EQ(sparse->session.target_code, "");
  EXPECT_FALSE(sparse->session.ended_at);
  EXPECT_EQ(read_text(folder / "a.json"), session_text("b")) << "a skipped file stays untouched";
}

TEST(ArchiveLoading, SortsNewestFirstAndKeepsTheListingOrderOfEqualStarts) {
  TempFolder folder;
  write_text(folder / "old.json", session_text("old", "2025-03-14T08:00:00Z"));
  write_text(folder / "new.json", session_text("new", "2025-03-14T16:15:02.417+08:00"));
  for (const char* id : {"same-a", "same-b", "same-c", "same-d"}) {
    write_text(folder / (std::string(id) + ".json"), session_text(id, "2025-03-14T08:10:00Z"));
  }
  // The order of a directory listing is unspecified, so the expected order of the equal starts is
  // taken from the folder itself, after the last write to it. A sort that reorders equal elements
  // would fail here.
  std::vector<std::string> listing;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    const std::string stem = entry.path().stem().string();
    if (stem.starts_with("same-")) listing.push_back(stem);
  }
  auto archive = load_archive(folder.path());
  ASSERT_TRUE(archive);
  auto view = (*archive)->view();
  std::vector<std::string> ids;
  for (const auto& entry : view.sessions()) ids.push_back(entry.session.id);
  // In UTC the starts are 08:15:02.417 for "new", 08:10 for the four equal ones and 08:00 for
  // "old".
  std::vector<std::string> expected = {"new"};
  expected.insert(expected.end(), listing.begin(), listing.end());
  expected.push_back("old");
  EXPECT_EQ(ids, expected);
  // +08:00 is read as UTC and written back with Z.
  EXPECT_NE(serialize_session(view.find("new")->session).find(R"("started_at": "2025-03-14T08:15:02.417Z")"),
            std::string::npos);
}

TEST(ArchiveLoading, CreatesAMissingFolderAndFailsWhenItCannotBeAFolder) {
  TempFolder folder;
  // Several levels are missing at once, and the load has to create them all.
  auto created = load_archive(folder / "a/b/sessions");
  ASSERT_TRUE(created);
  EXPECT_TRUE((*created)->view().sessions().empty());
  EXPECT_TRUE(std::filesystem::is_directory(folder / "a/b/sessions"));

  // A plain file blocks the load both as the folder itself and as a parent of it.
  write_text(folder / "file", "not a folder");
  EXPECT_FALSE(load_archive(folder / "file"));
  EXPECT_FALSE(load_archive(folder / "file/sessions"));
}

}  // namespace
}  // namespace zorvel::app
