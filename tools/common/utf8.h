// Strict UTF-8 <-> UTF-16 for command-line texts and printed texts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zentrovia {

// The length of the valid UTF-8 sequence that starts at text[k] (k below
// text.size()), its code point in `codePoint` if given; 0 where none starts.
std::size_t Utf8SequenceAt(std::string_view text, std::size_t k, char32_t* codePoint = nullptr);

// Decodes UTF-8 to UTF-16 (astral code points as surrogate pairs). Returns
// nothing for any invalid input: stray or missing continuation bytes, overlong
// forms, encoded surrogates, code points above U+10FFFF.
std::optional<std::u16string> Utf8ToUtf16(std::string_view text);

// Encodes UTF-16 as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

}  // namespace zentrovia
