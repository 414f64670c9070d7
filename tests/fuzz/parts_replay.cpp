// Replays inputs through the property checks of part files and their join.
#include "parts_properties.h"
#include "replay.h"

namespace zentrovia::fuzz {

void CheckInput(const uint8_t* data, std::size_t size) { CheckPartJoin(data, size); }

}  // namespace zentrovia::fuzz
