// A deep picture drawn in bands of rows, as the band frame draws the others.
#pragma once

#include <cstdint>

#include "deep/deep_picture.h"
#include "offscreen/band_frame.h"

namespace zentrovia::deep {

// Rows fromRow .. toRow-1 (clamped to the picture), bandRows at a time,
// counted from fromRow.
DrawStats DrawDeepInBands(const DeepPicture& picture, uint32_t bandRows, BandSink& sink,
                          uint32_t fromRow, uint32_t toRow);

}  // namespace zentrovia::deep
