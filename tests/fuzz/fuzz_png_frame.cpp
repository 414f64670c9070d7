// libFuzzer target: the frame check that lets a sequence skip a frame,
// against its properties.
#include "frame_properties.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zentrovia::fuzz::CheckPngFrame(data, size);
  return 0;
}
