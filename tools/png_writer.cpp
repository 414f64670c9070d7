#include "png_writer.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <vector>

namespace zentrovia {
namespace {

// libpng reports errors through OnError, which must not return: it keeps the
// message and jumps back into WriteImage.
struct ErrorState {
  std::jmp_buf jump;
  char message[200];
};

void OnError(png_structp png, png_const_charp message) {
  auto* state = static_cast<ErrorState*>(png_get_error_ptr(png));
  std::snprintf(state->message, sizeof state->message, "%s", message);
  std::longjmp(state->jump, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// Our own write function, so that a failed write reports its cause.
void WriteData(png_structp png, png_bytep data, size_t length) {
  if (std::fwrite(data, 1, length, static_cast<std::FILE*>(png_get_io_ptr(png))) != length)
    png_error(png, std::strerror(errno));
}

// Errors of a flush also show at the final check in WritePng.
void FlushData(png_structp png) { std::fflush(static_cast<std::FILE*>(png_get_io_ptr(png))); }

// The part that may be left by longjmp. It creates no object with a destructor;
// `row` has room for one row of RGBA bytes.
bool WriteImage(png_structp png, png_infop info, ErrorState& state, std::FILE* file,
                uint32_t width, uint32_t height, const uint8_t* bgra, png_bytep row) {
  if (setjmp(state.jump)) return false;
  png_set_write_fn(png, file, WriteData, FlushData);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* in = bgra + y * rowBytes;
    for (std::size_t k = 0; k < rowBytes; k += 4) {
      row[k] = in[k + 2];
      row[k + 1] = in[k + 1];
      row[k + 2] = in[k];
      row[k + 3] = in[k + 3];
    }
    png_write_row(png, row);
  }
  png_write_end(png, info);
  return true;
}

}  // namespace

bool WritePng(std::FILE* file, uint32_t width, uint32_t height, const uint8_t* bgra,
              std::string& error) {
  ErrorState state{};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, OnError, OnWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    error = "out of memory";
    return false;
  }
  std::vector<png_byte> row(static_cast<std::size_t>(width) * 4);
  const bool written = WriteImage(png, info, state, file, width, height, bgra, row.data());
  png_destroy_write_struct(&png, &info);
  if (!written) {
    error = state.message;
    return false;
  }
  if (std::fflush(file) != 0) {
    error = std::strerror(errno);
    return false;
  }
  if (std::ferror(file)) {
    error = "write error";
    return false;
  }
  return true;
}

}  // namespace zentrovia
