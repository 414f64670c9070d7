/*
 * Turns fuzzer bytes into part files, joins them through the renderer's own command line in this
 * process, and checks what the join leaves behind. SplitParts cuts the input, and CheckJoin writes
 * the parts into one shared scratch folder that it empties before each run. It then runs Join and
 * compares the folder's listing; on success CheckPoster reads poster.png back and rebuilds the
 * expected pixels from the parts with zlib and Unfilter. CheckPartJoin does this on the raw parts,
 * again only if mending CRCs changed them, and again only if rewriting the piece tables changed
 * them.
 */
#include "parts_properties.h"

#include <signal.h>
#include <stdlib.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chunk_mending.h"
#include "cli/render_run.h"
#include "common/cli_types.h"
#include "parts/part_file.h"
#include "png/png_bytes.h"
#include "png/png_recipe.h"
#include "png/recipe.h"

namespace zentrovia::fuzz {
namespace {

namespace fs = std::filesystem;

// More parts than this are left out of a join (their files cost time).
constexpr std::size_t kMaxParts = 64;
// Deflate makes at most about 1032 bytes of 1.
constexpr std::size_t kMaxInflateRatio = 1032;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "property violated: %s\n", what.c_str());
  std::abort();
}

const uint8_t* Data(std::string_view bytes) { return reinterpret_cast<const uint8_t*>(bytes.data()); }

using Part = std::string;

// Cuts the input at each occurrence of the part signature, so every part but possibly the first
// begins with it; e.g. "ab" SIG "x" SIG gives "ab", SIG "x" and SIG. Empty input gives no parts,
// and bytes after the 64th part are dropped.
std::vector<Part> SplitParts(const uint8_t* data, std::size_t size) {
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  const std::string_view signature(reinterpret_cast<const char*>(kPartSignature), sizeof kPartSignature);
  std::vector<Part> parts;
  std::size_t begin = 0;
  while (begin < all.size() && parts.size() < kMaxParts) {
    // Searching from begin + 1 skips the signature that starts the current part, so a part never
    // ends where it begins and the loop always advances.
    std::size_t next = all.find(signature, begin + 1);
    if (next == std::string_view::npos) next = all.size();
    parts.emplace_back(all.substr(begin, next - begin));
    begin = next;
  }
  return parts;
}

// A piece's deflate data inflated on its own, as far as it goes.
std::string InflatePiece(std::string_view piece) {
  std::string out;
  z_stream stream{};
  // Window bits of -15 make zlib read raw deflate with no zlib header or trailer.
  if (inflateInit2(&stream, -15) != Z_OK) Fail("inflateInit2");
  stream.next_in = const_cast<Bytef*>(Data(piece));
  stream.avail_in = static_cast<uInt>(piece.size());
  char buffer[1 << 14];
  int status;
  // Loops while input remains or the 16 KiB buffer came back full, since more output may then be
  // pending; it stops at the stream's end or at any error and keeps what was already produced.
  do {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    status = inflate(&stream, Z_SYNC_FLUSH);
    out.append(buffer, sizeof buffer - stream.avail_out);
  } while (status == Z_OK && (stream.avail_in != 0 || stream.avail_out == 0));
  inflateEnd(&stream);
  return out;
}

// The rows that the pieces (IDAT chunks) of a part inflate to, each on its own.
std::string PartRows(const Part& part) {
  std::string rows;
  // Offset 8 skips the signature; the IDAT chunks are inflated one by one, never as one stream,
  // and their rows are concatenated in file order.
  for (const ChunkAt& chunk : WholeChunks(part, 8))
    if (chunk.type == "IDAT") rows += InflatePiece(std::string_view(part).substr(chunk.data(), chunk.length));
  return rows;
}

// What a part's PHDR says, as far as the checks here need it.
struct PartHead {
  uint32_t width = 0;
  uint32_t height = 0;
  bool rgba = false;
  uint32_t part = 0;
};

// Only a part whose first whole chunk is PHDR with exactly 30 data bytes has a head; width, height
// and the part number are big-endian words at data offsets 1, 5 and 14, and a byte 6 at offset 9
// marks rgba.
std::optional<PartHead> HeadOf(const Part& part) {
  const std::vector<ChunkAt> chunks = WholeChunks(part, 8);
  if (chunks.empty() || chunks.front().type != "PHDR" || chunks.front().length != 30)
    return std::nullopt;
  const uint8_t* phdr = Data(part) + chunks.front().data();
  return PartHead{LoadBigEndian32(phdr + 1), LoadBigEndian32(phdr + 5), phdr[9] == 6,
                  LoadBigEndian32(phdr + 14)};
}

// The part with its piece table (PEND) listing what its pieces inflate to:
// their count, each one's rows and Adler-32, the Adler-32 and count of all.
// Whether anything changed.
bool MendTable(Part& part) {
  // The table is a 4-byte piece count, then one 8-byte entry per IDAT before the first PEND (its
  // whole-row count and the Adler-32 of its rows), then the running Adler-32 of all rows and their
  // byte total as two big-endian words. Without a head or a PEND nothing is written and the result
  // is false.
  const std::optional<PartHead> head = HeadOf(part);
  if (!head) return false;
  // One filter byte plus 3 or 4 bytes per pixel, in 64 bits so a width near 2^32 cannot wrap; e.g.
  // width 10 with rgba gives 41, and width 0 gives 1, so the division below never divides by zero.
  const uint64_t rowBytes = 1 + uint64_t{head->width} * (head->rgba ? 4 : 3);
  std::string table(4, '\0');
  uint32_t pieces = 0;
  // Starts from zlib's initial Adler-32 value; each entry's own checksum below starts afresh from
  // 1, the same initial value.
  uLong adler = adler32(0, nullptr, 0);
  uint64_t bytes = 0;
  for (const ChunkAt& chunk : WholeChunks(part, 8)) {
    if (chunk.type == "PEND") {
      StoreBigEndian32(reinterpret_cast<uint8_t*>(table.data()), pieces);
      uint8_t tail[12];
      StoreBigEndian32(tail, static_cast<uint32_t>(adler));
      StoreBigEndian32(tail + 4, static_cast<uint32_t>(bytes >> 32));
      StoreBigEndian32(tail + 8, static_cast<uint32_t>(bytes));
      table.append(reinterpret_cast<const char*>(tail), sizeof tail);
      std::string pend(8, '\0');
      // The length field is 4 + 8 per piece + 12, e.g. 32 for two pieces.
      StoreBigEndian32(reinterpret_cast<uint8_t*>(pend.data()), static_cast<uint32_t>(table.size()));
      pend.replace(4, 4, "PEND");
      // "CRC." only reserves the four CRC bytes; MendCrcs then writes the real CRC of the new
      // chunk.
      pend += table + "CRC.";
      const std::string before = part;
      // Replacing the chunk shifts later offsets and makes the chunk list stale, so the loop
      // returns right after it.
      part.replace(chunk.offset, chunk.end() - chunk.offset, pend);
      MendCrcs(part, 8);
      return part != before;
    }
    if (chunk.type != "IDAT") continue;
    const std::string rows = InflatePiece(std::string_view(part).substr(chunk.data(), chunk.length));
    uint8_t entry[8];
    // Truncating division: a piece whose rows end mid-row counts only its whole rows.
    StoreBigEndian32(entry, static_cast<uint32_t>(rows.size() / rowBytes));
    StoreBigEndian32(entry + 4,
                     static_cast<uint32_t>(adler32(1, Data(rows), static_cast<uInt>(rows.size()))));
    table.append(reinterpret_cast<const char*>(entry), sizeof entry);
    adler = adler32(adler, Data(rows), static_cast<uInt>(rows.size()));
    bytes += rows.size();
    ++pieces;
  }
  return false;
}

// PNG rows (each a filter type and its bytes) unfiltered into pixels;
// nothing when a filter type is not one of PNG's five.
std::optional<std::string> Unfilter(const std::string& rows, std::size_t rowBytes, int pixelBytes) {
  std::string pixels;
  std::string above(rowBytes - 1, '\0');
  for (std::size_t at = 0; at + rowBytes <= rows.size(); at += rowBytes) {
    const auto filter = static_cast<uint8_t>(rows[at]);
    std::string row = rows.substr(at + 1, rowBytes - 1);
    for (std::size_t k = 0; k < row.size(); ++k) {
      const int a = k >= static_cast<std::size_t>(pixelBytes) ? static_cast<uint8_t>(row[k - pixelBytes]) : 0;
      const int b = static_cast<uint8_t>(above[k]);
      const int c = k >= static_cast<std::size_t>(pixelBytes) ? static_cast<uint8_t>(above[k - pixelBytes]) : 0;
      int predicted;
      switch (filter) {
        case 0: predicted = 0; break;
        case 1: predicted = a; break;
        case 2: predicted = b; break;
        // Summed in int, so a + b up to 510 does not wrap before halving.
        case 3: predicted = (a + b) / 2; break;
        case 4: {
          const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
          // Ties prefer a, then b: a = 10, b = 20, c = 15 gives p = 15 and distances 5, 5 and 0,
          // so c is chosen.
          predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
          break;
        }
        default: return std::nullopt;
      }
      row[k] = static_cast<char>(static_cast<uint8_t>(row[k]) + predicted);
    }
    pixels += row;
    above = row;
  }
  return pixels;
}

// A folder of this process's own for the parts and the poster, removed at
// exit.
struct ScratchFolder {
  fs::path path;
  // Runs when the function-local static is destroyed at normal exit; std::abort skips it, so a
  // failed property leaves the folder in place. Errors are ignored so the destructor never throws.
  ~ScratchFolder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

const fs::path& Scratch() {
  static const ScratchFolder folder = [] {
    // Prefers /dev/shm, a memory-backed filesystem on Linux; mkdtemp replaces the Xs in place with
    // a unique name, and the folder is made once, on the first call.
    const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string pattern = (base / "zentrovia-fuzz-join-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) Fail("cannot make a scratch folder");
    return ScratchFolder{pattern};
  }();
  return folder.path;
}

// Sorted so it can be compared with an expected list sorted the same way.
std::vector<std::string> Listing() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(Scratch())) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

struct JoinResult {
  int exitCode = -1;
  std::string message;
};

// `zentrovia-render join --out poster.png part-0.zpt ...` in this process,
// as main runs it; the signal handlers that the join installs for its
// temporary file are put back to the fuzzer's after.
JoinResult Join(const std::vector<std::string>& partNames) {
  static constexpr int kSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGUSR1,
                                     SIGUSR2, SIGALRM, SIGXCPU, SIGPIPE, SIGXFSZ};
  struct sigaction saved[std::size(kSignals)];
  for (std::size_t k = 0; k < std::size(kSignals); ++k) sigaction(kSignals[k], nullptr, &saved[k]);
  std::vector<std::string> args = {"zentrovia-render", "join", "--out",
                                   (Scratch() / "poster.png").string()};
  for (const std::string& name : partNames) args.push_back((Scratch() / name).string());
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  JoinResult result;
  try {
    result.exitCode = RunRenderer(static_cast<int>(args.size()), argv.data());
  } catch (const UsageError& e) {
    result.exitCode = kExitUsage;
    result.message = e.message;
  } catch (const std::exception& e) {
    Fail(std::string("the join threw: ") + e.what());
  }
  for (std::size_t k = 0; k < std::size(kSignals); ++k) sigaction(kSignals[k], &saved[k], nullptr);
  return result;
}

// The whole file as bytes; a missing file reads as empty.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The poster, written from `parts`: a whole PNG of the first part's recipe,
// whose rows are the parts' pieces' rows in the order of their numbers.
void CheckPoster(const std::string& poster, const std::vector<Part>& parts) {
  std::vector<std::pair<uint32_t, const Part*>> ordered;
  for (const Part& part : parts) {
    const std::optional<PartHead> head = HeadOf(part);
    if (!head) Fail("joined a part without a header");
    ordered.emplace_back(head->part, &part);
  }
  // Pairs sort by part number and, for equal numbers, by address, which within the one vector is
  // input order.
  std::sort(ordered.begin(), ordered.end());
  // Recipe and size come from the lowest-numbered part.
  const Part& first = *ordered.front().second;
  const PartHead head = *HeadOf(first);
  const std::vector<ChunkAt> chunks = WholeChunks(first, 8);
  // The recipe must be the second chunk, right after PHDR.
  if (chunks.size() < 2 || chunks[1].type != "PREC") Fail("joined a part without a recipe");
  Recipe recipe;
  try {
    recipe = ParseRecipe(std::string_view(first).substr(chunks[1].data(), chunks[1].length));
  } catch (const RecipeError&) {
    Fail("joined a part whose recipe does not read");
  }
  if (recipe.size.width != head.width || recipe.size.height != head.height)
    Fail("joined a part whose recipe's size is not its header's");

  const PngHeader header = WrittenHeader(recipe.size, head.rgba);
  try {
    const PngRecipe read = ReadPngRecipe(Data(poster), poster.size());
    if (!(read.recipe == recipe) || !(read.header == header)) Fail("the poster's recipe or header differs");
    ReadPngFrame(Data(poster), poster.size(), header);
  } catch (const RecipeError& e) {
    Fail("the recipe reader refuses the poster: " + e.message);
  }

  // The poster's rows with zlib, against the parts' pieces.
  std::string compressed;
  // All of the poster's IDAT data together forms one zlib stream, unlike a part's separate pieces.
  for (const ChunkAt& chunk : WholeChunks(poster, 8))
    if (chunk.type == "IDAT") compressed.append(poster, chunk.data(), chunk.length);
  const int pixelBytes = head.rgba ? 4 : 3;
  const std::size_t rowBytes = 1 + std::size_t{head.width} * pixelBytes;
  const uint64_t total = uint64_t{rowBytes} * head.height;
  // Deflate cannot expand much past 1032 to 1, so a header claiming more row bytes than the data
  // could hold fails here before the allocation; e.g. 100 compressed bytes allow at most 104224.
  if (total > compressed.size() * kMaxInflateRatio + 1024) Fail("a poster of more rows than its data holds");
  // One byte more than expected makes surplus output show as produced != total instead of being
  // cut off silently.
  std::string rows(static_cast<std::size_t>(total) + 1, '\0');
  uLongf produced = static_cast<uLongf>(rows.size());
  uLong used = static_cast<uLong>(compressed.size());
  // used must equal the input size, so bytes after the end of the zlib stream fail too.
  if (uncompress2(reinterpret_cast<Bytef*>(rows.data()), &produced, Data(compressed), &used) != Z_OK ||
      used != compressed.size() || produced != total)
    Fail("the poster's data does not inflate to its rows");
  rows.resize(produced);
  std::string expected;
  for (const auto& [number, part] : ordered) expected += PartRows(*part);
  // Comparing unfiltered pixels lets the poster filter its rows differently from the parts as long
  // as they decode the same; the size check still demands exactly as many row bytes.
  const std::optional<std::string> pixels = Unfilter(rows, rowBytes, pixelBytes);
  const std::optional<std::string> partPixels = Unfilter(expected, rowBytes, pixelBytes);
  if (!pixels || !partPixels || expected.size() != rows.size() || *pixels != *partPixels)
    Fail("the poster's pixels are not the parts'");
}

// Empties the shared folder and writes each part as part-K.zpt, K its input index. A refused join
// must give a non-empty one-line message and leave exactly the part files; any other nonzero exit
// fails, and success must add only poster.png.
void CheckJoin(const std::vector<Part>& parts) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(Scratch())) fs::remove(entry.path(), error);
  std::vector<std::string> names;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    names.push_back("part-" + std::to_string(k) + ".zpt");
    // The temporary stream is flushed and closed at the end of the statement, before the join
    // reads the file.
    std::ofstream(Scratch() / names.back(), std::ios::binary) << parts[k];
  }
  // Sorted separately because the names sort as text, e.g. part-10 before part-2, as Listing
  // returns them.
  std::vector<std::string> listed = names;
  std::sort(listed.begin(), listed.end());
  const JoinResult result = Join(names);
  if (result.exitCode == kExitUsage) {
    if (result.message.empty() || result.message.find_first_of("\r\n") != std::string::npos)
      Fail("message not one line: " + result.message);
    if (Listing() != listed) Fail("a refused join left a file: " + result.message);
    return;
  }
  if (result.exitCode != 0) Fail("the join failed with exit code " + std::to_string(result.exitCode));
  listed.push_back("poster.png");
  std::sort(listed.begin(), listed.end());
  if (Listing() != listed) Fail("a join left more than its poster");
  CheckPoster(ReadFile(Scratch() / "poster.png"), parts);
}

}  // namespace

void CheckPartJoin(const uint8_t* data, std::size_t size) {
  std::vector<Part> parts = SplitParts(data, size);
  CheckJoin(parts);
  bool mended = false;
  for (Part& part : parts) mended |= MendCrcs(part, 8);
  if (mended) CheckJoin(parts);
  mended = false;
  // MendTable works on the CRC-mended parts and mends CRCs itself, so the third run differs from
  // the second only in the piece tables.
  for (Part& part : parts) mended |= MendTable(part);
  if (mended) CheckJoin(parts);
}

}  // namespace zentrovia::fuzz
