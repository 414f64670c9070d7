/*
 * Checks a set of part files against each other and copies their pieces into one PNG stream.
 * CheckParts reads each named part whole through ReadPartFile, compares it with the first part
 * given, then files it under its part number, so the result is complete and in order; it also
 * records each file's device, inode, size and modification time. WriteJoined takes that vector,
 * writes the PNG's beginning from the first part, reopens each part in turn to copy its IDAT byte
 * range unchanged, and ends with the Adler-32 combined over all parts. The recorded identity lets
 * WriteJoined refuse a part replaced or edited between the two calls.
 */
#include "parts/join.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "common/cli_types.h"
#include "png/png_layout.h"
#include "png/png_recipe.h"

namespace zentrovia {
namespace {

// One 1 MiB copy buffer, allocated once per join and reused for every part.
constexpr std::size_t kCopyBlock = std::size_t{1} << 20;

std::string PartName(const JoinPart& part) { return "part " + Quoted(part.path); }

std::string Colour(bool rgba) { return rgba ? "RGBA" : "RGB"; }

std::string Numbered(const PartHeader& header) {
  return std::to_string(header.part) + " of " + std::to_string(header.parts);
}

// The fault of `part` against `first`, the first part given; empty if none.
std::string Foreign(const JoinPart& part, const JoinPart& first) {
  const PartHeader& a = first.file.header;
  const PartHeader& b = part.file.header;
  const std::string other = " than " + Quoted(first.path);
  // Checked in this order, so a part that differs in several ways reports only the first: size,
  // recipe text, colour, then part count. The first part compared with itself always yields an
  // empty string.
  if (a.width != b.width || a.height != b.height)
    return "a poster of " + std::to_string(b.width) + "x" + std::to_string(b.height) + ", not " +
           std::to_string(a.width) + "x" + std::to_string(a.height) + " as " + Quoted(first.path);
  // Compared as exact text, because the joined PNG carries only the first part's recipe text.
  if (part.file.recipeText != first.file.recipeText) return "another recipe" + other;
  if (a.rgba != b.rgba)
    return Colour(b.rgba) + ", not " + Colour(a.rgba) + " as " + Quoted(first.path);
  if (a.parts != b.parts)
    return "part " + Numbered(b) + ", not of " + std::to_string(a.parts) + " as " +
           Quoted(first.path);
  return {};
}

}  // namespace

std::vector<JoinPart> CheckParts(const std::vector<std::string>& paths) {
  std::vector<JoinPart> given;
  given.reserve(paths.size());
  for (const std::string& path : paths) {
    // The part is added before it is checked, so given.front() exists when the very first part is
    // compared, against itself.
    JoinPart& part = given.emplace_back();
    part.path = path;
    const Descriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat status;
    if (!fd || fstat(fd.get(), &status) != 0)
      throw UsageError{PartName(part) + ": " + std::strerror(errno)};
    if (!S_ISREG(status.st_mode)) throw UsageError{PartName(part) + ": not a regular file"};
    // Kept so that WriteJoined can tell whether the file it reopens is still this one, unchanged.
    part.device = status.st_dev;
    part.inode = status.st_ino;
    part.size = status.st_size;
    part.modified = status.st_mtim;
    try {
      part.file = ReadPartFile(fd.get());
    } catch (const PartError& e) {
      throw UsageError{PartName(part) + ": " + e.message};
    }
    if (const std::string fault = Foreign(part, given.front()); !fault.empty())
      throw UsageError{PartName(part) + ": " + fault};
  }
  // Every part matched the first in part count, and ReadPartFile refused any part number not below
  // it, so indexing by part number below stays in range.
  const uint32_t parts = given.front().file.header.parts;
  std::vector<JoinPart> ordered(parts);
  std::vector<bool> seen(parts, false);
  for (JoinPart& part : given) {
    const uint32_t k = part.file.header.part;
    // Of two files with the same number, the later one in `paths` is named, together with the
    // earlier one. Example: a and b both part 2 of 4 gives an error on b that cites a.
    if (seen[k])
      throw UsageError{PartName(part) + ": part " + Numbered(part.file.header) + " again, as " +
                       Quoted(ordered[k].path)};
    seen[k] = true;
    ordered[k] = std::move(part);
  }
  // A gap is reported only after every file has been read and matched, naming the lowest missing
  // number.
  for (uint32_t k = 0; k < parts; ++k)
    if (!seen[k])
      throw UsageError{"part " + std::to_string(k) + " of " + std::to_string(parts) +
                       " is missing"};
  return ordered;
}

void WriteJoined(std::FILE* out, const std::vector<JoinPart>& parts, DiskFlush* flush) {
  // errno is read only after a short fwrite; EIO is used when fwrite left errno at zero.
  const auto write = [out, flush](const void* data, std::size_t bytes) {
    if (bytes != 0 && std::fwrite(data, 1, bytes, out) != bytes)
      throw PngWriteError{std::strerror(errno != 0 ? errno : EIO)};
    if (flush) flush->Written(bytes);
  };
  const PartFile& first = parts.front().file;
  // The PNG's leading chunks come from the first part alone; CheckParts made the others agree with
  // it in size, colour and recipe text.
  const PngText recipeText[] = {{kRecipeKeyword, first.recipeText}};
  const std::string software = "zentrovia-render " + first.recipe.version;
  const std::vector<uint8_t> prefix = PngPrefix(
      {first.header.width, first.header.height, first.header.rgba, software, recipeText});
  write(prefix.data(), prefix.size());

  const std::unique_ptr<uint8_t[]> buffer(new uint8_t[kCopyBlock]);
  // Adler-32 starts at 1. Each part's own checksum over its rawBytes is folded in in part order,
  // which is the order of the filtered bytes in the stream.
  uint32_t adler = 1;
  for (const JoinPart& part : parts) {
    const Descriptor fd(open(part.path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat status;
    // Any difference in device, inode, size or modification time from CheckParts means the bytes
    // copied might not be the bytes that were checked.
    if (!fd || fstat(fd.get(), &status) != 0 || status.st_dev != part.device ||
        status.st_ino != part.inode || status.st_size != part.size ||
        status.st_mtim.tv_sec != part.modified.tv_sec ||
        status.st_mtim.tv_nsec != part.modified.tv_nsec)
      throw PngWriteError{PartName(part) + " changed while being joined"};
    // Only the IDAT chunks are copied, framing and CRCs included, since each is already the PNG's
    // chunk for its band.
    uint64_t at = part.file.piecesBegin;
    while (at < part.file.piecesEnd) {
      const std::size_t want =
          static_cast<std::size_t>(std::min<uint64_t>(kCopyBlock, part.file.piecesEnd - at));
      // pread at an explicit offset, so no file position has to be kept between blocks.
      const ssize_t got = pread(fd.get(), buffer.get(), want, static_cast<off_t>(at));
      if (got < 0 && errno == EINTR) continue;
      // Zero bytes before piecesEnd means the file has shrunk since it was checked.
      if (got <= 0)
        throw PngWriteError{PartName(part) + " changed while being joined"};
      write(buffer.get(), static_cast<std::size_t>(got));
      at += static_cast<uint64_t>(got);
    }
    adler = CombineAdler(adler, part.file.adler, part.file.rawBytes);
  }
  const std::vector<uint8_t> suffix = PngSuffix(adler);
  write(suffix.data(), suffix.size());
}

}  // namespace zentrovia
