/*
 * Converts viewport fields' texts to exact deep values, and reads and writes the text form of a
 * deep reference point. DeepViewOf uses each field's target to pick one of the four view bounds.
 * ParseDeepReference reads the same layout that DeepReferenceText writes.
 */
#include "common/deep_fields.h"

#include <string>
#include <utility>

#include "common/cli_types.h"
#include "common/numbers.h"

namespace zentrovia {

namespace {

// The exact value of a viewport field's text, or its fallback.
deep::ExactReal DeepFieldValue(const FieldSpec& field, std::u16string_view text) {
  deep::ExactReal value;
  // A text that does not convert takes the field's real fallback, converted exactly; only a text
  // that is too long or an exponent out of range is refused.
  switch (deep::ExactRealFromText(text, value)) {
    case deep::ExactTextResult::kConverted:
      return value;
    case deep::ExactTextResult::kNotConverted:
      return deep::ExactRealFromDouble(field.realFallback);
    case deep::ExactTextResult::kTooLong:
      throw UsageError{std::string(field.name) + ": a deep view's text holds at most " +
                       std::to_string(deep::kMaxDeepTextLength) + " characters, this one " +
                       std::to_string(text.size())};
    case deep::ExactTextResult::kOutOfRange:
      break;
  }
  throw UsageError{std::string(field.name) + ": the exponent is too large for a deep view (its " +
                   "value must lie between 10^-" + std::to_string(deep::kMaxDecimalMagnitude) +
                   " and 10^" + std::to_string(deep::kMaxDecimalMagnitude) + ", or be 0)"};
}

}  // namespace

int ViewportIndex(const FieldSpec& field) {
  switch (field.target) {
    case ParamTarget::xmin: return 0;
    case ParamTarget::xmax: return 1;
    case ParamTarget::ymin: return 2;
    case ParamTarget::ymax: return 3;
    default: return -1;
  }
}

deep::DeepView DeepViewOf(const PageSpec& page, std::span<const std::u16string> texts, Size size) {
  deep::DeepView view;
  view.width = size.width;
  view.height = size.height;
  // Indexed by ViewportIndex: 0 xmin, 1 xmax, 2 ymin, 3 ymax. Fields with other targets are
  // skipped, and a bound that no field sets keeps the value DeepView starts with.
  deep::ExactReal* const values[4] = {&view.x0, &view.x1, &view.y0, &view.y1};
  for (std::size_t k = 0; k < page.fields.size(); ++k) {
    const int v = ViewportIndex(page.fields[k]);
    if (v >= 0) *values[v] = DeepFieldValue(page.fields[k], texts[k]);
  }
  return view;
}

std::optional<deep::DeepReference> ParseDeepReference(std::string_view text) {
  const std::size_t first = text.find(' ');
  // The layout is bits, x and y separated by single spaces, and fewer than two spaces means no
  // reference: "128 -0.75 0.1" gives 128 bits, x "-0.75" and y "0.1".
  const std::size_t second = first == std::string_view::npos ? first : text.find(' ', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const std::optional<uint32_t> bits = ParseDecimal(text.substr(0, first), 16777216);
  // Precisions below 64 bits are refused.
  if (!bits || *bits < 64) return std::nullopt;
  deep::DeepReference reference;
  reference.precision = static_cast<mpfr_prec_t>(*bits);
  const std::string_view x = text.substr(first + 1, second - first - 1), y = text.substr(second + 1);
  for (const auto& [part, value] : {std::pair{x, &reference.x}, std::pair{y, &reference.y}}) {
    const std::u16string digits(part.begin(), part.end());  // a deep text is ASCII
    if (part.find_first_not_of("0123456789+-.eE") != std::string_view::npos ||
        deep::ExactRealFromText(digits, *value) != deep::ExactTextResult::kConverted)
      return std::nullopt;
  }
  return reference;
}

std::string DeepReferenceText(mpfr_srcptr x, mpfr_srcptr y) {
  const long bits = static_cast<long>(mpfr_get_prec(x));
  // Enough significant digits that the decimal rounds back to the same
  // value at this precision.
  const int digits = static_cast<int>(bits * 0.30103) + 3;
  // Precision first, then each coordinate in scientific notation after a space.
  std::string text = std::to_string(bits);
  for (mpfr_srcptr value : {x, y}) {
    char* printed = nullptr;
    mpfr_asprintf(&printed, " %.*Re", digits - 1, value);
    text += printed;
    mpfr_free_str(printed);
  }
  return text;
}

}  // namespace zentrovia
