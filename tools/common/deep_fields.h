// The Mandelbrot page's viewport texts read for a deep view.
#pragma once

#include <mpfr.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/cli_types.h"
#include "deep/deep_picture.h"
#include "deep/deep_view.h"
#include "reference/draw_commands.h"

namespace zentrovia {

// A viewport field's place in X0 X1 Y0 Y1 (xmin, xmax, ymin, ymax): 0 to
// 3, or -1 for any other field.
int ViewportIndex(const FieldSpec& field);

// The deep view of the Mandelbrot page's texts at `size`: each viewport
// text read exactly, or its fallback where it does not convert. Throws
// UsageError, naming the field, for a text longer than the deep limit or a
// value out of its range.
deep::DeepView DeepViewOf(const PageSpec& page, std::span<const std::u16string> texts, Size size);

// A recipe's reference point, "BITS X Y": the precision in bits (64 to
// 16777216) and the point's coordinates as deep texts. Nothing when the
// text is not one.
std::optional<deep::DeepReference> ParseDeepReference(std::string_view text);

// The reference text of the point (x, y), whose precision is the one
// recorded, with the digits that read back to the same rounded point.
std::string DeepReferenceText(mpfr_srcptr x, mpfr_srcptr y);

}  // namespace zentrovia
