/*
 * Turns the renderer's command line into a Request in two steps. ParseCommandLine only sorts and
 * range-checks arguments. getopt_long hands each non-option argument back in its place, so the
 * FIELD=TEXT that follow --to become targets and all others become operands, and --help or
 * --version return at once. CompleteRequest must run next, given the recipe read for --from if
 * there is one. It picks the page, starts the texts from presets or recipe, applies the operands,
 * and checks the options that belong to deep views, parts and sequences. Every error is thrown as
 * a UsageError that carries the message.
 */
#include "cli/options.h"

#include <getopt.h>

#include <cstdio>
#include <utility>

#include "common/numbers.h"
#include "cli/recipe_draw.h"
#include "common/utf8.h"
#include "png/recipe.h"
#include "sequence/frame_pattern.h"

namespace zentrovia {
namespace {

Size ParseSize(std::string_view text) {
  const std::optional<Size> size = ParseSizeText(text);
  // An empty result from ParseSizeText becomes a usage error; the message gives the same bound,
  // kMaxSide, for width and height.
  if (!size)
    throw UsageError{"bad size " + Quoted(text) + ": expected WxH, each from 1 to " +
                     std::to_string(kMaxSide)};
  return *size;
}

// The value of `option`: plain decimal digits, `min` to `max`.
uint32_t ParseNumber(const char* option, std::string_view text, uint32_t min, uint32_t max) {
  const std::optional<uint32_t> value = ParseDecimal(text, max);
  // ParseDecimal gets only the upper bound, so the lower one is checked here: --threads 0 with min
  // 1 fails with "--threads takes a number from 1 to ...".
  if (!value || *value < min)
    throw UsageError{std::string(option) + " takes a number from " + std::to_string(min) +
                     " to " + std::to_string(max) + ", not " + Quoted(text)};
  return *value;
}

// K/N of --part: N from 1 to kMaxSide, K from 0 to N - 1.
Request::Part ParsePart(std::string_view text) {
  const std::size_t slash = text.find('/');
  // Without a slash, both K and N stay empty, so "7" fails with the general K/N message; each side
  // is bounded by kMaxSide through ParseDecimal.
  const std::optional<uint32_t> k =
      slash == std::string_view::npos ? std::nullopt : ParseDecimal(text.substr(0, slash), kMaxSide);
  const std::optional<uint32_t> n =
      slash == std::string_view::npos ? std::nullopt : ParseDecimal(text.substr(slash + 1), kMaxSide);
  // N of 0 fails here together with malformed text, so the next check only sees N of at least 1.
  if (!k || !n || *n < 1)
    throw UsageError{"--part takes K/N, part K (from 0) of N parts, N from 1 to " +
                     std::to_string(kMaxSide) + ", not " + Quoted(text)};
  // K equal to or above N gets its own message: "--part 3/3" reports that the parts of 3 are
  // numbered 0 to 2.
  if (*k >= *n)
    throw UsageError{"--part " + std::string(text) + ": the parts of " + std::to_string(*n) +
                     " are numbered 0 to " + std::to_string(*n - 1)};
  return {*k, *n};
}

// A frame number or count: 0 to kMaxFrames.
uint32_t ParseFrameNumber(const char* option, std::string_view text) {
  // Counts and frame indexes share the range 0 to kMaxFrames; the lower limit of 2 frames for
  // --frames is checked in CompleteRequest, so 0 and 1 pass here.
  return ParseNumber(option, text, 0, kMaxFrames);
}

// The index of field `name` of `page`.
std::size_t FieldIndex(const PageSpec& page, std::string_view name) {
  const std::span<const FieldSpec> fields = page.fields;
  std::size_t index = 0;
  while (index < fields.size() && fields[index].name != name) ++index;
  if (index == fields.size()) {
    // The message lists every field of the page in order, each after a space, as "(fields: X0 X1
    // ...)".
    std::string known;
    for (const FieldSpec& field : fields) {
      known += ' ';
      known += field.name;
    }
    throw UsageError{"page " + std::string(page.name) + " has no field " + Quoted(name) +
                     " (fields:" + known + ")"};
  }
  return index;
}

// FIELD=TEXT: the field's index and the text.
std::pair<std::size_t, std::u16string> FieldText(const PageSpec& page, std::string_view arg) {
  // The split is at the first '=', so "X0=a=b" gives X0 the text "a=b" and "X0=" gives it an empty
  // text.
  const std::size_t equals = arg.find('=');
  if (equals == std::string_view::npos) throw UsageError{"expected FIELD=TEXT, got " + Quoted(arg)};
  // The field name is checked before the text, so an unknown field is reported even when its text
  // is also invalid UTF-8.
  const std::size_t index = FieldIndex(page, arg.substr(0, equals));
  std::optional<std::u16string> text = Utf8ToUtf16(arg.substr(equals + 1));
  if (!text)
    throw UsageError{"the text of " + std::string(page.fields[index].name) +
                     " is not valid UTF-8: " + Quoted(arg)};
  return {index, std::move(*text)};
}

// The ids start at 256, above every byte value, so a long option's return value never collides
// with a short option character, with 1 for a plain argument or with ':' for a missing value; the
// default case below relies on this when it tests optopt against kSize.
enum OptionId {
  kSize = 256,
  kOut,
  kFrom,
  kFrames,
  kTo,
  kFirst,
  kLast,
  kOverwrite,
  kRgba,
  kParams,
  kStats,
  kScalar,
  kDeep,
  kThreads,
  kPart,
  kProgress,
  kQuiet,
  kHelp,
  kVersion
};

// Each entry has a null flag pointer, so getopt_long returns the entry's id; the all-zero entry
// ends the table.
constexpr option kOptions[] = {
    {"size", required_argument, nullptr, kSize},
    {"out", required_argument, nullptr, kOut},
    {"from", required_argument, nullptr, kFrom},
    {"frames", required_argument, nullptr, kFrames},
    {"to", required_argument, nullptr, kTo},
    {"first", required_argument, nullptr, kFirst},
    {"last", required_argument, nullptr, kLast},
    {"overwrite", no_argument, nullptr, kOverwrite},
    {"rgba", no_argument, nullptr, kRgba},
    {"params", no_argument, nullptr, kParams},
    {"stats", no_argument, nullptr, kStats},
    {"scalar", no_argument, nullptr, kScalar},
    {"deep", no_argument, nullptr, kDeep},
    {"threads", required_argument, nullptr, kThreads},
    {"part", required_argument, nullptr, kPart},
    {"progress", no_argument, nullptr, kProgress},
    {"quiet", no_argument, nullptr, kQuiet},
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

// Reverse lookup for error messages: the terminating entry is skipped by its null name, and an id
// missing from the table gives "?".
std::string OptionName(int id) {
  for (const option& o : kOptions)
    if (o.name != nullptr && o.val == id) return std::string("--") + o.name;
  return "?";
}

}  // namespace

void PrintHelp() {
  std::printf(
      "Usage: zentrovia-render PAGE [FIELD=TEXT ...] [--size WxH] [--out FILE] [--rgba]\n"
      "                        [--params] [--stats] [--scalar] [--threads N]\n"
      "                        [--progress | --quiet]\n"
      "       zentrovia-render [PAGE] --from FILE.png [FIELD=TEXT ...] [--size WxH] ...\n"
      "       zentrovia-render PAGE|--from FILE.png [FIELD=TEXT ...] --frames N\n"
      "                        [--to FIELD=TEXT ...] [--first K] [--last M] [--overwrite]\n"
      "                        --out PATTERN ...\n"
      "       zentrovia-render PAGE|--from FILE.png ... --part K/N [--overwrite] --out PART\n"
      "       zentrovia-render join --out FILE PART...\n"
      "\n"
      "Runs the draw command of one page, as the window does, without a window.\n"
      "\n"
      "Pages (default picture size) and their fields in reading order, with preset texts:\n");
  // One line per page: the name padded to 10 columns, the default picture size, then every field
  // with its preset converted to UTF-8.
  for (const PageSpec& page : Pages()) {
    std::printf("  %-10.*s  (%ux%u) ", static_cast<int>(page.name.size()), page.name.data(),
                page.pictureWidth, page.pictureHeight);
    for (const FieldSpec& field : page.fields)
      std::printf(" %.*s=%s", static_cast<int>(field.name.size()), field.name.data(),
                  Utf16ToUtf8(field.presetText).c_str());
    std::printf("\n");
  }
  // The four %u are filled in order with kMaxSide, kMaxSide, kMaxThreads and kMaxFrames; every %%
  // in the text prints as a single percent sign.
  std::printf(
      "\n"
      "FIELD=TEXT sets the text of a field of PAGE; TEXT is everything after the first '='\n"
      "and may be empty. A field not given has its preset text; of a field given twice the\n"
      "last text counts. A text that does not convert gives the field's fallback value, as in\n"
      "the window. Page and field names are case-sensitive; a TEXT must be valid UTF-8,\n"
      "while file names are taken as the bytes they are.\n"
      "\n"
      "Options:\n"
      "  --size WxH    size of the picture, 1x1 to %ux%u (default: the page's size);\n"
      "                large pictures are drawn and written in bands of rows\n"
      "  --out FILE    write the picture as an 8-bit RGB PNG. A new or regular FILE is\n"
      "                replaced only once the whole picture is written; a symbolic link\n"
      "                is followed and its target replaced; a character device or a FIFO\n"
      "                is written to as it goes; '-' is standard output, /dev/fd/N\n"
      "                (/dev/stdout, >(command)) that descriptor, as it is\n"
      "  --rgba        write RGBA (an opaque alpha channel) instead of RGB\n"
      "  --from FILE.png  draw the recipe stored in a PNG this program wrote: its page,\n"
      "                field texts and size; FIELD=TEXT and --size given here override\n"
      "                them (PAGE, if given, must be the recipe's). The same recipe at the\n"
      "                same size gives the same pixels, bit for bit. A recipe of an older\n"
      "                version is drawn with a note on stderr; a newer one is refused\n"
      "  --params      after the draw, print the drawing parameters to stdout, one\n"
      "                'NAME VALUE' line each: a double as 0x + its 16 hex digit bit\n"
      "                pattern and its %%.17g value, an integer in decimal\n"
      "  --stats       print the steps, pixels, seconds and steps per second of the draw\n"
      "                and the threads to stderr (of a sequence: of all its draws, and\n"
      "                the frames drawn and skipped)\n"
      "  --scalar      compute with the plain one-pixel-at-a-time reference kernels on one\n"
      "                core instead of the SIMD kernels on every core (same picture,\n"
      "                slower; for comparison), except where a bound lies beyond\n"
      "                16,777,215 steps: there the reference caps every point after\n"
      "                4,096 steps, while by default a point whose iterate after 4,096\n"
      "                steps comes back bit for bit within 1,024 more, each iterate on\n"
      "                the way passing the escape test, gets its bound's colour\n"
      "  --deep        mandelbrot only: draw the view exactly, far past a double's\n"
      "                precision. The viewport texts are read exactly (at most 4096\n"
      "                characters each; a non-zero value at least 10^-100000 and below\n"
      "                10^100000 in magnitude), and every pixel gets the colour of its\n"
      "                point's exact orbit, computed by perturbation around one\n"
      "                reference orbit in MPFR. Where the sum never meets its bound\n"
      "                (adder 0, 16777216..33554430), a point that has not escaped\n"
      "                after 4,096 steps ends there with the sum it reached. With\n"
      "                --scalar every pixel's own orbit is iterated in MPFR instead\n"
      "                (slow; for checking). The recipe records it\n"
      "  --threads N   draw and compress with N threads, 1 to %u (default: the cores\n"
      "                this process may use: its CPU affinity, lowered to its cgroup's\n"
      "                CPU quota, rounded up, if one is set). Give each job its share\n"
      "                when several run on one machine. Any N gives the same picture\n"
      "  --progress    show a progress line on stderr even when it is not a terminal\n"
      "  --quiet       never show the progress line (by default it shows on a terminal\n"
      "                once a draw takes longer than half a second); not with --progress\n"
      "  --version     print the program's name and version and exit\n"
      "  --help        print this help and exit\n"
      "\n"
      "Sequences of frames:\n"
      "  --frames N    draw N frames (2 to %u), numbered 0 to N-1, from the start texts\n"
      "                (presets, FIELD=TEXT, --from) to the targets of --to\n"
      "  --to FIELD=TEXT ...  the texts of the last frame: every FIELD=TEXT after --to,\n"
      "                up to the next option, is a target (--to X0=a X1=b; the repeated\n"
      "                form, --to X0=a --to X1=b, means the same).\n"
      "                With t = k/(N-1) for frame k, a named field moves linearly,\n"
      "                v = (1-t)*a + t*b; an integer field is rounded half away from zero,\n"
      "                exactly (N=3 from -3 to 0: -3 -2 0); fields not named keep their\n"
      "                text. On mandelbrot, naming any of X0 X1 Y0 Y1 zooms the view:\n"
      "                zooming in (the target no wider), the width changes by a constant\n"
      "                factor per frame, w(t) = w0*(w1/w0)^t, and the centre moves as\n"
      "                c(t) = c1 - (c1-c0)*(1-t)*w(t)/w0, so that the target's centre\n"
      "                glides at constant speed across the screen to its middle; zooming\n"
      "                out (the target wider) is the zoom in from the target played\n"
      "                backwards. Likewise the height, on its own. A film from B to A is\n"
      "                the film from A to B backwards, frame for frame. Moving values are\n"
      "                written with %%.17g, which converts back to the same double.\n"
      "                With --deep the zoom is computed in MPFR, correctly rounded,\n"
      "                each frame's texts carry the digits its depth needs, and the\n"
      "                frames share one reference orbit (recorded in their recipes)\n"
      "  --out PATTERN  frame file names: one %%d (or %%i, %%u; an optional 0 flag and\n"
      "                width, as in frame-%%05d.png) for the frame number; %%%% is a %%.\n"
      "                '-' writes the frames one after the other to standard output\n"
      "                (for ffmpeg -f image2pipe -c:v png -i -); nothing is skipped there\n"
      "  --first K, --last M  draw only frames K to M (default: all), e.g. one range per\n"
      "                machine\n"
      "  --overwrite   draw every frame of the range; without it a frame whose file is a\n"
      "                whole PNG (every chunk and the image data checked) with the same\n"
      "                recipe and colour type is skipped, so an interrupted run picks up\n"
      "                where it stopped\n"
      "\n"
      "Posters in parts, drawn anywhere and joined:\n"
      "  --part K/N    draw only part K (0 to N-1) of N of the picture, whole bands of\n"
      "                its rows, and write it to --out as a part file (--out may hold\n"
      "                one %%d for K, as a frame pattern); N is at most the picture's\n"
      "                height (parts beyond its bands are empty). A part file already\n"
      "                there whole, of the same recipe, colour type and K/N, is left as\n"
      "                it is unless --overwrite is given\n"
      "  join --out FILE PART...  write the PNG of the N parts of one poster, given in\n"
      "                any order: byte for byte the file one run without --part writes.\n"
      "                Missing, repeated, foreign, truncated or damaged parts are refused\n"
      "                before anything is written\n"
      "\n"
      "Every PNG holds its recipe: an iTXt chunk with the keyword 'zentrovia' of UTF-8\n"
      "'key=value' lines: version, page, every field with its text as drawn, size (WxH),\n"
      "and deep=1 for a deep view (with reference=BITS X Y in a deep zoom's frames).\n"
      "In values '\\n' stands for a line feed, '\\r' for a carriage return and '\\\\' for a\n"
      "backslash; everything else, '=' included, stands for itself.\n"
      "\n"
      "Exit status: 0 success, 1 the draw or the output failed (nothing is left of a\n"
      "replaced file then) or standard output could not be written, 2 usage error, an\n"
      "output that cannot be written or a --from file that is not a complete PNG with\n"
      "a valid recipe.\n",
      kMaxSide, kMaxSide, kMaxThreads, kMaxFrames);
}

Request ParseCommandLine(int argc, char** argv) {
  Request request;
  // References into the request, so the loop fills its vectors directly.
  std::vector<std::string>& operands = request.operands;  // PAGE and the start texts, in order
  std::vector<std::string>& targets = request.targets;    // the FIELD=TEXT of --to, in order
  bool inTargets = false;  // after --to, up to the next option
  bool progress = false, quiet = false;
  // Silences getopt's own messages, so that unknown options and missing values reach the cases
  // below.
  opterr = 0;  // our own messages, with our own prefix
  // Scanning starts at argv[1], past the program name.
  optind = 1;
  for (;;) {
    // '-': the other arguments in their place, as 1 (so that --to knows the
    // FIELD=TEXT that follow it); ':': a missing value as ':'.
    const int id = getopt_long(argc, argv, "-:", kOptions, nullptr);
    if (id == -1) break;
    // Any option ends a run of targets: in "--to X0=a X1=b --size 10x10 Y0=c", Y0=c is a start
    // text, not a target.
    if (id != 1) inTargets = false;
    switch (id) {
      case 1:
        // Even inside a run of targets, an argument without '=' (a page name, for example) goes to
        // the operands.
        if (inTargets && std::string_view(optarg).find('=') != std::string_view::npos) {
          targets.emplace_back(optarg);
        } else {
          operands.emplace_back(optarg);
        }
        break;
      case kSize: request.size = ParseSize(optarg); break;
      case kOut:
        // An empty value is rejected here, since later steps treat a present out or from as a file
        // name.
        if (*optarg == '\0') throw UsageError{"--out needs a file name"};
        request.out = optarg;
        break;
      case kFrom:
        if (*optarg == '\0') throw UsageError{"--from needs a file name"};
        request.from = optarg;
        break;
      case kFrames: request.frames = ParseFrameNumber("--frames", optarg); break;
      case kTo:
        // The value of --to itself is always a target, '=' or not; FieldText rejects a malformed
        // one later.
        targets.emplace_back(optarg);
        inTargets = true;
        break;
      case kFirst: request.first = ParseFrameNumber("--first", optarg); break;
      case kLast: request.last = ParseFrameNumber("--last", optarg); break;
      case kOverwrite: request.overwrite = true; break;
      case kRgba: request.rgba = true; break;
      case kParams: request.params = true; break;
      case kStats: request.stats = true; break;
      case kScalar: request.scalar = true; break;
      case kDeep: request.deep = true; break;
      case kThreads: request.threads = ParseNumber("--threads", optarg, 1, kMaxThreads); break;
      case kPart: request.part = ParsePart(optarg); break;
      // Both flags are remembered, so the pair can be rejected after the loop; progress takes the
      // mode of whichever came last.
      case kProgress: progress = true; request.progress = ProgressMode::On; break;
      case kQuiet: quiet = true; request.progress = ProgressMode::Off; break;
      // Returns before the remaining arguments are read, so arguments after --help or --version
      // are not checked, including the --progress/--quiet conflict.
      case kHelp: request.help = true; return request;
      case kVersion: request.version = true; return request;
      // getopt reports a missing value as ':' and sets optopt to that option's id.
      case ':': throw UsageError{OptionName(optopt) + " needs a value"};
      default:
        // For a long option given a value it does not take, optopt holds its id, which is at least
        // kSize. For an unknown short option, it holds that character. Otherwise it is 0, and the
        // offending argument itself, argv[optind - 1], is quoted.
        if (optopt >= kSize) throw UsageError{OptionName(optopt) + " takes no value"};
        if (optopt != 0)
          throw UsageError{"unknown option " + Quoted(std::string{'-', static_cast<char>(optopt)})};
        throw UsageError{"unknown or ambiguous option " + Quoted(argv[optind - 1])};
    }
  }
  // After "--", everything is PAGE or a start text.
  for (int k = optind; k < argc; ++k) operands.emplace_back(argv[k]);

  // Checked after the loop, so the conflict is found whatever order the two options come in.
  if (progress && quiet)
    throw UsageError{"--progress and --quiet contradict each other: give one of them"};
  return request;
}

void CompleteRequest(Request& request, const Recipe* recipe) {
  std::vector<std::string>& operands = request.operands;
  const std::vector<std::string>& targets = request.targets;
  // Copied up front; the sequence part below works from these copies.
  const std::optional<uint32_t> frames = request.frames, first = request.first, last = request.last;
  const bool overwrite = request.overwrite;

  // The page and its start texts: the presets, or the recipe of --from.
  // A view of the first operand itself (not of a temporary copy); used only
  // until that operand is erased below.
  const std::string_view firstArg =
      operands.empty() ? std::string_view{} : std::string_view{operands.front()};
  // A first operand containing '=' is a start text, not a page, so "X0=1 --size 10x10" without
  // --from fails with "no page given".
  const bool pageGiven = !operands.empty() && firstArg.find('=') == std::string_view::npos;
  // Without a recipe the page is required; with one, a page that is given must be the recipe's
  // page.
  if (pageGiven || !recipe) {
    if (!pageGiven) throw UsageError{"no page given (see --help)"};
    const std::optional<FractalKind> kind = PageByName(firstArg);
    if (!kind) {
      std::string known;
      for (const PageSpec& page : Pages()) {
        known += ' ';
        known += page.name;
      }
      throw UsageError{"unknown page " + Quoted(firstArg) + " (pages:" + known + ")"};
    }
    request.page = &PageOf(*kind);
    // For example, "julia --from m.png" fails when m.png holds a mandelbrot recipe.
    if (recipe && recipe->page != request.page)
      throw UsageError{"--from " + Quoted(*request.from) + " holds a recipe of page " +
                       std::string(recipe->page->name) + ", not " + std::string(firstArg)};
    // After the page is removed, every remaining operand must be FIELD=TEXT; firstArg refers to
    // the erased string and is not used past this point.
    operands.erase(operands.begin());
  } else {
    request.page = recipe->page;
  }
  const PageSpec& page = *request.page;
  // The texts get one entry per field in page order, from the recipe or the presets, so
  // FieldText's index addresses them directly.
  if (recipe) {
    request.fromVersion = recipe->version;
    request.texts = recipe->texts;
    // A --size given on the command line wins over the recipe's size; without either, size stays
    // empty and the page's default applies.
    if (!request.size) request.size = recipe->size;
  } else {
    for (const FieldSpec& field : page.fields) request.texts.emplace_back(field.presetText);
  }
  // Operands are applied in order, so a field given twice ends with its last text; the first bad
  // operand throws.
  for (const std::string_view operand : operands) {
    auto [index, text] = FieldText(page, operand);
    request.texts[index] = std::move(text);
  }

  // A deep view: the Mandelbrot page's, with texts the deep engine reads.
  if (recipe && recipe->deep) {
    request.deep = true;
    request.reference = recipe->reference;
  }
  if (request.deep) {
    if (page.kind != FractalKind::Mandelbrot)
      throw UsageError{"--deep draws the mandelbrot page only: the " + std::string(page.name) +
                       " page's view is fixed"};
    // Runs the deep view's reading of the texts on a 1x1 size and discards the result, so
    // unreadable viewport texts fail before any drawing.
    DeepViewOf(page, request.texts, Size{1, 1});  // checks the texts
    if (request.params) throw UsageError{"--params prints a double draw's values; it does not go with --deep"};
  }

  // A part of a poster: one picture, to a part file of its own.
  if (request.part) {
    if (frames) throw UsageError{"--part draws part of one picture; it does not go with --frames"};
    if (!request.out)
      throw UsageError{"--part needs --out with the part file's name (one %d for the part's number)"};
    if (request.params) throw UsageError{"--params does not go with --part"};
    // A part name is checked as a pattern only if it holds a '%'; a plain name is used as it is.
    if (request.out->find('%') != std::string::npos) FramePattern{*request.out};  // checks it
    // The limit follows the picture's rows: a 100-row picture allows --part K/100 but not K/101,
    // and --size overrides the page's height.
    const uint32_t height =
        request.size ? request.size->height : request.page->pictureHeight;
    if (request.part->parts > height)
      throw UsageError{"--part " + std::to_string(request.part->part) + "/" +
                       std::to_string(request.part->parts) + ": a picture " +
                       std::to_string(height) + " rows high has at most " + std::to_string(height) +
                       " parts"};
  }

  // A sequence: everything it needs, and nothing of it without --frames.
  if (!frames) {
    // Without --frames every sequence option is refused; --overwrite is allowed only with --part.
    if (!targets.empty()) throw UsageError{"--to needs --frames"};
    if (first || last) throw UsageError{"--first and --last need --frames"};
    if (overwrite && !request.part)
      throw UsageError{"--overwrite needs --frames or --part (a single picture always replaces its file)"};
    return;
  }
  // From here on the request is a sequence, and its own fields are filled and checked.
  SequenceRequest& sequence = request.sequence.emplace();
  sequence.frames = *frames;
  // --frames 0 and 1 passed ParseFrameNumber and are refused here.
  if (sequence.frames < 2) throw UsageError{"--frames needs at least 2 frames"};
  // The range defaults to every frame: first 0, last frames - 1; with --frames 10, --last 10 is
  // refused because frames count from 0.
  sequence.first = first.value_or(0);
  sequence.last = last.value_or(sequence.frames - 1);
  if (sequence.last >= sequence.frames)
    throw UsageError{"--last " + std::to_string(sequence.last) + " is past the last frame, " +
                     std::to_string(sequence.frames - 1) + " (frames count from 0)"};
  // first equal to last is allowed and draws one frame.
  if (sequence.first > sequence.last)
    throw UsageError{"--first " + std::to_string(sequence.first) + " is after --last " +
                     std::to_string(sequence.last)};
  sequence.overwrite = overwrite;
  // One slot per field, left default for fields no target names; a later target for the same field
  // replaces an earlier one.
  sequence.to.resize(page.fields.size());
  for (const std::string_view target : targets) {
    auto [index, text] = FieldText(page, target);
    sequence.to[index] = std::move(text);
  }
  // Output is needed for a sequence; "-" means standard output and is not checked as a pattern.
  if (!request.out)
    throw UsageError{"--frames needs --out with a file name pattern such as frame-%05d.png, "
                     "or - for standard output"};
  if (*request.out != "-") FramePattern{*request.out};  // checks it
  // Checked last, so the errors above are reported before this one when several apply.
  if (request.params) throw UsageError{"--params draws one picture; it does not go with --frames"};
}

}  // namespace zentrovia
