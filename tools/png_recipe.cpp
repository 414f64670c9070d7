#include "png_recipe.h"

#include <png.h>
#include <zlib.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace zentrovia {
namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// At most this much of the file before the image data is read (our own files
// have a few hundred bytes there). libpng keeps at most kChunkCacheMax
// ancillary chunks (later ones are skipped) and decompresses at most
// kChunkMallocMax of one; so reading a recipe needs a few tens of MiB at most.
constexpr std::size_t kMaxHeadBytes = std::size_t{8} << 20;
constexpr int kChunkCacheMax = 32;
constexpr png_alloc_size_t kChunkMallocMax = png_alloc_size_t{1} << 20;

// Where the bytes come from. Read never throws: libpng calls it.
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

// What the libpng callbacks share. Plain data only: libpng leaves its
// functions with longjmp.
struct ReadContext {
  ByteSource* source;
  uint8_t last[8];         // the last chunk header libpng read
  std::size_t lastBytes;   // bytes of the latest read, up to 8 kept
  bool shortRead;
  char error[200];
};

void OnError(png_structp png, png_const_charp message) {
  auto* context = static_cast<ReadContext*>(png_get_error_ptr(png));
  std::snprintf(context->error, sizeof context->error, "%s", message);
  png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

void OnRead(png_structp png, png_bytep out, png_size_t bytes) {
  auto* context = static_cast<ReadContext*>(png_get_io_ptr(png));
  const std::size_t got = context->source->Read(out, bytes);
  if (got < bytes) {
    context->shortRead = true;
    png_error(png, "truncated");
  }
  context->lastBytes = std::min<std::size_t>(bytes, 8);
  std::memcpy(context->last, out + bytes - context->lastBytes, context->lastBytes);
}

struct HeaderInfo {
  uint32_t width = 0;
  uint32_t height = 0;
  int colorType = 0;
  int recipes = 0;       // iTXt chunks with our keyword
  bool tooLong = false;  // the (last) recipe exceeds kMaxRecipeBytes
  std::string recipe;
};

// libpng's part: everything up to the first IDAT chunk. False with the cause
// in context.error on failure.
bool ReadUpToImageData(ReadContext& context, HeaderInfo& info) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &context, OnError, OnWarning);
  if (png == nullptr) {
    std::snprintf(context.error, sizeof context.error, "out of memory");
    return false;
  }
  png_infop pngInfo = png_create_info_struct(png);
  if (pngInfo == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    std::snprintf(context.error, sizeof context.error, "out of memory");
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &pngInfo, nullptr);
    return false;
  }
  png_set_read_fn(png, &context, OnRead);
  png_set_sig_bytes(png, sizeof kSignature);
  png_set_crc_action(png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
  png_set_benign_errors(png, 1);  // as warnings: the chunk concerned is left out
  png_set_chunk_cache_max(png, kChunkCacheMax);
  png_set_chunk_malloc_max(png, kChunkMallocMax);
  png_read_info(png, pngInfo);

  info.width = png_get_image_width(png, pngInfo);
  info.height = png_get_image_height(png, pngInfo);
  info.colorType = png_get_color_type(png, pngInfo);
  png_textp texts = nullptr;
  int count = 0;
  png_get_text(png, pngInfo, &texts, &count);
  for (int k = 0; k < count; ++k) {
    const png_text& text = texts[k];
    const bool international = text.compression == PNG_ITXT_COMPRESSION_NONE ||
                               text.compression == PNG_ITXT_COMPRESSION_zTXt;
    if (!international || text.key == nullptr || std::strcmp(text.key, kRecipeKeyword) != 0)
      continue;
    ++info.recipes;
    const std::size_t length = text.text == nullptr ? 0 : text.itxt_length;
    info.tooLong = length > kMaxRecipeBytes;
    if (!info.tooLong) info.recipe.assign(text.text == nullptr ? "" : text.text, length);
  }
  png_destroy_read_struct(&png, &pngInfo, nullptr);
  return true;
}

uint32_t BigEndian(const uint8_t* bytes) {
  return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}

std::string ChunkName(const uint8_t* type) {
  return Quoted(std::string_view(reinterpret_cast<const char*>(type), 4));
}

// The rest of the file, from the data of the chunk whose header was read
// last: every chunk complete with a matching CRC, up to IEND.
void CheckRemainingChunks(ByteSource& source, const uint8_t header[8]) {
  uint8_t type[4];
  uint32_t length = BigEndian(header);
  std::memcpy(type, header + 4, 4);
  std::vector<uint8_t> buffer(std::size_t{1} << 16);
  const auto truncated = [&] {
    const std::string error = source.ReadError();
    throw RecipeError{error.empty() ? "truncated" : "cannot read: " + error};
  };
  for (;;) {
    if (length > 0x7FFFFFFFu) throw RecipeError{"corrupt: chunk length out of range"};
    uLong crc = crc32(0, type, 4);
    for (uint32_t left = length; left > 0;) {
      const std::size_t want = std::min<std::size_t>(left, buffer.size());
      if (source.Read(buffer.data(), want) != want) truncated();
      crc = crc32(crc, buffer.data(), static_cast<uInt>(want));
      left -= static_cast<uint32_t>(want);
    }
    uint8_t stored[4];
    if (source.Read(stored, 4) != 4) truncated();
    if (BigEndian(stored) != static_cast<uint32_t>(crc))
      throw RecipeError{"corrupt: CRC error in chunk " + ChunkName(type)};
    if (std::memcmp(type, "IEND", 4) == 0) return;
    uint8_t next[8];
    if (source.Read(next, 8) != 8) truncated();
    length = BigEndian(next);
    std::memcpy(type, next + 4, 4);
  }
}

PngRecipe Read(ByteSource& source) {
  uint8_t signature[8];
  const std::size_t got = source.Read(signature, sizeof signature);
  if (got != sizeof signature || std::memcmp(signature, kSignature, sizeof signature) != 0) {
    const std::string error = source.ReadError();
    throw RecipeError{!error.empty() ? "cannot read: " + error : "not a PNG file"};
  }
  const auto truncated = [&] {
    const std::string error = source.ReadError();
    throw RecipeError{error.empty() ? "truncated" : "cannot read: " + error};
  };

  // The chunks before the image data, read whole here, so that libpng never
  // sizes anything by a length that the file does not back with its bytes.
  std::vector<uint8_t> head;  // after the signature, which libpng is told is read
  uint8_t header[8];
  for (;;) {
    if (source.Read(header, sizeof header) != sizeof header) truncated();
    const uint32_t length = BigEndian(header);
    if (length > 0x7FFFFFFFu) throw RecipeError{"corrupt: chunk length out of range"};
    head.insert(head.end(), header, header + sizeof header);
    if (std::memcmp(header + 4, "IDAT", 4) == 0) break;
    if (head.size() + length + 4 > kMaxHeadBytes)
      throw RecipeError{"more than " + std::to_string(kMaxHeadBytes >> 20) +
                        " MiB of chunks before the image data"};
    const std::size_t at = head.size();
    head.resize(at + length + 4);
    if (source.Read(head.data() + at, length + 4) != length + 4) truncated();
    if (std::memcmp(header + 4, "IEND", 4) == 0) break;  // libpng finds no image data
  }

  MemorySource headSource(head.data(), head.size());
  ReadContext context{};
  context.source = &headSource;
  HeaderInfo info;
  if (!ReadUpToImageData(context, info)) {
    if (context.shortRead) throw RecipeError{"corrupt: no image data"};
    throw RecipeError{std::string("corrupt: ") + context.error};
  }
  // libpng stops right after the first IDAT chunk's header, the end of `head`.
  if (context.lastBytes != 8 || std::memcmp(context.last + 4, "IDAT", 4) != 0)
    throw RecipeError{"corrupt: no image data"};
  CheckRemainingChunks(source, header);

  if (info.recipes == 0) throw RecipeError{"holds no zentrovia recipe"};
  if (info.recipes > 1) throw RecipeError{"holds more than one zentrovia recipe"};
  if (info.tooLong)
    throw RecipeError{"recipe longer than " + std::to_string(kMaxRecipeBytes) + " bytes"};
  PngRecipe result;
  result.recipe = ParseRecipe(info.recipe);
  result.width = info.width;
  result.height = info.height;
  result.colorType = info.colorType;
  return result;
}

}  // namespace

PngRecipe ReadPngRecipe(const uint8_t* data, std::size_t size) {
  MemorySource source(data, size);
  return Read(source);
}

PngRecipe ReadPngRecipeFile(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) throw RecipeError{std::string("cannot open: ") + std::strerror(errno)};
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(file, std::fclose);
  FileSource source(file);
  return Read(source);
}

}  // namespace zentrovia
