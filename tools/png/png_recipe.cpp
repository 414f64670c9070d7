#include "png/png_recipe.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "png/png_bytes.h"

namespace zentrovia {
namespace {

constexpr uint32_t kMaxChunkLength = 0x7FFFFFFF;

// At most this much of the file before the image data (our own files have a
// few hundred bytes there), checked before a chunk is read. The recipe is
// kept from there, so this also bounds what reading it takes.
constexpr std::size_t kMaxHeadBytes = std::size_t{8} << 20;

// The file is read, and the image data inflated, in pieces of this size.
constexpr std::size_t kPieceBytes = std::size_t{1} << 16;

// Where the bytes come from.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to `bytes` bytes; fewer only at the end or on an error.
  virtual std::size_t Read(uint8_t* out, std::size_t bytes) = 0;
  // Why the last short read was short, when not the end of the data.
  virtual std::string ReadError() const { return ""; }
};

class MemorySource : public ByteSource {
 public:
  MemorySource(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::size_t Read(uint8_t* out, std::size_t bytes) override {
    const std::size_t n = std::min(bytes, size_ - at_);
    if (n != 0) std::memcpy(out, data_ + at_, n);
    at_ += n;
    return n;
  }

 private:
  const uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

class FileSource : public ByteSource {
 public:
  explicit FileSource(std::FILE* file) : file_(file) {}
  std::size_t Read(uint8_t* out, std::size_t bytes) override {
    const std::size_t n = std::fread(out, 1, bytes, file_);
    if (n < bytes && std::ferror(file_)) error_ = errno != 0 ? errno : EIO;
    return n;
  }
  std::string ReadError() const override { return error_ != 0 ? std::strerror(error_) : ""; }

 private:
  std::FILE* file_;
  int error_ = 0;
};

[[noreturn]] void Corrupt(const std::string& what) { throw RecipeError{"corrupt: " + what}; }

// Exactly `bytes` bytes, or the reason why not.
void ReadExactly(ByteSource& source, uint8_t* out, std::size_t bytes) {
  if (source.Read(out, bytes) == bytes) return;
  const std::string error = source.ReadError();
  throw RecipeError{error.empty() ? "truncated" : "cannot read: " + error};
}

bool IsLetter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

int Channels(uint8_t colorType) {
  switch (colorType) {
    case 0: return 1;  // grey
    case 2: return 3;  // RGB
    case 3: return 1;  // palette index
    case 4: return 2;  // grey and alpha
    case 6: return 4;  // RGBA
    default: return 0;
  }
}

PngHeader ParseHeader(std::string_view data) {
  if (data.size() != 13) Corrupt("IHDR of " + std::to_string(data.size()) + " bytes, not 13");
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
  PngHeader header;
  header.width = LoadBigEndian32(bytes);
  header.height = LoadBigEndian32(bytes + 4);
  header.bitDepth = bytes[8];
  header.colorType = bytes[9];
  header.interlace = bytes[12];
  if (header.width == 0 || header.height == 0 || header.width > kMaxChunkLength ||
      header.height > kMaxChunkLength)
    Corrupt("image size out of range in IHDR");
  const int depth = header.bitDepth;
  bool depthOk = false;
  switch (header.colorType) {
    case 0: depthOk = depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16; break;
    case 3: depthOk = depth == 1 || depth == 2 || depth == 4 || depth == 8; break;
    case 2:
    case 4:
    case 6: depthOk = depth == 8 || depth == 16; break;
    default: Corrupt("unknown colour type " + std::to_string(header.colorType) + " in IHDR");
  }
  if (!depthOk)
    Corrupt("bit depth " + std::to_string(depth) + " with colour type " +
            std::to_string(header.colorType) + " in IHDR");
  if (bytes[10] != 0 || bytes[11] != 0) Corrupt("unknown compression or filter method in IHDR");
  if (header.interlace > 1) Corrupt("unknown interlace method in IHDR");
  return header;
}

std::string Describe(const PngHeader& header) {
  return std::to_string(header.width) + "x" + std::to_string(header.height) + ", " +
         std::to_string(header.bitDepth) + "-bit, colour type " +
         std::to_string(header.colorType) + (header.interlace != 0 ? ", interlaced" : "");
}

// Inflates the image data as it goes by and checks it against the rows of a
// header that is not interlaced: exactly their bytes, each row starting with
// a filter type from 0 to 4, and a valid Adler-32 at the end (which inflate
// checks). A fault is kept until the chunk's CRC is checked, so that a
// damaged chunk is reported as such.
class ImageDataCheck {
 public:
  explicit ImageDataCheck(const PngHeader& header)
      : rowBytes_(1 + (uint64_t{header.width} * Channels(header.colorType) * header.bitDepth + 7) / 8),
        total_(rowBytes_ * header.height),
        out_(kPieceBytes) {
    if (inflateInit(&stream_) != Z_OK) throw RecipeError{"out of memory"};
  }
  ~ImageDataCheck() { inflateEnd(&stream_); }
  ImageDataCheck(const ImageDataCheck&) = delete;
  ImageDataCheck& operator=(const ImageDataCheck&) = delete;

  void Feed(const uint8_t* data, std::size_t bytes) {
    if (!fault_.empty() || bytes == 0) return;
    if (ended_) {
      fault_ = "more data after its end";
      return;
    }
    stream_.next_in = const_cast<uint8_t*>(data);
    stream_.avail_in = static_cast<uInt>(bytes);  // at most kPieceBytes
    // Until the input is used up and inflate has no more output pending
    // (it may hold some back when the output piece is full).
    do {
      stream_.next_out = out_.data();
      stream_.avail_out = static_cast<uInt>(out_.size());
      const int status = inflate(&stream_, Z_NO_FLUSH);
      CheckRows(out_.size() - stream_.avail_out);
      if (!fault_.empty()) return;
      if (status == Z_STREAM_END) {
        ended_ = true;
        if (stream_.avail_in != 0) fault_ = "more data after its end";
        return;
      }
      if (status == Z_BUF_ERROR && stream_.avail_in == 0) return;  // nothing pending
      if (status != Z_OK) {
        fault_ = stream_.msg != nullptr ? stream_.msg : "does not inflate";
        return;
      }
    } while (stream_.avail_in != 0 || stream_.avail_out == 0);
  }

  void ThrowIfFaulty() const {
    if (!fault_.empty()) throw RecipeError{"image data: " + fault_};
  }

  // After IEND: the data ended, and at the right place.
  void Finish() {
    ThrowIfFaulty();
    if (!ended_ || done_ != total_)
      throw RecipeError{"image data: cut short, " + std::to_string(done_) + " of " +
                        std::to_string(total_) + " bytes"};
  }

 private:
  void CheckRows(std::size_t produced) {
    if (produced > total_ - done_) {
      fault_ = "longer than the picture's " + std::to_string(total_) + " bytes";
      return;
    }
    for (; nextRow_ < done_ + produced; nextRow_ += rowBytes_) {
      const uint8_t filter = out_[nextRow_ - done_];
      if (filter > 4) {
        fault_ = "row " + std::to_string(nextRow_ / rowBytes_) + " has filter type " +
                 std::to_string(filter);
        return;
      }
    }
    done_ += produced;
  }

  const uint64_t rowBytes_;
  const uint64_t total_;
  uint64_t done_ = 0;     // bytes inflated so far
  uint64_t nextRow_ = 0;  // where the next row's filter type is
  bool ended_ = false;
  std::string fault_;
  std::vector<uint8_t> out_;
  z_stream stream_{};
};

// Whether an iTXt chunk's data starts with the recipe's keyword.
bool IsRecipeChunk(std::string_view data) {
  return data.substr(0, sizeof kRecipeKeyword) ==
         std::string_view(kRecipeKeyword, sizeof kRecipeKeyword);  // the keyword and its NUL
}

// The recipe text of an iTXt chunk with our keyword: keyword, NUL,
// compression flag and method, language tag, NUL, translated keyword, NUL, text.
std::string RecipeTextOf(std::string_view data) {
  data.remove_prefix(sizeof kRecipeKeyword);
  if (data.size() < 2) Corrupt("recipe chunk cut short");
  const auto flag = static_cast<uint8_t>(data[0]);
  const auto method = static_cast<uint8_t>(data[1]);
  data.remove_prefix(2);
  for (int k = 0; k < 2; ++k) {
    const std::size_t nul = data.find('\0');
    if (nul == std::string_view::npos)
      Corrupt("recipe chunk without its language tag and translated keyword");
    data.remove_prefix(nul + 1);
  }
  const std::string tooLong = "recipe longer than " + std::to_string(kMaxRecipeBytes) + " bytes";
  if (flag == 0) {
    if (data.size() > kMaxRecipeBytes) throw RecipeError{tooLong};
    return std::string(data);
  }
  if (flag != 1) Corrupt("recipe chunk with compression flag " + std::to_string(flag));
  if (method != 0) Corrupt("recipe compressed with unknown method " + std::to_string(method));

  // Inflated into one byte more than a recipe may have, to see a longer one.
  std::string text(kMaxRecipeBytes + 1, '\0');
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) throw RecipeError{"out of memory"};
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());  // at most kMaxHeadBytes
  stream.next_out = reinterpret_cast<Bytef*>(text.data());
  stream.avail_out = static_cast<uInt>(text.size());
  const int status = inflate(&stream, Z_FINISH);
  const std::string message = stream.msg != nullptr ? stream.msg : "does not inflate";
  const std::size_t produced = text.size() - stream.avail_out;
  const bool restLeft = stream.avail_in != 0;
  inflateEnd(&stream);
  if (status == Z_STREAM_END && !restLeft && produced <= kMaxRecipeBytes) {
    text.resize(produced);
    return text;
  }
  if (produced > kMaxRecipeBytes) throw RecipeError{tooLong + " (compressed)"};
  if (status == Z_STREAM_END) Corrupt("more data after the compressed recipe");
  if (status == Z_BUF_ERROR) Corrupt("compressed recipe cut short");
  Corrupt("compressed recipe: " + message);
}

// The walk over the whole file; `expected`, when given, makes it a frame's
// check (ReadPngFrame).
PngRecipe Read(ByteSource& source, const PngHeader* expected) {
  uint8_t signature[8];
  const std::size_t got = source.Read(signature, sizeof signature);
  if (got != sizeof signature || std::memcmp(signature, kPngSignature, sizeof signature) != 0) {
    const std::string error = source.ReadError();
    throw RecipeError{!error.empty() ? "cannot read: " + error : "not a PNG file"};
  }

  enum class Phase { BeforeImage, InImage, AfterImage } phase = Phase::BeforeImage;
  std::optional<PngHeader> header;
  std::unique_ptr<ImageDataCheck> image;
  bool palette = false;
  std::size_t headBytes = 0;
  int recipes = 0;
  bool recipeAfterImage = false;
  std::string recipeChunk;  // the data of the first recipe chunk
  std::string kept;         // of the current chunk: what is looked at
  std::vector<uint8_t> piece(kPieceBytes);
  for (;;) {
    uint8_t chunkHeader[8];
    ReadExactly(source, chunkHeader, sizeof chunkHeader);
    const uint32_t length = LoadBigEndian32(chunkHeader);
    const uint8_t* type = chunkHeader + 4;
    const std::string_view name(reinterpret_cast<const char*>(type), 4);
    if (length > kMaxChunkLength) Corrupt("chunk length out of range");
    if (!std::all_of(type, type + 4, IsLetter)) Corrupt("bad chunk type " + Quoted(name));
    if (!header && name != "IHDR") Corrupt("the first chunk is " + Quoted(name) + ", not IHDR");
    const bool imageData = name == "IDAT";
    if (phase == Phase::BeforeImage && !imageData) {
      headBytes += std::size_t{length} + 12;
      if (headBytes > kMaxHeadBytes)
        throw RecipeError{"more than " + std::to_string(kMaxHeadBytes >> 20) +
                          " MiB of chunks before the image data"};
    }

    // Where each chunk may be.
    if (name == "IHDR") {
      if (header) Corrupt("a second IHDR");
    } else if (name == "PLTE") {
      if (palette || phase != Phase::BeforeImage) Corrupt("PLTE out of place");
    } else if (imageData) {
      if (phase == Phase::AfterImage) Corrupt("IDAT chunks not one after the other");
      if (header->colorType == 3 && !palette) Corrupt("no PLTE before the image data");
      phase = Phase::InImage;
    } else {
      if (name == "IEND" && phase == Phase::BeforeImage) Corrupt("no image data");
      if ((type[0] & 0x20) == 0 && name != "IEND")
        Corrupt("unknown critical chunk " + Quoted(name));
      if (phase == Phase::InImage) phase = Phase::AfterImage;
    }

    // The data, with its CRC: kept whole where it is used, of other chunks
    // only the first bytes (enough for an iTXt chunk's keyword).
    const bool keepAll =
        name == "IHDR" || name == "PLTE" || (name == "iTXt" && phase == Phase::BeforeImage);
    kept.clear();
    uLong crc = crc32(0, type, 4);
    for (uint32_t left = length; left > 0;) {
      const std::size_t want = std::min<std::size_t>(left, piece.size());
      ReadExactly(source, piece.data(), want);
      crc = crc32(crc, piece.data(), static_cast<uInt>(want));
      if (keepAll || kept.size() < 80)
        kept.append(reinterpret_cast<const char*>(piece.data()),
                    keepAll ? want : std::min<std::size_t>(want, 80 - kept.size()));
      if (imageData && image) image->Feed(piece.data(), want);
      left -= static_cast<uint32_t>(want);
    }
    uint8_t stored[4];
    ReadExactly(source, stored, sizeof stored);
    if (LoadBigEndian32(stored) != static_cast<uint32_t>(crc))
      Corrupt("CRC error in chunk " + Quoted(name));
    if (image) image->ThrowIfFaulty();

    if (name == "IHDR") {
      header = ParseHeader(kept);
      if (expected) {
        if (*header != *expected)
          throw RecipeError{"header " + Describe(*header) + ", not " + Describe(*expected)};
        image = std::make_unique<ImageDataCheck>(*header);
      }
    } else if (name == "PLTE") {
      if (header->colorType == 0 || header->colorType == 4) Corrupt("PLTE in a grey image");
      if (length == 0 || length % 3 != 0 || length > 3 * 256)
        Corrupt("PLTE of " + std::to_string(length) + " bytes");
      palette = true;
    } else if (name == "iTXt" && IsRecipeChunk(kept)) {
      ++recipes;
      if (phase != Phase::BeforeImage) {
        recipeAfterImage = true;
      } else if (recipes == 1) {
        recipeChunk = std::move(kept);
      }
    } else if (name == "IEND") {
      if (length != 0) Corrupt("IEND chunk not empty");
      break;
    }
  }
  uint8_t after;
  if (source.Read(&after, 1) != 0) Corrupt("data after the IEND chunk");
  if (image) image->Finish();

  if (recipes == 0) throw RecipeError{"holds no zentrovia recipe"};
  if (recipes > 1) throw RecipeError{"holds more than one zentrovia recipe"};
  if (recipeAfterImage)
    throw RecipeError{"its zentrovia recipe is after the image data (it must be before)"};
  PngRecipe result;
  result.recipe = ParseRecipe(RecipeTextOf(recipeChunk));
  result.header = *header;
  return result;
}

template <typename ReadFrom>
PngRecipe ReadFile(const std::string& path, ReadFrom read) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) throw RecipeError{std::string("cannot open: ") + std::strerror(errno)};
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(file, std::fclose);
  FileSource source(file);
  return read(source);
}

}  // namespace

PngHeader WrittenHeader(Size size, bool rgba) {
  PngHeader header;
  header.width = size.width;
  header.height = size.height;
  header.bitDepth = 8;
  header.colorType = rgba ? 6 : 2;
  return header;
}

PngRecipe ReadPngRecipe(const uint8_t* data, std::size_t size) {
  MemorySource source(data, size);
  return Read(source, nullptr);
}

PngRecipe ReadPngRecipeFile(const std::string& path) {
  return ReadFile(path, [](ByteSource& source) { return Read(source, nullptr); });
}

PngRecipe ReadPngFrame(const uint8_t* data, std::size_t size, const PngHeader& expected) {
  MemorySource source(data, size);
  return Read(source, &expected);
}

PngRecipe ReadPngFrameFile(const std::string& path, const PngHeader& expected) {
  return ReadFile(path, [&](ByteSource& source) { return Read(source, &expected); });
}

}  // namespace zentrovia
