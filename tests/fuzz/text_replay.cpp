// Replays inputs through both text conversions' property checks.
#include <string>

#include "replay.h"
#include "text_properties.h"

namespace zentrovia::fuzz {

void CheckInput(const uint8_t* data, std::size_t size) {
  const std::u16string text = TextFromBytes(data, size);
  CheckRealFromText(text);
  CheckIntFromText(text);
}

}  // namespace zentrovia::fuzz
