// Reading the recipe back from a PNG file. The file is walked chunk by chunk
// from the signature to IEND, every chunk's length, type and CRC checked, and
// the same rules hold before and after the image data: IHDR first and valid,
// no unknown critical chunk, the IDAT chunks together, nothing after IEND.
// The `zentrovia` iTXt chunks are counted and decoded here too, wherever they
// are, so that none can pass unseen. Reading a recipe does not look into the
// pixels; reading a frame also proves them whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "png/recipe.h"

namespace zentrovia {

// The iTXt keyword of the recipe.
inline constexpr char kRecipeKeyword[] = "zentrovia";

// A PNG file's IHDR chunk (compression and filter method are always 0).
struct PngHeader {
  uint32_t width = 0;
  uint32_t height = 0;
  uint8_t bitDepth = 0;
  uint8_t colorType = 0;  // 2 RGB, 6 RGBA, ...
  uint8_t interlace = 0;
  bool operator==(const PngHeader&) const = default;
};

// The header of the files this renderer writes: 8 bits per sample, RGB or
// RGBA, not interlaced.
PngHeader WrittenHeader(Size size, bool rgba);

struct PngRecipe {
  Recipe recipe;
  PngHeader header;
};

// Both throw RecipeError with a one-line reason: not a PNG, truncated,
// corrupt, no recipe or more than one, or a recipe that ParseRecipe refuses.
PngRecipe ReadPngRecipe(const uint8_t* data, std::size_t size);
PngRecipe ReadPngRecipeFile(const std::string& path);

// As ReadPngRecipe, and the picture is whole: the header is `expected` (as
// WrittenHeader gives it), and the image data inflates to exactly its rows,
// each with a valid filter type, with a valid Adler-32. The data is inflated
// as it is read, in pieces, so memory stays small for any picture.
PngRecipe ReadPngFrame(const uint8_t* data, std::size_t size, const PngHeader& expected);
PngRecipe ReadPngFrameFile(const std::string& path, const PngHeader& expected);

}  // namespace zentrovia
