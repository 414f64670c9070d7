#include "common/deep_fields.h"

#include <string>

#include "common/cli_types.h"

namespace zentrovia {

namespace {

// The exact value of a viewport field's text, or its fallback.
deep::ExactReal DeepFieldValue(const FieldSpec& field, std::u16string_view text) {
  deep::ExactReal value;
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

deep::DeepView DeepViewOf(const PageSpec& page, std::span<const std::u16string> texts, Size size) {
  deep::DeepView view;
  view.width = size.width;
  view.height = size.height;
  for (std::size_t k = 0; k < page.fields.size(); ++k) {
    const FieldSpec& field = page.fields[k];
    deep::ExactReal* target = field.name == "X0"   ? &view.x0
                              : field.name == "X1" ? &view.x1
                              : field.name == "Y0" ? &view.y0
                              : field.name == "Y1" ? &view.y1
                                                   : nullptr;
    if (target) *target = DeepFieldValue(field, texts[k]);
  }
  return view;
}

}  // namespace zentrovia
