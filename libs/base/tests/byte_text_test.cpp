/*
 * Checks the byte-to-text helpers against fixed tables: base64 in two alphabets, hex in two letter
 * cases, and the text of a version 4 UUID. A base64 row is encoded both ways and its standard form
 * decoded back, so one row pins both directions for the standard alphabet, while the URL-safe form
 * is only encoded. Negative tables then pin what the base64 decoder and the hex digit lookup must
 * refuse.
 */
#include "zorvel/base/base64.hpp"
#include "zorvel/base/hex.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorvel::base {
namespace {

// The length of a literal passed here ends at its first NUL, so rows that hold a zero byte list
// their bytes as numbers instead.
std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// RFC 4648 section 10, and bytes that tell the two alphabets apart.
TEST(Base64, EncodesTheRfcVectorsInBothAlphabets) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::string_view standard;
    std::string_view url;
  };
  // Worked row: 0xFB 0xFF is 11111011 11111111, which splits into the six-bit groups 62, 63 and
  // 60. That is "+/8" in the standard alphabet plus one "=" to fill four characters, and "-_8" in
  // the URL-safe one, which carries no padding.
  const Case cases[] = {
      {bytes_of(""), "", ""},
      {bytes_of("f"), "Zg==", "Zg"},
      {bytes_of("fo"), "Zm8=", "Zm8"},
      {bytes_of("foo"), "Zm9v", "Zm9v"},
      {bytes_of("foob"), "Zm9vYg==", "Zm9vYg"},
      {bytes_of("fooba"), "Zm9vYmE=", "Zm9vYmE"},
      {bytes_of("foobar"), "Zm9vYmFy", "Zm9vYmFy"},
      {{0, 1, 2, 250, 251}, "AAEC+vs=", "AAEC-vs"},
      {{0xFB, 0xFF}, "+/8=", "-_8"},
      {{0xFF, 0xFF, 0xFF}, "////", "____"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base64_encode(c.bytes), c.standard);
    EXPECT_EQ(base64url_encode(c.bytes), c.url);
    EXPECT_EQ(base64_decode(c.standard), c.bytes) << c.standard;
  }
  // 32 bytes (a PKCE verifier's worth) make 43 URL-safe characters.
  EXPECT_EQ(base64url_encode(std::vector<std::uint8_t>(32, 0x5A)).size(), 43u);
}

// Refusing other spellings keeps one text per byte string. In "AAEC+vt=" the "t" is 45 where the
// valid "s" is 44; they differ only in a bit that the decoded bytes do not use, so a lenient
// decoder would return the same bytes for both.
TEST(Base64, DecodingAcceptsOnlyTheCanonicalStandardForm) {
  for (const char* bad : {
           "abc",       // not a multiple of four
           "AAEC+vs",   // padding left off
           "AAEC+vt=",  // unused bits set before one "="
           "QR==",      // unused bits set before "=="
           "QQ==QQ==",  // padding in the middle
           "Q===",      // three "="
           "=AAA",      // "=" first
           "A*BC",      // outside the alphabet
           "AAEC-vs=",  // the URL-safe alphabet
           "Zm9v\n",    // a line break
           "Zm 9",      // a space
       }) {
    EXPECT_FALSE(base64_decode(bad)) << bad;
  }
}

TEST(Hex, EncodesEachByteAsTwoDigitsInTheCaseAsked) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::string_view lower;
    std::string_view upper;
  };
  const Case cases[] = {
      {{}, "", ""},
      {bytes_of("f"), "66", "66"},                                // RFC 4648 base16
      {bytes_of("foobar"), "666f6f626172", "666F6F626172"},
      {{0x00, 0x09, 0x0A, 0x7F, 0x80, 0xFF}, "00090a7f80ff", "00090A7F80FF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hex_encode(c.bytes), c.lower);
    EXPECT_EQ(hex_encode(c.bytes, HexCase::Upper), c.upper);
    // append_hex has to add to the text already there, so the string starts non-empty and the "%"
    // must survive in front.
    std::string appended = "%";
    for (const auto byte : c.bytes) append_hex(appended, byte, HexCase::Upper);
    EXPECT_EQ(appended, "%" + std::string(c.upper));
  }
}

TEST(Hex, DigitValueOfEitherCaseAndMinusOneForTheRest) {
  struct Case {
    char c;
    int value;
  };
  // The refused characters are the direct neighbours of the three valid ranges, such as "/" and
  // ":" around the digits, which catches a bound that is off by one. '\xEF' is negative where char
  // is signed, so it must not be used as a table index as it stands.
  const Case cases[] = {
      {'0', 0},   {'9', 9},   {'a', 10},  {'f', 15},  {'A', 10},  {'F', 15},
      {'/', -1},  {':', -1},  {'@', -1},  {'G', -1},  {'`', -1},  {'g', -1},
      {' ', -1},  {'%', -1},  {'\0', -1}, {'\xEF', -1},
  };
  for (const auto& c : cases) EXPECT_EQ(hex_digit_value(c.c), c.value) << c.c;
}

TEST(Hex, UuidTextSetsVersionAndVariant) {
  std::array<std::uint8_t, 16> zero{};
  std::array<std::uint8_t, 16> ones{};
  ones.fill(0xFF);
  std::array<std::uint8_t, 16> counting{};
  // Multiplying by 17 gives 0x00, 0x11 up to 0xFF, so the digits in the text show which byte
  // stands where.
  for (std::size_t i = 0; i < counting.size(); ++i) counting[i] = static_cast<std::uint8_t>(i * 17);
  EXPECT_EQ(uuid_v4_text(zero), "00000000-0000-4000-8000-000000000000");
  EXPECT_EQ(uuid_v4_text(ones), "ffffffff-ffff-4fff-bfff-ffffffffffff");
  // Byte 6 goes from 0x66 to 0x46 for the version. Byte 8 stays 0x88, because its top two bits are
  // already the 10 of the variant.
  EXPECT_EQ(uuid_v4_text(counting), "00112233-4455-4677-8899-aabbccddeeff");
}

}  // namespace
}  // namespace zorvel::base
