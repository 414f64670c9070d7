// Part files: one part of a poster, drawn on any machine, to be joined with
// the others into the PNG file that one machine writes. A part file is a
// series of chunks framed as in PNG (a 4-byte big-endian data length, a
// 4-byte type, the data, a CRC-32 of type and data):
//
//   signature  89 5A 50 54 0D 0A 1A 0A ("\x89ZPT\r\n\x1A\n")
//   PHDR       format (1 byte, 1), width, height (4 bytes each), colour type
//              (1 byte: 2 RGB, 6 RGBA), rows per band, part K, parts N, the
//              part's first row and its row count (4 bytes each): 30 bytes
//   PREC       the recipe, as the PNG's iTXt chunk holds it
//   IDAT ...   the part's compressed pieces, one per band, each exactly the
//              IDAT chunk the PNG holds for that band
//   PEND       the number of pieces (4 bytes); per piece its rows and the
//              Adler-32 of its filtered bytes (4 bytes each); the Adler-32
//              of all the part's filtered bytes (4 bytes) and their count
//              (8 bytes)
//
// All numbers are big-endian and nothing follows PEND. A part with no rows
// (more parts than bands) has no pieces.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "output/disk_flush.h"
#include "png/png_stream.h"
#include "png/recipe.h"

namespace zentrovia {

inline constexpr uint8_t kPartSignature[8] = {0x89, 'Z', 'P', 'T', '\r', '\n', 0x1A, '\n'};

struct PartHeader {
  uint32_t width = 0;
  uint32_t height = 0;
  bool rgba = false;
  uint32_t bandRows = 0;
  uint32_t part = 0;
  uint32_t parts = 0;
  uint32_t firstRow = 0;
  uint32_t rows = 0;
  bool operator==(const PartHeader&) const = default;
};

// The header of part `part` of `parts` of a picture of `size`.
PartHeader PartHeaderOf(Size size, bool rgba, uint32_t part, uint32_t parts);

// Why a part file cannot be used; the message is one line.
struct PartError {
  std::string message;
};

// Writes a part file to `out` as the band writer hands it the pieces
// (PngBandWriter::BeginPieces): everything before the pieces at once, PEND
// at Close. `name` names the output in messages.
class PartWriter : public PngOutput {
 public:
  // Throws PngWriteError. `flush`, if given, is told of every byte written.
  PartWriter(std::FILE* out, std::string name, const PartHeader& header,
             std::string_view recipeText, DiskFlush* flush = nullptr);
  void Write(const uint8_t* data, std::size_t bytes) override;
  void Piece(std::span<const std::span<const uint8_t>> chunk, uint32_t adler,
             uint64_t rawBytes) override;
  // After the last piece: checks that every row came and writes PEND.
  void Close() override;
  std::string FailureMessage(std::string_view why) const override;

 private:
  void WriteChunk(const char type[4], std::string_view data);

  std::FILE* out_;
  DiskFlush* flush_;
  std::string name_;
  PartHeader header_;
  uint64_t rowBytes_;
  std::vector<uint32_t> table_;  // rows and Adler-32 of each piece
  uint32_t rowsDone_ = 0;
  uint32_t adler_ = 1;
  uint64_t rawBytes_ = 0;
};

// What a complete part file holds, its pieces as the byte range that they
// take in the file.
struct PartFile {
  PartHeader header;
  std::string recipeText;
  Recipe recipe;
  uint64_t piecesBegin = 0;  // the first IDAT chunk
  uint64_t piecesEnd = 0;    // just after the last one
  uint32_t pieces = 0;
  uint32_t adler = 1;        // of all the part's filtered bytes
  uint64_t rawBytes = 0;
};

// Reads the part file open on `fd` from its start, every chunk and its CRC,
// in pieces of at most 1 MiB, and inflates every piece (parts/piece_check.h).
// Throws PartError when it is not a complete, whole part file: not a part
// file, truncated, damaged (a CRC or Adler-32 that does not match, a piece
// that does not inflate to its band's rows), or inconsistent (a header,
// piece table or recipe that does not hold together or is not on this
// renderer's band grid).
PartFile ReadPartFile(int fd);

}  // namespace zentrovia
