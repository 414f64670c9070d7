/*
 * Builds the single-quoted form of user text for messages, walking the text one UTF-8 sequence at
 * a time.
 */
#include "common/cli_types.h"

#include <cstdio>

#include "common/utf8.h"

namespace zentrovia {

std::string Quoted(std::string_view text) {
  std::string out = "'";
  const auto escape = [&out](std::string_view bytes) {
    for (const char c : bytes) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(c));
      out += escaped;
    }
  };
  for (std::size_t k = 0; k < text.size();) {
    char32_t cp = 0;
    const std::size_t length = Utf8SequenceAt(text, k, &cp);
    if (length == 0) {
      escape(text.substr(k, 1));  // not UTF-8: a file name's byte
      ++k;
      continue;
    }
    // C0 and C1 control characters are escaped byte by byte: a newline becomes \x0A, and U+0085
    // becomes \xC2\x85.
    if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) {
      escape(text.substr(k, length));
    } else {
      out.append(text.substr(k, length));
    }
    k += length;
  }
  return out + "'";
}

}  // namespace zentrovia
