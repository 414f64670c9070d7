/*
 * Splits a printf-style file pattern into the literal text before and after its one frame-number
 * conversion, and keeps the 0 flag and width, so Format builds each name by padding the decimal
 * frame number itself without calling printf.
 */
#include "sequence/frame_pattern.h"

#include "common/cli_types.h"

namespace zentrovia {

FramePattern::FramePattern(std::string_view pattern) {
  const auto bad = [&](const std::string& why) -> UsageError {
    return UsageError{"bad frame file pattern " + Quoted(pattern) + ": " + why};
  };
  bool converted = false;
  // Literal characters go to before_ until the conversion is read, then to after_.
  std::string* part = &before_;
  for (std::size_t k = 0; k < pattern.size(); ++k) {
    if (pattern[k] != '%') {
      *part += pattern[k];
      continue;
    }
    const std::size_t percent = k;
    if (++k == pattern.size()) throw bad("it ends in a lone % (write %% for a percent sign)");
    if (pattern[k] == '%') {
      *part += '%';
      continue;
    }
    bool zeros = false;
    if (pattern[k] == '0') {
      zeros = true;
      ++k;
    }
    unsigned width = 0;
    for (; k < pattern.size() && pattern[k] >= '0' && pattern[k] <= '9'; ++k) {
      width = width * 10 + static_cast<unsigned>(pattern[k] - '0');
      // Checked at each digit, so a long run of digits is refused before width can overflow.
      if (width > kMaxPatternWidth) throw bad("width above " + std::to_string(kMaxPatternWidth));
    }
    if (k == pattern.size() ||
        (pattern[k] != 'd' && pattern[k] != 'i' && pattern[k] != 'u'))
      throw bad(Quoted(pattern.substr(percent, k + 1 - percent)) +
                " is not allowed: only %d, %i or %u, with an optional 0 flag and width, and %% "
                "for a percent sign");
    if (converted) throw bad("more than one conversion for the frame number");
    zeros_ = zeros;
    width_ = width;
    converted = true;
    part = &after_;
  }
  if (!converted) throw bad("no %d for the frame number (e.g. frame-%05d.png)");
}

std::string FramePattern::Format(uint32_t frame) const {
  std::string digits = std::to_string(frame);
  // With %05d, frame 42 gives 00042; with %5d, three spaces then 42; a number longer than the
  // width is left whole.
  if (digits.size() < width_) digits.insert(0, width_ - digits.size(), zeros_ ? '0' : ' ');
  return before_ + digits + after_;
}

}  // namespace zentrovia
