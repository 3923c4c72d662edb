// Class identifiers in their braced text form.
#pragma once

#include <cstdint>
#include <string_view>

// Parses "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" into the 16-byte binary layout: Data1
// (32 bits), Data2 and Data3 (16 bits each) little-endian, then the 8 bytes of Data4 in text
// order. Returns false, leaving out untouched, when the text is not of that form.
bool ParseBracedGuid(std::string_view text, std::uint8_t out[16]);
