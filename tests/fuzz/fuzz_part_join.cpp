// libFuzzer target: part files and the join against their properties.
#include "parts_properties.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zentrovia::fuzz::CheckPartJoin(data, size);
  return 0;
}
