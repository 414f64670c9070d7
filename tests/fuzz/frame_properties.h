// Properties of the frame check that lets a sequence skip a frame already on
// disk (ReadPngFrame, ReadPngFrameFile): a file is taken as a whole frame
// only if, read again here on its own with zlib, its header is the one
// asked for, its IDAT data has a valid zlib header, inflates to exactly the
// picture's rows, each with a filter type from 0 to 4, and ends with their
// Adler-32; and only if its recipe reads. The file and the memory readers
// agree. A violated property prints what and aborts, so fuzzers report it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zentrovia::fuzz {

// Checks `data` as a PNG file, as it is, with every chunk's CRC made right,
// and with the zlib header's check bits and the Adler-32 after the deflate
// data made right too (so that mutations reach past the checksums into the
// rows).
void CheckPngFrame(const uint8_t* data, std::size_t size);

}  // namespace zentrovia::fuzz
