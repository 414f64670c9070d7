// Joining the parts of one poster into its PNG file: the file the renderer
// writes for the poster on one machine, byte for byte. The parts are read and
// checked whole first (every chunk and its CRC), so that a missing, repeated,
// foreign, truncated or damaged part is refused before anything is written;
// then their pieces are copied as they are, between the PNG's beginning and
// its end, in blocks, so memory stays small for any poster.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "output/disk_flush.h"
#include "output/output_path.h"
#include "parts/part_file.h"

namespace zentrovia {

// A part checked, and the file it was read from: opened again to be copied
// (so that a join of thousands of parts holds one open at a time) and refused
// then if it is no longer that file as it was.
struct JoinPart {
  std::string path;
  PartFile file;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  struct timespec modified {};
};

// Opens and checks every part of `paths`. Throws UsageError with one line
// naming the part and the fault; returns the parts in their order.
std::vector<JoinPart> CheckParts(const std::vector<std::string>& paths);

// Writes the PNG of `parts` (as CheckParts returns them) to `out`, telling
// `flush` (if given) of every byte written. Throws PngWriteError when writing
// fails or a part changed since it was checked.
void WriteJoined(std::FILE* out, const std::vector<JoinPart>& parts, DiskFlush* flush = nullptr);

}  // namespace zentrovia
