// Recipes: the text format both ways, and reading them back from PNG files
// that are complete, damaged, or hold no recipe or a bad one.
#include "recipe.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "png_recipe.h"
#include "png_stream.h"
#include "recipe_png_files.h"
#include "utf8.h"

namespace zentrovia {
namespace {

using testing::Chunk;
using testing::Chunks;
using testing::JoinChunks;
using testing::MakePng;

Recipe Sample(FractalKind kind, std::vector<std::u16string> texts, Size size = {31, 7}) {
  Recipe recipe{"0.1", &PageOf(kind), std::move(texts), size};
  return recipe;
}

// Texts of every kind a field can hold, for each page.
std::vector<Recipe> RoundTripCases() {
  std::vector<Recipe> cases;
  for (const PageSpec& page : Pages()) {
    std::vector<std::u16string> presets, fallbacks, empty, odd;
    for (std::size_t k = 0; k < page.fields.size(); ++k) {
      presets.emplace_back(page.fields[k].presetText);
      fallbacks.emplace_back(u"abc");  // converts to nothing: the fallback value
      empty.emplace_back();
    }
    odd = presets;
    odd[0] = u"=1=2=";
    odd[1] = u"line\nbreak\r\nand \\n not an escape\\";
    odd[2] = u"\u00e9\u20ac \U0001D7CF\ttab";  // two-, three-, four-byte UTF-8
    cases.push_back(Sample(page.kind, presets, {page.pictureWidth, page.pictureHeight}));
    cases.push_back(Sample(page.kind, fallbacks, {1, 1}));
    cases.push_back(Sample(page.kind, empty, {65535, 65535}));
    cases.push_back(Sample(page.kind, odd, {7, 65535}));
  }
  return cases;
}

TEST(Recipe, TextIsKeyValueLinesWithEscapes) {
  const Recipe recipe = Sample(FractalKind::Julia, {u"0.3", u"a=b", u"\u00e9\n\\", u""}, {600, 789});
  EXPECT_EQ(RecipeText(recipe),
            "version=0.1\npage=julia\nP=0.3\nQ=a=b\nN=\xC3\xA9\\n\\\\\nJaddered=\nsize=600x789\n");
}

TEST(Recipe, RoundTripsThroughTextAndPng) {
  for (const Recipe& recipe : RoundTripCases()) {
    const std::string text = RecipeText(recipe);
    SCOPED_TRACE(text);
    EXPECT_EQ(ParseRecipe(text), recipe);
    const std::string png = MakePng(3, 2, {{kRecipeKeyword, text}});
    const PngRecipe read =
        ReadPngRecipe(reinterpret_cast<const uint8_t*>(png.data()), png.size());
    EXPECT_EQ(read.recipe, recipe);
    EXPECT_EQ(read.width, 3u);
    EXPECT_EQ(read.height, 2u);
    EXPECT_EQ(read.colorType, 2);
  }
}

TEST(Recipe, RecipeOfRefusesTextsTooLongToStore) {
  std::vector<std::u16string> texts(5, u"1");
  EXPECT_NO_THROW(RecipeOf(PageOf(FractalKind::Mandelbrot), texts, {2, 2}));
  texts[4] = std::u16string(kMaxRecipeBytes, u'1');
  EXPECT_THROW(RecipeOf(PageOf(FractalKind::Mandelbrot), texts, {2, 2}), UsageError);
}

TEST(Recipe, ParseRefusesAnythingButACompleteValidRecipe) {
  const std::string good = "version=0.1\npage=dragon\nPd=1\nQd=2\nDaddered=3\nsize=4x5\n";
  ASSERT_NO_THROW(ParseRecipe(good));
  ASSERT_NO_THROW(ParseRecipe(good.substr(0, good.size() - 1)));  // last line feed optional
  const auto without = [&](const std::string& line) {
    std::string text = good;
    text.erase(text.find(line), line.size());
    return text;
  };
  const auto replaced = [&](const std::string& line, const std::string& by) {
    std::string text = good;
    text.replace(text.find(line), line.size(), by);
    return text;
  };
  struct Case {
    std::string text;
    const char* reason;  // a part of the message
  };
  const Case cases[] = {
      {"", "empty recipe"},
      {"\n", "line 1: no '='"},
      {good + "\n", "line 7: no '='"},  // an empty line
      {good + "Pd=1\n", "line 7: key 'Pd' given twice"},
      {good + "page=dragon\n", "line 7: key 'page' given twice"},
      {good + "P=1\n", "line 7: page dragon has no field 'P'"},  // a julia field
      {good + "extra=1\n", "line 7: page dragon has no field 'extra'"},
      {replaced("Pd=1", "Pd"), "line 3: no '='"},
      {replaced("Pd=1", "=1"), "line 3: no key before '='"},
      {replaced("Pd=1", "pd=1"), "recipe has no Pd line"},  // keys are case-sensitive
      {replaced("Pd=1", "Pd=1\\t"), "line 3: bad escape"},  // not an escape
      {replaced("Pd=1", "Pd=1\\"), "line 3: bad escape"},
      {replaced("Pd=1", "Pd=1\r"), "line 3: unescaped carriage return"},
      {replaced("Pd=1", std::string("Pd=1\0", 5)), "line 3: NUL"},
      {replaced("Pd=1", "Pd=\xFF"), "line 3: not valid UTF-8"},
      {replaced("Pd=1", "Pd=\xED\xA0\x80"), "line 3: not valid UTF-8"},  // an encoded surrogate
      {replaced("page=dragon", "page=circle"), "unknown page 'circle'"},
      {replaced("page=dragon", "page=Dragon"), "unknown page 'Dragon'"},
      {replaced("version=0.1", "version="), "empty version"},
      {without("version=0.1\n"), "no version line"},
      {without("page=dragon\n"), "no page line"},
      {without("Qd=2\n"), "no Qd line"},
      {without("size=4x5\n"), "no size line"},
      {replaced("4x5", "0x5"), "size '0x5' is not WxH"},
      {replaced("4x5", "4x0"), "size '4x0' is not WxH"},
      {replaced("4x5", "65536x5"), "size '65536x5' is not WxH"},
      {replaced("4x5", "4x99999999999999999999"), "size '4x99999999999999999999' is not WxH"},
      {replaced("4x5", "4X5"), "size '4X5' is not WxH"},
      {replaced("4x5", "4x5x6"), "size '4x5x6' is not WxH"},
      {replaced("4x5", "+4x5"), "size '+4x5' is not WxH"},
      {replaced("4x5", " 4x5"), "size ' 4x5' is not WxH"},
      {replaced("4x5", "4"), "size '4' is not WxH"},
      {replaced("4x5", ""), "size '' is not WxH"},
      {replaced("Pd=1", "Pd=" + std::string(kMaxRecipeBytes, '1')), "longer than"},  // too long
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text.substr(0, 200)));
    try {
      ParseRecipe(c.text);
      ADD_FAILURE() << "accepted";
    } catch (const RecipeError& e) {
      EXPECT_NE(e.message.find(c.reason), std::string::npos) << e.message;
      EXPECT_EQ(e.message.find('\n'), std::string::npos) << e.message;
    }
  }
}

// A damaged file, or one without a usable recipe, is refused with the reason.
TEST(PngRecipe, RefusesDamagedFilesAndMissingRecipes) {
  const std::string recipe = RecipeText(Sample(FractalKind::Dragon, {u"1", u"2", u"3"}));
  const std::string good = MakePng(40, 30, {{kRecipeKeyword, recipe}});
  const std::vector<Chunk> chunks = Chunks(good);
  ASSERT_EQ(chunks[2].type, "iTXt");
  ASSERT_EQ(chunks.back().type, "IEND");
  const std::size_t idatEnd = good.size() - 12;  // where IEND starts

  const auto edited = [&](std::size_t at, char value) {
    std::string bytes = good;
    bytes[at] = value;
    return bytes;
  };
  const auto withChunks = [&](auto change) {
    std::vector<Chunk> list = chunks;
    change(list);
    return JoinChunks(list);
  };
  const auto withRecipe = [&](const std::string& text) {
    return MakePng(2, 2, {{kRecipeKeyword, text}});
  };
  struct Case {
    const char* what;
    std::string bytes;
    const char* reason;  // a part of the message
  };
  const Case cases[] = {
      {"empty", "", "not a PNG"},
      {"text", "version=0.1\npage=dragon\n", "not a PNG"},
      {"signature only", good.substr(0, 8), "truncated"},
      {"cut in the header", good.substr(0, 20), "truncated"},
      {"cut in the recipe", good.substr(0, 80), "truncated"},
      {"cut in the image data", good.substr(0, idatEnd - 30), "truncated"},
      {"no IEND", good.substr(0, idatEnd), "truncated"},
      {"cut in IEND", good.substr(0, good.size() - 1), "truncated"},
      {"header CRC", edited(29, static_cast<char>(good[29] ^ 1)), "CRC"},
      {"recipe byte", edited(good.find("page="), 'P'), "CRC"},
      {"image data byte", edited(idatEnd - 10, static_cast<char>(good[idatEnd - 10] ^ 1)), "CRC"},
      {"IEND CRC", edited(good.size() - 1, static_cast<char>(good.back() ^ 1)), "CRC"},
      {"huge chunk length", edited(idatEnd, '\x80'), "corrupt"},
      {"text chunk longer than the file", edited(35, '\x10'), "truncated"},
      {"text chunk of 1.8 GB", edited(33, '\x70'), "more than 8 MiB"},
      {"too much before the image data", withChunks([](std::vector<Chunk>& list) {
         list.insert(list.begin() + 1, Chunk{"prVt", std::string(9 << 20, 'x')});
       }),
       "more than 8 MiB"},
      {"no recipe", MakePng(2, 2, {}), "no zentrovia recipe"},
      {"recipe under another keyword", MakePng(2, 2, {{"Comment", recipe}}), "no zentrovia recipe"},
      {"recipe after the image data", withChunks([&](std::vector<Chunk>& list) {
         const Chunk moved = list[2];
         list.erase(list.begin() + 2);
         list.insert(list.end() - 1, moved);
       }),
       "no zentrovia recipe"},
      {"two recipes", withChunks([](std::vector<Chunk>& list) { list.insert(list.begin() + 2, list[2]); }),
       "more than one"},
      {"no image data", withChunks([](std::vector<Chunk>& list) {
         list.erase(list.begin() + 3, list.end() - 1);
       }),
       "corrupt"},
      {"unknown critical chunk", withChunks([](std::vector<Chunk>& list) {
         list.insert(list.begin() + 2, Chunk{"ABCD", "x"});
       }),
       "corrupt"},
      {"unknown page", withRecipe("version=0.1\npage=circle\nsize=1x1\n"), "unknown page"},
      {"malformed line", withRecipe(recipe + "oops\n"), "no '='"},
      {"absurd size", withRecipe(recipe.substr(0, recipe.find("size=")) + "size=70000x70000\n"),
       "size"},
      {"recipe too long", withRecipe(recipe + std::string(kMaxRecipeBytes, '#')), "longer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      ReadPngRecipe(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
      ADD_FAILURE() << "accepted";
    } catch (const RecipeError& e) {
      EXPECT_NE(e.message.find(c.reason), std::string::npos) << e.message;
      EXPECT_EQ(e.message.find('\n'), std::string::npos) << e.message;
    }
  }

  // Ancillary chunks of other programs before and after the recipe are no
  // harm, nor bytes after IEND.
  std::string tolerated = withChunks([](std::vector<Chunk>& list) {
    list.insert(list.begin() + 2, Chunk{"tEXt", std::string("Title\0x", 7)});
    list.insert(list.begin() + 4, Chunk{"prVt", "private"});
  });
  tolerated += "trailing";
  EXPECT_EQ(ReadPngRecipe(reinterpret_cast<const uint8_t*>(tolerated.data()), tolerated.size())
                .recipe,
            ParseRecipe(recipe));
}

TEST(PngRecipe, ReadsFilesAndReportsMissingOnes) {
  const std::string recipe = RecipeText(Sample(FractalKind::Julia, {u"1", u"2", u"3", u"4"}));
  const std::string path = ::testing::TempDir() + "recipe_test.png";
  {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    const std::string png = MakePng(5, 5, {{kRecipeKeyword, recipe}});
    std::fwrite(png.data(), 1, png.size(), file);
    std::fclose(file);
  }
  EXPECT_EQ(ReadPngRecipeFile(path).recipe, ParseRecipe(recipe));
  std::remove(path.c_str());
  try {
    ReadPngRecipeFile(path);
    ADD_FAILURE() << "accepted a missing file";
  } catch (const RecipeError& e) {
    EXPECT_NE(e.message.find("No such file"), std::string::npos) << e.message;
  }
  try {
    ReadPngRecipeFile(::testing::TempDir());
    ADD_FAILURE() << "accepted a directory";
  } catch (const RecipeError& e) {
    EXPECT_NE(e.message.find("directory"), std::string::npos) << e.message;
  }
}

}  // namespace
}  // namespace zentrovia
