// libFuzzer target: the run coder against its properties.
#include "deflate_properties.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zentrovia::fuzz::CheckRunDeflate(data, size);
  return 0;
}
