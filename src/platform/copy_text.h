// The text rule of the host boundary: the first maxChars bytes of text (all of it when it is
// shorter, nothing when maxChars is 0 or less) and a terminating zero are written to dest, so
// dest must hold maxChars + 1 bytes. A null dest receives nothing.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

// Returns the text's full length.
inline std::int32_t CopyText(const std::string& text, char* dest, std::int32_t maxChars) {
  if (dest) {
    std::size_t n = maxChars > 0 ? static_cast<std::size_t>(maxChars) : 0;
    if (n > text.size()) n = text.size();
    std::memcpy(dest, text.data(), n);
    dest[n] = '\0';
  }
  return static_cast<std::int32_t>(text.size());
}
