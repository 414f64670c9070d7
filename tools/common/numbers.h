// Decimal numbers as the renderer reads them, on its command line and in
// recipes alike: plain ASCII digits, no sign, no spaces; leading zeros allowed.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/cli_types.h"

namespace zentrovia {

// A number from 0 to `max`; nothing for anything else (however many digits).
std::optional<uint32_t> ParseDecimal(std::string_view text, uint32_t max);

// A picture size, WxH, each side from 1 to kMaxSide.
std::optional<Size> ParseSizeText(std::string_view text);

}  // namespace zentrovia
