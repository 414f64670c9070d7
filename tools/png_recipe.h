// Reading the recipe back from a PNG file. The chunks up to the first IDAT
// chunk are read whole (at most 8 MiB of them) and parsed by libpng
// (signature, header, ancillary chunks, every CRC checked), which hands over
// the iTXt chunk with the keyword `zentrovia`; the rest of the file is only
// walked chunk by chunk to check that it is complete (every chunk's length
// and CRC, up to IEND). Nothing of the pixels is read or used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "recipe.h"

namespace zentrovia {

// The iTXt keyword of the recipe.
inline constexpr char kRecipeKeyword[] = "zentrovia";

struct PngRecipe {
  Recipe recipe;
  uint32_t width = 0;  // from the PNG's header
  uint32_t height = 0;
  int colorType = 0;  // 2 RGB, 6 RGBA, ...
};

// Both throw RecipeError with a one-line reason: not a PNG, truncated,
// corrupt, no recipe or more than one, or a recipe that ParseRecipe refuses.
PngRecipe ReadPngRecipe(const uint8_t* data, std::size_t size);
PngRecipe ReadPngRecipeFile(const std::string& path);

}  // namespace zentrovia
