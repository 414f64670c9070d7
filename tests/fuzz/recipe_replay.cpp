// Replays inputs through the recipe reader's property checks.
#include "recipe_properties.h"
#include "replay.h"

namespace zentrovia::fuzz {

void CheckInput(const uint8_t* data, std::size_t size) { CheckPngRecipe(data, size); }

}  // namespace zentrovia::fuzz
