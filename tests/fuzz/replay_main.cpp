// Runs every file of the given folders through a fuzzer's property checks:
// the seeds and every input a fuzzer once failed on.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "replay.h"

int main(int argc, char** argv) {
  int files = 0;
  for (int k = 1; k < argc; ++k) {
    for (const auto& entry : std::filesystem::directory_iterator(argv[k])) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
      zentrovia::fuzz::CheckInput(bytes.data(), bytes.size());
      ++files;
    }
  }
  std::printf("%d inputs checked\n", files);
  return files > 0 ? 0 : 1;
}
