// Recipes: the text format both ways, and reading them back from PNG files
// that are complete, damaged, or hold no recipe or a bad one.
#include "png/recipe.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/options.h"
#include "common/utf8.h"
#include "png/png_recipe.h"
#include "png/png_stream.h"
#include "recipe_png_files.h"

namespace zentrovia {
namespace {

using testing::Chunk;
using testing::Chunks;
using testing::JoinChunks;
using testing::MakePng;

// Fills every Recipe member in order: version "0.1", the page of `kind`, the field texts, the
// size, deep off and an empty reference. The 31x7 default only has to be a valid size; the PNG
// tests use their own picture size, so the two need not match.
Recipe Sample(FractalKind kind, std::vector<std::u16string> texts, Size size = {31, 7}) {
  Recipe recipe{"0.1", &PageOf(kind), std::move(texts), size, false, {}};
  return recipe;
}

// Deflated with zlib's header and Adler-32, as in a compressed iTXt chunk.
std::string Deflated(const std::string& text) {
  // compressBound gives the worst-case deflated length. compress then lowers `size` to the real
  // length, and the resize trims the rest. EXPECT_EQ is used instead of ASSERT_EQ because gtest's
  // fatal assertions only work in functions that return void.
  uLongf size = compressBound(text.size());
  std::string out(size, '\0');
  EXPECT_EQ(compress(reinterpret_cast<Bytef*>(out.data()), &size,
                     reinterpret_cast<const Bytef*>(text.data()), text.size()),
            Z_OK);
  out.resize(size);
  return out;
}

// An iTXt chunk with our keyword and `text`, compressed or not.
Chunk RecipeChunk(const std::string& text, bool compressed) {
  // Builds an iTXt chunk: the keyword and its NUL, the compression flag, the compression method,
  // then the NUL-terminated language tag and translated keyword (both empty), then the text.
  std::string data = kRecipeKeyword;
  data += '\0';
  // Flag 1 marks the text as compressed; the method byte that follows is 0, which is zlib deflate
  // in PNG.
  data += compressed ? '\1' : '\0';
  data.append("\0\0\0", 3);  // method, empty language tag and translated keyword
  return {"iTXt", data + text};
}

// Texts of every kind a field can hold, for each page.
std::vector<Recipe> RoundTripCases() {
  // Each page gives four recipes: its presets at its own picture size, texts that convert to
  // nothing at 1x1, empty texts at the largest size 65535x65535, and awkward texts at 7x65535.
  std::vector<Recipe> cases;
  for (const PageSpec& page : Pages()) {
    std::vector<std::u16string> presets, fallbacks, empty, odd;
    for (std::size_t k = 0; k < page.fields.size(); ++k) {
      presets.emplace_back(page.fields[k].presetText);
      fallbacks.emplace_back(u"abc");  // converts to nothing: the fallback value
      empty.emplace_back();
    }
    // The odd texts overwrite fields 0 to 2, so each page must have at least three fields (dragon
    // has exactly three).
    odd = presets;
    // Only the first '=' of a line may split key from value, so the key keeps "" and "=1=2=" comes
    // back whole.
    odd[0] = u"=1=2=";
    // A line feed, a CR LF, a literal backslash-n and a trailing backslash must all be escaped
    // when written and restored when parsed, or the line structure breaks.
    odd[1] = u"line\nbreak\r\nand \\n not an escape\\";
    odd[2] = u"\u00e9\u20ac \U0001D7CF\ttab";  // two-, three-, four-byte UTF-8
    cases.push_back(Sample(page.kind, presets, {page.pictureWidth, page.pictureHeight}));
    cases.push_back(Sample(page.kind, fallbacks, {1, 1}));
    cases.push_back(Sample(page.kind, empty, {65535, 65535}));
    cases.push_back(Sample(page.kind, odd, {7, 65535}));
  }
  // A deep view, with a text of 4096 digits.
  std::vector<std::u16string> deep;
  for (const FieldSpec& field : PageOf(FractalKind::Mandelbrot).fields)
    deep.emplace_back(field.presetText);
  // "-0." is 3 characters and the sevens are 4093, so the text is exactly 4096 characters.
  deep[0] = u"-0." + std::u16string(4093, u'7');
  Recipe deepRecipe = Sample(FractalKind::Mandelbrot, deep, {1920, 1080});
  deepRecipe.deep = true;
  cases.push_back(deepRecipe);
  // The reference is "BITS X Y", here 407 bits. Pushing the same deep recipe twice checks deep
  // with and without a reference.
  deepRecipe.reference = "407 -2.2815549365396181921e-01 1.1151425080399373597e+00";
  cases.push_back(deepRecipe);
  return cases;
}

TEST(Recipe, TextIsKeyValueLinesWithEscapes) {
  // The Julia fields are P, Q, N and Jaddered, in page order. The empty fourth text must still
  // give a "Jaddered=" line.
  const Recipe recipe = Sample(FractalKind::Julia, {u"0.3", u"a=b", u"\u00e9\n\\", u""}, {600, 789});
  // Lines follow the page's field order, then size as WxH. é is written as its UTF-8 bytes C3 A9,
  // a line feed as backslash-n, a backslash doubled. No deep line is written while deep is false.
  EXPECT_EQ(RecipeText(recipe),
            "version=0.1\npage=julia\nP=0.3\nQ=a=b\nN=\xC3\xA9\\n\\\\\nJaddered=\nsize=600x789\n");
  Recipe deep = Sample(FractalKind::Mandelbrot, {u"1", u"2", u"3", u"4", u"5"}, {6, 7});
  deep.deep = true;
  // With deep set, "deep=1" comes after the size line.
  EXPECT_EQ(RecipeText(deep),
            "version=0.1\npage=mandelbrot\nX0=1\nX1=2\nY0=3\nY1=4\nadderEd=5\nsize=6x7\ndeep=1\n");
}

// Every case must survive two round trips: text to Recipe, and text inside a 3x2 PNG read back.
TEST(Recipe, RoundTripsThroughTextAndPng) {
  for (const Recipe& recipe : RoundTripCases()) {
    const std::string text = RecipeText(recipe);
    // The trace prints the recipe text, so a failure names the case.
    SCOPED_TRACE(text);
    EXPECT_EQ(ParseRecipe(text), recipe);
    const std::string png = MakePng(3, 2, {{kRecipeKeyword, text}});
    const PngRecipe read =
        ReadPngRecipe(reinterpret_cast<const uint8_t*>(png.data()), png.size());
    EXPECT_EQ(read.recipe, recipe);
    // The header read back is the one MakePng wrote: 3x2, bit depth 8, colour type 2, not
    // interlaced.
    EXPECT_EQ(read.header, (PngHeader{3, 2, 8, 2, 0}));
  }
}

TEST(Recipe, RecipeOfRefusesTextsTooLongToStore) {
  std::vector<std::u16string> texts(5, u"1");
  EXPECT_NO_THROW(RecipeOf(PageOf(FractalKind::Mandelbrot), texts, {2, 2}));
  // One field alone is kMaxRecipeBytes long. With the keys and the other lines added, the text
  // goes past the limit.
  texts[4].assign(kMaxRecipeBytes, u'1');
  EXPECT_THROW(RecipeOf(PageOf(FractalKind::Mandelbrot), texts, {2, 2}), RecipeError);
}

TEST(Recipe, ParseRefusesAnythingButACompleteValidRecipe) {
  const std::string good = "version=0.1\npage=dragon\nPd=1\nQd=2\nDaddered=3\nsize=4x5\n";
  ASSERT_NO_THROW(ParseRecipe(good));
  ASSERT_NO_THROW(ParseRecipe(good.substr(0, good.size() - 1)));  // last line feed optional
  // Both helpers edit the first occurrence of `line`. It must occur in `good`, or find returns
  // npos and erase/replace throw std::out_of_range instead of producing a case.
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
      {replaced("version=0.1", "version="), "recipe version '' is not a version number"},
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
      {good + "deep=1\n", "deep dragon view: only the mandelbrot page draws deep views"},
      {"version=0.1\npage=mandelbrot\nX0=1\nX1=2\nY0=3\nY1=4\nadderEd=5\nsize=4x5\ndeep=0\n",
       "recipe deep '0' is not 1"},
      {"version=0.1\npage=mandelbrot\nX0=1\nX1=2\nY0=3\nY1=4\nadderEd=5\nsize=4x5\nreference=64 0 1\n",
       "recipe has a reference point but no deep=1"},
      {"version=0.1\npage=mandelbrot\nX0=1\nX1=2\nY0=3\nY1=4\nadderEd=5\nsize=4x5\ndeep=1\n"
       "reference=63 0 1\n",
       "recipe reference '63 0 1' is not BITS X Y"},
      {"version=0.1\npage=mandelbrot\nX0=1\nX1=2\nY0=3\nY1=4\nadderEd=5\nsize=4x5\ndeep=1\n"
       "reference=100 0\n",
       "recipe reference '100 0' is not BITS X Y"},
      {"version=0.1\npage=mandelbrot\nX0=1\nX1=2\nY0=3\nY1=4\nadderEd=5\nsize=4x5\ndeep=1\n"
       "reference=100 0x1 1\n",
       "is not BITS X Y"},
  };
  for (const Case& c : cases) {
    // Only the first 200 characters are traced, because one case holds more than kMaxRecipeBytes
    // characters.
    SCOPED_TRACE(::testing::PrintToString(c.text.substr(0, 200)));
    try {
      ParseRecipe(c.text);
      // Reached only when ParseRecipe returned, that is, accepted a text it must refuse.
      ADD_FAILURE() << "accepted";
    } catch (const RecipeError& e) {
      EXPECT_NE(e.message.find(c.reason), std::string::npos) << e.message;
      // The message must be a single line, even when the refused text holds line feeds.
      EXPECT_EQ(e.message.find('\n'), std::string::npos) << e.message;
    }
  }
}

// A damaged file, or one without a usable recipe, is refused with the reason.
TEST(PngRecipe, RefusesDamagedFilesAndMissingRecipes) {
  // A dragon recipe of size 31x7, stored in a 40x30 PNG. The recipe size and the picture size are
  // checked separately here.
  const std::string recipe = RecipeText(Sample(FractalKind::Dragon, {u"1", u"2", u"3"}));
  const std::string good = MakePng(40, 30, {{kRecipeKeyword, recipe}});
  const std::vector<Chunk> chunks = Chunks(good);
  // The chunk order is IHDR, a tEXt, the recipe iTXt, the IDAT chunks, IEND. Several cases below
  // depend on these indexes.
  ASSERT_EQ(chunks[2].type, "iTXt");
  ASSERT_EQ(chunks.back().type, "IEND");
  // IEND has no data: a 4-byte length, a 4-byte type and a 4-byte CRC, 12 bytes in all.
  const std::size_t idatEnd = good.size() - 12;  // where IEND starts

  // Changes one byte in place and leaves every CRC as it was, so damage to chunk data shows up as
  // a CRC error.
  const auto edited = [&](std::size_t at, char value) {
    std::string bytes = good;
    bytes[at] = value;
    return bytes;
  };
  // Edits the chunk list and joins it again, so these cases fail for what the chunks hold, not for
  // their CRCs.
  const auto withChunks = [&](auto change) {
    std::vector<Chunk> list = chunks;
    change(list);
    return JoinChunks(list);
  };
  // A 2x2 PNG whose only unusual part is the recipe text.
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
      {"image data byte", edited(idatEnd - 25, static_cast<char>(good[idatEnd - 25] ^ 1)), "CRC"},
      {"IEND CRC", edited(good.size() - 1, static_cast<char>(good.back() ^ 1)), "CRC"},
      {"huge chunk length", edited(idatEnd, '\x80'), "corrupt"},
      {"text chunk longer than the file", edited(35, '\x10'), "truncated"},
      {"text chunk of 1.8 GB", edited(33, '\x70'), "more than 8 MiB"},
      {"too much before the image data", withChunks([](std::vector<Chunk>& list) {
         // 9 << 20 is 9 MiB of private chunk before the first IDAT, past the 8 MiB allowed there.
         list.insert(list.begin() + 1, Chunk{"prVt", std::string(9 << 20, 'x')});
       }),
       "more than 8 MiB"},
      {"no recipe", MakePng(2, 2, {}), "no zentrovia recipe"},
      {"recipe under another keyword", MakePng(2, 2, {{"Comment", recipe}}), "no zentrovia recipe"},
      {"recipe after the image data", withChunks([&](std::vector<Chunk>& list) {
         // Moves the recipe from index 2 to just before IEND, behind all the image data.
         const Chunk moved = list[2];
         list.erase(list.begin() + 2);
         list.insert(list.end() - 1, moved);
       }),
       "its zentrovia recipe is after the image data"},
      {"two recipes", withChunks([](std::vector<Chunk>& list) { list.insert(list.begin() + 2, list[2]); }),
       "more than one"},
      {"no image data", withChunks([](std::vector<Chunk>& list) {
         // Removes everything from index 3 up to IEND, so the file has no IDAT at all.
         list.erase(list.begin() + 3, list.end() - 1);
       }),
       "corrupt"},
      {"unknown critical chunk", withChunks([](std::vector<Chunk>& list) {
         // An upper-case first letter marks a chunk as critical in PNG, so a reader that does not
         // know it must refuse it.
         list.insert(list.begin() + 2, Chunk{"ABCD", "x"});
       }),
       "unknown critical chunk 'ABCD'"},
      // Past the first image data chunk the same rules hold.
      {"unknown critical chunk after the image data", withChunks([](std::vector<Chunk>& list) {
         // end() - 1 is IEND and end() - 2 the last IDAT, so the chunk lands between image data
         // chunks. The case below needs at least two IDATs here.
         list.insert(list.end() - 2, Chunk{"ABCD", "x"});
       }),
       "unknown critical chunk 'ABCD'"},
      {"bad chunk type after the image data", withChunks([](std::vector<Chunk>& list) {
         // Chunk type bytes must be ASCII letters, and '@' is not one.
         list.insert(list.end() - 1, Chunk{"ta@t", "x"});
       }),
       "bad chunk type 'ta@t'"},
      {"image data split", withChunks([](std::vector<Chunk>& list) {
         // An ancillary chunk between IDAT chunks breaks their run, even though it is harmless
         // elsewhere.
         list.insert(list.end() - 2, Chunk{"prVt", "x"});
       }),
       "IDAT chunks not one after the other"},
      {"bytes after IEND", good + "trailing", "data after the IEND chunk"},
      {"second IHDR", withChunks([](std::vector<Chunk>& list) { list.insert(list.end() - 1, list[0]); }),
       "a second IHDR"},
      {"IHDR not first", withChunks([](std::vector<Chunk>& list) { std::swap(list[0], list[1]); }),
       "the first chunk is 'tEXt', not IHDR"},
      {"bit depth 7", withChunks([](std::vector<Chunk>& list) { list[0].data[8] = 7; }),
       "bit depth 7 with colour type 2"},
      // Recipe chunks that libpng would leave out unseen: each is counted.
      {"two recipes, the second compressed garbage", withChunks([&](std::vector<Chunk>& list) {
         // The second recipe chunk cannot be inflated, yet the refusal must name the duplicate,
         // not the bad data.
         list.insert(list.begin() + 3, RecipeChunk(std::string(100, '\x5A'), true));
       }),
       "more than one"},
      {"two recipes, the second a zip bomb", withChunks([&](std::vector<Chunk>& list) {
         // 16 MiB of 'x' deflates to a small chunk. It still counts as a second recipe, and the
         // message is the duplicate one.
         list.insert(list.begin() + 3, RecipeChunk(Deflated(std::string(16 << 20, 'x')), true));
       }),
       "more than one"},
      {"two recipes, the second after 1000 text chunks", withChunks([&](std::vector<Chunk>& list) {
         // The 1000 tEXt chunks take indexes 3 to 1002, so the copy of the recipe at 1003 comes
         // after all of them.
         list.insert(list.begin() + 3, 1000, Chunk{"tEXt", std::string("Comment\0x", 9)});
         list.insert(list.begin() + 1003, list[2]);
       }),
       "more than one"},
      {"two recipes, one after the image data", withChunks([&](std::vector<Chunk>& list) {
         list.insert(list.end() - 1, list[2]);
       }),
       "more than one"},
      {"a compressed recipe that inflates past the limit", withChunks([&](std::vector<Chunk>& list) {
         // The '#' padding deflates to little, so only the inflated length exceeds the limit.
         list[2] = RecipeChunk(Deflated(recipe + std::string(kMaxRecipeBytes, '#')), true);
       }),
       "recipe longer than 65536 bytes (compressed)"},
      {"a compressed recipe of garbage", withChunks([&](std::vector<Chunk>& list) {
         list[2] = RecipeChunk(std::string(100, '\x5A'), true);
       }),
       "corrupt: compressed recipe: "},
      {"a compressed recipe cut short", withChunks([&](std::vector<Chunk>& list) {
         // Dropping 5 bytes removes the 4-byte Adler-32 and one byte of the deflate stream.
         const std::string deflated = Deflated(recipe);
         list[2] = RecipeChunk(deflated.substr(0, deflated.size() - 5), true);
       }),
       "compressed recipe cut short"},
      {"a recipe chunk without its text fields", withChunks([&](std::vector<Chunk>& list) {
         // Three NULs end the keyword and give the compression flag and method. Nothing is left
         // for the language tag's terminator.
         list[2].data = std::string(kRecipeKeyword) + std::string(3, '\0');
       }),
       "recipe chunk without its language tag"},
      {"a NUL in the recipe", withRecipe(recipe.substr(0, 4) + '\0' + recipe.substr(4)),
       "recipe line 1: NUL character"},
      {"a NUL in a compressed recipe", withChunks([&](std::vector<Chunk>& list) {
         list[2] = RecipeChunk(Deflated(recipe + std::string("Pd\0=1\n", 6)), true);
       }),
       "recipe line 7: NUL character"},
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
  // harm, however many; nor is a compressed recipe.
  const auto accepted = [&](const std::string& bytes) {
    // On refusal, the failure is recorded and an empty Recipe is returned, so the comparison that
    // follows fails as well.
    try {
      return ReadPngRecipe(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()).recipe;
    } catch (const RecipeError& e) {
      ADD_FAILURE() << e.message;
      return Recipe{};
    }
  };
  EXPECT_EQ(accepted(withChunks([](std::vector<Chunk>& list) {
              // The tEXt at index 2 moves the recipe to index 3, the private chunk at 4 lands
              // right after it, and tIME goes just before IEND.
              list.insert(list.begin() + 2, Chunk{"tEXt", std::string("Title\0x", 7)});
              list.insert(list.begin() + 4, Chunk{"prVt", "private"});
              list.insert(list.end() - 1, Chunk{"tIME", std::string(7, '\1')});
            })),
            ParseRecipe(recipe));
  EXPECT_EQ(accepted(withChunks([](std::vector<Chunk>& list) {
              list.insert(list.begin() + 1, 1000, Chunk{"tEXt", std::string("Comment\0x", 9)});
            })),
            ParseRecipe(recipe));
  EXPECT_EQ(accepted(withChunks([&](std::vector<Chunk>& list) {
              // The recipe is stored compressed instead of as plain text; it must read the same.
              list[2] = RecipeChunk(Deflated(recipe), true);
            })),
            ParseRecipe(recipe));
}

// A frame is taken as drawn only when the whole file is as this renderer
// writes it; every damage here keeps the CRCs valid.
TEST(PngRecipe, FrameCheckProvesThePictureWhole) {
  const std::string recipe = RecipeText(Sample(FractalKind::Julia, {u"1", u"2", u"3", u"4"}));
  // The trailing comment says this PNG holds four bands, so the IDAT list checked further down has
  // six chunks.
  const std::string good = MakePng(40, 30, {{kRecipeKeyword, recipe}}, 8);  // 4 bands
  const std::vector<Chunk> chunks = Chunks(good);
  // WrittenHeader gives the header the renderer writes for that size and flag. ReadPngFrame
  // refuses any file whose IHDR differs from it.
  const PngHeader header = WrittenHeader({40, 30}, false);
  const auto read = [&](const std::string& bytes, const PngHeader& expected) {
    return ReadPngFrame(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), expected);
  };
  ASSERT_EQ(read(good, header).recipe, ParseRecipe(recipe));
  // A file made with MakePng's last flag set passes only against the header written with that flag
  // set.
  ASSERT_EQ(read(MakePng(40, 30, {{kRecipeKeyword, recipe}}, 0, true), WrittenHeader({40, 30}, true))
                .recipe,
            ParseRecipe(recipe));
  // The image data split otherwise is as good: in one chunk, or in chunks of
  // one byte, of a picture larger than the reader's pieces.
  const std::string large = MakePng(200, 150, {{kRecipeKeyword, recipe}}, 40);
  std::string stream;
  std::vector<Chunk> oneChunk, byteChunks;
  // All IDAT data is collected into `stream`. Every other chunk is copied to both lists, and the
  // whole stream is put back just before IEND: as one chunk in one list, one byte per chunk in the
  // other.
  for (const Chunk& chunk : Chunks(large)) {
    if (chunk.type != "IDAT") {
      for (std::vector<Chunk>* list : {&oneChunk, &byteChunks}) {
        if (chunk.type == "IEND") {
          if (list == &oneChunk) {
            list->push_back({"IDAT", stream});
          } else {
            for (char byte : stream) list->push_back({"IDAT", std::string(1, byte)});
          }
        }
        list->push_back(chunk);
      }
    } else {
      stream += chunk.data;
    }
  }
  // More than 100 bytes, so the byte-per-chunk list really does split the stream into many chunks.
  ASSERT_GT(stream.size(), 100u);
  for (const std::vector<Chunk>* list : {&oneChunk, &byteChunks}) {
    EXPECT_EQ(read(JoinChunks(*list), WrittenHeader({200, 150}, false)).recipe, ParseRecipe(recipe))
        << list->size() << " chunks";
  }

  // The image data chunks: the zlib header, one per band, the Adler-32.
  std::vector<std::size_t> data;
  // Index of each IDAT: [0] the zlib header, [1] to [4] the bands, [5] the Adler-32.
  for (std::size_t k = 0; k < chunks.size(); ++k)
    if (chunks[k].type == "IDAT") data.push_back(k);
  ASSERT_EQ(data.size(), 6u);

  const auto withChunks = [&](auto change) {
    std::vector<Chunk> list = chunks;
    change(list);
    return JoinChunks(list);
  };
  struct Case {
    const char* what;
    std::string bytes;
    PngHeader expected;
    const char* reason;
  };
  // Two wrong expectations for the same good file: colour type 6 (RGBA) instead of 2, and 31 rows
  // instead of 30.
  PngHeader rgba = header, taller = header;
  rgba.colorType = 6;
  taller.height = 31;
  const Case cases[] = {
      {"image data zeroed", withChunks([&](std::vector<Chunk>& list) {
         // Zeroes the four band chunks but keeps their lengths, so the zlib header and the
         // checksum chunk are untouched and the CRCs still hold.
         for (std::size_t k = data[1]; k < data[5]; ++k) list[k].data.assign(list[k].data.size(), '\0');
       }),
       header, "image data: "},
      {"half the image data chunks removed", withChunks([&](std::vector<Chunk>& list) {
         // Removes data[3] and data[4], two of the four bands.
         list.erase(list.begin() + static_cast<std::ptrdiff_t>(data[3]),
                    list.begin() + static_cast<std::ptrdiff_t>(data[5]));
       }),
       header, "image data: "},
      {"the last band removed", withChunks([&](std::vector<Chunk>& list) {
         list.erase(list.begin() + static_cast<std::ptrdiff_t>(data[4]));
       }),
       header, "image data: "},
      {"Adler-32 changed", withChunks([&](std::vector<Chunk>& list) { list[data[5]].data[3] ^= 1; }),
       header, "image data: incorrect data check"},
      {"no Adler-32", withChunks([&](std::vector<Chunk>& list) {
         // Without its last chunk the stream stops after all 30 rows of 1 + 40 * 3 bytes, 3630
         // bytes, with no Adler-32 after them.
         list.erase(list.begin() + static_cast<std::ptrdiff_t>(data[5]));
       }),
       header, "image data: cut short, 3630 of 3630 bytes"},
      {"image data repeated", withChunks([&](std::vector<Chunk>& list) {
         // A copy of the last band placed after the checksum is data past the end of the zlib
         // stream.
         list.insert(list.begin() + static_cast<std::ptrdiff_t>(data[5]) + 1, list[data[4]]);
       }),
       header, "image data: more data after its end"},
      {"bit depth 16", withChunks([](std::vector<Chunk>& list) { list[0].data[8] = 16; }), header,
       "header 40x30, 16-bit, colour type 2, not 40x30, 8-bit, colour type 2"},
      {"interlaced", withChunks([](std::vector<Chunk>& list) { list[0].data[12] = 1; }), header,
       "header 40x30, 8-bit, colour type 2, interlaced, not"},
      {"RGB where RGBA is asked for", good, rgba, "colour type 2, not 40x30, 8-bit, colour type 6"},
      {"another height", good, taller, "header 40x30, 8-bit, colour type 2, not 40x31"},
      {"bytes after IEND", good + '\0', header, "data after the IEND chunk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      read(c.bytes, c.expected);
      ADD_FAILURE() << "accepted";
    } catch (const RecipeError& e) {
      EXPECT_NE(e.message.find(c.reason), std::string::npos) << e.message;
    }
    // Only the pixels are wrong: the recipe itself still reads.
    if (std::string_view(c.reason).substr(0, 11) == "image data:") {
      EXPECT_NO_THROW(
          ReadPngRecipe(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()));
    }
  }

  // A row's filter type out of range: rows stored unfiltered, one byte changed.
  const uint32_t rowBytes = 1 + 40 * 3;
  std::string raw;
  // Every row gets filter type 0 (no filter), so only the byte changed below is wrong.
  for (uint32_t row = 0; row < 30; ++row) raw += '\0' + std::string(rowBytes - 1, 'x');
  // Offset 5 * 121 = 605 is the filter byte of row 5. PNG defines only filter types 0 to 4.
  raw[5 * rowBytes] = 5;
  const std::string badFilter = withChunks([&](std::vector<Chunk>& list) {
    // All six IDAT chunks are replaced by one chunk holding a whole zlib stream of the raw rows.
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(data[0]),
               list.begin() + static_cast<std::ptrdiff_t>(data[5]) + 1);
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(data[0]), Chunk{"IDAT", Deflated(raw)});
  });
  try {
    read(badFilter, header);
    ADD_FAILURE() << "accepted a filter type 5";
  } catch (const RecipeError& e) {
    EXPECT_EQ(e.message, "image data: row 5 has filter type 5");
  }
}

// Recipes of older versions are read; newer or malformed versions are not.
TEST(Recipe, VersionsUpToOursAreRead) {
  const std::string ours = ZENTROVIA_VERSION;
  const std::string rest = "\npage=dragon\nPd=1\nQd=2\nDaddered=3\nsize=4x5\n";
  // The version is bumped at its first component: if the version were 2.3, the major part is 2 and
  // `newer` is 3.0.
  const std::string major = ours.substr(0, ours.find('.'));
  const std::string newer = std::to_string(std::stoul(major) + 1) + ".0";
  const std::string older = "0.0.1";  // below any release of this program
  // Ensures "0" sorts strictly below this version and does not equal it or its ".0" form, so it
  // can serve as an older version.
  ASSERT_TRUE(ours != "0" && ours != "0.0") << ours;
  for (const std::string& version : {ours, ours + ".0", older, std::string("0")}) {
    SCOPED_TRACE(version);
    EXPECT_EQ(ParseRecipe("version=" + version + rest).version, version);
    // A trailing ".0" counts as this same version. Every other accepted version here is older.
    EXPECT_EQ(IsOlderVersion(version), version != ours && version != ours + ".0");
  }
  // Either a higher first component or an extra ".1" makes a version newer than this renderer.
  for (const std::string& version : {newer, ours + ".1"}) {
    try {
      ParseRecipe("version=" + version + rest);
      ADD_FAILURE() << "accepted " << version;
    } catch (const RecipeError& e) {
      EXPECT_EQ(e.message, "recipe of version " + version + ", newer than this renderer's " + ours);
    }
  }
  // Empty parts, signs, letters, spaces, more than four parts, a component too large and non-ASCII
  // text must all be refused.
  for (const std::string version : {"", "v1", "1.", ".1", "1..2", "1.2.3.4.5", "1 .2", "-1",
                                     "+1", "1.2a", "99999999999", "\xC3\xA9"}) {
    try {
      ParseRecipe("version=" + version + rest);
      ADD_FAILURE() << "accepted " << version;
    } catch (const RecipeError& e) {
      EXPECT_EQ(e.message, "recipe version " + Quoted(version) +
                               " is not a version number such as " + ours);
    }
  }
}

// Sizes are read by one grammar on the command line and in recipes.
TEST(Recipe, SizesReadAlikeOnTheCommandLineAndInRecipes) {
  const struct {
    const char* text;
    uint32_t width, height;  // 0: refused
  } cases[] = {
      {"4x5", 4, 5},       {"000004x4", 4, 4},  {"65535x0065535", 65535, 65535},
      {"0x5", 0, 0},       {"4x00", 0, 0},      {"65536x1", 0, 0},
      {"4x99999999999999999999", 0, 0},         {"+4x5", 0, 0},
      {" 4x5", 0, 0},      {"4X5", 0, 0},       {"4x5x6", 0, 0},
      {"4", 0, 0},         {"", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The size is the last line and has no line feed after it, which the recipe grammar allows.
    const std::string text =
        std::string("version=") + ZENTROVIA_VERSION + "\npage=dragon\nPd=1\nQd=2\nDaddered=3\nsize=" + c.text;
    // The strings are kept in named variables because argv needs mutable char* pointers into them.
    std::string argv0 = "zentrovia-render", page = "dragon", option = "--size", value = c.text;
    char* argv[] = {argv0.data(), page.data(), option.data(), value.data()};
    // A refused size must fail in both places: as a RecipeError from the recipe, and as a
    // UsageError whose message starts with "bad size" from the command line.
    if (c.width == 0) {
      EXPECT_THROW(ParseRecipe(text), RecipeError);
      try {
        ParseCommandLine(4, argv);
        ADD_FAILURE() << "--size accepted";
      } catch (const UsageError& e) {
        // find returning 0 means the message starts with "bad size".
        EXPECT_EQ(e.message.find("bad size"), 0u) << e.message;
      }
      continue;
    }
    try {
      const Recipe recipe = ParseRecipe(text);
      EXPECT_EQ(recipe.size.width, c.width);
      EXPECT_EQ(recipe.size.height, c.height);
    } catch (const RecipeError& e) {
      ADD_FAILURE() << "recipe refused: " << e.message;
    }
    // The command line must give the same width and height as the recipe grammar.
    const Request request = ParseCommandLine(4, argv);
    ASSERT_TRUE(request.size.has_value());
    EXPECT_EQ(request.size->width, c.width);
    EXPECT_EQ(request.size->height, c.height);
  }
}

TEST(PngRecipe, ReadsFilesAndReportsMissingOnes) {
  const std::string recipe = RecipeText(Sample(FractalKind::Julia, {u"1", u"2", u"3", u"4"}));
  // TempDir is used as a path prefix here, with the file name appended directly.
  const std::string path = ::testing::TempDir() + "recipe_test.png";
  {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    const std::string png = MakePng(5, 5, {{kRecipeKeyword, recipe}});
    std::fwrite(png.data(), 1, png.size(), file);
    std::fclose(file);
  }
  EXPECT_EQ(ReadPngRecipeFile(path).recipe, ParseRecipe(recipe));
  // After the removal the same path is missing, and the message must carry the system's reason for
  // that.
  std::remove(path.c_str());
  try {
    ReadPngRecipeFile(path);
    ADD_FAILURE() << "accepted a missing file";
  } catch (const RecipeError& e) {
    EXPECT_NE(e.message.find("No such file"), std::string::npos) << e.message;
  }
  try {
    // The temporary directory itself exists but is a directory, which must be refused by name.
    ReadPngRecipeFile(::testing::TempDir());
    ADD_FAILURE() << "accepted a directory";
  } catch (const RecipeError& e) {
    EXPECT_NE(e.message.find("directory"), std::string::npos) << e.message;
  }
}

}  // namespace
}  // namespace zentrovia
