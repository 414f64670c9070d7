// libFuzzer target: the PNG recipe reader and the recipe parser against
// their properties.
#include "recipe_properties.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zentrovia::fuzz::CheckPngRecipe(data, size);
  return 0;
}
