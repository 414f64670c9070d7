/*
 * Holds each page's fields and start-picture size as constant tables, and turns a page's field
 * texts into DrawParams values. StoreFields walks a page's fields in table order and hands each
 * one its text. StoreField converts that text as the field's Conversion says and writes the value,
 * or the field's fallback, through RealTarget or IntTarget.
 */
#include "reference/draw_commands.h"

#include <array>

#include "reference/text_convert.h"

namespace zentrovia {
namespace {

using C = Conversion;
using T = ParamTarget;

// A field's position here is the position of its text in the span that a draw command passes. The
// fallback column that the field's conversion does not use holds 0.
constexpr std::array kMandelbrotFields{
    FieldSpec{"X0", C::Real, T::xmin, -2.0, 0, u"-0.745464"},
    FieldSpec{"X1", C::Real, T::xmax, 1.2, 0, u"-0.745388"},
    FieldSpec{"Y0", C::Real, T::ymin, -1.2, 0, u"0.112967"},
    FieldSpec{"Y1", C::Real, T::ymax, 1.2, 0, u"0.113030"},
    FieldSpec{"adderEd", C::Int, T::adder, 0.0, 4384, u"21042"},
};

constexpr std::array kJuliaFields{
    FieldSpec{"P", C::Real, T::p, -1.258842, 0, u"0.318623"},
    FieldSpec{"Q", C::Real, T::q, 0.06533, 0, u"0.429799"},
    FieldSpec{"N", C::Int, T::iterLimit, 0.0, 48, u"48"},
    FieldSpec{"Jaddered", C::Int, T::adder, 0.0, 1, u"01"},
};

constexpr std::array kDragonFields{
    FieldSpec{"Pd", C::Real, T::p, -2.0, 0, u"1.646009"},
    FieldSpec{"Qd", C::Real, T::q, 1.2, 0, u"0.967049"},
    FieldSpec{"Daddered", C::Int, T::adder, 0.0, 4384, u"61699"},
};

// PageOf indexes this array by the FractalKind value, so the rows must stay in enum order 0, 1, 2.
const std::array<PageSpec, kFractalKinds> kPages{{
    {FractalKind::Mandelbrot, "mandelbrot", kMandelbrotFields, 500, 608},
    {FractalKind::Julia, "julia", kJuliaFields, 600, 789},
    {FractalKind::Dragon, "dragon", kDragonFields, 600, 600},
}};

double& RealTarget(ParamTarget t) {
  switch (t) {
    case T::xmax: return DrawParams.xmax;
    case T::ymax: return DrawParams.ymax;
    case T::xmin: return DrawParams.xmin;
    case T::ymin: return DrawParams.ymin;
    case T::p: return DrawParams.p;
    default: return DrawParams.q;
  }
}

// Every target other than adder lands on iterLimit.
uint32_t& IntTarget(ParamTarget t) {
  return t == T::adder ? DrawParams.adder : DrawParams.iterLimit;
}

}  // namespace

std::span<const PageSpec> Pages() { return kPages; }

const PageSpec& PageOf(FractalKind kind) { return kPages[static_cast<uint32_t>(kind)]; }

// An exact name match is needed; an unknown name gives nullopt.
std::optional<FractalKind> PageByName(std::string_view name) {
  for (const PageSpec& page : kPages)
    if (page.name == name) return page.kind;
  return std::nullopt;
}

void StoreField(const FieldSpec& field, std::u16string_view text) {
  if (field.conversion == C::Real) {
    double value;
    RealTarget(field.target) = RealFromText(text, value) ? value : field.realFallback;
  } else {
    int64_t value;
    // Through the unsigned casts, a converted -1 is stored as 4294967295.
    IntTarget(field.target) =
        IntFromText(text, value) ? static_cast<uint32_t>(static_cast<uint64_t>(value))
                                 : field.intFallback;
  }
}

void StoreFields(const PageSpec& page, std::span<const std::u16string_view> texts) {
  // A page with more fields than texts gets an empty text for each missing one.
  for (std::size_t k = 0; k < page.fields.size(); ++k)
    StoreField(page.fields[k], k < texts.size() ? texts[k] : std::u16string_view{});
}

}  // namespace zentrovia
