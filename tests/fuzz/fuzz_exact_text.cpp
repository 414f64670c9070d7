// libFuzzer target: the exact reading of deep field texts against its
// properties.
#include "exact_text_properties.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zentrovia::fuzz::CheckExactRealFromText(zentrovia::fuzz::ExactTextFromBytes(data, size));
  return 0;
}
