/*
 * Turns the renderer's arguments into a Request and prints its help. ParseCommandLine first
 * refuses any argument that is not valid UTF-8. It then lets getopt_long walk the options and
 * takes the first remaining argument as the page. Every later argument is FIELD=TEXT, applied over
 * the page's preset texts. Each misuse throws UsageError, with user text shown through Quoted.
 */
#include "options.h"

#include <getopt.h>

#include <cstdio>

#include "utf8.h"

namespace zentrovia {
namespace {

// One side of --size: plain decimal digits, 1 to kMaxSide.
bool ParseSide(std::string_view text, uint32_t& side) {
  if (text.empty()) return false;
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
    if (value > kMaxSide) return false;  // also keeps long digit strings from overflowing
  }
  // Zero passes the digit loop, so it is refused here; on any failure `side` is left unchanged.
  if (value == 0) return false;
  side = value;
  return true;
}

Size ParseSize(std::string_view text) {
  const std::size_t x = text.find('x');
  Size size{};
  // The first 'x' splits the text: "640x480" gives 640 and 480. "640x" and "x480" fail on an empty
  // side, and "1x2x3" fails on the 'x' in "2x3".
  if (x == std::string_view::npos || !ParseSide(text.substr(0, x), size.width) ||
      !ParseSide(text.substr(x + 1), size.height))
    throw UsageError{"bad size " + Quoted(text) + ": expected WxH, each from 1 to " +
                     std::to_string(kMaxSide)};
  return size;
}

// The ids start at 256, above every character value, so getopt_long's ':' and '?' returns and
// short option characters cannot be mistaken for them.
enum OptionId {
  kSize = 256,
  kOut,
  kRgba,
  kParams,
  kStats,
  kScalar,
  kProgress,
  kQuiet,
  kHelp,
  kVersion
};

// With a null flag pointer, getopt_long returns each option's val, its OptionId; the all-zero
// entry ends the table.
constexpr option kOptions[] = {
    {"size", required_argument, nullptr, kSize},
    {"out", required_argument, nullptr, kOut},
    {"rgba", no_argument, nullptr, kRgba},
    {"params", no_argument, nullptr, kParams},
    {"stats", no_argument, nullptr, kStats},
    {"scalar", no_argument, nullptr, kScalar},
    {"progress", no_argument, nullptr, kProgress},
    {"quiet", no_argument, nullptr, kQuiet},
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

std::string OptionName(int id) {
  // The terminating entry is skipped by its null name; an id that is not in the table gives "?".
  for (const option& o : kOptions)
    if (o.name != nullptr && o.val == id) return std::string("--") + o.name;
  return "?";
}

}  // namespace

std::string Quoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Control bytes and DEL become \xHH, so a newline shows as \x0A; bytes from 0x80 up are kept,
    // so UTF-8 text prints unchanged.
    if (byte < 0x20 || byte == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", byte);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "'";
}

void PrintHelp() {
  std::printf(
      "Usage: zentrovia-render PAGE [FIELD=TEXT ...] [--size WxH] [--out FILE] [--rgba]\n"
      "                        [--params] [--stats] [--scalar] [--progress | --quiet]\n"
      "\n"
      "Runs the draw command of one page, as the window does, without a window.\n"
      "\n"
      "Pages (default picture size) and their fields in reading order, with preset texts:\n");
  for (const PageSpec& page : Pages()) {
    // %.*s is given the name's length, since a string_view need not end in a zero byte.
    std::printf("  %-10.*s  (%ux%u) ", static_cast<int>(page.name.size()), page.name.data(),
                page.pictureWidth, page.pictureHeight);
    for (const FieldSpec& field : page.fields)
      std::printf(" %.*s=%s", static_cast<int>(field.name.size()), field.name.data(),
                  Utf16ToUtf8(field.presetText).c_str());
    std::printf("\n");
  }
  // This text is a printf format filled with kMaxSide twice, so %%.17g prints a literal %.
  std::printf(
      "\n"
      "FIELD=TEXT sets the text of a field of PAGE; TEXT is everything after the first '='\n"
      "and may be empty. A field not given has its preset text; of a field given twice the\n"
      "last text counts. A text that does not convert gives the field's fallback value, as in\n"
      "the window. Page and field names are case-sensitive; arguments must be valid UTF-8.\n"
      "\n"
      "Options:\n"
      "  --size WxH    size of the picture, 1x1 to %ux%u (default: the page's size);\n"
      "                large pictures are drawn and written in bands of rows\n"
      "  --out FILE    write the picture as an 8-bit RGB PNG. A new or regular FILE is\n"
      "                replaced only once the whole picture is written; a symbolic link\n"
      "                is followed and its target replaced; a character device or a FIFO\n"
      "                is written to as it goes; '-' is standard output\n"
      "  --rgba        write RGBA (an opaque alpha channel) instead of RGB\n"
      "  --params      after the draw, print the drawing parameters to stdout, one\n"
      "                'NAME VALUE' line each: a double as 0x + its 16 hex digit bit\n"
      "                pattern and its %%.17g value, an integer in decimal\n"
      "  --stats       print the steps, pixels, seconds and steps per second of the draw\n"
      "                to stderr\n"
      "  --scalar      compute with the plain one-pixel-at-a-time reference kernels on one\n"
      "                core instead of the SIMD kernels on every core (same picture,\n"
      "                slower; for comparison)\n"
      "  --progress    show a progress line on stderr even when it is not a terminal\n"
      "  --quiet       never show the progress line (by default it shows on a terminal\n"
      "                once a draw takes longer than half a second)\n"
      "  --version     print the program's name and version and exit\n"
      "  --help        print this help and exit\n"
      "\n"
      "Exit status: 0 success, 1 the draw or the output failed (nothing is left of a\n"
      "replaced file then), 2 usage error or an output that cannot be written.\n",
      kMaxSide, kMaxSide);
}

Request ParseCommandLine(int argc, char** argv) {
  for (int k = 1; k < argc; ++k) {
    // Every argument is checked here first, so converting a field text below cannot fail.
    if (!Utf8ToUtf16(argv[k]))
      throw UsageError{"argument " + std::to_string(k) + " is not valid UTF-8"};
  }

  Request request;
  opterr = 0;  // our own messages, with our own prefix
  // Reset so that each call starts again from the first argument.
  optind = 1;
  for (;;) {
    // The leading ':' makes a missing value come back as ':' rather than '?', with the option's id
    // in optopt.
    const int id = getopt_long(argc, argv, ":", kOptions, nullptr);
    if (id == -1) break;
    switch (id) {
      case kSize: request.size = ParseSize(optarg); break;
      case kOut:
        if (*optarg == '\0') throw UsageError{"--out needs a file name"};
        request.out = optarg;
        break;
      case kRgba: request.rgba = true; break;
      case kParams: request.params = true; break;
      case kStats: request.stats = true; break;
      case kScalar: request.scalar = true; break;
      case kProgress: request.progress = ProgressMode::On; break;
      case kQuiet: request.progress = ProgressMode::Off; break;
      // Help and version end parsing at once, so no page is needed with them.
      case kHelp: request.help = true; return request;
      case kVersion: request.version = true; return request;
      case ':': throw UsageError{OptionName(optopt) + " needs a value"};
      default:
        // An optopt at or above kSize is an id from kOptions, so the option exists and was given a
        // value it does not take, as in --rgba=1.
        if (optopt >= kSize) throw UsageError{OptionName(optopt) + " takes no value"};
        if (optopt != 0)
          throw UsageError{"unknown option " + Quoted(std::string{'-', static_cast<char>(optopt)})};
        // An optopt of 0 means a long option that matched no name, or more than one name as a
        // prefix; argv[optind - 1] is that argument.
        throw UsageError{"unknown or ambiguous option " + Quoted(argv[optind - 1])};
    }
  }

  if (optind >= argc) throw UsageError{"no page given (see --help)"};
  const std::string_view pageName = argv[optind];
  const std::optional<FractalKind> kind = PageByName(pageName);
  if (!kind) {
    std::string known;
    for (const PageSpec& page : Pages()) {
      known += ' ';
      known += page.name;
    }
    throw UsageError{"unknown page " + Quoted(pageName) + " (pages:" + known + ")"};
  }
  request.page = &PageOf(*kind);

  const std::span<const FieldSpec> fields = request.page->fields;
  // The texts start as the presets, one per field in order, so an index into fields is also an
  // index into texts.
  for (const FieldSpec& field : fields) request.texts.emplace_back(field.presetText);
  for (int k = optind + 1; k < argc; ++k) {
    const std::string_view arg = argv[k];
    // Only the first '=' splits, so "NAME=a=b" gives the text "a=b" and "NAME=" gives an empty
    // text.
    const std::size_t equals = arg.find('=');
    if (equals == std::string_view::npos)
      throw UsageError{"expected FIELD=TEXT, got " + Quoted(arg)};
    const std::string_view name = arg.substr(0, equals);
    std::size_t index = 0;
    while (index < fields.size() && fields[index].name != name) ++index;
    if (index == fields.size()) {
      std::string known;
      for (const FieldSpec& field : fields) {
        known += ' ';
        known += field.name;
      }
      throw UsageError{"page " + std::string(pageName) + " has no field " + Quoted(name) +
                       " (fields:" + known + ")"};
    }
    // This overwrites, so a field given twice keeps its last text.
    request.texts[index] = *Utf8ToUtf16(arg.substr(equals + 1));  // valid: checked above
  }
  return request;
}

}  // namespace zentrovia
