/*
 * Writes and reads part files. PartWriter emits the signature, PHDR and PREC at construction,
 * appends each piece as it is handed over while accumulating the piece table, row count and
 * combined Adler-32, and writes PEND in Close. ReadPartFile walks a file through Reader, which
 * buffers 1 MiB blocks, counts the offset and feeds the CRC and PieceCheck; NextChunk frames and
 * checks each chunk, keeping all data but IDAT. The PEND table is then checked against the IDAT
 * chunks seen, the band grid and the Adler-32 values that PieceCheck computed.
 */
#include "parts/part_file.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include "common/cli_types.h"
#include "output/output_file.h"
#include "parts/part_grid.h"
#include "parts/piece_check.h"
#include "png/png_bytes.h"
#include "png/png_layout.h"

namespace zentrovia {
namespace {

constexpr uint8_t kPartFormat = 1;
// A format byte, two 4-byte sizes, a colour byte and five 4-byte fields: 1 + 8 + 1 + 20 = 30.
constexpr std::size_t kHeaderBytes = 30;
constexpr std::size_t kReadBlock = std::size_t{1} << 20;

// A chunk framed as in PNG (length, type, data, CRC), appended to `out`.
void AppendPartChunk(std::string& out, const char type[4], std::string_view data) {
  uint8_t word[4];
  StoreBigEndian32(word, static_cast<uint32_t>(data.size()));
  out.append(reinterpret_cast<const char*>(word), 4);
  // The CRC covers type and data but not the length, so where the type starts is remembered.
  const std::size_t typeAt = out.size();
  out.append(type, 4);
  out.append(data);
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(out.data() + typeAt),
                          static_cast<uInt>(4 + data.size()));
  StoreBigEndian32(word, static_cast<uint32_t>(crc));
  out.append(reinterpret_cast<const char*>(word), 4);
}

void Put32(std::string& out, uint32_t value) {
  uint8_t word[4];
  StoreBigEndian32(word, value);
  out.append(reinterpret_cast<const char*>(word), 4);
}

uint32_t Get32(const std::string& data, std::size_t at) {
  return LoadBigEndian32(reinterpret_cast<const uint8_t*>(data.data()) + at);
}

// One filter byte, then the pixels: a width of 100 in RGB gives 1 + 300 = 301 bytes a row.
uint64_t RowBytes(const PartHeader& header) {
  return 1 + uint64_t{header.width} * (header.rgba ? 4 : 3);
}

// Reads a file from its start in blocks, counting its offset.
class Reader {
 public:
  explicit Reader(int fd) : fd_(fd), buffer_(new uint8_t[kReadBlock]) {}

  // Exactly `bytes` bytes into `out` (nullptr: passed over, CRC only, and
  // to `pieces` if given); false at the end of the file before them.
  bool Read(uint8_t* out, std::size_t bytes, uLong* crc, PieceCheck* pieces = nullptr) {
    while (bytes > 0) {
      // Refills only once the buffer is used up; a block shorter than requested just takes another
      // pass of the loop.
      if (at_ == filled_ && !Fill()) return false;
      const std::size_t take = std::min(bytes, filled_ - at_);
      if (crc) *crc = crc32(*crc, buffer_.get() + at_, static_cast<uInt>(take));
      if (pieces) pieces->Feed(buffer_.get() + at_, take);
      if (out) {
        std::memcpy(out, buffer_.get() + at_, take);
        out += take;
      }
      at_ += take;
      offset_ += take;
      bytes -= take;
    }
    return true;
  }
  // Whether the file ends here (without passing over anything).
  bool AtEnd() { return at_ == filled_ && !Fill(); }
  uint64_t offset() const { return offset_; }

 private:
  // The next block, once the last is used up; false at the end of the file.
  bool Fill() {
    ssize_t got;
    // Retried on EINTR; any other failure becomes a PartError.
    do got = read(fd_, buffer_.get(), kReadBlock);
    while (got < 0 && errno == EINTR);
    if (got < 0) throw PartError{std::string("cannot be read: ") + std::strerror(errno)};
    at_ = 0;
    filled_ = static_cast<std::size_t>(got);
    // Zero bytes read is the end of the file, and the buffer is left empty.
    return got > 0;
  }

  int fd_;
  std::unique_ptr<uint8_t[]> buffer_;
  std::size_t at_ = 0;
  std::size_t filled_ = 0;
  uint64_t offset_ = 0;
};

struct Chunk {
  char type[5] = {};
  uint64_t offset = 0;  // of its length field
  uint32_t length = 0;
  std::string data;     // kept for all but IDAT
};

// The next chunk, its CRC checked, an IDAT chunk's data checked by
// `pieces` if given; false at the end of the file.
bool NextChunk(Reader& reader, Chunk& chunk, PieceCheck* pieces = nullptr) {
  // Taken before the head is read, so messages and piecesEnd point at the chunk's length field.
  chunk.offset = reader.offset();
  uint8_t head[8];
  // Only an end exactly at a chunk boundary returns false; a partial head is truncation.
  if (reader.AtEnd()) return false;
  if (!reader.Read(head, 8, nullptr)) throw PartError{"truncated"};
  chunk.length = LoadBigEndian32(head);
  std::memcpy(chunk.type, head + 4, 4);
  for (int k = 0; k < 4; ++k) {
    const char c = chunk.type[k];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
      throw PartError{"damaged: a chunk at byte " + std::to_string(chunk.offset) +
                      " has no valid type"};
  }
  if (chunk.length > kMaxPngChunk)
    throw PartError{"damaged: chunk " + std::string(chunk.type) + " at byte " +
                    std::to_string(chunk.offset) + " is too long"};
  // Seeded with the type bytes; Read adds the data to it.
  uLong crc = crc32(0, head + 4, 4);
  // IDAT data is streamed through for its CRC and to PieceCheck, never kept.
  const bool keep = std::memcmp(chunk.type, "IDAT", 4) != 0;
  if (keep) {
    // Only the small chunks are kept; one that claims more than a piece
    // table of the largest part could hold is damaged.
    if (chunk.length > (uint64_t{65535} * 8 + 64))
      throw PartError{"damaged: chunk " + std::string(chunk.type) + " is too long"};
    chunk.data.resize(chunk.length);
  } else if (pieces) {
    // Begin comes before the data so that the inflater starts afresh for this piece.
    pieces->Begin();
  }
  if (!reader.Read(keep ? reinterpret_cast<uint8_t*>(chunk.data.data()) : nullptr, chunk.length,
                   &crc, keep ? nullptr : pieces))
    throw PartError{"truncated"};
  uint8_t tail[4];
  if (!reader.Read(tail, 4, nullptr)) throw PartError{"truncated"};
  if (LoadBigEndian32(tail) != static_cast<uint32_t>(crc))
    throw PartError{"damaged: the CRC of chunk " + std::string(chunk.type) + " at byte " +
                    std::to_string(chunk.offset) + " does not match"};
  // End runs only once the CRC has matched, so a CRC mismatch is reported before any fault in the
  // inflated data.
  if (!keep && pieces) pieces->End();
  return true;
}

PartHeader ParseHeader(const std::string& data) {
  if (data.size() != kHeaderBytes) throw PartError{"damaged: PHDR has the wrong length"};
  if (static_cast<uint8_t>(data[0]) != kPartFormat)
    throw PartError{"a part file of another format (" +
                    std::to_string(static_cast<uint8_t>(data[0])) + ")"};
  PartHeader header;
  header.width = Get32(data, 1);
  header.height = Get32(data, 5);
  const uint8_t colour = static_cast<uint8_t>(data[9]);
  header.bandRows = Get32(data, 10);
  header.part = Get32(data, 14);
  header.parts = Get32(data, 18);
  header.firstRow = Get32(data, 22);
  header.rows = Get32(data, 26);
  if (colour != 2 && colour != 6) throw PartError{"inconsistent: colour type " + std::to_string(colour)};
  header.rgba = colour == 6;
  if (header.width < 1 || header.width > kMaxSide || header.height < 1 || header.height > kMaxSide)
    throw PartError{"inconsistent: a size out of range"};
  if (header.parts < 1 || header.parts > header.height || header.part >= header.parts)
    throw PartError{"inconsistent: part " + std::to_string(header.part) + " of " +
                    std::to_string(header.parts)};
  // The header must equal what PartHeaderOf derives from its size, colour and part number, so
  // bandRows, firstRow and rows must all lie on the grid.
  if (!(PartHeaderOf({header.width, header.height}, header.rgba, header.part, header.parts) ==
        header))
    throw PartError{"inconsistent: its rows are not part " + std::to_string(header.part) + " of " +
                    std::to_string(header.parts) + " on this renderer's band grid"};
  return header;
}

}  // namespace

PartHeader PartHeaderOf(Size size, bool rgba, uint32_t part, uint32_t parts) {
  PartHeader header;
  header.width = size.width;
  header.height = size.height;
  header.rgba = rgba;
  header.bandRows = PngBandRows(size);
  header.part = part;
  header.parts = parts;
  const PartRows rows = PartRowsOf(size.height, header.bandRows, part, parts);
  header.firstRow = rows.firstRow;
  header.rows = rows.rows;
  return header;
}

PartWriter::PartWriter(std::FILE* out, std::string name, const PartHeader& header,
                       std::string_view recipeText, DiskFlush* flush)
    : out_(out), flush_(flush), name_(std::move(name)), header_(header), rowBytes_(RowBytes(header)) {
  Write(kPartSignature, sizeof kPartSignature);
  std::string data(1, static_cast<char>(kPartFormat));
  Put32(data, header.width);
  Put32(data, header.height);
  data += static_cast<char>(header.rgba ? 6 : 2);
  for (const uint32_t value : {header.bandRows, header.part, header.parts, header.firstRow, header.rows})
    Put32(data, value);
  WriteChunk("PHDR", data);
  WriteChunk("PREC", recipeText);
}

void PartWriter::Piece(std::span<const std::span<const uint8_t>> chunk, uint32_t adler,
                       uint64_t rawBytes) {
  if (!WriteParts(out_, chunk))
    throw PngWriteError{FailureMessage(std::strerror(errno != 0 ? errno : EIO))};
  if (flush_) flush_->Written(PartsBytes(chunk));
  // rawBytes holds whole rows: 903 bytes at 301 bytes a row is 3 rows.
  const uint32_t rows = static_cast<uint32_t>(rawBytes / rowBytes_);
  table_.push_back(rows);
  table_.push_back(adler);
  rowsDone_ += rows;
  adler_ = CombineAdler(adler_, adler, rawBytes);
  rawBytes_ += rawBytes;
}

void PartWriter::Close() {
  // Refuses a part whose pieces covered more or fewer rows than its header names.
  if (rowsDone_ != header_.rows)
    throw PngWriteError{FailureMessage("the part's rows were not all drawn")};
  std::string data;
  Put32(data, static_cast<uint32_t>(table_.size() / 2));
  for (const uint32_t value : table_) Put32(data, value);
  Put32(data, adler_);
  // The 64-bit byte count, high word first.
  Put32(data, static_cast<uint32_t>(rawBytes_ >> 32));
  Put32(data, static_cast<uint32_t>(rawBytes_));
  WriteChunk("PEND", data);
}

std::string PartWriter::FailureMessage(std::string_view why) const {
  return "cannot write " + Quoted(name_) + ": " + std::string(why);
}

void PartWriter::Write(const uint8_t* data, std::size_t bytes) {
  if (bytes != 0 && std::fwrite(data, 1, bytes, out_) != bytes)
    throw PngWriteError{FailureMessage(std::strerror(errno != 0 ? errno : EIO))};
  if (flush_) flush_->Written(bytes);
}

void PartWriter::WriteChunk(const char type[4], std::string_view data) {
  std::string chunk;
  AppendPartChunk(chunk, type, data);
  Write(reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size());
}

PartFile ReadPartFile(int fd) {
  Reader reader(fd);
  uint8_t signature[8];
  std::size_t got = 0;
  while (got < sizeof signature && reader.Read(signature + got, 1, nullptr)) ++got;
  if (got == 0) throw PartError{"empty, not a part file"};
  if (std::memcmp(signature, kPartSignature, got) != 0) {
    // A PNG signature is recognised only to give a clearer message.
    if (got == sizeof signature && std::memcmp(signature, kPngSignature, got) == 0)
      throw PartError{"a PNG file, not a part file"};
    throw PartError{"not a part file"};
  }
  if (got < sizeof signature) throw PartError{"truncated"};
  PartFile part;
  Chunk chunk;
  if (!NextChunk(reader, chunk)) throw PartError{"truncated"};
  if (std::strcmp(chunk.type, "PHDR") != 0) throw PartError{"damaged: PHDR is not first"};
  part.header = ParseHeader(chunk.data);
  if (!NextChunk(reader, chunk)) throw PartError{"truncated"};
  if (std::strcmp(chunk.type, "PREC") != 0) throw PartError{"damaged: PREC does not follow PHDR"};
  part.recipeText = std::move(chunk.data);
  try {
    part.recipe = ParseRecipe(part.recipeText);
  } catch (const RecipeError& e) {
    throw PartError{"its recipe: " + e.message};
  }
  if (part.recipe.size.width != part.header.width || part.recipe.size.height != part.header.height)
    throw PartError{"inconsistent: its recipe's size is not its header's"};

  // Just after PREC, where the first IDAT chunk starts, if there is one.
  part.piecesBegin = reader.offset();
  std::vector<uint32_t> lengths;
  PieceCheck pieces(part.header);
  for (;;) {
    // Chunks are read until one that is not IDAT; every IDAT chunk is inflated by `pieces`, and a
    // piece that fails to inflate throws in NextChunk.
    if (!NextChunk(reader, chunk, &pieces)) throw PartError{"truncated"};
    if (std::strcmp(chunk.type, "IDAT") != 0) break;
    lengths.push_back(chunk.length);
  }
  // The first non-IDAT chunk starts where the last piece ends.
  part.piecesEnd = chunk.offset;
  if (std::strcmp(chunk.type, "PEND") != 0)
    throw PartError{"damaged: an unexpected chunk " + std::string(chunk.type)};
  if (!reader.AtEnd()) throw PartError{"damaged: data after PEND"};

  // The piece table: one entry per piece, each a band of the grid in turn,
  // its checksums adding up to the part's.
  const std::string& table = chunk.data;
  // A count of 4 bytes, 8 per piece, an Adler-32 of 4 and a byte count of 8: 16 + 8n bytes, with n
  // the IDAT chunks seen.
  if (table.size() < 16 || (table.size() - 16) % 8 != 0 || Get32(table, 0) != lengths.size() ||
      table.size() != 16 + std::size_t{8} * lengths.size())
    throw PartError{"inconsistent: its piece table does not list its pieces"};
  const PartHeader& header = part.header;
  const uint64_t rowBytes = RowBytes(header);
  // One piece per band, rounding up: 250 rows in bands of 64 make 4 pieces, and a part with no
  // rows has none.
  if (lengths.size() != (uint64_t{header.rows} + header.bandRows - 1) / header.bandRows)
    throw PartError{"inconsistent: " + std::to_string(lengths.size()) + " pieces for its " +
                    std::to_string(header.rows) + " rows"};
  uint32_t adler = 1;
  uint32_t row = header.firstRow;
  for (std::size_t k = 0; k < lengths.size(); ++k) {
    const uint32_t rows = Get32(table, 4 + 8 * k);
    const uint32_t pieceAdler = Get32(table, 8 + 8 * k);
    // Each piece holds a full band except the picture's last band, which may be shorter.
    if (rows != std::min(header.bandRows, header.height - row) || lengths[k] < 2)
      throw PartError{"inconsistent: piece " + std::to_string(k) + " is not a band"};
    if (pieceAdler != pieces.adlers()[k])
      throw PartError{"damaged: the Adler-32 of piece " + std::to_string(k) + " does not match"};
    // rowBytes is 64-bit, so this product cannot overflow 32 bits.
    adler = CombineAdler(adler, pieceAdler, rows * rowBytes);
    row += rows;
  }
  const std::size_t end = 4 + 8 * lengths.size();
  part.pieces = static_cast<uint32_t>(lengths.size());
  part.adler = Get32(table, end);
  part.rawBytes = uint64_t{Get32(table, end + 4)} << 32 | Get32(table, end + 8);
  // The pieces must cover exactly the header's rows, and the table's totals must agree with the
  // sums over its entries.
  if (row != header.firstRow + header.rows || part.adler != adler ||
      part.rawBytes != header.rows * rowBytes)
    throw PartError{"inconsistent: its pieces do not add up to its rows"};
  return part;
}

}  // namespace zentrovia
