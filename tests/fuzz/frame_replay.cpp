// Replays inputs through the frame check's property checks.
#include "frame_properties.h"
#include "replay.h"

namespace zentrovia::fuzz {

void CheckInput(const uint8_t* data, std::size_t size) { CheckPngFrame(data, size); }

}  // namespace zentrovia::fuzz
