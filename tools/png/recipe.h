// A picture's recipe: what the renderer needs to draw it again, to the bit.
// Stored in every PNG the renderer writes as UTF-8 `key=value` lines:
//
//   version=0.3          the renderer that drew it
//   page=julia           the page
//   P=0.318623           every field of the page, in reading order, with its
//   ...                  text exactly as drawn
//   size=600x789         the picture's size
//   deep=1               a deep view (the Mandelbrot page only; absent
//                        otherwise)
//   reference=B X Y      a deep view's reference point, where not its centre:
//                        a film's target, shared by its frames (B: bits)
//
// In values a backslash escapes: `\n` is a line feed, `\r` a carriage return,
// `\\` a backslash; any other character stands for itself (so `=` in a text
// needs no escape: a line is split at its first `=`). No line holds a NUL.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/cli_types.h"
#include "reference/draw_commands.h"

namespace zentrovia {

// At most this many bytes of recipe text: far more than any field needs (the
// window's fields hold 10 characters), little enough to read without care.
inline constexpr std::size_t kMaxRecipeBytes = 65536;

struct Recipe {
  std::string version;
  const PageSpec* page = nullptr;
  std::vector<std::u16string> texts;  // one per field of the page, in reading order
  Size size{};
  bool deep = false;  // drawn by the deep engine
  std::string reference;  // a deep view's reference point, or empty: its centre

  bool operator==(const Recipe& other) const {
    return version == other.version && page == other.page && texts == other.texts &&
           size.width == other.size.width && size.height == other.size.height &&
           deep == other.deep && reference == other.reference;
  }
};

// Why a recipe cannot be read; the message is one line.
struct RecipeError {
  std::string message;
};

// The recipe of a picture this renderer draws (its own version). Throws
// RecipeError when the texts are too long for kMaxRecipeBytes.
Recipe RecipeOf(const PageSpec& page, std::vector<std::u16string> texts, Size size,
                bool deep = false, std::string reference = {});

// Whether `version` (of a recipe ParseRecipe accepted) is older than this
// renderer's: its pictures may differ where the two versions draw differently.
bool IsOlderVersion(std::string_view version);

// The recipe as text, one line per key, each ending with a line feed.
std::string RecipeText(const Recipe& recipe);

// Reads recipe text. Throws RecipeError for anything but a complete and valid
// recipe: malformed lines, bad escapes or UTF-8, unknown or repeated keys, a
// version that is malformed or newer than this renderer's, an unknown page, a
// missing field, a size outside 1x1..65535x65535, a text longer than
// kMaxRecipeBytes.
Recipe ParseRecipe(std::string_view text);

}  // namespace zentrovia
