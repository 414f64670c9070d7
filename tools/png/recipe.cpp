/*
 * Turns a picture's recipe into `key=value` text and reads it back. RecipeText writes the version,
 * the page, one line per page field in the page's order, the size and the optional deep and
 * reference lines. ParseRecipe first checks every line's form and files it in a map by key, then
 * takes the keys it needs out of that map one by one, so any key left at the end is one the page
 * has no field for. VersionNumbers serves both parsing and IsOlderVersion, comparing versions as
 * four numbers.
 */
#include "png/recipe.h"

#include "common/deep_fields.h"

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "common/numbers.h"
#include "common/utf8.h"

namespace zentrovia {
namespace {

// Only backslash, line feed and carriage return change, and each becomes the two characters
// Unescape reverses: "a\nb" with a real line feed becomes "a\\nb".
std::string Escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

std::optional<std::string> Unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t k = 0; k < text.size(); ++k) {
    if (text[k] != '\\') {
      out += text[k];
      continue;
    }
    // A lone backslash at the end, as in "ab\", fails here rather than reading past the text.
    if (++k == text.size()) return std::nullopt;
    switch (text[k]) {
      case '\\': out += '\\'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      default: return std::nullopt;
    }
  }
  return out;
}

// A version: one to four numbers joined by dots, such as 0.1 or 1.2.3.
std::optional<std::vector<uint32_t>> VersionNumbers(std::string_view text) {
  std::vector<uint32_t> numbers;
  for (;;) {
    const std::size_t dot = text.find('.');
    const std::optional<uint32_t> number = ParseDecimal(text.substr(0, dot), UINT32_MAX);
    // The check comes after parsing, so a fifth number fails only when the four before it parsed:
    // "1.2.3.4.5" fails on its fifth piece.
    if (!number || numbers.size() == 4) return std::nullopt;
    numbers.push_back(*number);
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  // For example, "1.2" gives 1,2 and then 1,2,0,0.
  numbers.resize(4);  // a missing number counts as 0: 0.2 is 0.2.0
  return numbers;
}

[[noreturn]] void Fail(std::string message) { throw RecipeError{std::move(message)}; }

struct Line {
  std::size_t number;
  std::string value;  // unescaped UTF-8
};

}  // namespace

bool IsOlderVersion(std::string_view version) {
  const std::optional<std::vector<uint32_t>> numbers = VersionNumbers(version);
  // The vectors compare element by element, so 0.2 (0,2,0,0) is older than 0.10 (0,10,0,0).
  return numbers && *numbers < *VersionNumbers(ZENTROVIA_VERSION);
}

Recipe RecipeOf(const PageSpec& page, std::vector<std::u16string> texts, Size size, bool deep,
                std::string reference) {
  Recipe recipe{ZENTROVIA_VERSION, &page, std::move(texts), size, deep, std::move(reference)};
  // The whole text is built only to measure it, so every recipe RecipeOf returns also passes
  // ParseRecipe's length check.
  if (RecipeText(recipe).size() > kMaxRecipeBytes)
    throw RecipeError{"the field texts are too long to be stored in the picture (at most " +
                     std::to_string(kMaxRecipeBytes) + " bytes of recipe)"};
  return recipe;
}

std::string RecipeText(const Recipe& recipe) {
  std::string text = "version=" + Escape(recipe.version) + "\npage=";
  // Unlike the version and the field texts, the page name, the field names and the reference are
  // written without escaping.
  text += recipe.page->name;
  text += '\n';
  for (std::size_t k = 0; k < recipe.page->fields.size(); ++k) {
    text += recipe.page->fields[k].name;
    text += '=';
    // The texts are indexed by field, so there must be at least one text per field of the page.
    text += Escape(Utf16ToUtf8(recipe.texts[k]));
    text += '\n';
  }
  text += "size=" + std::to_string(recipe.size.width) + 'x' + std::to_string(recipe.size.height) +
          '\n';
  if (recipe.deep) text += "deep=1\n";
  if (!recipe.reference.empty()) text += "reference=" + recipe.reference + "\n";
  return text;
}

Recipe ParseRecipe(std::string_view text) {
  if (text.size() > kMaxRecipeBytes)
    Fail("recipe longer than " + std::to_string(kMaxRecipeBytes) + " bytes");
  if (text.empty()) Fail("empty recipe");

  // Every line, by key; the page decides later which keys are fields.
  std::map<std::string, Line, std::less<>> lines;
  std::size_t number = 0;
  // A final line feed moves start to the end, so no empty last line is read; an empty line
  // elsewhere fails for having no '='.
  for (std::size_t start = 0; start < text.size();) {
    ++number;
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();  // the last line may lack its line feed
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    const std::string where = "recipe line " + std::to_string(number);
    // The line is split at its first '=', so a value may itself hold '='.
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) Fail(where + ": no '='");
    const std::string_view key = line.substr(0, equals);
    if (key.empty()) Fail(where + ": no key before '='");
    // The writer escapes these two; other control characters stand for themselves.
    if (line.find('\r') != std::string_view::npos) Fail(where + ": unescaped carriage return");
    if (line.find('\0') != std::string_view::npos) Fail(where + ": NUL character");
    std::optional<std::string> value = Unescape(line.substr(equals + 1));
    if (!value) Fail(where + ": bad escape (only \\\\, \\n and \\r)");
    if (!Utf8ToUtf16(key) || !Utf8ToUtf16(*value)) Fail(where + ": not valid UTF-8");
    // Both lines are valid, but the second is the one reported, with its own number.
    if (lines.count(key) != 0) Fail(where + ": key " + Quoted(key) + " given twice");
    lines.emplace(std::string(key), Line{number, std::move(*value)});
  }

  // Each take removes its key from the map, so after the last take only keys that no step asked
  // for are left.
  const auto take = [&](std::string_view key) {
    const auto it = lines.find(key);
    if (it == lines.end()) Fail("recipe has no " + std::string(key) + " line");
    std::string value = std::move(it->second.value);
    lines.erase(it);
    return value;
  };

  Recipe recipe;
  recipe.version = take("version");
  const std::optional<std::vector<uint32_t>> version = VersionNumbers(recipe.version);
  if (!version)
    Fail("recipe version " + Quoted(recipe.version) + " is not a version number such as " +
         ZENTROVIA_VERSION);
  // A recipe from a newer renderer, such as 0.4 read by 0.3, is refused.
  if (*version > *VersionNumbers(ZENTROVIA_VERSION))
    Fail("recipe of version " + recipe.version + ", newer than this renderer's " +
         ZENTROVIA_VERSION);
  const std::string pageName = take("page");
  const std::optional<FractalKind> kind = PageByName(pageName);
  if (!kind) Fail("recipe names an unknown page " + Quoted(pageName));
  recipe.page = &PageOf(*kind);
  // The texts follow the page's field order, whatever order the lines came in.
  for (const FieldSpec& field : recipe.page->fields)
    recipe.texts.push_back(*Utf8ToUtf16(take(field.name)));  // valid: checked above
  const std::string size = take("size");
  const std::optional<Size> parsed = ParseSizeText(size);
  if (!parsed)
    Fail("recipe size " + Quoted(size) + " is not WxH, each from 1 to " + std::to_string(kMaxSide));
  recipe.size = *parsed;
  // Deep is taken before reference because a reference line is valid only in a deep recipe.
  if (lines.count("deep") != 0) {
    const std::string deep = take("deep");
    if (deep != "1") Fail("recipe deep " + Quoted(deep) + " is not 1");
    if (*kind != FractalKind::Mandelbrot)
      Fail("recipe of a deep " + pageName + " view: only the mandelbrot page draws deep views");
    recipe.deep = true;
  }
  if (lines.count("reference") != 0) {
    std::string reference = take("reference");
    if (!recipe.deep) Fail("recipe has a reference point but no deep=1");
    if (!ParseDeepReference(reference))
      Fail("recipe reference " + Quoted(reference.substr(0, 80)) +
           " is not BITS X Y (bits from 64 to 16777216, X and Y deep texts)");
    recipe.reference = std::move(reference);
  }
  if (!lines.empty()) {
    // The map is sorted by key, so the key reported is the first leftover in key order, not
    // necessarily the first in the text.
    const auto& [key, line] = *lines.begin();
    Fail("recipe line " + std::to_string(line.number) + ": page " + pageName + " has no field " +
         Quoted(key));
  }
  return recipe;
}

}  // namespace zentrovia
