#include "common/utf8.h"

#include "common/cli_types.h"

#include <gtest/gtest.h>

#include <string>

namespace zentrovia {
namespace {

struct ValidCase {
  std::string utf8;
  std::u16string utf16;
};

TEST(Utf8, DecodesValidTextAtEveryLengthBoundary) {
  const ValidCase cases[] = {
      {"", u""},
      {"X0=-0.5 a", u"X0=-0.5 a"},
      {"\x7F", u"\u007F"},
      {"\xC2\x80", u"\u0080"},
      {"\xC3\xA9", u"\u00E9"},
      {"\xDF\xBF", u"\u07FF"},
      {"\xE0\xA0\x80", u"\u0800"},
      {"\xED\x9F\xBF", u"\uD7FF"},  // just below the surrogates
      {"\xEE\x80\x80", u"\uE000"},  // just above them
      {"\xEF\xBF\xBF", u"\uFFFF"},
      {"\xF0\x90\x80\x80", u"\U00010000"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
      {"a\xC3\xA9\xF0\x9F\x98\x80z", u"a\u00E9\U0001F600z"},
  };
  for (const ValidCase& c : cases) {
    const auto decoded = Utf8ToUtf16(c.utf8);
    ASSERT_TRUE(decoded.has_value()) << testing::PrintToString(c.utf8);
    EXPECT_EQ(*decoded, c.utf16) << testing::PrintToString(c.utf8);
    EXPECT_EQ(Utf16ToUtf8(c.utf16), c.utf8);
  }
  // A supplementary code point becomes exactly one surrogate pair.
  EXPECT_EQ(*Utf8ToUtf16("\xF0\x9F\x98\x80"), (std::u16string{0xD83D, 0xDE00}));
}

TEST(Utf8, RejectsInvalidSequences) {
  const std::string cases[] = {
      "\x80",                      // continuation byte without a lead
      "a\xBF",                     //
      "\xC0\x80",                  // overlong NUL
      "\xC1\xBF",                  // overlong U+007F
      "\xE0\x80\x80",              // overlong, three bytes
      "\xE0\x9F\xBF",              // overlong U+07FF
      "\xF0\x80\x80\x80",          // overlong, four bytes
      "\xF0\x8F\xBF\xBF",          // overlong U+FFFF
      "\xED\xA0\x80",              // U+D800, a surrogate
      "\xED\xBF\xBF",              // U+DFFF
      "\xED\xA0\xBD\xED\xB8\x80",  // a surrogate pair encoded as two code points
      "\xF4\x90\x80\x80",          // U+110000
      "\xF5\x80\x80\x80",          // lead byte that can only go above U+10FFFF
      "\xFE",                      //
      "\xFF",                      //
      "\xC3",                      // truncated at the end
      "\xE2\x82",                  //
      "\xF0\x9F\x98",              //
      "\xE2\x82" "A",              // truncated, then ASCII
      "\xC3\x28",                  // second byte not a continuation
      "\xF0\x9F\x98\xC3\xA9",      // four-byte sequence cut short by another
      "ok\xE9",                    // Latin-1 e-acute
  };
  for (const std::string& c : cases)
    EXPECT_FALSE(Utf8ToUtf16(c).has_value()) << testing::PrintToString(c);
}

TEST(Utf8, EncodesUnpairedSurrogatesAsReplacementCharacter) {
  EXPECT_EQ(Utf16ToUtf8(std::u16string{u'a', 0xD800, u'b'}), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(Utf16ToUtf8(std::u16string{0xDC00}), "\xEF\xBF\xBD");
  EXPECT_EQ(Utf16ToUtf8(std::u16string{0xD83D}), "\xEF\xBF\xBD");
}

// A text in a message stays one line of UTF-8: control characters (C1 too)
// and bytes that are not UTF-8, such as a Latin-1 file name's, as \xHH.
TEST(Quoted, EscapesControlCharactersAndBytesThatAreNotUtf8) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain.png", "'plain.png'"},
      {"a\nb\x7F", "'a\\x0Ab\\x7F'"},
      {"bild-\xC3\xA5.png", "'bild-\xC3\xA5.png'"},  // UTF-8 stays as it is
      {"bild-\xE5.png", "'bild-\\xE5.png'"},          // Latin-1
      {"\xFF\xFE", "'\\xFF\\xFE'"},
      {"\xC2\x85", "'\\xC2\\x85'"},                      // U+0085, a C1 control
      {"\xED\xA0\x80", "'\\xED\\xA0\\x80'"},          // an encoded surrogate
      {"\xE2\x82", "'\\xE2\\x82'"},                      // cut short
  };
  for (const auto& [text, quoted] : cases) EXPECT_EQ(Quoted(text), quoted) << quoted;
}

}  // namespace
}  // namespace zentrovia
