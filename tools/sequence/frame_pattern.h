// The frames of a sequence: how many there may be, and the file name of each.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zentrovia {

inline constexpr uint32_t kMaxFrames = 1000000;

// A file name pattern with exactly one integer conversion for the frame
// number, as printf writes it: %d, %i or %u with an optional 0 flag and an
// optional width (at most kMaxPatternWidth); %% is a percent sign. Anything
// else after a % is refused. The pattern is never handed to printf: Format
// writes the number itself.
class FramePattern {
 public:
  static constexpr unsigned kMaxPatternWidth = 64;

  // Throws UsageError for a pattern that is not of that form.
  explicit FramePattern(std::string_view pattern);

  std::string Format(uint32_t frame) const;

 private:
  std::string before_;
  std::string after_;
  unsigned width_ = 0;
  bool zeros_ = false;
};

}  // namespace zentrovia
