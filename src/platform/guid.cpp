/*
 * Turns the braced text of a class identifier into 16 bytes. ParseBracedGuid checks length and
 * punctuation, then has ReadHex read each field digit by digit through HexDigit, and stores the
 * first three fields low byte first.
 */
#include "platform/guid.h"

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads 2·bytes hex digits at text[pos] as one big-endian number.
bool ReadHex(std::string_view text, std::size_t pos, int digits, std::uint64_t& value) {
  // The caller ensures that the digits lie within text; more than 16 would overflow the value. On
  // failure it holds the digits read so far.
  value = 0;
  for (int i = 0; i < digits; ++i) {
    int d = HexDigit(text[pos + static_cast<std::size_t>(i)]);
    if (d < 0) return false;
    value = (value << 4) | static_cast<std::uint64_t>(d);
  }
  return true;
}

}  // namespace

bool ParseBracedGuid(std::string_view text, std::uint8_t out[16]) {
  // The length is tested first, so the fixed indices here and below stay in range.
  if (text.size() != 38 || text[0] != '{' || text[37] != '}' || text[9] != '-' || text[14] != '-' ||
      text[19] != '-' || text[24] != '-')
    return false;
  std::uint8_t bytes[16];
  std::uint64_t v = 0;
  if (!ReadHex(text, 1, 8, v)) return false;
  // "00112233" is stored as 33 22 11 00.
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(v >> (8 * i));
  if (!ReadHex(text, 10, 4, v)) return false;
  bytes[4] = static_cast<std::uint8_t>(v);
  bytes[5] = static_cast<std::uint8_t>(v >> 8);
  if (!ReadHex(text, 15, 4, v)) return false;
  bytes[6] = static_cast<std::uint8_t>(v);
  bytes[7] = static_cast<std::uint8_t>(v >> 8);
  // Data4: two bytes before the last hyphen, six after it, in text order.
  static constexpr std::size_t kData4Pos[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (int i = 0; i < 8; ++i) {
    if (!ReadHex(text, kData4Pos[i], 2, v)) return false;
    bytes[8 + i] = static_cast<std::uint8_t>(v);
  }
  for (int i = 0; i < 16; ++i) out[i] = bytes[i];
  return true;
}
