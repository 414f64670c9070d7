// Field texts read exactly for deep views.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>

#include "deep/deep_view.h"
#include "deep/exact_real.h"
#include "deep/mpfr_value.h"
#include "reference/text_convert.h"

namespace zentrovia::deep {
namespace {

// One row of the grammar table: the input text, the outcome the reader must report, and, for
// converted rows only, the value's text.
struct TextCase {
  const char16_t* text;
  ExactTextResult result;
  const char* value;  // ExactRealText of the value read
};

TEST(ExactText, ReadsTheWindowsGrammarExactly) {
  const TextCase cases[] = {
      {u"-0.745464", ExactTextResult::kConverted, "-745464e-6"},
      {u"  +12.50e3", ExactTextResult::kConverted, "125e2"},
      {u"1200", ExactTextResult::kConverted, "12e2"},
      {u"0.000", ExactTextResult::kConverted, "0"},
      {u"-0", ExactTextResult::kConverted, "0"},
      {u".", ExactTextResult::kConverted, "0"},
      {u"e5", ExactTextResult::kConverted, "0"},
      {u"1e-700", ExactTextResult::kConverted, "1e-700"},
      {u"0.1e99999", ExactTextResult::kConverted, "1e99998"},
      {u"1e100000", ExactTextResult::kOutOfRange, ""},
      {u"1e-100001", ExactTextResult::kOutOfRange, ""},
      {u"0e999999999999999999999", ExactTextResult::kConverted, "0"},
      {u"", ExactTextResult::kNotConverted, ""},
      {u"1e", ExactTextResult::kNotConverted, ""},
      {u"1,5", ExactTextResult::kNotConverted, ""},
      {u" ", ExactTextResult::kNotConverted, ""},
      {u"1 ", ExactTextResult::kNotConverted, ""},
  };
  for (const TextCase& c : cases) {
    ExactReal value;
    value.digits = "7";  // left alone unless converted
    // The text's length is printed on failure to tell the rows apart.
    EXPECT_EQ(ExactRealFromText(c.text, value), c.result) << std::u16string(c.text).size();
    if (c.result == ExactTextResult::kConverted) {
      EXPECT_EQ(ExactRealText(value), c.value);
    }
  }
}

// The text built below is exactly kMaxDeepTextLength long: "0." is 2 characters, then
// kMaxDeepTextLength - 3 zeros, then one 1.
TEST(ExactText, LengthLimitIsInclusive) {
  std::u16string text = u"0.";
  text.append(kMaxDeepTextLength - 3, u'0');
  text += u'1';
  ExactReal value;
  ASSERT_EQ(ExactRealFromText(text, value), ExactTextResult::kConverted);
  // The 1 sits kMaxDeepTextLength - 2 places after the point, so that is the negated exponent.
  EXPECT_EQ(value.decimalExponent, -static_cast<int64_t>(kMaxDeepTextLength - 2));
  // One trailing zero leaves the value unchanged but makes the text one character too long, so
  // only the length can cause the rejection.
  text += u'0';
  EXPECT_EQ(ExactRealFromText(text, value), ExactTextResult::kTooLong);
}

// Rounded to 53 bits, the exact value is the window's double, wherever the
// double conversion does not cut off (random texts of every shape).
TEST(ExactText, RoundedTo53BitsIsTheWindowsDouble) {
  // The fixed seed makes every run draw the same 3000 texts, so a failing k can be repeated.
  std::mt19937_64 random(20261215);
  const std::u16string alphabet = u"0123456789";
  MpfrValue rounded(53);
  for (int k = 0; k < 3000; ++k) {
    std::u16string text;
    if (random() % 2) text += u'-';
    const int integerDigits = static_cast<int>(random() % 25);
    for (int d = 0; d < integerDigits; ++d) text += alphabet[random() % 10];
    if (random() % 2) {
      text += u'.';
      // A quarter of the texts get up to 799 fraction digits, far more than a double holds; the
      // rest get up to 29.
      const int fractionDigits = static_cast<int>(random() % (random() % 4 == 0 ? 800 : 30));
      for (int d = 0; d < fractionDigits; ++d) text += alphabet[random() % 10];
    }
    // A text that is still empty or only "-" gets one digit; a lone point is kept, since the
    // grammar reads "." as 0.
    if (integerDigits == 0 && text.find(u'.') == std::u16string::npos) text += u'5';
    if (random() % 2) {
      text += u'e';
      const std::string exponent = std::to_string(static_cast<int>(random() % 600) - 300);
      text += std::u16string(exponent.begin(), exponent.end());
    }
    double expected = 0.0;
    ExactReal exact;
    const bool windowConverts = RealFromText(text, expected);
    const ExactTextResult result = ExactRealFromText(text, exact);
    // Both readers must agree on which texts convert at all, before their values are compared.
    ASSERT_EQ(windowConverts, result == ExactTextResult::kConverted);
    if (!windowConverts) continue;
    RoundedValue(exact, rounded.get());
    const double got = mpfr_get_d(rounded.get(), MPFR_RNDN);
    // Beyond the double's range, or subnormal: there rounding to 53 bits
    // first may differ from rounding once.
    if (std::fabs(expected) < 0x1p-1022 || std::isinf(expected)) continue;
    // Magnitudes are compared bit for bit, so a "-0" read as 0 by the exact reader does not count
    // as a mismatch.
    EXPECT_EQ(std::bit_cast<uint64_t>(std::abs(got)), std::bit_cast<uint64_t>(std::abs(expected)))
        << k;
  }
}

// The cases include the smallest subnormal and the largest finite double.
TEST(ExactText, DoublesAreExact) {
  for (const double d : {-2.0, 1.2, -1.2, 0.1, 5e-324, 1.7976931348623157e308}) {
    MpfrValue rounded(53);
    RoundedValue(ExactRealFromDouble(d), rounded.get());
    EXPECT_EQ(mpfr_get_d(rounded.get(), MPFR_RNDN), d);
    // At 2000 bits, far beyond 53, the value must still equal the double exactly, so nothing is
    // added beyond the double's own value.
    MpfrValue wide(2000);
    RoundedValue(ExactRealFromDouble(d), wide.get());
    EXPECT_EQ(mpfr_cmp_d(wide.get(), d), 0);
  }
}

}  // namespace
}  // namespace zentrovia::deep
