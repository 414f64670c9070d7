#include "recipe_properties.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "png/png_bytes.h"
#include "png/png_recipe.h"
#include "png/recipe.h"

namespace zentrovia::fuzz {
namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "property violated: %s\n", what);
  std::abort();
}

void CheckAccepted(const Recipe& recipe) {
  if (recipe.page == nullptr) Fail("no page");
  if (recipe.texts.size() != recipe.page->fields.size()) Fail("not a text per field");
  if (recipe.size.width < 1 || recipe.size.width > kMaxSide || recipe.size.height < 1 ||
      recipe.size.height > kMaxSide)
    Fail("size out of range");
  if (recipe.version.empty()) Fail("empty version");
  Recipe again;
  try {
    again = ParseRecipe(RecipeText(recipe));
  } catch (const RecipeError&) {
    Fail("written recipe not read back");
  }
  if (!(again == recipe)) Fail("written recipe read back differently");
}

void CheckMessage(const RecipeError& e) {
  if (e.message.empty() || e.message.find('\n') != std::string::npos) Fail("message not one line");
}

// A file is read as a frame only if its recipe reads; when it is read as a
// frame of its own header, the recipe is the same.
void CheckPng(const uint8_t* data, std::size_t size) {
  std::optional<PngRecipe> read;
  try {
    read = ReadPngRecipe(data, size);
    CheckAccepted(read->recipe);
  } catch (const RecipeError& e) {
    CheckMessage(e);
  }
  for (const bool rgba : {false, true}) {
    const PngHeader header =
        read ? read->header : WrittenHeader({1, 1}, rgba);  // any header for a refused file
    try {
      const PngRecipe frame = ReadPngFrame(data, size, header);
      if (!read) Fail("read as a frame, not as a recipe");
      if (!(frame.recipe == read->recipe) || !(frame.header == header)) Fail("frame read differently");
    } catch (const RecipeError& e) {
      CheckMessage(e);
    }
    if (read) break;
  }
}

// The bytes with the CRC of every whole chunk after the first 8 bytes set
// right; nothing when there is none to mend.
std::string WithCrcsMended(const uint8_t* data, std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  bool changed = false;
  for (std::size_t at = 8; at + 12 <= size;) {
    const uint32_t length = LoadBigEndian32(data + at);
    if (length > size - at - 12) break;
    const uLong crc = crc32(0, data + at + 4, 4 + length);
    uint8_t* stored = reinterpret_cast<uint8_t*>(bytes.data()) + at + 8 + length;
    if (LoadBigEndian32(stored) != static_cast<uint32_t>(crc)) {
      for (int k = 0; k < 4; ++k) stored[k] = static_cast<uint8_t>(crc >> (24 - 8 * k));
      changed = true;
    }
    at += 12 + std::size_t{length};
  }
  return changed ? bytes : std::string();
}

}  // namespace

void CheckPngRecipe(const uint8_t* data, std::size_t size) {
  CheckPng(data, size);
  const std::string mended = WithCrcsMended(data, size);
  if (!mended.empty()) CheckPng(reinterpret_cast<const uint8_t*>(mended.data()), mended.size());
  try {
    CheckAccepted(ParseRecipe(std::string_view(reinterpret_cast<const char*>(data), size)));
  } catch (const RecipeError& e) {
    CheckMessage(e);
  }
}

}  // namespace zentrovia::fuzz
