#include "platform/guid.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::array<std::uint8_t, 16>;

struct GoodCase {
  std::string text;
  Bytes bytes;
};

// Data1, Data2 and Data3 come out little-endian; the eight bytes of Data4 stay in text order.
TEST(ParseBracedGuidTest, WritesTheBinaryLayout) {
  const std::vector<GoodCase> cases = {
      {"{332FFA07-EC54-4D5C-BF25-91C87C06DF4C}",
       {0x07, 0xFA, 0x2F, 0x33, 0x54, 0xEC, 0x5C, 0x4D, 0xBF, 0x25, 0x91, 0xC8, 0x7C, 0x06, 0xDF,
        0x4C}},
      {"{C5583001-EBC6-4DCE-8F34-C9C5B4010203}",
       {0x01, 0x30, 0x58, 0xC5, 0xC6, 0xEB, 0xCE, 0x4D, 0x8F, 0x34, 0xC9, 0xC5, 0xB4, 0x01, 0x02,
        0x03}},
      // Lower-case digits read the same as upper-case ones.
      {"{652f1f86-b091-46e5-9996-822ffadbbe2b}",
       {0x86, 0x1F, 0x2F, 0x65, 0x91, 0xB0, 0xE5, 0x46, 0x99, 0x96, 0x82, 0x2F, 0xFA, 0xDB, 0xBE,
        0x2B}},
      {"{00000000-0000-0000-0000-000000000000}", {}},
      {"{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}",
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
        0xFF}},
  };
  for (const GoodCase& c : cases) {
    Bytes out;
    out.fill(0xAA);
    ASSERT_TRUE(ParseBracedGuid(c.text, out.data())) << c.text;
    EXPECT_EQ(out, c.bytes) << c.text;
  }
}

// A malformed text is refused as a whole: nothing is written, not even the groups that parsed
// before the fault.
TEST(ParseBracedGuidTest, RefusesMalformedTextAndLeavesTheOutputAlone) {
  const std::vector<std::string> cases = {
      "",
      "332FFA07-EC54-4D5C-BF25-91C87C06DF4C",     // no braces
      "{332FFA07-EC54-4D5C-BF25-91C87C06DF4C",    // no closing brace
      "(332FFA07-EC54-4D5C-BF25-91C87C06DF4C)",   // wrong brackets
      "{332FFA07-EC54-4D5C-BF25-91C87C06DF4C}x",  // trailing text
      "{332FFA07-EC54-4D5C-BF25-91C87C06DF4}",    // short last group
      "{332FFA07EEC54-4D5C-BF25-91C87C06DF4C}",   // hyphen replaced
      "{332FFA0-7EC54-4D5C-BF25-91C87C06DF4C}",   // hyphen moved
      "{332FFA07-EC54-4D5C-BF2591C87C06DF4C0}",   // last hyphen missing
      "{G32FFA07-EC54-4D5C-BF25-91C87C06DF4C}",   // bad digit in Data1
      "{332FFA07-EC5x-4D5C-BF25-91C87C06DF4C}",   // bad digit in Data2
      "{332FFA07-EC54-4D5 -BF25-91C87C06DF4C}",   // bad digit in Data3
      "{332FFA07-EC54-4D5C-BF2g-91C87C06DF4C}",   // bad digit in Data4, first pair
      "{332FFA07-EC54-4D5C-BF25-91C87C06DF4-}",   // bad digit in Data4, last pair
      "{+32FFA07-EC54-4D5C-BF25-91C87C06DF4C}",   // sign is not a digit
  };
  for (const std::string& text : cases) {
    Bytes out;
    out.fill(0xAA);
    EXPECT_FALSE(ParseBracedGuid(text, out.data())) << text;
    Bytes untouched;
    untouched.fill(0xAA);
    EXPECT_EQ(out, untouched) << text;
  }
}

}  // namespace
