// Runs every file of the given folders through both conversions' property
// checks, as the fuzzers do: the seeds and every input a fuzzer once failed on.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "text_properties.h"

int main(int argc, char** argv) {
  int files = 0;
  for (int k = 1; k < argc; ++k) {
    for (const auto& entry : std::filesystem::directory_iterator(argv[k])) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
      const std::u16string text = zentrovia::fuzz::TextFromBytes(bytes.data(), bytes.size());
      zentrovia::fuzz::CheckRealFromText(text);
      zentrovia::fuzz::CheckIntFromText(text);
      ++files;
    }
  }
  std::printf("%d inputs checked\n", files);
  return files > 0 ? 0 : 1;
}
