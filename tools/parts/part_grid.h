// How a poster is cut into parts: whole bands of the picture's own band grid,
// which depends on the picture's size alone, so that the pieces a part
// compresses are the very pieces of the picture written on one machine.
#pragma once

#include <cstdint>

#include "common/cli_types.h"

namespace zentrovia {

// The rows per band of a picture written as a PNG (on one machine or in parts).
uint32_t PngBandRows(Size size);

// The rows of part `part` of `parts` (0 <= part < parts): the bands
// floor(part·B/parts) to floor((part+1)·B/parts) - 1 of the B bands. With more
// parts than bands some parts have no rows.
struct PartRows {
  uint32_t firstRow = 0;
  uint32_t rows = 0;
  bool operator==(const PartRows&) const = default;
};
PartRows PartRowsOf(uint32_t height, uint32_t bandRows, uint32_t part, uint32_t parts);

}  // namespace zentrovia
