#include "zorvel/base/white_space.hpp"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

namespace zorvel::base {
namespace {

TEST(WhiteSpace, NamedCodePoints) {
  struct Case {
    char32_t c;
    bool white;
  };
  const Case cases[] = {
      {0x0009, true},      {0x000D, true},      {0x0020, true},       {0x0085, true},  {0x00A0, true},
      {0x1680, true},  {0x2000, true},  {0x200A, true},  {0x2028, true},  {0x202F, true},
      {0x3000, true},  {0x0008, false}, {0x000E, false}, {0x0061, false},      {0x00AD, false},
      {0x180E, false}, {0x200B, false}, {0x2060, false}, {0xFEFF, false}, {0x110020, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_white_space(c.c), c.white) << std::hex << static_cast<unsigned>(c.c);
  }
}

// The table matches the property as the system's ICU has it, at every code point.
TEST(WhiteSpace, AgreesWithIcuEverywhere) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    ASSERT_EQ(is_white_space(c), u_isUWhiteSpace(static_cast<UChar32>(c)) != 0) << std::hex << static_cast<unsigned>(c);
  }
}

}  // namespace
}  // namespace zorvel::base
