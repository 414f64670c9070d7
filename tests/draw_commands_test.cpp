// The draw commands' field tables: conversions, targets, fallbacks, and the
// values that reach DrawParams.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "offscreen/memory_picture.h"
#include "reference/draw_commands.h"
#include "reference/painter.h"
#include "test_support.h"

namespace zentrovia::testing {
namespace {

// Doubles are compared by their exact bits, so a conversion that is off in the last place, or a
// zero of the other sign, fails where == might pass.
uint64_t Bits(double d) { return std::bit_cast<uint64_t>(d); }

// Each page's checks read DrawParams right after that page's store, because the next store
// overwrites shared members such as adder, p and q.
TEST_F(DrawParamsTest, PresetTextsConvertWithoutFallback) {
  StoreFields(PageOf(FractalKind::Mandelbrot), PresetTexts(FractalKind::Mandelbrot));
  EXPECT_EQ(Bits(DrawParams.xmin), 0xBFE7DAD7518B0D0Fu);
  EXPECT_EQ(Bits(DrawParams.xmax), 0xBFE7DA37EF5A964Fu);
  EXPECT_EQ(Bits(DrawParams.ymin), 0x3FBCEB67C286F8ADu);
  EXPECT_EQ(Bits(DrawParams.ymax), 0x3FBCEF88B9778573u);
  EXPECT_EQ(DrawParams.adder, 21042u);

  StoreFields(PageOf(FractalKind::Julia), PresetTexts(FractalKind::Julia));
  EXPECT_EQ(DrawParams.p, 0.318623);
  EXPECT_EQ(DrawParams.q, 0.429799);
  EXPECT_EQ(DrawParams.iterLimit, 48u);
  EXPECT_EQ(DrawParams.adder, 1u);

  StoreFields(PageOf(FractalKind::Dragon), PresetTexts(FractalKind::Dragon));
  EXPECT_EQ(DrawParams.p, 1.646009);
  EXPECT_EQ(DrawParams.q, 0.967049);
  EXPECT_EQ(DrawParams.adder, 61699u);
}

// Every field that does not convert takes its own fallback and touches no
// other field.
TEST_F(DrawParamsTest, EachFieldFallsBackAlone) {
  // A case holds what a failed field must leave in its own target: realBits for the six real
  // targets, intValue for adder and iterLimit; the other member is ignored.
  struct Case {
    std::string_view field;
    uint64_t realBits;  // for real fields
    uint32_t intValue;  // for int fields
  };
  const Case cases[] = {
      {"X0", 0xC000000000000000u, 0}, {"X1", 0x3FF3333333333333u, 0},
      {"Y0", 0xBFF3333333333333u, 0}, {"Y1", 0x3FF3333333333333u, 0},
      {"adderEd", 0, 4384},           {"P", 0xBFF42437824D4CBAu, 0},
      {"Q", 0x3FB0B97785729B28u, 0},  {"N", 0, 48},
      {"Jaddered", 0, 1},             {"Pd", 0xC000000000000000u, 0},
      {"Qd", 0x3FF3333333333333u, 0}, {"Daddered", 0, 4384},
  };
  // Every field of every page is tried, so a field with no row in cases fails the ASSERT_NE below.
  for (const PageSpec& page : Pages())
    for (const FieldSpec& field : page.fields) {
      SCOPED_TRACE(std::string(field.name));
      // Each text must fail to convert: an empty text, a comma decimal, letters and a trailing
      // space.
      for (const std::u16string_view bad : {u"", u"1,5", u"abc", u"12 "}) {
        // Every field holds a marker; only the failing field's target changes.
        DrawParams = {7, 7, 7, 7, 7, 7, 7, 7, false};
        StoreField(field, bad);
        const Case* c = nullptr;
        for (const Case& k : cases)
          if (k.field == field.name) c = &k;
        ASSERT_NE(c, nullptr);
        // reals and realTargets are parallel: index k pairs a DrawParams member with the
        // ParamTarget that writes it, so the fallback bits are expected only where the field
        // targets that member, and 7 everywhere else.
        const double reals[] = {DrawParams.xmax, DrawParams.ymax, DrawParams.xmin,
                                DrawParams.ymin, DrawParams.p,    DrawParams.q};
        const ParamTarget realTargets[] = {ParamTarget::xmax, ParamTarget::ymax, ParamTarget::xmin,
                                           ParamTarget::ymin, ParamTarget::p,    ParamTarget::q};
        for (int k = 0; k < 6; ++k)
          EXPECT_EQ(Bits(reals[k]), field.target == realTargets[k] ? c->realBits : Bits(7.0));
        EXPECT_EQ(DrawParams.adder, field.target == ParamTarget::adder ? c->intValue : 7u);
        EXPECT_EQ(DrawParams.iterLimit, field.target == ParamTarget::iterLimit ? c->intValue : 7u);
      }
    }
}

// "-1" gives 4294967295 and "4294967297" gives 1, and the $, 0x, x and X prefixes read hex; a
// leading space converts, but "12 ", "1e3", "1.0" or a bare sign or prefix falls back to 4384.
TEST_F(DrawParamsTest, IntegerFieldsKeepTheLow32Bits) {
  // The field is chosen by its position, and the name check catches a reordered table.
  const FieldSpec& adderEd = PageOf(FractalKind::Mandelbrot).fields[4];
  ASSERT_EQ(adderEd.name, "adderEd");
  struct Case {
    std::u16string_view text;
    uint32_t adder;
  };
  for (const Case& c : {Case{u"-1", 4294967295u}, Case{u"-21042", 4294946254u},
                        Case{u"$FF", 255}, Case{u"0x1F", 31}, Case{u"x10", 16},
                        Case{u"X10", 16}, Case{u"4294967296", 0}, Case{u"4294967297", 1},
                        Case{u" 12", 12}, Case{u"12 ", 4384}, Case{u"1e3", 4384},
                        Case{u"1.0", 4384}, Case{u"+", 4384}, Case{u"$", 4384},
                        Case{u"0x", 4384}}) {
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    StoreField(adderEd, c.text);
    EXPECT_EQ(DrawParams.adder, c.adder);
  }
  // Julia's third field; the empty text below gives 48, the fallback that the N row above also
  // holds.
  const FieldSpec& n = PageOf(FractalKind::Julia).fields[2];
  StoreField(n, u"0");
  // Zero is a converted value, so it is stored and not replaced.
  EXPECT_EQ(DrawParams.iterLimit, 0u) << "0 converts; no fallback";
  StoreField(n, u"");
  EXPECT_EQ(DrawParams.iterLimit, 48u);
}

// In a single store X0 fails and takes its fallback while X1 still converts to 0.5.
TEST_F(DrawParamsTest, FallbackIsTakenFieldByField) {
  StoreFields(PageOf(FractalKind::Mandelbrot),
              TextsWith(FractalKind::Mandelbrot, {{"X0", u"abc"}, {"X1", u"0.5"}}));
  EXPECT_EQ(DrawParams.xmin, -2.0);
  EXPECT_EQ(DrawParams.xmax, 0.5);
  // "1e999" overflows a double and reads as infinity, which is stored, not replaced by the
  // fallback.
  StoreField(PageOf(FractalKind::Mandelbrot).fields[1], u"1e999");
  EXPECT_EQ(DrawParams.xmax, INFINITY) << "an infinity is a converted value";
}

// The Julia and dragon draws set their own viewport; Mandelbrot and dragon
// set the bound.
TEST_F(DrawParamsTest, DrawsStoreTheirViewportAndBound) {
  MemoryPicture a(3, 2), b(3, 2), c(3, 2);
  IdlePump pump;
  FractalPainter painter({&a, &b, &c}, pump);

  // The Julia draw replaces the viewport with fixed bits, whatever the texts say, and takes its
  // bound from N (256 here).
  painter.RunDrawCommand(FractalKind::Julia, TextsWith(FractalKind::Julia, {{"N", u"256"}}));
  EXPECT_EQ(Bits(DrawParams.xmin), 0xBFFCCCCCCCCCCCCDu);
  EXPECT_EQ(Bits(DrawParams.xmax), 0x3FFCCCCCCCCCCCCDu);
  EXPECT_EQ(Bits(DrawParams.ymin), 0xBFF3333333333333u);
  EXPECT_EQ(Bits(DrawParams.ymax), 0x3FF3333333333333u);
  EXPECT_EQ(DrawParams.iterLimit, 256u) << "the Julia bound is the field N";

  // The dragon draw also sets a fixed viewport, and it sets the bound to kColorCount.
  painter.RunDrawCommand(FractalKind::Dragon, PresetTexts(FractalKind::Dragon));
  EXPECT_EQ(Bits(DrawParams.xmin), 0xBFD999999999999Au);
  EXPECT_EQ(Bits(DrawParams.xmax), 0x3FF6666666666666u);
  EXPECT_EQ(Bits(DrawParams.ymin), 0xBFE999999999999Au);
  EXPECT_EQ(Bits(DrawParams.ymax), 0x3FE999999999999Au);
  EXPECT_EQ(DrawParams.iterLimit, kColorCount);

  // The Mandelbrot draw keeps the viewport its texts gave (xmin is the preset value) and sets the
  // bound to kColorCount.
  painter.RunDrawCommand(FractalKind::Mandelbrot, PresetTexts(FractalKind::Mandelbrot));
  EXPECT_EQ(DrawParams.xmin, -0.745464);
  EXPECT_EQ(DrawParams.iterLimit, kColorCount);
}

TEST(PageTable, NamesAndSizes) {
  EXPECT_EQ(PageByName("mandelbrot"), FractalKind::Mandelbrot);
  EXPECT_EQ(PageByName("julia"), FractalKind::Julia);
  EXPECT_EQ(PageByName("dragon"), FractalKind::Dragon);
  // Names match only in lower case.
  EXPECT_EQ(PageByName("Julia"), std::nullopt);
  // Every preset text fits the fields' ten characters.
  for (const PageSpec& page : Pages())
    for (const FieldSpec& field : page.fields) EXPECT_LE(field.presetText.size(), 9u);
}

}  // namespace
}  // namespace zentrovia::testing
