// The Mandelbrot page's viewport texts read for a deep view.
#pragma once

#include <span>
#include <string>

#include "common/cli_types.h"
#include "deep/deep_view.h"
#include "reference/draw_commands.h"

namespace zentrovia {

// The deep view of the Mandelbrot page's texts at `size`: each viewport
// text read exactly, or its fallback where it does not convert. Throws
// UsageError, naming the field, for a text longer than the deep limit or a
// value out of its range.
deep::DeepView DeepViewOf(const PageSpec& page, std::span<const std::u16string> texts, Size size);

}  // namespace zentrovia
