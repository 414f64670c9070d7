// The pieces of a part file inflated as they are read, so that a join never
// copies a piece that does not hold its band (a CRC only shows that a chunk
// is as it was written). Each piece on its own must be whole deflate blocks
// ending on a byte boundary, that inflate to exactly its band's rows, each
// with a filter type from 0 to 4; the picture's last piece ends the deflate
// stream, no other does. Their Adler-32s are kept for the piece table.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "parts/part_file.h"

namespace zentrovia {

class PieceCheck {
 public:
  // For the pieces of a part with this header, which must be valid.
  explicit PieceCheck(const PartHeader& header);
  ~PieceCheck();
  PieceCheck(const PieceCheck&) = delete;
  PieceCheck& operator=(const PieceCheck&) = delete;

  // The next piece's data: Begin, its bytes in any number of Feeds, then End
  // once its chunk's CRC is checked (so that a damaged chunk is reported as
  // such), which throws PartError for a fault. Pieces beyond the part's
  // bands are not looked into (the piece table's check refuses them).
  void Begin();
  void Feed(const uint8_t* data, std::size_t bytes);
  void End();

  // The Adler-32 of the rows of each piece ended.
  const std::vector<uint32_t>& adlers() const { return adlers_; }

 private:
  void Rows(std::size_t produced);

  const PartHeader header_;
  const uint64_t rowBytes_;
  const uint32_t pieces_;  // the part's bands
  z_stream stream_{};
  std::vector<uint8_t> out_;
  std::vector<uint32_t> adlers_;
  // The piece under way.
  uint32_t piece_ = 0;
  bool checked_ = false;  // within the part's bands
  bool last_ = false;     // the picture's last band
  uint64_t expected_ = 0;
  uint64_t produced_ = 0;
  uint64_t nextRow_ = 0;  // where the next row's filter type is
  uint32_t adler_ = 1;
  bool ended_ = false;
  std::string fault_;
};

}  // namespace zentrovia
