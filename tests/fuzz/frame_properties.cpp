/*
 * Puts the frame check under test by reading each file two ways and re-checking every accepted one
 * independently. ReadFrame reads from memory and ReadFrameFile from a memory file opened by name,
 * and the two must agree. FrameFault then re-verifies an accepted file with its own chunk walk and
 * zlib inflation, and ReadPngRecipe must read the same recipe. CheckPngFrame runs all of this on
 * the input as given, then again after MendCrcs and after MendZlib whenever those changed bytes,
 * so mutations get past the checksums.
 */
#include "frame_properties.h"

#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "chunk_mending.h"
#include "png/png_bytes.h"
#include "png/png_recipe.h"

namespace zentrovia::fuzz {
namespace {

// Deflate makes at most about 1032 bytes of 1.
constexpr std::size_t kMaxInflateRatio = 1032;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "property violated: %s\n", what.c_str());
  std::abort();
}

const uint8_t* Data(const std::string& bytes) { return reinterpret_cast<const uint8_t*>(bytes.data()); }

// Samples per pixel by PNG colour type, e.g. 4 for type 6 (RGBA). It returns 0 for any other type,
// which FrameFault refuses.
int Channels(uint8_t colorType) {
  switch (colorType) {
    case 0: return 1;
    case 2: return 3;
    case 3: return 1;
    case 4: return 2;
    case 6: return 4;
    default: return 0;
  }
}

// The IDAT chunks' data joined, with where each chunk's data lies in the file.
struct ImageData {
  std::string bytes;
  std::vector<ChunkAt> chunks;
};

// Walks the whole chunks after the 8-byte signature and appends their data in file order. MendZlib
// relies on this order to write the bytes back.
ImageData ImageDataOf(const std::string& file) {
  ImageData image;
  for (const ChunkAt& chunk : WholeChunks(file, 8)) {
    if (chunk.type != "IDAT") continue;
    image.chunks.push_back(chunk);
    image.bytes.append(file, chunk.data(), chunk.length);
  }
  return image;
}

// Why `file` is not a whole frame of `expected`, checked without the reader:
// empty if it is one.
std::string FrameFault(const std::string& file, const PngHeader& expected) {
  if (file.size() < 8 || std::memcmp(file.data(), kPngSignature, 8) != 0) return "no signature";
  const std::vector<ChunkAt> chunks = WholeChunks(file, 8);
  // The last whole chunk must be IEND and must end exactly at the file's end, so trailing bytes or
  // a cut-off chunk are refused.
  if (chunks.empty() || chunks.back().type != "IEND" || chunks.back().end() != file.size())
    return "not chunks up to IEND and the file's end";
  // Once a chunk of another type follows an IDAT, any later IDAT is refused, so the IDAT chunks
  // must be consecutive.
  bool idatSeen = false, idatEnded = false;
  for (const ChunkAt& chunk : chunks) {
    if (LoadBigEndian32(Data(file) + chunk.end() - 4) != ChunkCrc(file, chunk)) return "a CRC";
    if (chunk.type == "IDAT") {
      if (idatEnded) return "IDAT chunks apart";
      idatSeen = true;
    } else if (idatSeen) {
      idatEnded = true;
    }
  }
  const ChunkAt& first = chunks.front();
  if (first.type != "IHDR" || first.length != 13) return "no IHDR first";
  const uint8_t* ihdr = Data(file) + first.data();
  PngHeader header;
  header.width = LoadBigEndian32(ihdr);
  header.height = LoadBigEndian32(ihdr + 4);
  header.bitDepth = ihdr[8];
  header.colorType = ihdr[9];
  header.interlace = ihdr[12];
  // IHDR bytes 10 and 11 are the compression and filter methods, and both must be 0.
  if (!(header == expected) || ihdr[10] != 0 || ihdr[11] != 0) return "another header";
  if (Channels(header.colorType) == 0) return "no colour type";

  const ImageData image = ImageDataOf(file);
  const std::string& z = image.bytes;
  if (z.size() < 6) return "no zlib stream";
  const auto cmf = static_cast<uint8_t>(z[0]), flg = static_cast<uint8_t>(z[1]);
  // CM must be 8 (deflate), CINFO at most 7, CMF*256+FLG a multiple of 31, and FDICT (0x20) clear.
  if ((cmf & 15) != 8 || (cmf >> 4) > 7 || (cmf * 256 + flg) % 31 != 0 || (flg & 0x20) != 0)
    return "a bad zlib header";
  // One filter byte plus the row's bits rounded up. Width 3, RGB, 8 bits gives 1 + (72+7)/8 = 10.
  const uint64_t rowBytes =
      1 + (uint64_t{header.width} * Channels(header.colorType) * header.bitDepth + 7) / 8;
  const uint64_t total = rowBytes * header.height;
  // Refuses before allocating: 10 bytes of zlib data can hold at most 10*1032+1024 = 11344
  // inflated bytes.
  if (total > z.size() * kMaxInflateRatio + 1024) return "more rows than the data can hold";
  // One byte over the expected size, so a stream that inflates to more shows as produced != total
  // instead of stopping exactly at total.
  std::vector<uint8_t> rows(static_cast<std::size_t>(total) + 1);
  z_stream stream{};
  // Raw inflate, because the 2-byte header was checked by hand above. The Adler-32 trailer is then
  // left unread, which is why exactly 4 input bytes must remain.
  if (inflateInit2(&stream, -15) != Z_OK) Fail("inflateInit2");
  stream.next_in = const_cast<Bytef*>(Data(z) + 2);
  stream.avail_in = static_cast<uInt>(z.size() - 2);
  stream.next_out = rows.data();
  stream.avail_out = static_cast<uInt>(rows.size());
  const int status = inflate(&stream, Z_FINISH);
  const std::size_t produced = stream.total_out;
  const std::size_t left = stream.avail_in;
  inflateEnd(&stream);
  if (status != Z_STREAM_END) return "the deflate data does not end";
  if (produced != total) return "not the picture's bytes";
  if (left != 4) return "not 4 bytes after the deflate data";
  // Adler-32 starts from 1.
  const uint32_t adler = static_cast<uint32_t>(adler32(1, rows.data(), static_cast<uInt>(total)));
  if (LoadBigEndian32(Data(z) + z.size() - 4) != adler) return "a wrong Adler-32";
  // The first byte of each row is its filter type, and it must be 0 to 4.
  for (uint64_t row = 0; row < total; row += rowBytes)
    if (rows[row] > 4) return "a row's filter type";
  return {};
}

// The zlib header's check bits and the Adler-32 after the deflate data set
// right for what the data inflates to (where it ends and 4 bytes follow),
// then the CRCs; whether anything changed.
bool MendZlib(std::string& file) {
  ImageData image = ImageDataOf(file);
  std::string& z = image.bytes;
  if (z.size() < 2) return MendCrcs(file, 8);
  const auto cmf = static_cast<uint8_t>(z[0]);
  // Keeps FLG's top three bits and recomputes the five check bits. With CMF 0x78 and top bits
  // 0x80, 0x7880 mod 31 is 3, so 28 is added and FLG becomes 0x9C.
  auto flg = static_cast<uint8_t>(z[1] & 0xE0);
  flg = static_cast<uint8_t>(flg + (31 - (cmf * 256 + flg) % 31) % 31);
  z[1] = static_cast<char>(flg);
  z_stream stream{};
  if (inflateInit2(&stream, -15) != Z_OK) Fail("inflateInit2");
  stream.next_in = const_cast<Bytef*>(reinterpret_cast<const Bytef*>(z.data()) + 2);
  stream.avail_in = static_cast<uInt>(z.size() - 2);
  // Inflates in 64 KiB steps, adding each step's output to the Adler-32. The loop goes on only
  // while a step filled the buffer and reported no end or error.
  uLong adler = adler32(0, nullptr, 0);
  std::vector<uint8_t> out(1 << 16);
  int status;
  do {
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    status = inflate(&stream, Z_NO_FLUSH);
    adler = adler32(adler, out.data(), static_cast<uInt>(out.size() - stream.avail_out));
  } while (status == Z_OK && stream.avail_out == 0);
  // The offset just past the deflate data. The Adler-32 is stored there only if the stream ended
  // and 4 bytes follow.
  const std::size_t end = z.size() - stream.avail_in;
  inflateEnd(&stream);
  if (status == Z_STREAM_END && end + 4 <= z.size())
    StoreBigEndian32(reinterpret_cast<uint8_t*>(z.data()) + end, static_cast<uint32_t>(adler));
  // Writes the mended bytes back over the same chunks in order, so no chunk length changes.
  // MendCrcs then sets the CRCs that the new data needs.
  std::size_t at = 0;
  for (const ChunkAt& chunk : image.chunks) {
    file.replace(chunk.data(), chunk.length, z, at, chunk.length);
    at += chunk.length;
  }
  return MendCrcs(file, 8);
}

// What a reader made of a file: the frame, or why not.
struct Outcome {
  std::optional<PngRecipe> frame;
  std::string message;
};

Outcome ReadFrame(const std::string& file, const PngHeader& expected) {
  Outcome outcome;
  try {
    outcome.frame = ReadPngFrame(Data(file), file.size(), expected);
  } catch (const RecipeError& e) {
    outcome.message = e.message;
  }
  return outcome;
}

// The same through ReadPngFrameFile, which a sequence uses: the bytes in a
// file of memory, opened by its name in /proc.
Outcome ReadFrameFile(const std::string& file, const PngHeader& expected) {
  // One memory file for the whole process: each call truncates and rewrites it, then the reader
  // opens it again through its /proc name.
  static const int fd = memfd_create("frame", MFD_CLOEXEC);
  if (fd < 0 || ftruncate(fd, 0) != 0 ||
      pwrite(fd, file.data(), file.size(), 0) != static_cast<ssize_t>(file.size()))
    Fail("cannot write the frame to memory");
  Outcome outcome;
  try {
    outcome.frame = ReadPngFrameFile("/proc/self/fd/" + std::to_string(fd), expected);
  } catch (const RecipeError& e) {
    outcome.message = e.message;
  }
  return outcome;
}

void CheckFrame(const std::string& file, const PngHeader& expected) {
  const Outcome memory = ReadFrame(file, expected);
  const Outcome onDisk = ReadFrameFile(file, expected);
  // Both readers must accept or refuse alike, and with the same message.
  if (memory.frame.has_value() != onDisk.frame.has_value() || memory.message != onDisk.message)
    Fail("the file reader and the memory reader disagree: '" + memory.message + "', '" +
         onDisk.message + "'");
  if (!memory.frame) {
    // A refusal must explain itself in one non-empty line.
    if (memory.message.empty() || memory.message.find('\n') != std::string::npos)
      Fail("message not one line");
    return;
  }
  if (!(memory.frame->recipe == onDisk.frame->recipe)) Fail("the readers read different recipes");
  if (!(memory.frame->header == expected)) Fail("a frame of another header");
  if (const std::string fault = FrameFault(file, expected); !fault.empty())
    Fail("taken as a whole frame: " + fault);
  try {
    const PngRecipe read = ReadPngRecipe(Data(file), file.size());
    if (!(read.recipe == memory.frame->recipe)) Fail("the frame's recipe read differently");
  } catch (const RecipeError&) {
    Fail("a frame whose recipe does not read");
  }
}

// Checks the file against the header a sequence asks for (8 bits, RGB or
// RGBA, of its IHDR's size), and against its own IHDR when that is another
// that is not interlaced.
void CheckAgainstHeaders(const std::string& file) {
  const std::vector<ChunkAt> chunks = WholeChunks(file, 8);
  // Without a 13-byte IHDR first, the file is still fed to the readers against a 1x1 written
  // header.
  if (chunks.empty() || chunks.front().type != "IHDR" || chunks.front().length != 13) {
    CheckFrame(file, WrittenHeader({1, 1}, false));
    return;
  }
  const uint8_t* ihdr = Data(file) + chunks.front().data();
  // The header a sequence would ask for: RGBA when the file's colour type is 6, otherwise RGB.
  const PngHeader written = WrittenHeader({LoadBigEndian32(ihdr), LoadBigEndian32(ihdr + 4)}, ihdr[9] == 6);
  CheckFrame(file, written);
  PngHeader own = written;
  own.bitDepth = ihdr[8];
  own.colorType = ihdr[9];
  own.interlace = ihdr[12];
  // The file's own header is checked only when it is not interlaced and differs from the written
  // one, so the same check is not repeated.
  if (own.interlace == 0 && !(own == written)) CheckFrame(file, own);
}

}  // namespace

void CheckPngFrame(const uint8_t* data, std::size_t size) {
  std::string file(reinterpret_cast<const char*>(data), size);
  CheckAgainstHeaders(file);
  // The mends build on one another: MendZlib works on the file whose CRCs were already set. Each
  // later pass runs only if its mend changed something.
  if (MendCrcs(file, 8)) CheckAgainstHeaders(file);
  if (MendZlib(file)) CheckAgainstHeaders(file);
}

}  // namespace zentrovia::fuzz
