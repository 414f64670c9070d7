// Replays inputs through the exact text reading's property checks.
#include "exact_text_properties.h"
#include "replay.h"

namespace zentrovia::fuzz {

void CheckInput(const uint8_t* data, std::size_t size) { CheckExactRealFromText(ExactTextFromBytes(data, size)); }

}  // namespace zentrovia::fuzz
