// libFuzzer target: RealFromText against its properties.
#include "text_properties.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zentrovia::fuzz::CheckRealFromText(zentrovia::fuzz::TextFromBytes(data, size));
  return 0;
}
