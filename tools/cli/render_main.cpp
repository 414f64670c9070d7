// zentrovia-render: runs one page's draw command without a window, with the
// window's texts, conversions and fallbacks, and writes the picture as a PNG.
// `zentrovia-render --help` says how.

#include <cstdio>
#include <exception>
#include <new>
#include <system_error>

#include "cli/render_run.h"
#include "common/cli_types.h"

int main(int argc, char** argv) {
  try {
    return zentrovia::RunRenderer(argc, argv);
  } catch (const zentrovia::UsageError& e) {
    std::fprintf(stderr, "zentrovia-render: %s\n", e.message.c_str());
    return zentrovia::kExitUsage;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "zentrovia-render: out of memory\n");
    return zentrovia::kExitFailure;
  } catch (const std::system_error& e) {
    // Typically threads that cannot be started.
    std::fprintf(stderr, "zentrovia-render: out of resources: %s\n", e.what());
    return zentrovia::kExitFailure;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zentrovia-render: %s\n", e.what());
    return zentrovia::kExitFailure;
  }
}
