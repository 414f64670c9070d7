// Joining the parts of one poster into its PNG file: the file the renderer
// writes for the poster on one machine, byte for byte. The parts are read and
// checked whole first (every chunk and its CRC), so that a missing, repeated,
// foreign, truncated or damaged part is refused before anything is written;
// then their pieces are copied as they are, between the PNG's beginning and
// its end, in blocks, so memory stays small for any poster.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "output/output_path.h"
#include "parts/part_file.h"

namespace zentrovia {

struct JoinPart {
  std::string path;
  Descriptor fd;
  PartFile file;
};

// Opens and checks every part of `paths`. Throws UsageError with one line
// naming the part and the fault; returns the parts in their order.
std::vector<JoinPart> CheckParts(const std::vector<std::string>& paths);

// Writes the PNG of `parts` (as CheckParts returns them) to `out`. Throws
// PngWriteError when writing fails or a part changed since it was checked.
void WriteJoined(std::FILE* out, const std::vector<JoinPart>& parts);

}  // namespace zentrovia
