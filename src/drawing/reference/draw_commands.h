// The three pages' draw commands as data: for each page, its parameter fields
// in reading order, with the conversion, the target in DrawParams, the
// fallback used when the text does not convert, and the preset text.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "reference/draw_params.h"

namespace zentrovia {

enum class Conversion { Real, Int };

enum class ParamTarget { xmax, ymax, xmin, ymin, p, q, adder, iterLimit };

struct FieldSpec {
  std::string_view name;  // the field's component name, e.g. "X0"
  Conversion conversion;
  ParamTarget target;
  double realFallback;    // for Conversion::Real
  uint32_t intFallback;   // for Conversion::Int
  std::u16string_view presetText;  // the text the field shows at start and after a reset
};

struct PageSpec {
  FractalKind kind;
  std::string_view name;            // "mandelbrot", "julia", "dragon"
  std::span<const FieldSpec> fields;  // in reading order
  uint32_t pictureWidth;            // size of the page's start picture
  uint32_t pictureHeight;
};

std::span<const PageSpec> Pages();
const PageSpec& PageOf(FractalKind kind);
std::optional<FractalKind> PageByName(std::string_view name);

// Converts one field's text and stores the value, or the field's fallback when
// the text does not convert. Int fields keep the low 32 bits.
void StoreField(const FieldSpec& field, std::u16string_view text);

// Steps of a draw command before the kernel: every field of the page in
// reading order. `texts` holds one text per field, in the same order.
void StoreFields(const PageSpec& page, std::span<const std::u16string_view> texts);

}  // namespace zentrovia
