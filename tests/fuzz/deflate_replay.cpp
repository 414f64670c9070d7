// Replays inputs through the run coder's property checks.
#include "deflate_properties.h"
#include "replay.h"

namespace zentrovia::fuzz {

void CheckInput(const uint8_t* data, std::size_t size) { CheckRunDeflate(data, size); }

}  // namespace zentrovia::fuzz
