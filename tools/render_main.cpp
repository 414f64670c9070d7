// zentrovia-render: runs one page's draw command without a window, with the
// window's texts, conversions and fallbacks, and writes the picture as a PNG.
//
//   zentrovia-render PAGE [FIELD=TEXT ...] [--size WxH] [--out FILE.png] [--params] [--stats]
//                    [--scalar]

#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "draw_commands.h"
#include "draw_params.h"
#include "memory_picture.h"
#include "painter.h"
#include "png_writer.h"
#include "utf8.h"

namespace zentrovia {
namespace {

// main maps every UsageError to kExitUsage and every other caught exception to kExitFailure. A
// failure to create the output file throws UsageError, so it exits with 2 even though it happens
// after parsing.
constexpr int kExitFailure = 1;  // the draw or the output failed
constexpr int kExitUsage = 2;    // bad command line or unwritable output
// Bounds each side in ParseSide. The help text and ParseSize's message spell out the same 16384.
constexpr uint32_t kMaxSide = 16384;

// Thrown for every misuse; main prints it as one line and exits with 2.
struct UsageError {
  std::string message;
};

// Shows a user-given text inside a message; control characters are escaped so
// that the message stays on one line.
std::string Quoted(std::string_view text) {
  // Only the control bytes 0x00–0x1F and 0x7F are escaped, and bytes from 0x80 up pass through, so
  // UTF-8 text stays readable. For example, "a<TAB>b" becomes 'a\x09b'.
  std::string out = "'";
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      char escape[8];
      // "\x" plus two hex digits and the terminating NUL is five bytes, which fits in `escape`.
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
      "Usage: zentrovia-render PAGE [FIELD=TEXT ...] [--size WxH] [--out FILE.png] [--params] "
      "[--stats] [--scalar]\n"
      "\n"
      "Runs the draw command of one page, as the window does, without a window.\n"
      "\n"
      "Pages (default picture size) and their fields in reading order, with preset texts:\n");
  // The page list comes from Pages(), so the help follows the pages and fields the program
  // actually has.
  for (const PageSpec& page : Pages()) {
    std::printf("  %-10.*s  (%ux%u) ", static_cast<int>(page.name.size()), page.name.data(),
                page.pictureWidth, page.pictureHeight);
    for (const FieldSpec& field : page.fields)
      std::printf(" %.*s=%s", static_cast<int>(field.name.size()), field.name.data(),
                  Utf16ToUtf8(field.presetText).c_str());
    std::printf("\n");
  }
  // "%%" is printf's escape for a literal '%', so the help shows "%.17g".
  std::printf(
      "\n"
      "FIELD=TEXT sets the text of a field of PAGE; TEXT is everything after the first '='\n"
      "and may be empty. A field not given has its preset text; of a field given twice the\n"
      "last text counts. A text that does not convert gives the field's fallback value, as in\n"
      "the window. Page and field names are case-sensitive; arguments must be valid UTF-8.\n"
      "\n"
      "Options:\n"
      "  --size WxH      size of the picture, 1x1 to 16384x16384 (default: the page's size)\n"
      "  --out FILE.png  write the picture to FILE.png as an 8-bit RGBA PNG; FILE.png is\n"
      "                  replaced only when the whole picture has been written\n"
      "  --params        after the draw, print the drawing parameters to stdout, one\n"
      "                  'NAME VALUE' line each: a double as 0x + its 16 hex digit bit\n"
      "                  pattern and its %%.17g value, an integer in decimal\n"
      "  --stats         print the steps, pixels, seconds and steps per second of the draw\n"
      "                  to stderr\n"
      "  --scalar        compute with the plain one-pixel-at-a-time reference kernels on one\n"
      "                  core instead of the SIMD kernels on every core (same picture, slower;\n"
      "                  for comparison)\n"
      "  --version       print the program's name and version and exit\n"
      "  --help          print this help and exit\n"
      "\n"
      "Exit status: 0 success, 1 the draw or the output failed, 2 usage error or unwritable\n"
      "output.\n");
}

// One side of --size: plain decimal digits, 1 to kMaxSide.
bool ParseSide(std::string_view text, uint32_t& side) {
  // Rejects an empty side, as in "x480" or "640x".
  if (text.empty()) return false;
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
    // Before each multiply the value is at most 16384, so it never exceeds 163849 and cannot
    // overflow 32 bits. "16385" fails on its last digit. Leading zeros are allowed: "0640" gives
    // 640.
    if (value > kMaxSide) return false;  // also keeps long digit strings from overflowing
  }
  // "0" and "000" pass the digit loop but are no valid side.
  if (value == 0) return false;
  side = value;
  return true;
}

struct Size {
  uint32_t width;
  uint32_t height;
};

Size ParseSize(std::string_view text) {
  // Splits at the first lowercase 'x'. In "640x480x2" the height part "480x2" fails on its 'x',
  // and "640X480" has no 'x' at all.
  const std::size_t x = text.find('x');
  Size size{};
  if (x == std::string_view::npos || !ParseSide(text.substr(0, x), size.width) ||
      !ParseSide(text.substr(x + 1), size.height))
    throw UsageError{"bad size " + Quoted(text) + ": expected WxH, each from 1 to 16384"};
  return size;
}

struct Request {
  const PageSpec* page = nullptr;
  std::vector<std::u16string> texts;  // one per field of the page, in reading order
  std::optional<Size> size;
  std::optional<std::string> out;
  bool params = false;
  bool stats = false;
  bool scalar = false;
  bool help = false;
  bool version = false;
};

// The ids start at 256, so they cannot equal a character's code. ParseCommandLine relies on this
// when it tests optopt >= kSize to recognise a long option.
enum OptionId { kSize = 256, kOut, kParams, kStats, kScalar, kHelp, kVersion };

// getopt_long needs the all-zero last entry to find the table's end. OptionName skips that entry
// through its null-name check.
constexpr option kOptions[] = {
    {"size", required_argument, nullptr, kSize},
    {"out", required_argument, nullptr, kOut},
    {"params", no_argument, nullptr, kParams},
    {"stats", no_argument, nullptr, kStats},
    {"scalar", no_argument, nullptr, kScalar},
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

// Maps an option id back to its "--name" for messages, or "?" when no entry has that id.
std::string OptionName(int id) {
  for (const option& o : kOptions)
    if (o.name != nullptr && o.val == id) return std::string("--") + o.name;
  return "?";
}

Request ParseCommandLine(int argc, char** argv) {
  for (int k = 1; k < argc; ++k) {
    // Every argument is checked once, up front, including option values and the page name. This is
    // what lets the FIELD=TEXT loop dereference Utf8ToUtf16 without checking again.
    if (!Utf8ToUtf16(argv[k]))
      throw UsageError{"argument " + std::to_string(k) + " is not valid UTF-8"};
  }

  Request request;
  opterr = 0;  // our own messages, with our own prefix
  for (;;) {
    // The leading ':' in the option string makes a missing value return ':' instead of '?'. With
    // no letters after it, every short option counts as unknown.
    const int id = getopt_long(argc, argv, ":", kOptions, nullptr);
    if (id == -1) break;
    switch (id) {
      case kSize: request.size = ParseSize(optarg); break;
      case kOut:
        if (*optarg == '\0') throw UsageError{"--out needs a file name"};
        request.out = optarg;
        break;
      case kParams: request.params = true; break;
      case kStats: request.stats = true; break;
      case kScalar: request.scalar = true; break;
      // --help and --version return at once, so no page is needed with them. Errors in arguments
      // parsed before them still throw.
      case kHelp: request.help = true; return request;
      case kVersion: request.version = true; return request;
      case ':': throw UsageError{OptionName(optopt) + " needs a value"};
      default:
        // These branches tell the '?' cases apart by optopt. A value >= kSize means a long option
        // that was given a value it does not take. A nonzero value below that is an unknown short
        // option's character. Zero means an unknown or ambiguous long option, which is then shown
        // from argv[optind - 1].
        if (optopt >= kSize) throw UsageError{OptionName(optopt) + " takes no value"};
        if (optopt != 0)
          throw UsageError{"unknown option " + Quoted(std::string{'-', static_cast<char>(optopt)})};
        throw UsageError{"unknown or ambiguous option " + Quoted(argv[optind - 1])};
    }
  }

  // After the loop, optind points at the first non-option argument, which must be the page.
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
  // Every field starts with its preset text. Later FIELD=TEXT arguments overwrite by index, so a
  // field given twice keeps its last text.
  for (const FieldSpec& field : fields) request.texts.emplace_back(field.presetText);
  for (int k = optind + 1; k < argc; ++k) {
    const std::string_view arg = argv[k];
    // Splits at the first '='. "name=a=b" sets "a=b", and "name=" sets the empty text.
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
    request.texts[index] = *Utf8ToUtf16(arg.substr(equals + 1));  // valid: checked above
  }
  return request;
}

// The temporary file's name while it exists, for the signal handler: being
// interrupted must not leave it behind. Empty when there is none.
char pendingTemp[PATH_MAX + 32];

// Calls only unlink and raise. SA_RESETHAND has already restored the default action, so the raised
// signal ends the process with that signal's status.
void RemoveTempAndDie(int number) {
  if (pendingTemp[0] != '\0') unlink(pendingTemp);
  std::raise(number);  // the handler is reset: ends the program once we return
}

void InstallSignalCleanup() {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction action {};
    sigaction(signal, nullptr, &action);
    // Only SIGINT, SIGTERM and SIGHUP get the cleanup handler; other signals can still leave the
    // temporary file behind.
    if (action.sa_handler == SIG_IGN) continue;  // keep what nohup and the like set up
    action.sa_handler = RemoveTempAndDie;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    sigaction(signal, &action, nullptr);
  }
}

// The PNG file being written. It goes to a temporary file next to its final
// name, which replaces that name only once complete; otherwise it is removed.
class OutputFile {
 public:
  // Creates the temporary file; throws UsageError when that fails.
  explicit OutputFile(const std::string& path) : path_(path), temp_(path + ".tmpXXXXXX") {
    struct stat status;
    // Rejecting a directory here reports the problem before the draw, rather than when rename
    // fails at the end.
    if (stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
      throw UsageError{"cannot write " + Quoted(path) + ": it is a directory"};
    // The name is copied into pendingTemp together with its NUL, so it must be strictly shorter
    // than the array.
    if (temp_.size() >= sizeof pendingTemp)
      throw UsageError{"cannot write " + Quoted(path) + ": " + std::strerror(ENAMETOOLONG)};

    // mkstemp makes the file private; the picture gets the usual mode.
    const mode_t mask = umask(0);
    // umask can only be read by setting it, so it is restored at once. With a mask of 022, mode_
    // becomes 0644.
    umask(mask);
    mode_ = 0666 & ~mask;

    // No signal between creating the file and recording its name.
    InstallSignalCleanup();
    sigset_t all, previous;
    sigfillset(&all);
    // Blocking all signals keeps the handler from running between mkstemp creating the file and
    // pendingTemp recording its name.
    sigprocmask(SIG_BLOCK, &all, &previous);
    const int fd = mkstemp(temp_.data());
    // errno is saved before sigprocmask runs, so the message reports mkstemp's own error.
    const int error = errno;
    if (fd >= 0) std::memcpy(pendingTemp, temp_.c_str(), temp_.size() + 1);
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    if (fd < 0) throw UsageError{"cannot write " + Quoted(path) + ": " + std::strerror(error)};

    // If fdopen fails, the descriptor is closed by hand and the file removed, since the destructor
    // never runs for a constructor that throws.
    file_ = fdopen(fd, "wb");
    if (file_ == nullptr) {
      const int cause = errno;
      close(fd);
      Remove();
      throw UsageError{"cannot write " + Quoted(path) + ": " + std::strerror(cause)};
    }
  }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // An uncommitted temporary file is removed on every path out of Run: a failed write, a failed
  // Commit, or an exception.
  ~OutputFile() {
    if (file_ != nullptr) std::fclose(file_);
    if (!committed_) Remove();
  }

  std::FILE* file() const { return file_; }

  // Closes the complete file and gives it its final name.
  bool Commit(std::string& error) {
    const int fd = fileno(file_);
    // This sequence flushes the data, gives the file the umask mode in place of mkstemp's private
    // one, and syncs it to disk before it can replace the final name. The && chain stops at the
    // first failure.
    bool ok = std::fflush(file_) == 0 && fchmod(fd, mode_) == 0 && fsync(fd) == 0;
    int cause = errno;
    // fclose always runs. Its error becomes the reported cause only when nothing failed before it,
    // so the first failure's errno is the one shown.
    if (std::fclose(file_) != 0 && ok) {
      ok = false;
      cause = errno;
    }
    // Nulling file_ keeps the destructor from closing the stream a second time.
    file_ = nullptr;
    // The temporary file sits in the target's directory, so rename replaces the old file in one
    // step and readers see either the old picture or the new one.
    if (ok && std::rename(temp_.c_str(), path_.c_str()) != 0) {
      ok = false;
      cause = errno;
    }
    if (!ok) {
      error = std::strerror(cause);
      return false;
    }
    committed_ = true;
    // After rename the temporary name no longer exists, so the signal handler must not unlink it.
    pendingTemp[0] = '\0';
    return true;
  }

 private:
  void Remove() {
    // The name is cleared before unlink, so a signal arriving now does not try to remove it again.
    pendingTemp[0] = '\0';
    unlink(temp_.c_str());
  }

  std::string path_;
  std::string temp_;
  mode_t mode_ = 0644;
  std::FILE* file_ = nullptr;
  bool committed_ = false;
};

void PrintReal(const char* name, double value) {
  // bit_cast gives the exact bits, and %.17g is enough digits to recover any double. For example,
  // 1.0 prints as "0x3FF0000000000000 1".
  std::printf("%s 0x%016" PRIX64 " %.17g\n", name, std::bit_cast<uint64_t>(value), value);
}

void PrintParams() {
  // Prints the global DrawParams as the draw left them.
  PrintReal("xmax", DrawParams.xmax);
  PrintReal("ymax", DrawParams.ymax);
  PrintReal("xmin", DrawParams.xmin);
  PrintReal("ymin", DrawParams.ymin);
  PrintReal("p", DrawParams.p);
  PrintReal("q", DrawParams.q);
  std::printf("adder %" PRIu32 "\n", DrawParams.adder);
  std::printf("iterLimit %" PRIu32 "\n", DrawParams.iterLimit);
  std::printf("abortDraw %d\n", DrawParams.abortDraw ? 1 : 0);
}

int Run(int argc, char** argv) {
  const Request request = ParseCommandLine(argc, argv);
  if (request.help) {
    PrintHelp();
    // The exit status reflects the flush, so help printed to a full or closed stdout returns 1.
    return std::fflush(stdout) == 0 ? 0 : kExitFailure;
  }
  if (request.version) {
    std::printf("zentrovia-render %s\n", ZENTROVIA_VERSION);
    return std::fflush(stdout) == 0 ? 0 : kExitFailure;
  }
  const PageSpec& page = *request.page;
  const Size size = request.size.value_or(Size{page.pictureWidth, page.pictureHeight});

  // Before anything costly, so that an unwritable output is reported at once.
  std::optional<OutputFile> output;
  // The output file is created before the draw, so an unwritable path fails at once with exit
  // status 2.
  if (request.out) output.emplace(*request.out);

  // The page's picture at the requested size; the other pages' are not drawn.
  std::vector<MemoryPicture> pictures;
  std::array<Picture*, kFractalKinds> slots{};
  // The reserve keeps the vector from reallocating, so the pointers taken from pictures.back()
  // stay valid. The painter needs one slot per fractal kind; the pages not drawn get 1x1 pictures.
  pictures.reserve(kFractalKinds);
  for (uint32_t k = 0; k < kFractalKinds; ++k) {
    const bool drawn = static_cast<FractalKind>(k) == page.kind;
    pictures.emplace_back(drawn ? size.width : 1, drawn ? size.height : 1);
    slots[k] = &pictures.back();
  }
  const MemoryPicture& picture = pictures[static_cast<uint32_t>(page.kind)];

  IdlePump pump;
  FractalPainter painter(slots, pump);
  if (request.scalar) painter.SetBatchEngine(ComputeBatchScalar);
  // These views point into request.texts, which outlives the draw.
  const std::vector<std::u16string_view> texts(request.texts.begin(), request.texts.end());
  // Only the draw itself is timed; writing the PNG is not included.
  const auto start = std::chrono::steady_clock::now();
  painter.RunDrawCommand(page.kind, texts);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  if (output) {
    std::string error;
    // Commit runs only after WritePng succeeds. Either failure leaves the temporary file to the
    // OutputFile destructor, which removes it.
    if (!WritePng(output->file(), size.width, size.height, picture.bytes().data(), error) ||
        !output->Commit(error)) {
      std::fprintf(stderr, "zentrovia-render: cannot write %s: %s\n",
                   Quoted(*request.out).c_str(), error.c_str());
      return kExitFailure;
    }
  }

  // Parameters and stats are printed only once the output has been committed. A draw measured at
  // zero seconds reports a rate of 0.
  if (request.params) PrintParams();
  if (request.stats) {
    const DrawStats& stats = painter.stats();
    std::fprintf(stderr,
                 "steps %" PRIu64 "\npixels %" PRIu64 "\nseconds %.6f\nsteps_per_second %.0f\n",
                 stats.steps, stats.pixels, seconds,
                 seconds > 0 ? static_cast<double>(stats.steps) / seconds : 0.0);
  }
  // stdout is buffered, so a write error may only show at this final flush; it turns success into
  // exit status 1.
  if (std::fflush(stdout) != 0) {
    std::fprintf(stderr, "zentrovia-render: cannot write to stdout: %s\n", std::strerror(errno));
    return kExitFailure;
  }
  return 0;
}

}  // namespace
}  // namespace zentrovia

int main(int argc, char** argv) {
  try {
    return zentrovia::Run(argc, argv);
  } catch (const zentrovia::UsageError& e) {
    std::fprintf(stderr, "zentrovia-render: %s\n", e.message.c_str());
    return zentrovia::kExitUsage;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "zentrovia-render: out of memory\n");
    return zentrovia::kExitFailure;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zentrovia-render: %s\n", e.what());
    return zentrovia::kExitFailure;
  }
}
