// The renderer's command line: what it asks for, and its help text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "draw_commands.h"

namespace zentrovia {

inline constexpr int kExitFailure = 1;  // the draw or the output failed
inline constexpr int kExitUsage = 2;    // bad command line or unusable output
inline constexpr uint32_t kMaxSide = 65535;
inline constexpr unsigned kMaxThreads = 1024;

// Thrown for every misuse; main prints it as one line and exits with 2.
struct UsageError {
  std::string message;
};

// Shows a user-given text inside a message; control characters are escaped so
// that the message stays on one line.
std::string Quoted(std::string_view text);

struct Size {
  uint32_t width;
  uint32_t height;
};

enum class ProgressMode { Auto, On, Off };

// --frames and what goes with it.
struct SequenceRequest {
  uint32_t frames = 0;
  uint32_t first = 0;  // the range of frames to draw, first and last included
  uint32_t last = 0;
  std::vector<std::optional<std::u16string>> to;  // per field of the page: its target text
  bool overwrite = false;
};

struct Request {
  const PageSpec* page = nullptr;
  std::vector<std::u16string> texts;  // one per field of the page, in reading order
  std::optional<Size> size;        // with --from, the recipe's unless --size is given
  std::optional<std::string> out;  // "-" is standard output; with --frames, a pattern
  std::optional<std::string> from;
  std::string fromVersion;  // with --from: the version of its recipe
  std::optional<SequenceRequest> sequence;
  bool rgba = false;
  bool params = false;
  bool stats = false;
  bool scalar = false;
  std::optional<unsigned> threads;  // --threads: those that draw and compress
  ProgressMode progress = ProgressMode::Auto;
  bool help = false;
  bool version = false;
};

// Throws UsageError for any misuse, including a --from file whose recipe
// cannot be read.
Request ParseCommandLine(int argc, char** argv);

void PrintHelp();

}  // namespace zentrovia
