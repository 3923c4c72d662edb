// An error a user can cause: reported as one line, with a non-zero exit; and the helpers that
// keep what a message quotes from a user on that one line.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>

class HostError : public std::runtime_error {
 public:
  explicit HostError(const std::string& message) : std::runtime_error(message) {}
};

// Text as a terminal may show it: valid UTF-8 passes, while control characters (C0, DEL and
// C1) and bytes that are not UTF-8 become escapes ("\n", "\x1B"). With maxChars above 0 the
// result is cut after that many characters, with "..." added.
inline std::string Printable(const std::string& text, std::size_t maxChars = 0) {
  std::string out;
  std::size_t chars = 0;
  const auto escape = [&](unsigned char c) {
    char hex[8];
    std::snprintf(hex, sizeof(hex), "\\x%02X", c);
    out += c == '\n' ? "\\n" : c == '\r' ? "\\r" : c == '\t' ? "\\t" : hex;
  };
  for (std::size_t i = 0; i < text.size();) {
    if (maxChars > 0 && chars == maxChars) return out + "...";
    ++chars;
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) {
      escape(c);
      ++i;
      continue;
    }
    // The length of a well-formed UTF-8 sequence starting here, or 0.
    std::size_t length = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
    if (c >= 0x80 && (c < 0xC2 || c > 0xF4)) length = 0;
    for (std::size_t k = 1; length > 0 && k < length; ++k)
      if (i + k >= text.size() || (static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
        length = 0;
    // Over-long, surrogate and out-of-range forms, and the C1 controls U+0080 ... U+009F.
    if (length > 1) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if ((c == 0xE0 && next < 0xA0) || (c == 0xED && next > 0x9F) || (c == 0xF0 && next < 0x90) ||
          (c == 0xF4 && next > 0x8F) || (c == 0xC2 && next < 0xA0))
        length = 0;
    }
    if (length == 0) {
      escape(c);
      ++i;
      continue;
    }
    out.append(text, i, length);
    i += length;
  }
  return out;
}

// A user's text quoted in a message: printable, and cut at about 80 characters, so that a
// long or binary line cannot flood the terminal.
inline std::string Echo(const std::string& text) {
  return Printable(text, 80);
}
