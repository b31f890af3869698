/*
 * Checks UTF-8 decoding, validation and lossy replacement in two ways. A table of hand-picked
 * sequences states the exact length, value and replaced text, and a sweep over combinations of
 * boundary bytes compares the decoder with ICU. Both rest on one rule for ill-formed input: the
 * longest start of a sequence that could still have become valid is read as a single U+FFFD, and
 * decoding goes on right after it.
 */
#include "zorvel/base/utf8.hpp"

#include <gtest/gtest.h>
#include <unicode/utf8.h>

#include <string>
#include <vector>

namespace zorvel::base {
namespace {

constexpr std::string_view kBad = "\xEF\xBF\xBD";  // U+FFFD
constexpr char32_t kU_FFFD = U'\uFFFD';

// Each case: the bytes, the sequence read at their start (its value U+FFFD when ill-formed), and
// the text they read as with each ill-formed part replaced.
TEST(Utf8, ReadsWellFormedSequencesAndReplacesMaximalSubparts) {
  struct Case {
    const char* what;
    std::string bytes;
    // Bytes taken by the first sequence alone, not by the whole text; for ill-formed input it is
    // the length of the part that one U+FFFD replaces.
    std::size_t length;
    bool valid;
    char32_t value;
    std::string lossy;
  };
  const std::string bad(kBad);
  // The lead byte limits the second byte: E0 needs A0 or more, ED at most 9F, F0 at least 90 and
  // F4 at most 8F. Outside these limits the lead stands alone, so ED A0 80 gives three
  // replacements. In F0 9F C0 80 the first two bytes are a possible start and form one part, C0
  // can never lead, and 80 is a stray continuation: again three.
  const Case cases[] = {
      {"ascii", "A", 1, true, U'A', "A"},
      {"U+0080, lowest two-byte", "\xC2\x80", 2, true, 0x80, "\xC2\x80"},
      {"U+00E9", "\xC3\xA9", 2, true, 0xE9, "\xC3\xA9"},
      {"U+07FF, highest two-byte", "\xDF\xBF", 2, true, 0x7FF, "\xDF\xBF"},
      {"U+0800, lowest three-byte", "\xE0\xA0\x80", 3, true, 0x800, "\xE0\xA0\x80"},
      {"U+D7FF, just below the surrogates", "\xED\x9F\xBF", 3, true, 0xD7FF, "\xED\x9F\xBF"},
      {"U+E000, just above the surrogates", "\xEE\x80\x80", 3, true, 0xE000, "\xEE\x80\x80"},
      {"U+3000 ideographic space", "\xE3\x80\x80", 3, true, 0x3000, "\xE3\x80\x80"},
      {"U+FFFD itself", "\xEF\xBF\xBD", 3, true, 0xFFFD, "\xEF\xBF\xBD"},
      {"U+10000, lowest four-byte", "\xF0\x90\x80\x80", 4, true, 0x10000, "\xF0\x90\x80\x80"},
      {"U+1F600", "\xF0\x9F\x98\x80", 4, true, 0x1F600, "\xF0\x9F\x98\x80"},
      {"U+10FFFF, highest", "\xF4\x8F\xBF\xBF", 4, true, 0x10FFFF, "\xF4\x8F\xBF\xBF"},
      {"overlong two-byte", "\xC0\x80", 1, false, kU_FFFD, bad + bad},
      {"overlong space", "\xC0\xA0", 1, false, kU_FFFD, bad + bad},
      {"overlong three-byte", "\xE0\x80\x80", 1, false, kU_FFFD, bad + bad + bad},
      {"overlong four-byte", "\xF0\x80\x80\x80", 1, false, kU_FFFD, bad + bad + bad + bad},
      {"surrogate U+D800", "\xED\xA0\x80", 1, false, kU_FFFD, bad + bad + bad},
      {"above U+10FFFF", "\xF4\x90\x80\x80", 1, false, kU_FFFD, bad + bad + bad + bad},
      {"no lead byte above F4", "\xF5\x80", 1, false, kU_FFFD, bad + bad},
      {"lone FF", "\xFF" "b", 1, false, kU_FFFD, bad + "b"},
      {"stray continuation", "\x80", 1, false, kU_FFFD, bad},
      {"truncated three-byte", "\xE4\xB8", 2, false, kU_FFFD, bad},
      {"truncated four-byte", "\xF0\x9F\x98", 3, false, kU_FFFD, bad},
      {"broken by ascii", "\xE4\xB8" "A", 2, false, kU_FFFD, bad + "A"},
      {"broken third byte", "\xF0\x9F\xC0\x80", 2, false, kU_FFFD, bad + bad + bad},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Utf8Sequence sequence = utf8_sequence(c.bytes);
    EXPECT_EQ(sequence.length, c.length);
    EXPECT_EQ(sequence.valid, c.valid);
    EXPECT_EQ(sequence.value, c.value);
    EXPECT_EQ(utf8_lossy(c.bytes), c.lossy);
    // Text is valid exactly when replacement changes nothing. This holds for U+FFFD itself too,
    // whose own bytes are well formed and come back the same.
    EXPECT_EQ(is_valid_utf8(c.bytes), c.lossy == c.bytes);
  }
}

TEST(Utf8, EmptyTextIsValidAndReadsAsItself) {
  EXPECT_TRUE(is_valid_utf8(""));
  EXPECT_EQ(utf8_lossy(""), "");
}

// Every text of up to four bytes drawn from the bytes at the edges of the ranges reads as ICU
// reads it: the same values at the same offsets, an ill-formed part as one U+FFFD.
TEST(Utf8, ReadsAsIcuDoesAtEveryEdge) {
  // The values sit on both sides of each limit: 7F and 80 end ASCII, C1 and C2 start the usable
  // two-byte leads, 8F and 90 matter after F4 and F0, 9F and A0 after ED and E0. With 26 values
  // the four-byte texts number 26^4 = 456,976.
  const unsigned char edges[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF,
                                 0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xF8, 0xFF};
  struct Read {
    std::size_t at;
    char32_t value;
    bool operator==(const Read&) const = default;
  };
  std::string text;
  std::vector<Read> ours, icu;
  std::vector<char32_t> visited;
  // Decodes the current text with both decoders and compares them. The vectors live outside the
  // lambda and are cleared on each call, so their memory is reused across the many calls.
  const auto check = [&] {
    ours.clear();
    icu.clear();
    visited.clear();
    for (std::size_t at = 0; at < text.size();) {
      // The decoder sees the whole rest of the text, so it finds the end of a part by itself. The
      // loop relies on a length of at least 1 to move on.
      const Utf8Sequence sequence = utf8_sequence(std::string_view(text).substr(at));
      ours.push_back({at, sequence.value});
      at += sequence.length;
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t at = 0; at < length;) {
      // The macro moves the offset past what it reads, so the start has to be saved first.
      const std::int32_t start = at;
      UChar32 c = 0;
      U8_NEXT_OR_FFFD(bytes, at, length, c);
      icu.push_back({static_cast<std::size_t>(start), static_cast<char32_t>(c)});
    }
    ASSERT_TRUE(ours == icu) << ::testing::PrintToString(std::vector<unsigned char>(text.begin(), text.end()));
    for_each_scalar(text, [&](char32_t c) { visited.push_back(c); });
    // for_each_scalar passes values without offsets. The sizes must match before the loop below
    // may index icu with positions from visited.
    ASSERT_EQ(visited.size(), icu.size());
    for (std::size_t i = 0; i < visited.size(); ++i) ASSERT_EQ(visited[i], icu[i].value);
  };
  for (const unsigned char a : edges) {
    for (const unsigned char b : edges) {
      for (const unsigned char c : edges) {
        for (const unsigned char d : edges) {
          // A list of characters keeps a 0x00 byte as part of the text, where a C string would end
          // at it.
          text = {static_cast<char>(a), static_cast<char>(b), static_cast<char>(c), static_cast<char>(d)};
          check();
          // A fatal assertion inside the lambda leaves just the lambda, so the loops have to check
          // for it to stop at the first mismatch.
          if (::testing::Test::HasFatalFailure()) return;
        }
        // Dropping the last byte also tests sequences cut off by the end of the text: F0 90 80
        // must read as one U+FFFD of length 3.
        text.resize(3);
        check();
        if (::testing::Test::HasFatalFailure()) return;
      }
    }
  }
}

}  // namespace
}  // namespace zorvel::base
