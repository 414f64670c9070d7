// What every part of the renderer shares: exit codes, the picture size and
// its limit, the misuse error and how user text is shown in a message.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zentrovia {

inline constexpr int kExitFailure = 1;  // the draw or the output failed
inline constexpr int kExitUsage = 2;    // bad command line or unusable output
inline constexpr uint32_t kMaxSide = 65535;

// Thrown for every misuse; main prints it as one line and exits with 2.
struct UsageError {
  std::string message;
};

// Shows a user-given text inside a message: control characters are escaped so
// that the message stays on one line, and bytes that are not UTF-8 (of a file
// name) so that it stays UTF-8; each as \xHH.
std::string Quoted(std::string_view text);

struct Size {
  uint32_t width;
  uint32_t height;
};

}  // namespace zentrovia
