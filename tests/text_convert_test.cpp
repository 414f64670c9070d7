#include "reference/text_convert.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <string_view>

namespace zentrovia {
namespace {

using namespace std::literals;

constexpr uint64_t kPlusZero = 0x0000000000000000;
constexpr uint64_t kMinusZero = 0x8000000000000000;
constexpr uint64_t kPlusInf = 0x7FF0000000000000;
constexpr uint64_t kMinusInf = 0xFFF0000000000000;
constexpr uint64_t kOne = 0x3FF0000000000000;
constexpr uint64_t kTwoTo53 = 0x4340000000000000;

uint64_t Bits(double d) { return std::bit_cast<uint64_t>(d); }

// Readable form of a text for failure messages: ASCII as is, the rest escaped.
std::string Show(std::u16string_view text) {
  std::string out = "<";
  for (char16_t c : text) {
    if (c >= 0x20 && c < 0x7F) {
      out.push_back(static_cast<char>(c));
    } else {
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));
      out += buf;
    }
  }
  if (out.size() > 80) out = out.substr(0, 60) + "...(" + std::to_string(text.size()) + " units)";
  return out + ">";
}

struct RealCase {
  std::u16string text;
  uint64_t bits;
};

void ExpectReal(const RealCase& c) {
  SCOPED_TRACE(Show(c.text));
  double value = 123.25;
  ASSERT_TRUE(RealFromText(c.text, value));
  EXPECT_EQ(Bits(value), c.bits) << std::hexfloat << value;
}

TEST(RealFromText, ConvertsAcceptedTexts) {
  const RealCase cases[] = {
      // Preset field texts: nearest doubles.
      {u"-0.745464", 0xBFE7DAD7518B0D0F},
      {u"-0.745388", 0xBFE7DA37EF5A964F},
      {u"0.112967", 0x3FBCEB67C286F8AD},
      {u"0.113030", 0x3FBCEF88B9778573},
      // Blanks, signs and the parts of the grammar.
      {u" 0.5", 0x3FE0000000000000},
      {u"   +0.5", 0x3FE0000000000000},
      {u"-1.5", 0xBFF8000000000000},
      {u"5.", 0x4014000000000000},
      {u".25", 0x3FD0000000000000},
      {u"007", 0x401C000000000000},
      {u"0.1", 0x3FB999999999999A},
      {u"1E2", 0x4059000000000000},
      {u"12e-2", 0x3FBEB851EB851EB8},
      {u"1e+5", 0x40F86A0000000000},
      {u"1e0002", 0x4059000000000000},
      // Zeros keep their sign; a lone full stop and a digitless mantissa
      // with an exponent read as zero.
      {u"0", kPlusZero},
      {u"+0", kPlusZero},
      {u"-0", kMinusZero},
      {u"-0.000", kMinusZero},
      {u".", kPlusZero},
      {u"+.", kPlusZero},
      {u"-.", kMinusZero},
      {u" -.", kMinusZero},
      {u"e5", kPlusZero},
      {u".e5", kPlusZero},
      {u"-e5", kMinusZero},
      {u"E-7", kPlusZero},
      // Exponent minus fraction digits of 632 or more is infinite even for a
      // zero mantissa; -632 or less is zero.
      {u"0e631", kPlusZero},
      {u"0e632", kPlusInf},
      {u"-0e632", kMinusInf},
      {u"0.0e633", kPlusInf},
      {u".e632", kPlusInf},
      {u"1e-632", kPlusZero},
      {u"9e-632", kPlusZero},
      {u"-9e-632", kMinusZero},
      // Overflow and underflow of the double range.
      {u"1e999", kPlusInf},
      {u"-1e999", kMinusInf},
      {u"1e309", kPlusInf},
      {u"1.7976931348623157e308", 0x7FEFFFFFFFFFFFFF},
      {u"1.7976931348623158e308", 0x7FEFFFFFFFFFFFFF},  // below the halfway point
      {u"1.7976931348623159e308", kPlusInf},
      {u"-1.7976931348623159e308", kMinusInf},
      {u"1e-330", kPlusZero},
      {u"-1e-330", kMinusZero},
      {u"1e-324", kPlusZero},
      // Subnormal results.
      {u"4.9406564584124654e-324", 0x0000000000000001},
      {u"-4.9406564584124654e-324", 0x8000000000000001},
      {u"3e-324", 0x0000000000000001},
      {u"2.4703282292062328e-324", 0x0000000000000001},  // just above half the least
      {u"2.4703282292062327e-324", kPlusZero},           // just below it
      {u"1e-320", 0x00000000000007E8},
      {u"2.2250738585072011e-308", 0x000FFFFFFFFFFFFF},
      {u"2.2250738585072012e-308", 0x0010000000000000},
      // Correct rounding: ties to even, and digits far right breaking a tie.
      {u"9007199254740993", kTwoTo53},
      {u"9007199254740995", 0x4340000000000002},
      {u"9007199254740993.00000000000000000001", 0x4340000000000001},
      {u"1.00000000000000011102230246251565404236316680908203125", kOne},
      {u"1.00000000000000011102230246251565404236316680908203125001", 0x3FF0000000000001},
      {u"123456789012345678901234567890", 0x45F8EE90FF6C373E},
  };
  for (const RealCase& c : cases) ExpectReal(c);
}

// 2^1000 + 2^947: exactly halfway between 2^1000 and the next double up.
constexpr std::u16string_view kHalfwayAbove2To1000 =
    u"107150860718626743990977772728264683440640466369757841794456652112190777558668486776"
    u"845095164804574174105983261006119400908504850113015807996527740106231410365990326567"
    u"399316117977469630302702960270820495912359711749385671485485324133645094483811334402"
    u"50348756613008577296514194967754645849484719816704";

TEST(RealFromText, HandlesVeryLongDigitStringsAndExponents) {
  const std::u16string zeros(1000, u'0');
  const std::u16string nines(1000, u'9');
  const std::u16string halfway(kHalfwayAbove2To1000);
  const RealCase cases[] = {
      // Leading zeros are not significant; a long fraction is offset by the
      // exponent.
      {u"-" + zeros + u"1", 0xBFF0000000000000},
      {u"0." + zeros + u"1e1001", kOne},
      {u"1" + zeros, kPlusInf},
      // A tie (to even) is broken by a non-zero digit 900 places further on,
      // but not by zeros.
      {halfway, 0x7E70000000000000},
      {halfway + u"." + std::u16string(600, u'0') + u"1", 0x7E70000000000001},
      {halfway + u"." + std::u16string(600, u'0'), 0x7E70000000000000},
      // The 632 rule looks at exponent minus fraction digits, not the value.
      {u"1" + zeros + u"e-1000", kPlusZero},
      {u"1" + std::u16string(700, u'0') + u"e-632", kPlusZero},
      {u"1" + std::u16string(700, u'0') + u"e-631", 0x4E428BC8ABE49F64},  // 1e69
      {u"0." + zeros + u"1", kPlusZero},
      // Exponents far beyond any integer type saturate.
      {u"1e" + nines, kPlusInf},
      {u"-1e+" + nines, kMinusInf},
      {u"1e-" + nines, kPlusZero},
      {u"0e" + nines, kPlusInf},
      {u"1e" + zeros + u"2", 0x4059000000000000},
      {u"0." + zeros + u"1e" + nines, kPlusInf},
  };
  for (const RealCase& c : cases) ExpectReal(c);
}

TEST(RealFromText, RejectsMalformedTextsAndLeavesValueAlone) {
  const std::u16string_view cases[] = {
      u"", u" ", u"   ", u"-", u"+", u"+-1", u"--1",
      // Trailing or foreign blanks.
      u"0.5 ", u"1e5 ", u"\t1", u"1\t", u"\u00A01", u"1 000",
      // Locale-style separators and other syntaxes.
      u"1,5", u"1_000", u"0x10", u"inf", u"nan", u"1.2.3", u"..", u"-..",
      // Missing exponent digits, or a mantissa with nothing at all.
      u"1e", u"1e+", u"1e-", u"e", u".e", u"+e", u"e+", u"1e+-5", u"1e5.", u"1e5e5",
      // Digits outside ASCII, lone surrogates, an embedded NUL.
      u"\u0661", u"\uFF11", u"1\uFF10", u"0.\u0665", u"1e\uFF15",
      u"\xD800", u"1\xDC00", u"\xD835\xDFCF", u"1\0"sv,
  };
  for (std::u16string_view text : cases) {
    SCOPED_TRACE(Show(text));
    double value = -123.25;
    EXPECT_FALSE(RealFromText(text, value));
    EXPECT_EQ(Bits(value), Bits(-123.25));
  }
}

struct IntCase {
  std::u16string text;
  int64_t value;
};

constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

TEST(IntFromText, ConvertsDecimalAndHexadecimalTexts) {
  const IntCase cases[] = {
      // Decimal, with sign, blanks and leading zeros.
      {u"0", 0},
      {u"-0", 0},
      {u"+7", 7},
      {u"48", 48},
      {u"01", 1},
      {u"21042", 21042},
      {u"-1", -1},
      {u"-21042", -21042},
      {u"4294967296", 4294967296},
      {u"4294967297", 4294967297},
      {u" 12", 12},
      {u"   -12", -12},
      {std::u16string(1000, u'0') + u"12", 12},
      {u"9223372036854775807", kMax},
      {u"-9223372036854775808", kMin},
      {u"-00009223372036854775808", kMin},
      // Hexadecimal prefixes and digits of both cases.
      {u"$FF", 255},
      {u"0x1F", 31},
      {u"0X1f", 31},
      {u"x10", 16},
      {u"X10", 16},
      {u"$abcDEF", 0xABCDEF},
      {u"0x0", 0},
      {u" -0x10", -16},
      {u"+$10", 16},
      {u"-x1", -1},
      // Up to 16 significant digits as a two's complement pattern; leading
      // zeros do not count, and a minus sign negates modulo 2^64.
      {u"$7FFFFFFFFFFFFFFF", kMax},
      {u"$8000000000000000", kMin},
      {u"$FFFFFFFFFFFFFFFF", -1},
      {u"0x0000FFFFFFFFFFFFFFFF", -1},
      {u"$" + std::u16string(1000, u'0') + u"F", 15},
      {u"-$8000000000000000", kMin},
      {u"-$FFFFFFFFFFFFFFFF", 1},
      {u"-$7FFFFFFFFFFFFFFF", -kMax},
  };
  for (const IntCase& c : cases) {
    SCOPED_TRACE(Show(c.text));
    int64_t value = 4384;
    ASSERT_TRUE(IntFromText(c.text, value));
    EXPECT_EQ(value, c.value);
  }
}

TEST(IntFromText, RejectsMalformedOrOutOfRangeTextsAndLeavesValueAlone) {
  const std::u16string_view cases[] = {
      u"", u" ", u"+", u"-", u"+-1", u"--1",
      // Nothing may follow the digits.
      u"12 ", u"1e3", u"1.0", u"1,000", u"12a", u"0x1G", u"1\0"sv,
      // A hex prefix needs digits right after it.
      u"$", u"0x", u"0X", u"-0x", u"x", u"$-1", u"$ 1", u"0x 1", u"0xx1", u"x$1", u"00x1",
      // Decimal beyond the 64-bit range, hex beyond 16 significant digits.
      u"9223372036854775808", u"-9223372036854775809", u"18446744073709551616",
      u"99999999999999999999999999", u"$10000000000000000", u"0x1FFFFFFFFFFFFFFFF",
      u"-$10000000000000000",
      // Foreign blanks and digits, lone surrogates.
      u"\t1", u"1\t", u"\u00A01", u"\u0661", u"\uFF11", u"1\uFF10", u"$\uFF21",
      u"\xD800", u"1\xDC00",
  };
  for (std::u16string_view text : cases) {
    SCOPED_TRACE(Show(text));
    int64_t value = 4384;
    EXPECT_FALSE(IntFromText(text, value));
    EXPECT_EQ(value, 4384);
  }
}

}  // namespace
}  // namespace zentrovia
