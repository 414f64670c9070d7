// Conversion of field texts to numbers. Both conversions read UTF-16 code
// units, accept only ASCII digits, the full stop as decimal separator and no
// grouping, and never depend on the user's locale.
#pragma once

#include <cstdint>
#include <string_view>

namespace zentrovia {

// Decimal text to double: [blanks][sign][digits][.digits][(e|E)[sign]digits].
// Returns false (and leaves `value` alone) when the text does not convert.
bool RealFromText(std::u16string_view text, double& value);

// The parts of a text that RealFromText converts: its value is
// (-1)^negative * (integer digits, then fraction digits) * 10^(exponent -
// number of fraction digits).
struct RealTextParts {
  bool negative = false;
  std::u16string_view integer;   // ASCII digits, possibly none
  std::u16string_view fraction;  // ASCII digits, possibly none
  int64_t exponent = 0;          // beyond +-10^18 saturated there
};
// False when the text does not follow the grammar above.
bool SplitRealText(std::u16string_view text, RealTextParts& parts);

// Decimal or hexadecimal ("0x", "0X", "$", "x", "X") text to a signed 64-bit
// integer. Returns false (and leaves `value` alone) when the text does not
// convert.
bool IntFromText(std::u16string_view text, int64_t& value);

}  // namespace zentrovia
