// The renderer's command line: what it asks for, and its help text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/progress.h"
#include "common/cli_types.h"
#include "reference/draw_commands.h"

namespace zentrovia {

struct Recipe;

inline constexpr unsigned kMaxThreads = 1024;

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
  // --part K/N: part K of N of the picture, written as a part file.
  struct Part {
    uint32_t part = 0;
    uint32_t parts = 1;
  };
  std::optional<Part> part;
  // As given, until CompleteRequest has the page: PAGE and the start texts,
  // the FIELD=TEXT of --to, and the other options of a sequence.
  std::vector<std::string> operands;
  std::vector<std::string> targets;
  std::optional<uint32_t> frames, first, last;
  bool overwrite = false;
  bool rgba = false;
  bool params = false;
  bool stats = false;
  bool scalar = false;
  bool deep = false;  // --deep, or a deep recipe of --from
  std::string reference;  // a deep recipe's reference point (--from)
  std::optional<unsigned> threads;  // --threads: those that draw and compress
  ProgressMode progress = ProgressMode::Auto;
  bool help = false;
  bool version = false;
};

// Reads the options and keeps the operands as they are; a --from file is not
// read here. Throws UsageError for misuse that shows without the page.
Request ParseCommandLine(int argc, char** argv);

// Settles the page, the start texts, the size and the sequence from the
// command line and `from`, the recipe of --from (nothing without it): the
// command line's PAGE must be the recipe's, its FIELD=TEXT and --size override
// the recipe's. Throws UsageError for the rest of the misuse.
void CompleteRequest(Request& request, const Recipe* from);

void PrintHelp();

}  // namespace zentrovia
