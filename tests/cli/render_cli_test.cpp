// Runs the built zentrovia-render as a child process and checks what it
// writes: the PNG against a direct draw, recipes and --from, frame
// sequences, --params, --stats, --help, and that misuse fails cleanly.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <array>
#include <chrono>
#include <cstring>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/options.h"
#include "common/utf8.h"
#include "offscreen/memory_picture.h"
#include "png/png_recipe.h"
#include "png_reading.h"
#include "recipe_png_files.h"
#include "reference/draw_commands.h"
#include "reference/painter.h"
#include "reference/text_convert.h"
#include "system/worker_pool.h"

extern char** environ;

namespace zentrovia {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Every file and directory below `dir`, relative to it.
std::set<std::string> Listing(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    names.insert(entry.path().lexically_relative(dir).string());
  return names;
}

struct Result {
  int exitCode = -1;  // -1 when ended by a signal or killed after the time limit
  int signal = 0;
  bool timedOut = false;
  std::string out;
  std::string err;
};

// A scratch directory per test: `root` holds only what the program writes
// (the directory `out` is made for it), the captured streams live elsewhere.
class RenderCli : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = MakeTempDir();
    capture_ = MakeTempDir();
    fs::create_directory(root_ / "out");
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
    fs::remove_all(capture_, ignored);
  }

  static fs::path MakeTempDir() {
    std::string pattern = (fs::temp_directory_path() / "zentrovia-cli-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    return pattern;
  }

  std::string OutPath() const { return (root_ / "out" / "out.png").string(); }

  pid_t Start(const std::vector<std::string>& args, std::string err = {}) const {
    std::vector<std::string> command{ZENTROVIA_RENDER};
    command.insert(command.end(), args.begin(), args.end());
    return StartProgram(command, std::move(err));
  }

  // Starts command[0] with the arguments that follow; its stderr goes to
  // `err` when given.
  pid_t StartProgram(const std::vector<std::string>& command, std::string err = {}) const {
    std::vector<char*> argv;
    for (const std::string& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const std::string out = (capture_ / "stdout").string();
    if (err.empty()) err = (capture_ / "stderr").string();
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(failed, 0) << "cannot start " << argv[0];
    return failed == 0 ? pid : -1;
  }

  // `meanwhile`, when given, is called instead of a short sleep while the
  // program runs, and once more at its end.
  Result Wait(pid_t pid, std::chrono::seconds limit = 60s,
              const std::function<void()>& meanwhile = {}) const {
    Result result;
    if (pid < 0) return result;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        result.timedOut = true;
        break;
      }
      if (meanwhile) {
        meanwhile();
      } else {
        std::this_thread::sleep_for(2ms);
      }
    }
    if (meanwhile) meanwhile();
    if (!result.timedOut && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    result.out = ReadText(capture_ / "stdout");
    result.err = ReadText(capture_ / "stderr");
    return result;
  }

  Result Run(const std::vector<std::string>& args, std::chrono::seconds limit = 60s) const {
    return Wait(Start(args), limit);
  }
  Result RunWith(const std::vector<std::string>& command) const {
    return Wait(StartProgram(command));
  }
  // Runs the renderer as user and group nobody (65534), without other groups.
  Result RunAsNobody(const std::vector<std::string>& args) const {
    std::vector<std::string> command{"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                     ZENTROVIA_RENDER};
    command.insert(command.end(), args.begin(), args.end());
    return RunWith(command);
  }
  // Runs `script` with sh, the renderer as $0, in `dir`.
  Result RunScript(const std::string& script, const fs::path& dir) const {
    return RunWith({"/bin/sh", "-c", "cd \"$1\" && " + script, ZENTROVIA_RENDER, dir.string()});
  }

  // Waits until process `pid` holds a file of `folder` open: its output,
  // with or without a name.
  static bool WaitForOpenOutput(pid_t pid, const fs::path& folder) {
    const std::string prefix = folder.string() + "/";
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
      std::error_code error;
      for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        std::error_code ignored;
        if (fs::read_symlink(entry.path(), ignored).string().rfind(prefix, 0) == 0) return true;
      }
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }

  // Runs the renderer with its stderr on a pseudo-terminal and its picture
  // written into a pipe that is left unread for `held`: the draw waits for
  // its output (the picture must be larger than what the pipe and the
  // renderer's own buffers hold), so that it is still drawing after `held`.
  // result.err is what the terminal received (line feeds as "\r\n").
  Result RunOnTerminal(const std::vector<std::string>& args, std::chrono::milliseconds held) const {
    const std::string pipe = (capture_ / "picture.fifo").string();
    fs::remove(pipe);
    if (mkfifo(pipe.c_str(), 0600) != 0) {
      ADD_FAILURE() << "mkfifo: " << std::strerror(errno);
      return {};
    }
    const int picture = open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (picture < 0 || master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
      ADD_FAILURE() << "no pipe or pseudo-terminal: " << std::strerror(errno);
      if (picture >= 0) close(picture);
      if (master >= 0) close(master);
      return {};
    }
    fcntl(picture, F_SETFD, FD_CLOEXEC);
    fcntl(master, F_SETFD, FD_CLOEXEC);
    std::vector<std::string> command = args;
    command.insert(command.end(), {"--out", pipe});
    const pid_t pid = Start(command, ptsname(master));
    std::this_thread::sleep_for(held);

    // Both are read while the renderer runs, so that it never blocks on them.
    std::string shown;
    const auto drain = [&] {
      char buffer[65536];
      for (;;) {
        pollfd ready[2] = {{master, POLLIN, 0}, {picture, POLLIN, 0}};
        if (poll(ready, 2, 10) <= 0) return;
        bool readAny = false;
        if (ready[0].revents != 0) {
          const ssize_t n = read(master, buffer, sizeof buffer);  // EIO: the terminal is closed
          if (n > 0) shown.append(buffer, static_cast<std::size_t>(n));
          readAny = readAny || n > 0;
        }
        if (ready[1].revents != 0 && read(picture, buffer, sizeof buffer) > 0) readAny = true;
        if (!readAny) return;
      }
    };
    Result result = Wait(pid, 60s, drain);
    result.err = shown;
    close(picture);
    close(master);
    return result;
  }

  fs::path root_;
  fs::path capture_;
};

std::string Describe(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& arg : args) {
    text += ' ';
    text += ::testing::PrintToString(arg);
  }
  return text;
}

// The page's field texts: the presets with `given` (field name to text) applied.
std::vector<std::u16string> FieldTexts(const PageSpec& page,
                                       const std::map<std::string_view, std::u16string>& given) {
  std::vector<std::u16string> texts;
  for (const FieldSpec& field : page.fields) {
    const auto it = given.find(field.name);
    texts.emplace_back(it != given.end() ? it->second : std::u16string(field.presetText));
  }
  return texts;
}

struct DirectDraw {
  std::vector<uint8_t> rgba;
  uint64_t steps = 0;
};

// The same draw command run in this process, on the window's code path.
DirectDraw DrawDirectly(FractalKind kind, uint32_t width, uint32_t height,
                        const std::vector<std::u16string>& texts) {
  MemoryPicture picture(width, height), spare0(1, 1), spare1(1, 1), spare2(1, 1);
  std::array<Picture*, kFractalKinds> pictures{&spare0, &spare1, &spare2};
  pictures[static_cast<uint32_t>(kind)] = &picture;
  IdlePump pump;
  FractalPainter painter(pictures, pump);
  const std::vector<std::u16string_view> views(texts.begin(), texts.end());
  painter.RunDrawCommand(kind, views);

  DirectDraw draw;
  draw.steps = painter.stats().steps;
  for (uint32_t row = 0; row < height; ++row) {
    for (uint32_t column = 0; column < width; ++column) {
      const uint32_t word = picture.Pixel(column, row);  // 0xAARRGGBB
      for (const int shift : {16, 8, 0, 24})
        draw.rgba.push_back(static_cast<uint8_t>(word >> shift));
    }
  }
  return draw;
}

std::set<std::vector<uint8_t>> Colours(const std::vector<uint8_t>& rgba) {
  std::set<std::vector<uint8_t>> colours;
  for (std::size_t k = 0; k + 4 <= rgba.size(); k += 4) colours.emplace(&rgba[k], &rgba[k + 4]);
  return colours;
}

// The value of `key` in --stats output, or -1.
int64_t StatValue(const std::string& err, const std::string& key) {
  for (const std::string& line : Lines(err))
    if (line.rfind(key + " ", 0) == 0) return std::stoll(line.substr(key.size() + 1));
  return -1;
}

TEST_F(RenderCli, PngEqualsDirectDrawOfTheSameTexts) {
  struct Case {
    std::vector<std::string> args;  // "@OUT@" stands for the output path
    FractalKind kind;
    uint32_t width, height;
    std::map<std::string_view, std::u16string> texts;  // fields given on the command line
  };
  const Case cases[] = {
      {{"mandelbrot", "--size", "40x30", "--out", "@OUT@"}, FractalKind::Mandelbrot, 40, 30, {}},
      {{"mandelbrot", "X0=-2", "X1=1", "Y0=-1.2", "Y1=1.2", "adderEd=5000", "--size=64x48",
        "--out=@OUT@"},
       FractalKind::Mandelbrot, 64, 48,
       {{"X0", u"-2"}, {"X1", u"1"}, {"Y0", u"-1.2"}, {"Y1", u"1.2"}, {"adderEd", u"5000"}}},
      // Options before the page; 41 columns cross a column batch.
      {{"--out", "@OUT@", "--size", "41x7", "julia", "N=300", "Jaddered=3"}, FractalKind::Julia, 41,
       7, {{"N", u"300"}, {"Jaddered", u"3"}}},
      {{"dragon", "Qd=1", "Daddered=0x1234", "--size", "23x17", "--out", "@OUT@"},
       FractalKind::Dragon, 23, 17, {{"Qd", u"1"}, {"Daddered", u"0x1234"}}},
      // The reference kernels give the same picture as the optimised ones.
      {{"mandelbrot", "--scalar", "--size", "45x33", "--out", "@OUT@"}, FractalKind::Mandelbrot,
       45, 33, {}},
      {{"julia", "N=300", "--size", "60x45", "--scalar", "--out", "@OUT@"}, FractalKind::Julia, 60,
       45, {{"N", u"300"}}},
      {{"dragon", "--rgba", "--size", "50x44", "--out", "@OUT@"}, FractalKind::Dragon, 50, 44, {}},
      // The smallest and the largest sides.
      {{"julia", "--size", "1x1", "--out", "@OUT@"}, FractalKind::Julia, 1, 1, {}},
      {{"mandelbrot", "X0=-2", "X1=1", "--size", "65535x1", "--out", "@OUT@"},
       FractalKind::Mandelbrot, 65535, 1, {{"X0", u"-2"}, {"X1", u"1"}}},
      {{"mandelbrot", "X0=-0.75", "Y0=-1.2", "Y1=1.2", "--size", "1x65535", "--out", "@OUT@"},
       FractalKind::Mandelbrot, 1, 65535, {{"X0", u"-0.75"}, {"Y0", u"-1.2"}, {"Y1", u"1.2"}}},
      // Many bands, the last one shorter.
      {{"julia", "--size", "300x1001", "--out", "@OUT@"}, FractalKind::Julia, 300, 1001, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    for (std::string& arg : args)
      if (const auto at = arg.find("@OUT@"); at != std::string::npos) arg.replace(at, 5, OutPath());
    args.push_back("--stats");
    const bool rgba = std::find(args.begin(), args.end(), "--rgba") != args.end();
    SCOPED_TRACE(Describe(args));

    const Result result = Run(args);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "");
    const auto png = testing::ReadPng(OutPath());
    ASSERT_TRUE(png.has_value());
    EXPECT_EQ(png->width, c.width);
    EXPECT_EQ(png->height, c.height);
    EXPECT_EQ(png->bitDepth, 8);
    EXPECT_EQ(png->colorType, rgba ? 6 : 2);
    const Result check = RunWith({"/usr/bin/pngcheck", "-q", OutPath()});
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;

    const PageSpec& page = PageOf(c.kind);
    const DirectDraw expected = DrawDirectly(c.kind, c.width, c.height, FieldTexts(page, c.texts));
    EXPECT_EQ(png->rgba, expected.rgba);
    if (c.width * c.height > 1) {
      // Else the comparison would prove little about pixel and channel order.
      const std::set<std::vector<uint8_t>> colours = Colours(expected.rgba);
      EXPECT_GT(colours.size(), 2u);
      EXPECT_TRUE(std::any_of(colours.begin(), colours.end(),
                              [](const std::vector<uint8_t>& rgba) { return rgba[0] != rgba[2]; }));
    }
    for (std::size_t k = 3; k < png->rgba.size(); k += 4) ASSERT_EQ(png->rgba[k], 0xFF) << k / 4;

    EXPECT_EQ(StatValue(result.err, "steps"), static_cast<int64_t>(expected.steps));
    EXPECT_EQ(StatValue(result.err, "pixels"), static_cast<int64_t>(c.width) * c.height);
    EXPECT_GE(StatValue(result.err, "steps_per_second"), 0);
    EXPECT_EQ(Listing(root_), (std::set<std::string>{"out", "out/out.png"}));
  }
}

// The recipe of a PNG file written by the renderer.
Recipe RecipeIn(const std::string& path) { return ReadPngRecipeFile(path).recipe; }

std::vector<std::u16string> Utf16(const std::vector<std::string>& texts) {
  std::vector<std::u16string> out;
  for (const std::string& text : texts) out.push_back(*Utf8ToUtf16(text));
  return out;
}

// The recipe keeps the texts as drawn, and --from draws them again to the bit;
// fields and --size on the command line override the recipe's.
TEST_F(RenderCli, FromDrawsTheRecipeAgain) {
  struct Case {
    std::vector<std::string> args;      // the first draw, to "@OUT@"
    std::vector<std::string> from;      // the second, from it
    FractalKind kind;
    Size size;                          // what the second draws
    std::vector<std::string> texts;
    bool sameFile;                      // the second file is the first one, byte for byte
  };
  const Case cases[] = {
      {{"mandelbrot", "--size", "40x30"}, {}, FractalKind::Mandelbrot, {40, 30},
       {"-0.745464", "-0.745388", "0.112967", "0.113030", "21042"}, true},
      {{"julia", "P=-0.4", "Q=a=b", "N=\xC3\xA9\n\\n", "Jaddered=", "--size", "41x7"}, {},
       FractalKind::Julia, {41, 7}, {"-0.4", "a=b", "\xC3\xA9\n\\n", ""}, true},
      // The recipe holds the picture, not the PNG's colour type.
      {{"dragon", "Qd=1", "Daddered=0x1234", "--size", "23x17", "--rgba"}, {"--rgba"},
       FractalKind::Dragon, {23, 17}, {"1.646009", "1", "0x1234"}, true},
      {{"dragon", "--size", "23x17", "--rgba"}, {}, FractalKind::Dragon, {23, 17},
       {"1.646009", "0.967049", "61699"}, false},
      {{"julia", "N=300", "--size", "20x20"}, {"--size", "33x9", "N=\r50", "P=0.3"},
       FractalKind::Julia, {33, 9}, {"0.3", "0.429799", "\r50", "01"}, false},
      {{"mandelbrot", "X0=-2", "X1=1", "--size", "30x30"}, {"mandelbrot", "adderEd=777"},
       FractalKind::Mandelbrot, {30, 30}, {"-2", "1", "0.112967", "0.113030", "777"}, false},
  };
  const std::string first = (root_ / "out" / "first.png").string();
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--out", first});
    std::vector<std::string> again = {"--from", first, "--out", OutPath()};
    again.insert(again.end(), c.from.begin(), c.from.end());
    SCOPED_TRACE(Describe(args) + " then" + Describe(again));
    Result result = Run(args);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    result = Run(again);
    ASSERT_EQ(result.exitCode, 0) << result.err;

    const Recipe recipe = RecipeIn(OutPath());
    EXPECT_EQ(recipe.version, ZENTROVIA_VERSION);
    EXPECT_EQ(recipe.page, &PageOf(c.kind));
    EXPECT_EQ(recipe.texts, Utf16(c.texts));
    EXPECT_EQ(recipe.size.width, c.size.width);
    EXPECT_EQ(recipe.size.height, c.size.height);
    const auto png = testing::ReadPng(OutPath());
    ASSERT_TRUE(png.has_value());
    EXPECT_EQ(png->rgba, DrawDirectly(c.kind, c.size.width, c.size.height, Utf16(c.texts)).rgba);
    if (c.sameFile) {
      EXPECT_EQ(ReadText(OutPath()), ReadText(first));
    }
    const Result check = RunWith({"/usr/bin/pngcheck", "-q", OutPath()});
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
  }
}

// Files that --from cannot use: one line, exit 2, nothing written.
TEST_F(RenderCli, FromRefusesFilesWithoutAUsableRecipe) {
  const fs::path in = capture_ / "in";
  fs::create_directory(in);
  const auto write = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(in / name, std::ios::binary) << bytes;
    return (in / name).string();
  };
  const std::string rest = "\npage=dragon\nPd=1\nQd=2\nDaddered=3\nsize=4x5\n";
  const std::string recipe = "version=" ZENTROVIA_VERSION + rest;
  const std::string good = testing::MakePng(4, 5, {{kRecipeKeyword, recipe}});
  ASSERT_EQ(Run({"--from", write("good.png", good), "--out", OutPath()}).exitCode, 0);
  fs::remove(OutPath());
  std::string damaged = good;
  damaged[good.find("Software")] = 's';  // a byte of a chunk, its CRC unchanged
  const auto withSize = [&](const std::string& size) {
    return recipe.substr(0, recipe.find("size=")) + "size=" + size + "\n";
  };
  // After the recipe, `texts` tEXt chunks and a second recipe chunk: its
  // compression flag and method, language tag and translated keyword, text.
  const auto withSecondRecipe = [&](int texts, const std::string& rest) {
    std::vector<testing::Chunk> chunks = testing::Chunks(good);
    chunks.insert(chunks.begin() + 3, static_cast<std::size_t>(texts),
                  testing::Chunk{"tEXt", std::string("Comment\0x", 9)});
    chunks.insert(chunks.begin() + 3 + texts,
                  testing::Chunk{"iTXt", std::string(kRecipeKeyword) + '\0' + rest});
    return testing::JoinChunks(chunks);
  };
  struct Case {
    std::vector<std::string> args;
    std::string reason;
  };
  const Case cases[] = {
      {{"--from", write("text.png", "not a picture\n")}, "not a PNG"},
      {{"--from", write("cut.png", good.substr(0, good.size() - 20))}, "truncated"},
      {{"--from", write("crc.png", damaged)}, "CRC"},
      {{"--from", write("none.png", testing::MakePng(2, 2, {}))}, "no zentrovia recipe"},
      {{"--from", write("page.png", testing::MakePng(2, 2, {{kRecipeKeyword, "version=" ZENTROVIA_VERSION "\npage=circle\nsize=1x1\n"}}))},
       "unknown page"},
      {{"--from", write("line.png", testing::MakePng(2, 2, {{kRecipeKeyword, recipe + "Pd\n"}}))},
       "no '='"},
      {{"--from", write("twice.png", testing::MakePng(2, 2, {{kRecipeKeyword, recipe + "size=4x5\n"}}))},
       "key 'size' given twice"},
      {{"--from", write("size.png", testing::MakePng(2, 2, {{kRecipeKeyword, withSize("0x5")}}))},
       "size '0x5' is not WxH"},
      {{"--from", write("huge.png", testing::MakePng(2, 2, {{kRecipeKeyword, withSize("99999x5")}}))},
       "size '99999x5' is not WxH"},
      {{"--from", write("newer.png", testing::MakePng(2, 2, {{kRecipeKeyword, "version=999.0" + rest}}))},
       "recipe of version 999.0, newer than this renderer's " ZENTROVIA_VERSION},
      {{"--from", write("version.png", testing::MakePng(2, 2, {{kRecipeKeyword, "version=0.1beta" + rest}}))},
       "recipe version '0.1beta' is not a version number"},
      {{"--from", write("two.png", withSecondRecipe(0, std::string("\1\0\0\0", 4) + "garbage"))},
       "holds more than one zentrovia recipe"},
      {{"--from", write("many.png", withSecondRecipe(1000, std::string(4, '\0') + recipe))},
       "holds more than one zentrovia recipe"},
      {{"--from", write("nul.png", testing::MakePng(2, 2, {{kRecipeKeyword, recipe + std::string("Pd\0=1", 5)}}))},
       "recipe line 7: NUL character"},
      {{"--from", write("after.png", good + "\n")}, "corrupt: data after the IEND chunk"},
      {{"julia", "--from", (in / "good.png").string()}, "page dragon, not julia"},
      {{"--from", (in / "good.png").string(), "P=1"}, "no field 'P'"},
      {{"--from", (in / "missing.png").string()}, "No such file"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--out", OutPath()});
    SCOPED_TRACE(Describe(args));
    const Result result = Run(args);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find(c.reason), std::string::npos) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(Listing(root_), std::set<std::string>{"out"});
  }
}

// A recipe of an older version is drawn, with a note that the versions may
// draw it differently; the new file holds this version's recipe.
TEST_F(RenderCli, FromAnOlderVersionDrawsWithANote) {
  const std::string old = (capture_ / "old.png").string();
  const std::string texts = "\npage=dragon\nPd=1\nQd=2\nDaddered=3\nsize=4x5\n";
  std::ofstream(old, std::ios::binary) << testing::MakePng(4, 5, {{kRecipeKeyword, "version=0.0.1" + texts}});
  Result result = Run({"--from", old, "--out", OutPath()});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, "zentrovia-render: note: '" + old +
                            "' holds a recipe of version 0.0.1; pixels may differ from its picture "
                            "where versions 0.0.1 and " ZENTROVIA_VERSION " draw differently\n");
  EXPECT_EQ(RecipeIn(OutPath()), ParseRecipe("version=" ZENTROVIA_VERSION + texts));

  // A recipe of this version: no note.
  result = Run({"--from", OutPath(), "--out", (root_ / "out" / "again.png").string()});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, "");
}

// A frame file that is damaged although every CRC holds is not taken as
// drawn: the frame is drawn again, to the same bytes as before.
TEST_F(RenderCli, DamagedFramesAreDrawnAgain) {
  const fs::path dir = root_ / "out";
  const std::vector<std::string> film = {"julia", "--frames", "3", "--first", "1", "--last", "1",
                                         "--size", "24x16", "--out", (dir / "j%d.png").string(),
                                         "--stats"};
  Result result = Run(film);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const std::string good = ReadText(dir / "j1.png");
  const std::vector<testing::Chunk> chunks = testing::Chunks(good);
  std::vector<std::size_t> data;  // the image data chunks
  for (std::size_t k = 0; k < chunks.size(); ++k)
    if (chunks[k].type == "IDAT") data.push_back(k);
  ASSERT_GE(data.size(), 3u);  // the zlib header, the pixels, the Adler-32
  const auto withChunks = [&](auto change) {
    std::vector<testing::Chunk> list = chunks;
    change(list);
    return testing::JoinChunks(list);
  };
  const std::pair<const char*, std::string> damages[] = {
      {"pixels zeroed", withChunks([&](auto& list) {
         for (std::size_t k = data[1]; k < data.back(); ++k)
           list[k].data.assign(list[k].data.size(), '\0');
       })},
      {"pixel chunks removed", withChunks([&](auto& list) {
         list.erase(list.begin() + static_cast<std::ptrdiff_t>(data[1]),
                    list.begin() + static_cast<std::ptrdiff_t>(data.back()));
       })},
      {"bit depth 16", withChunks([](auto& list) { list[0].data[8] = 16; })},
      {"bytes after IEND", good + "more"},
  };
  for (const auto& [what, bytes] : damages) {
    SCOPED_TRACE(what);
    std::ofstream(dir / "j1.png", std::ios::binary | std::ios::trunc) << bytes;
    result = Run(film);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(StatValue(result.err, "frames_drawn"), 1);
    EXPECT_EQ(StatValue(result.err, "frames_skipped"), 0);
    EXPECT_EQ(ReadText(dir / "j1.png"), good);
  }
  result = Run(film);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(StatValue(result.err, "frames_skipped"), 1);
}

// Every frame is the single draw of its own recipe; the ends are the start
// and the target.
TEST_F(RenderCli, FramesAreSingleDrawsOfTheirRecipes) {
  struct Case {
    std::vector<std::string> args;
    uint32_t frames;
    FractalKind kind;
    std::vector<std::string> start, target;  // as values
  };
  const Case cases[] = {
      // A zoom into the preset view, the adder moving too.
      {{"mandelbrot", "X0=-2", "X1=1", "Y0=-1.2", "Y1=1.2", "--to", "X0=-0.745464", "--to",
        "X1=-0.745388", "--to", "Y0=0.112967", "--to", "Y1=0.113030", "--to", "adderEd=5000",
        "--size", "40x30"},
       5, FractalKind::Mandelbrot, {"-2", "1", "-1.2", "1.2", "21042"},
       {"-0.745464", "-0.745388", "0.112967", "0.113030", "5000"}},
      // A Julia morph from a recipe's texts (the fallback of Q among them).
      {{"julia", "Q=zz", "--to", "P=-0.8", "--to", "N=100", "--size", "37x21", "--rgba"}, 4,
       FractalKind::Julia, {"0.318623", "0.06533", "48", "01"}, {"-0.8", "0.06533", "100", "01"}},
      // Capped points whose orbits settle on a cycle after thousands of steps.
      {{"julia", "P=-0.758", "Q=0.01", "N=-1", "--to", "P=-0.757", "--size", "90x70"}, 3,
       FractalKind::Julia, {"-0.758", "0.01", "-1", "01"}, {"-0.757", "0.01", "-1", "01"}},
  };
  const std::string pattern = (root_ / "out" / "f-%03d.png").string();
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--frames", std::to_string(c.frames), "--out", pattern});
    SCOPED_TRACE(Describe(args));
    const Result result = Run(args);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(Listing(root_).size(), c.frames + 1);
    for (uint32_t k = 0; k < c.frames; ++k) {
      SCOPED_TRACE(k);
      const std::string frame = (root_ / "out" / ("f-00" + std::to_string(k) + ".png")).string();
      const Recipe recipe = RecipeIn(frame);
      const auto png = testing::ReadPng(frame);
      ASSERT_TRUE(png.has_value());
      EXPECT_EQ(png->rgba,
                DrawDirectly(c.kind, recipe.size.width, recipe.size.height, recipe.texts).rgba);
      if (k == 0 || k + 1 == c.frames) {
        // The values drawn, after conversion and fallback.
        const std::vector<std::string>& values = k == 0 ? c.start : c.target;
        for (std::size_t f = 0; f < values.size(); ++f) {
          const FieldSpec& field = PageOf(c.kind).fields[f];
          double expected = 0, got = field.realFallback;
          ASSERT_TRUE(RealFromText(Utf16({values[f]})[0], expected));
          RealFromText(recipe.texts[f], got);
          EXPECT_EQ(got, expected) << f;
        }
      }
      // Drawn again alone from the frame: the same bits.
      const Result again = Run({"--from", frame, "--out", OutPath(), "--rgba"});
      ASSERT_EQ(again.exitCode, 0) << again.err;
      const auto single = testing::ReadPng(OutPath());
      ASSERT_TRUE(single.has_value());
      EXPECT_EQ(single->rgba, png->rgba);
    }
    for (const std::string& name : Listing(root_ / "out")) fs::remove(root_ / "out" / name);
  }
}

// --to takes every FIELD=TEXT after it, up to the next option; the repeated
// form means the same, and the start texts are the others.
TEST_F(RenderCli, ToTakesEveryFieldTextUpToTheNextOption) {
  const std::vector<std::string> start = {"X0=-2.0", "X1=1.2", "Y0=-1.2", "Y1=1.2"};
  const std::vector<std::string> target = {"X0=-0.7460", "X1=-0.7440", "Y0=0.1118", "Y1=0.1134"};
  auto join = [](std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> args;
    for (const auto& part : parts) args.insert(args.end(), part.begin(), part.end());
    return args;
  };
  const std::vector<std::vector<std::string>> cases = {
      // The repeated form first: every other case must give its frames.
      join({{"mandelbrot"}, start, {"--to", target[0], "--to", target[1], "--to", target[2],
                                    "--to", target[3]}}),
      join({{"mandelbrot"}, start, {"--to"}, target}),
      join({{"mandelbrot", start[0], start[1], "--to", target[0], target[1], "--quiet", start[2],
             start[3], "--to=" + target[2], target[3]}}),
      join({{"--to"}, target, {"--quiet", "mandelbrot"}, start}),
      join({{"mandelbrot", "--to"}, target, {"--"}, start}),
  };
  const std::string pattern = (root_ / "out" / "z-%d.png").string();
  std::vector<Recipe> expected;
  for (const std::vector<std::string>& c : cases) {
    std::vector<std::string> args = c;
    args.insert(args.begin(), {"--frames", "3", "--size", "24x16", "--out", pattern});
    SCOPED_TRACE(Describe(args));
    const Result result = Run(args);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::vector<Recipe> recipes;
    for (int k = 0; k < 3; ++k)
      recipes.push_back(RecipeIn((root_ / "out" / ("z-" + std::to_string(k) + ".png")).string()));
    if (expected.empty()) {
      // The first frame has the start values, the last the targets.
      for (int f = 0; f < 4; ++f) {
        double first = 0, last = 0, wanted = 0;
        ASSERT_TRUE(RealFromText(recipes[0].texts[f], first));
        ASSERT_TRUE(RealFromText(recipes[2].texts[f], last));
        ASSERT_TRUE(RealFromText(Utf16({start[f].substr(3)})[0], wanted));
        EXPECT_EQ(first, wanted) << start[f];
        ASSERT_TRUE(RealFromText(Utf16({target[f].substr(3)})[0], wanted));
        EXPECT_EQ(last, wanted) << target[f];
      }
      expected = recipes;
    } else {
      for (int k = 0; k < 3; ++k) EXPECT_EQ(RecipeText(recipes[k]), RecipeText(expected[k])) << k;
    }
    for (const std::string& name : Listing(root_ / "out")) fs::remove(root_ / "out" / name);
  }
}

// Any number of threads gives the same file, more than the cores included,
// which libpng and pngcheck read; --stats names the number: by default the
// cores this process may use.
TEST_F(RenderCli, ThreadsGiveTheSameBits) {
  for (const std::vector<std::string>& picture :
       {std::vector<std::string>{"julia", "--size", "300x1001"},  // many bands
        {"mandelbrot", "X0=-2", "X1=1", "--size", "203x150", "--rgba"},
       // Capped points that repeat only after thousands of steps.
       {"julia", "P=-0.758", "Q=0.01", "N=-1", "--size", "200x150"}}) {
    std::string first;
    for (const char* threads : {"", "1", "2", "3", "7", "16"}) {
      std::vector<std::string> args = picture;
      args.insert(args.end(), {"--out", OutPath(), "--stats"});
      if (*threads != '\0') args.insert(args.end(), {"--threads", threads});
      SCOPED_TRACE(Describe(args));
      const Result result = Run(args);
      ASSERT_EQ(result.exitCode, 0) << result.err;
      EXPECT_EQ(StatValue(result.err, "threads"),
                *threads != '\0' ? std::stoll(threads) : int64_t{UsableCores()});
      const std::string png = ReadText(OutPath());
      if (first.empty()) first = png;
      EXPECT_TRUE(png == first);
      EXPECT_TRUE(testing::ReadPng(OutPath()).has_value());
      EXPECT_EQ(std::system(("pngcheck -q '" + OutPath() + "' >/dev/null").c_str()), 0);
    }
  }
}

TEST_F(RenderCli, ThreadsOutsideTheRangeAreRefused) {
  for (const std::string threads : {"0", "1025", "", "-1", "+2", "2x", " 2", "4294967297"}) {
    const Result result = Run({"julia", "--threads", threads, "--out", OutPath()});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.err,
              "zentrovia-render: --threads takes a number from 1 to 1024, not '" + threads + "'\n");
  }
  const Result result = Run({"julia", "--out", OutPath(), "--threads"});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(result.err, "zentrovia-render: --threads needs a value\n");
  EXPECT_EQ(Listing(root_), std::set<std::string>{"out"});
}

struct FileIdentity {
  ino_t inode;
  timespec modified;
  bool operator==(const FileIdentity& o) const {
    return inode == o.inode && modified.tv_sec == o.modified.tv_sec &&
           modified.tv_nsec == o.modified.tv_nsec;
  }
};

FileIdentity IdentityOf(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
  return {status.st_ino, status.st_mtim};
}

// Ranges draw only their frames; a frame already there with the same recipe
// is skipped, one that differs or is damaged is drawn again.
TEST_F(RenderCli, FrameRangesAndResume) {
  const fs::path dir = root_ / "out";
  const std::vector<std::string> film = {"julia", "--frames", "5", "--to", "P=-0.8", "--size",
                                         "24x16", "--out", (dir / "j%d.png").string(), "--stats"};
  const auto run = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = film;
    args.insert(args.end(), extra.begin(), extra.end());
    return Run(args);
  };
  Result result = run({"--first", "1", "--last", "2"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(Listing(dir), (std::set<std::string>{"j1.png", "j2.png"}));
  EXPECT_EQ(StatValue(result.err, "frames_drawn"), 2);
  const FileIdentity one = IdentityOf(dir / "j1.png"), two = IdentityOf(dir / "j2.png");
  const std::string twoBytes = ReadText(dir / "j2.png");

  result = run({"--last", "3"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(StatValue(result.err, "frames_drawn"), 2);
  EXPECT_EQ(StatValue(result.err, "frames_skipped"), 2);
  EXPECT_EQ(IdentityOf(dir / "j1.png"), one);
  EXPECT_EQ(IdentityOf(dir / "j2.png"), two);

  // Frame 1 damaged, frame 2 of another film, frame 3 in RGBA: drawn again.
  fs::resize_file(dir / "j1.png", fs::file_size(dir / "j1.png") - 1);
  result = Run({"julia", "--frames", "5", "--to", "P=-0.7", "--size", "24x16", "--first", "2",
                "--last", "2", "--out", (dir / "j%d.png").string()});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  result = Run({"julia", "--frames", "5", "--to", "P=-0.8", "--size", "24x16", "--first", "3",
                "--last", "3", "--rgba", "--out", (dir / "j%d.png").string()});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  result = run({});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(StatValue(result.err, "frames_drawn"), 4);  // 1, 2, 3 and 4
  EXPECT_EQ(StatValue(result.err, "frames_skipped"), 1);
  EXPECT_EQ(ReadText(dir / "j2.png"), twoBytes);
  EXPECT_EQ(Listing(dir), (std::set<std::string>{"j0.png", "j1.png", "j2.png", "j3.png", "j4.png"}));

  // --overwrite draws every frame of the range again.
  const FileIdentity four = IdentityOf(dir / "j4.png");
  result = run({"--first", "4", "--overwrite"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(StatValue(result.err, "frames_drawn"), 1);
  EXPECT_FALSE(IdentityOf(dir / "j4.png") == four);
}

// Interrupted midway, a sequence leaves its finished frames and no part of
// the next; run again, it draws only what is missing.
TEST_F(RenderCli, InterruptedSequenceResumes) {
  const fs::path dir = root_ / "out";
  const std::vector<std::string> film = {
      "mandelbrot", "--frames", "4", "--to", "X0=-0.7455", "--size", "1000x1000", "--scalar",
      "--out", (dir / "m%d.png").string(), "--stats"};
  for (const int signal : {SIGINT, SIGKILL}) {
    SCOPED_TRACE(strsignal(signal));
    for (const auto& entry : fs::directory_iterator(dir)) fs::remove(entry.path());
    const pid_t pid = Start(film);
    ASSERT_GT(pid, 0);
    // Once frame 0 is done and a later frame under way (its file open), stop.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (Listing(dir).count("m0.png") == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(WaitForOpenOutput(pid, dir));
    kill(pid, signal);
    Result result = Wait(pid);
    EXPECT_EQ(result.signal, signal);
    const std::set<std::string> left = Listing(dir);
    EXPECT_EQ(left.count("m0.png"), 1u);
    EXPECT_LT(left.size(), 4u);
    for (const std::string& name : left) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
    const FileIdentity zero = IdentityOf(dir / "m0.png");

    result = Run(film);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(StatValue(result.err, "frames_skipped"), static_cast<int64_t>(left.size()));
    EXPECT_EQ(StatValue(result.err, "frames_drawn"), 4 - static_cast<int64_t>(left.size()));
    EXPECT_EQ(IdentityOf(dir / "m0.png"), zero);
    EXPECT_EQ(Listing(dir), (std::set<std::string>{"m0.png", "m1.png", "m2.png", "m3.png"}));
  }
}

// A sequence stopped while a frame is being made whole (its fsync held up)
// and the frames after it are drawn and compressed leaves every finished
// frame whole and no other file, with unnamed and with named temporary files;
// run again, it draws only what is missing.
TEST_F(RenderCli, SequenceStoppedWhileAFrameIsWrittenLeavesWholeFrames) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "AddressSanitizer must be the first library loaded";
#endif
  const fs::path dir = root_ / "out";
  const std::vector<std::string> film = {ZENTROVIA_RENDER, "julia", "--frames", "6", "--to",
                                         "P=-0.8", "--size", "300x200", "--out",
                                         (dir / "j%d.png").string(), "--stats"};
  const std::set<std::string> all = {"j0.png", "j1.png", "j2.png", "j3.png", "j4.png", "j5.png"};
  for (const bool named : {false, true}) {
    for (const int signal : {SIGINT, SIGTERM}) {
      SCOPED_TRACE(std::string(named ? "named" : "unnamed") + " temporary files, " + strsignal(signal));
      for (const auto& entry : fs::directory_iterator(dir)) fs::remove(entry.path());
      std::vector<std::string> command = {
          "/usr/bin/env",
          std::string("LD_PRELOAD=") + SLOW_FSYNC_LIBRARY + (named ? ":" NO_TMPFILE_LIBRARY : "")};
      command.insert(command.end(), film.begin(), film.end());
      const pid_t pid = StartProgram(command);
      ASSERT_GT(pid, 0);
      // Frame 0 is whole, and frame 1 is being written (named: its temporary
      // file is there) while the frames after it are drawn.
      const auto deadline = std::chrono::steady_clock::now() + 30s;
      const auto writingFrame1 = [&] {
        const std::set<std::string> now = Listing(dir);
        if (now.count("j0.png") == 0) return false;
        if (!named) return true;
        return std::any_of(now.begin(), now.end(),
                           [](const std::string& name) { return name.rfind("j1.png.tmp", 0) == 0; });
      };
      while (!writingFrame1() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
      ASSERT_TRUE(writingFrame1());
      std::this_thread::sleep_for(50ms);
      kill(pid, signal);
      Result result = Wait(pid);
      EXPECT_EQ(result.signal, signal);
      const std::set<std::string> left = Listing(dir);
      EXPECT_EQ(left.count("j0.png"), 1u);
      EXPECT_LT(left.size(), all.size());
      for (const std::string& name : left) {
        EXPECT_EQ(all.count(name), 1u) << name;
        EXPECT_NO_THROW(ReadPngFrameFile((dir / name).string(), WrittenHeader({300, 200}, false)))
            << name;
      }

      result = RunWith(film);
      ASSERT_EQ(result.exitCode, 0) << result.err;
      EXPECT_EQ(StatValue(result.err, "frames_skipped"), static_cast<int64_t>(left.size()));
      EXPECT_EQ(Listing(dir), all);
    }
  }
}

// The progress line counts the frames of the whole sequence.
TEST_F(RenderCli, SequenceProgressNamesTheFrames) {
  // Frames that take longer than the line's refresh interval.
  const Result result = Run({"mandelbrot", "--frames", "3", "--first", "1", "--size", "500x500",
                             "--scalar", "--to", "adderEd=5", "--progress", "--out",
                             (root_ / "out" / "p%d.png").string()});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.err.find("frame 1 (1 of 2)"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("frame 2 (2 of 2)"), std::string::npos) << result.err;
  EXPECT_EQ(result.err.find('\n'), std::string::npos);
}

TEST_F(RenderCli, PresetMandelbrotParams) {
  const Result result = Run({"mandelbrot", "--size", "8x8", "--params"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out,
            "xmax 0xBFE7DA37EF5A964F -0.74538800000000005\n"
            "ymax 0x3FBCEF88B9778573 0.11303000000000001\n"
            "xmin 0xBFE7DAD7518B0D0F -0.74546400000000002\n"
            "ymin 0x3FBCEB67C286F8AD 0.112967\n"
            "p 0x0000000000000000 0\n"
            "q 0x0000000000000000 0\n"
            "adder 21042\n"
            "iterLimit 16777215\n"
            "abortDraw 0\n");
}

// How field arguments reach the conversions: splitting at the first '=', the
// last of repeated fields, empty and non-ASCII texts, fallbacks.
TEST_F(RenderCli, FieldTextsReachTheConversions) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> lines;  // each must be a line of the output
  };
  const Case cases[] = {
      {{"mandelbrot", "X0=abc"}, {"xmin 0xC000000000000000 -2"}},
      {{"mandelbrot", "X0="}, {"xmin 0xC000000000000000 -2"}},
      {{"mandelbrot", "X0=1=2"}, {"xmin 0xC000000000000000 -2"}},
      {{"mandelbrot", "X0=1", "X0=-0.5"}, {"xmin 0xBFE0000000000000 -0.5"}},
      {{"mandelbrot", "X0=  0.25"}, {"xmin 0x3FD0000000000000 0.25"}},
      {{"mandelbrot", "adderEd=0x10", "Y1=1.2"},
       {"adder 16", "ymax 0x3FF3333333333333 1.2", "xmax 0xBFE7DA37EF5A964F -0.74538800000000005"}},
      {{"mandelbrot", "adderEd=zz"}, {"adder 4384", "iterLimit 16777215"}},
      {{"julia", "N=7", "P=-0.4"},
       {"iterLimit 7", "p 0xBFD999999999999A -0.40000000000000002", "adder 1",
        "q 0x3FDB81D3AA369FCF 0.42979899999999999", "xmin 0xBFFCCCCCCCCCCCCD -1.8"}},
      {{"julia", "P=\xC3\xA9", "Q=\xF0\x9D\x9F\x8F"},  // e-acute; a digit one outside ASCII
       {"p 0xBFF42437824D4CBA -1.258842", "q 0x3FB0B97785729B28 0.065329999999999999"}},
      {{"dragon", "Daddered=", "Qd=0.8"},
       {"adder 4384", "iterLimit 16777215", "q 0x3FE999999999999A 0.80000000000000004",
        "p 0x3FFA560D887EBF23 1.6460090000000001"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--size", "3x2", "--params"});
    SCOPED_TRACE(Describe(args));
    const Result result = Run(args);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::vector<std::string> lines = Lines(result.out);
    ASSERT_EQ(lines.size(), 9u) << result.out;
    for (const std::string& line : c.lines) {
      EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end())
          << line << "\n" << result.out;
    }
  }
}

// A zoom out is the zoom in played backwards, down to the texts in the
// frames' recipes; views at the ends of the double range zoom as well.
TEST_F(RenderCli, ZoomOutFramesAreTheZoomInBackwards) {
  const std::vector<std::string> wide = {"X0=-2.1", "X1=1.1", "Y0=-0.9", "Y1=0.9"};
  const std::vector<std::string> narrow = {"X0=-0.7454265", "X1=-0.7454255", "Y0=0.11299821875",
                                           "Y1=0.11299878125"};
  const auto film = [&](const std::vector<std::string>& from, const std::vector<std::string>& to,
                        const std::string& frame, const std::string& name) {
    std::vector<std::string> args{"mandelbrot"};
    args.insert(args.end(), from.begin(), from.end());
    for (const std::string& target : to) args.insert(args.end(), {"--to", target});
    args.insert(args.end(), {"--frames", "600", "--first", frame, "--last", frame, "--size",
                             "4x3", "--out", (root_ / "out" / name).string()});
    const Result result = Run(args);
    EXPECT_EQ(result.exitCode, 0) << result.err;
  };
  for (const int k : {1, 50, 550, 598}) {
    SCOPED_TRACE(k);
    film(wide, narrow, std::to_string(599 - k), "in-%d.png");
    film(narrow, wide, std::to_string(k), "out-%d.png");
    EXPECT_EQ(RecipeIn((root_ / "out" / ("out-" + std::to_string(k) + ".png")).string()).texts,
              RecipeIn((root_ / "out" / ("in-" + std::to_string(599 - k) + ".png")).string()).texts);
  }
  film({"X0=-1e300", "X1=1e300"}, {"X0=-1e-300", "X1=1e-300"}, "1", "huge-%d.png");
  EXPECT_TRUE(fs::exists(root_ / "out" / "huge-1.png"));
}

// Small misuses and failed writes, each answered by its own message.
TEST_F(RenderCli, SmallFaultsNameTheirReason) {
  const std::string pattern = (root_ / "out" / "f%d%").string();
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"julia", "--progress", "--quiet"}, "--progress and --quiet contradict each other: give one of them"},
      {{"julia", "--quiet", "--size", "3x3", "--progress"},
       "--progress and --quiet contradict each other: give one of them"},
      {{"julia", "--frames", "3", "--out", pattern},
       "bad frame file pattern '" + pattern + "': it ends in a lone % (write %% for a percent sign)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Describe(c.args));
    const Result result = Run(c.args);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.err, "zentrovia-render: " + c.message + "\n");
    EXPECT_EQ(Listing(root_), std::set<std::string>{"out"});
  }

  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  for (const char* option : {"--help", "--version"}) {
    SCOPED_TRACE(option);
    const Result result =
        RunWith({"/bin/sh", "-c", std::string("exec \"$0\" ") + option + " >/dev/full",
                 ZENTROVIA_RENDER});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "zentrovia-render: cannot write to stdout: No space left on device\n");
  }
}

// Each case is refused for its own reason: the message names it.
TEST_F(RenderCli, MisuseFailsWithOneLineAndNoFiles) {
  const std::string dir = (root_ / "out").string();
  const auto badSize = [](const std::string& text) { return "bad size '" + text + "'"; };
  const auto badPattern = [&](const std::string& name, const std::string& why) {
    return "bad frame file pattern '" + dir + "/" + name + "': " + why;
  };
  struct Case {
    std::vector<std::string> args;
    std::string reason;  // a part of the message
  };
  const Case cases[] = {
      {{}, "no page given"},
      {{"--params"}, "no page given"},
      {{"circle"}, "unknown page 'circle'"},
      {{"Mandelbrot"}, "unknown page 'Mandelbrot'"},
      {{"mandelbrot", "P=1"}, "page mandelbrot has no field 'P'"},  // a julia field
      {{"mandelbrot", "x0=1"}, "page mandelbrot has no field 'x0'"},  // names are case-sensitive
      {{"mandelbrot", "X0"}, "expected FIELD=TEXT, got 'X0'"},
      {{"mandelbrot", "=1"}, "page mandelbrot has no field ''"},
      {{"mandelbrot", "X0=1", "julia"}, "expected FIELD=TEXT, got 'julia'"},
      {{"julia", "A\nB=1"}, "page julia has no field 'A\\x0AB'"},  // still one line
      {{"mandelbrot", "--size"}, "--size needs a value"},
      {{"mandelbrot", "--size", ""}, badSize("")},
      {{"mandelbrot", "--size", "40"}, badSize("40")},
      {{"mandelbrot", "--size", "40x"}, badSize("40x")},
      {{"mandelbrot", "--size", "x30"}, badSize("x30")},
      {{"mandelbrot", "--size", "0x30"}, badSize("0x30")},
      {{"mandelbrot", "--size", "40x0"}, badSize("40x0")},
      {{"mandelbrot", "--size", "65536x1"}, badSize("65536x1")},
      {{"mandelbrot", "--size", "1x65536"}, badSize("1x65536")},
      {{"mandelbrot", "--size", "99999999999999999999x1"}, badSize("99999999999999999999x1")},
      {{"mandelbrot", "--size", "4294967297x1"}, badSize("4294967297x1")},  // 2^32 + 1
      {{"mandelbrot", "--size", "+4x4"}, badSize("+4x4")},
      {{"mandelbrot", "--size", "-4x4"}, badSize("-4x4")},
      {{"mandelbrot", "--size", " 4x4"}, badSize(" 4x4")},
      {{"mandelbrot", "--size", "4x4 "}, badSize("4x4 ")},
      {{"mandelbrot", "--size", "4X4"}, badSize("4X4")},
      {{"mandelbrot", "--size", "4x4x4"}, badSize("4x4x4")},
      {{"mandelbrot", "--size", "4.0x4"}, badSize("4.0x4")},
      {{"mandelbrot", "--size", "0x10x10"}, badSize("0x10x10")},
      {{"mandelbrot", "--colour"}, "unknown or ambiguous option '--colour'"},
      {{"mandelbrot", "-x"}, "unknown option '-x'"},
      {{"mandelbrot", "--params=1"}, "--params takes no value"},
      {{"mandelbrot", "--out", dir + "/missing/out.png"},
       "cannot write '" + dir + "/missing/out.png': No such file or directory"},
      {{"mandelbrot", "--out", dir}, "cannot write '" + dir + "': it is a directory"},
      {{"mandelbrot", "--out", dir + "/"}, "cannot write '" + dir + "/': it is a directory"},
      {{"mandelbrot", "--out="}, "--out needs a file name"},
      // Unwritable output is found before the picture is even allocated.
      {{"mandelbrot", "--size", "65535x65535", "--out", dir + "/missing/out.png"},
       "cannot write '" + dir + "/missing/out.png': No such file or directory"},
      {{"mandelbrot", "--out", "-", "--params"}, "would both write to standard output"},
      // Texts must be UTF-8 (file names need not be).
      {{"mandelbrot", "X0=\xFF"}, "the text of X0 is not valid UTF-8: 'X0=\\xFF'"},
      {{"mandelbrot", "X0=\xC0\x80"}, "the text of X0 is not valid UTF-8: 'X0=\\xC0\\x80'"},
      {{"mandelbrot", "X0=\xED\xA0\x80"},
       "the text of X0 is not valid UTF-8: 'X0=\\xED\\xA0\\x80'"},
      {{"mandelbrot", "X0=\xE2\x82"}, "the text of X0 is not valid UTF-8: 'X0=\\xE2\\x82'"},
      {{"mandelbrot", "X0=\xF4\x90\x80\x80"},
       "the text of X0 is not valid UTF-8: 'X0=\\xF4\\x90\\x80\\x80'"},
      {{"julia", "--frames", "3", "--to", "P=\xE9", "--out", dir + "/f%d.png"},
       "the text of P is not valid UTF-8: 'P=\\xE9'"},
      {{"mandelbrot\xC3"}, "unknown page 'mandelbrot\\xC3'"},
      // Frame sequences.
      {{"julia", "--frames", "3"}, badPattern("out.png", "no %d")},  // the case's --out
      {{"julia", "--frames", "3", "--out", "-", "--params"}, "--params draws one picture"},
      {{"julia", "--frames", "3", "--out", dir + "/f.png"}, badPattern("f.png", "no %d")},
      {{"julia", "--frames", "3", "--out", dir + "/f%s.png"}, badPattern("f%s.png", "'%s' is not allowed")},
      {{"julia", "--frames", "3", "--out", dir + "/f%n.png"}, badPattern("f%n.png", "'%n' is not allowed")},
      {{"julia", "--frames", "3", "--out", dir + "/f%d%d.png"},
       badPattern("f%d%d.png", "more than one conversion")},
      {{"julia", "--frames", "3", "--out", dir + "/f%ld.png"}, badPattern("f%ld.png", "'%l' is not allowed")},
      {{"julia", "--frames", "3", "--out", dir + "/f%.3d.png"}, badPattern("f%.3d.png", "'%.' is not allowed")},
      {{"julia", "--frames", "3", "--out", dir + "/f%%.png"}, badPattern("f%%.png", "no %d")},
      {{"julia", "--frames", "3", "--out", dir + "/missing/f%d.png"},
       "cannot write '" + dir + "/missing/f0.png': No such file or directory"},
      {{"julia", "--frames", "1", "--out", dir + "/f%d.png"}, "--frames needs at least 2 frames"},
      {{"julia", "--frames", "0", "--out", dir + "/f%d.png"}, "--frames needs at least 2 frames"},
      {{"julia", "--frames", "-3", "--out", dir + "/f%d.png"},
       "--frames takes a number from 0 to 1000000, not '-3'"},
      {{"julia", "--frames", "1000001", "--out", dir + "/f%d.png"},
       "--frames takes a number from 0 to 1000000, not '1000001'"},
      {{"julia", "--frames", "3x", "--out", dir + "/f%d.png"},
       "--frames takes a number from 0 to 1000000, not '3x'"},
      {{"julia", "--frames", "3", "--last", "3", "--out", dir + "/f%d.png"},
       "--last 3 is past the last frame, 2"},
      {{"julia", "--frames", "3", "--first", "2", "--last", "1", "--out", dir + "/f%d.png"},
       "--first 2 is after --last 1"},
      {{"julia", "--frames", "3", "--to", "Pd=1", "--out", dir + "/f%d.png"},
       "page julia has no field 'Pd'"},
      {{"julia", "--frames", "3", "--to", "P", "--out", dir + "/f%d.png"},
       "expected FIELD=TEXT, got 'P'"},
      {{"julia", "--frames", "3", "--to", "P=1e999", "--out", dir + "/f%d.png"},
       "--frames: P is not finite"},
      {{"mandelbrot", "--frames", "3", "--to", "X0=-0.745388", "--out", dir + "/f%d.png"},
       "--frames: X1 - X0 of the target view is zero"},
      {{"julia", "--to", "P=1"}, "--to needs --frames"},
      {{"julia", "--first", "1"}, "--first and --last need --frames"},
      {{"julia", "--overwrite"}, "--overwrite needs --frames"},
      {{"--params", "julia", "--frames", "3", "--out", dir + "/f%d.png"},
       "--params draws one picture; it does not go with --frames"},
      // A recipe too long to be stored.
      {{"julia", "P=" + std::string(70000, '1')}, "too long to be stored in the picture"},
      // --from files that cannot be used.
      {{"--from", dir + "/missing.png"}, "--from '" + dir + "/missing.png': "},
      {{"--from", dir}, "--from '" + dir + "': "},
      {{"--from="}, "--from needs a file name"},
  };
  for (const Case& c : cases) {
    // The case's own --out comes later and wins.
    std::vector<std::string> args{"--out", OutPath()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(Describe(args));
    const Result result = Run(args, 20s);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.rfind("zentrovia-render: ", 0), 0u) << result.err;
    EXPECT_NE(result.err.find(c.reason), std::string::npos) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(result.err.back(), '\n');
    EXPECT_EQ(Listing(root_), std::set<std::string>{"out"});
  }
}

TEST_F(RenderCli, ReplacesOutputOnlyWhenComplete) {
  const std::string out = OutPath();
  const mode_t previousMask = umask(027);
  const Result created = Run({"dragon", "--size", "5x4", "--out", out});
  umask(previousMask);
  ASSERT_EQ(created.exitCode, 0) << created.err;
  struct stat status {};
  ASSERT_EQ(stat(out.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0640u);  // 0666 under the umask, not mkstemp's 0600

  // An existing file is replaced whole and keeps its permissions.
  std::ofstream(out) << "old contents";
  ASSERT_EQ(chmod(out.c_str(), 0604), 0);
  const Result replaced = Run({"dragon", "--size", "5x4", "--out", out});
  ASSERT_EQ(replaced.exitCode, 0) << replaced.err;
  EXPECT_TRUE(testing::ReadPng(out).has_value());
  ASSERT_EQ(stat(out.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0604u);
  EXPECT_EQ(Listing(root_), (std::set<std::string>{"out", "out/out.png"}));

  // A failed run leaves the existing picture alone.
  const std::string before = ReadText(out);
  EXPECT_EQ(Run({"dragon", "Qx=1", "--out", out}).exitCode, 2);
  EXPECT_EQ(ReadText(out), before);
}

// File names are bytes: names that are not UTF-8 (Latin-1 here) are
// written, read with --from and used as frame patterns; a message shows
// their bytes escaped, and UTF-8 names as they are.
TEST_F(RenderCli, FileNamesAreBytes) {
  const fs::path dir = root_ / "out";
  const std::string latin = (dir / "bild-\xE5.png").string();
  Result result = Run({"julia", "--size", "8x8", "--out", latin});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  ASSERT_TRUE(testing::ReadPng(latin).has_value());

  const std::string again = (dir / "\xFF\xFE.png").string();
  result = Run({"--from", latin, "--size", "9x7", "--out", again});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const Recipe recipe = RecipeIn(again);
  EXPECT_EQ(recipe.page, &PageOf(FractalKind::Julia));
  EXPECT_EQ(recipe.size.width, 9u);
  EXPECT_EQ(recipe.size.height, 7u);

  result = Run({"julia", "--frames", "2", "--to", "P=-0.8", "--size", "8x8", "--out",
                (dir / "f\xE9-%d.png").string()});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(Listing(dir), (std::set<std::string>{"bild-\xE5.png", "\xFF\xFE.png", "f\xE9-0.png",
                                                 "f\xE9-1.png"}));

  for (const auto& [folder, shown] : {std::pair<std::string, std::string>{"\xE5ngstr\xF6m", "\\xE5ngstr\\xF6m"},
                                      {"\xC3\xA5ngstr\xC3\xB6m", "\xC3\xA5ngstr\xC3\xB6m"}}) {
    result = Run({"julia", "--out", (dir / folder / "x.png").string()});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.err, "zentrovia-render: cannot write '" + dir.string() + "/" + shown +
                              "/x.png': No such file or directory\n");
  }
}

// What --out does with each kind of path, made in the scratch folder.
TEST_F(RenderCli, OutputGoesWhereThePathLeads) {
  const fs::path dir = root_ / "out";
  const std::vector<std::string> picture = {"julia", "--size", "31x17"};
  const DirectDraw expected = DrawDirectly(FractalKind::Julia, 31, 17, FieldTexts(PageOf(FractalKind::Julia), {}));
  const auto check = [&](const fs::path& file) {
    const auto png = testing::ReadPng(file.string());
    ASSERT_TRUE(png.has_value()) << file;
    EXPECT_EQ(png->rgba, expected.rgba);
  };
  auto args = [&](const std::string& out) {
    std::vector<std::string> a = picture;
    a.insert(a.end(), {"--out", out});
    return a;
  };

  // A symbolic link is followed, relative to its own folder, through a
  // second link, to a file that does not exist yet; the links stay.
  fs::create_directory(dir / "pictures");
  fs::create_symlink("pictures/final.png", dir / "inner");
  fs::create_symlink("inner", dir / "link.png");
  Result result = Run(args((dir / "link.png").string()));
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(fs::is_symlink(dir / "link.png"));
  EXPECT_TRUE(fs::is_symlink(dir / "inner"));
  check(dir / "pictures" / "final.png");
  // ... and to an existing file, replaced whole.
  result = Run(args((dir / "link.png").string()));
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(fs::is_symlink(dir / "link.png"));
  check(dir / "pictures" / "final.png");

  // A FIFO is written through; a reader takes the picture from it.
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  std::string fromFifo;
  std::thread reader([&] { fromFifo = ReadText(dir / "fifo"); });
  result = Run(args((dir / "fifo").string()));
  reader.join();
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
  std::ofstream(dir / "from-fifo.png", std::ios::binary) << fromFifo;
  check(dir / "from-fifo.png");

  // "-" is standard output.
  result = Run(args("-"));
  ASSERT_EQ(result.exitCode, 0) << result.err;
  std::ofstream(dir / "from-stdout.png", std::ios::binary) << result.out;
  check(dir / "from-stdout.png");

  // Character devices are written through: a null device stays one; a full
  // one fails the run (exit 1) and stays a device.
  if (mknod((dir / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0 ||
      mknod((dir / "full").c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) {
    GTEST_SKIP() << "cannot make device nodes here (needs root)";
  }
  result = Run(args((dir / "null").string()));
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(fs::is_character_file(dir / "null"));
  result = Run({"julia", "--size", "2000x2000", "--out", (dir / "full").string()});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("No space left on device"), std::string::npos) << result.err;
  EXPECT_TRUE(fs::is_character_file(dir / "full"));
  EXPECT_EQ(Listing(root_), (std::set<std::string>{"out", "out/pictures", "out/pictures/final.png",
                                                   "out/inner", "out/link.png", "out/fifo",
                                                   "out/from-fifo.png", "out/from-stdout.png",
                                                   "out/null", "out/full"}));
}

TEST_F(RenderCli, RefusesOutputsThatAreNoFiles) {
  const fs::path dir = root_ / "out";
  // A socket, and a link to a directory.
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = (dir / "socket").string();
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socketPath.c_str());
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  fs::create_directory(dir / "folder");
  fs::create_symlink("folder", dir / "to-folder");
  fs::create_symlink("loop", dir / "loop");
  for (const char* name : {"socket", "to-folder", "folder", "loop"}) {
    SCOPED_TRACE(name);
    const Result result = Run({"julia", "--size", "3x3", "--out", (dir / name).string()});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  }
  close(sock);
  EXPECT_EQ(Listing(root_), (std::set<std::string>{"out", "out/socket", "out/folder",
                                                   "out/to-folder", "out/loop"}));
}

constexpr uid_t kNobody = 65534;

// The owner, group and permissions of `path` itself (a link is not followed).
struct Ownership {
  uid_t user;
  gid_t group;
  mode_t mode;
  bool operator==(const Ownership&) const = default;
};
Ownership OwnershipOf(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
  return {status.st_uid, status.st_gid, status.st_mode & 07777};
}

// In a sticky folder that everybody may write to, a symbolic link is followed
// only when it belongs to the caller or to the folder's owner, whatever the
// system's setting for such links; anything else is refused before drawing.
TEST_F(RenderCli, LinksPlantedByOthersAreNotFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make files of another user";
  const fs::path dir = root_ / "out", shared = dir / "shared", theirs = dir / "theirs";
  for (const fs::path& folder : {shared, theirs}) {
    fs::create_directory(folder);
    ASSERT_EQ(chmod(folder.c_str(), 01777), 0);
  }
  ASSERT_EQ(chown(theirs.c_str(), kNobody, kNobody), 0);  // a sticky folder of nobody's
  std::ofstream(dir / "victim") << "precious";
  fs::create_directory(dir / "elsewhere");
  const auto plant = [](const fs::path& target, const fs::path& link, uid_t owner) {
    fs::create_symlink(target, link);
    ASSERT_EQ(lchown(link.c_str(), owner, owner), 0);
  };
  plant(dir / "victim", shared / "planted.png", kNobody);
  plant(dir / "elsewhere", shared / "planted-folder", kNobody);
  plant(dir / "elsewhere" / "mine.png", shared / "mine.png", 0);
  plant(dir / "elsewhere" / "owners.png", theirs / "owners.png", kNobody);
  plant(dir / "elsewhere" / "plain.png", dir / "plain.png", kNobody);  // no sticky folder

  struct Case {
    fs::path out;
    bool refused;
  };
  for (const Case& c : {Case{shared / "planted.png", true},
                        Case{shared / "planted-folder" / "victim", true},
                        Case{shared / "mine.png", false},
                        Case{theirs / "owners.png", false},
                        Case{dir / "plain.png", false}}) {
    SCOPED_TRACE(c.out);
    const Result result = Run({"julia", "--size", "8x8", "--out", c.out.string()});
    if (c.refused) {
      EXPECT_EQ(result.exitCode, 2);
      EXPECT_EQ(result.err, "zentrovia-render: cannot write " + Quoted(c.out.string()) +
                                ": a symbolic link of another user in a sticky folder open to "
                                "everybody is not followed\n");
    } else {
      EXPECT_EQ(result.exitCode, 0) << result.err;
      EXPECT_TRUE(fs::is_symlink(c.out));
      EXPECT_TRUE(testing::ReadPng(c.out.string()).has_value());
    }
  }
  EXPECT_EQ(ReadText(dir / "victim"), "precious");
  EXPECT_EQ(Listing(dir / "elsewhere"), (std::set<std::string>{"mine.png", "owners.png", "plain.png"}));

  // A frame of a sequence is checked before any frame is drawn.
  plant(dir / "victim", shared / "f2.png", kNobody);
  const Result result = Run({"julia", "--frames", "3", "--to", "P=-0.8", "--size", "8x8", "--out",
                             (shared / "f%d.png").string()});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_NE(result.err.find("f2.png': a symbolic link of another user"), std::string::npos)
      << result.err;
  EXPECT_FALSE(fs::exists(shared / "f0.png"));
  EXPECT_EQ(ReadText(dir / "victim"), "precious");
}

// The same rule for FIFOs, which a shell's `>` follows where
// fs.protected_fifos is set: one of another user in a sticky folder open to
// everybody is refused before anything is drawn, also for a run as nobody.
TEST_F(RenderCli, FifosPlantedByOthersAreNotWritten) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make files of another user";
  ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
  const fs::path dir = root_ / "out", shared = dir / "shared", theirs = dir / "theirs";
  for (const fs::path& folder : {shared, theirs}) {
    fs::create_directory(folder);
    ASSERT_EQ(chmod(folder.c_str(), 01777), 0);
  }
  ASSERT_EQ(chown(theirs.c_str(), kNobody, kNobody), 0);
  const auto plant = [](const fs::path& fifo, uid_t owner) {
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    ASSERT_EQ(chown(fifo.c_str(), owner, owner), 0);
    ASSERT_EQ(chmod(fifo.c_str(), 0666), 0);
  };
  plant(shared / "planted.fifo", kNobody);
  plant(shared / "mine.fifo", 0);
  plant(theirs / "owners.fifo", kNobody);
  plant(theirs / "roots.fifo", 0);
  plant(dir / "plain.fifo", kNobody);  // no sticky folder

  struct Case {
    fs::path fifo;
    bool asNobody;
    bool refused;
  };
  for (const Case& c : {Case{shared / "planted.fifo", false, true},
                        Case{theirs / "roots.fifo", true, true},
                        Case{shared / "mine.fifo", false, false},
                        Case{theirs / "owners.fifo", false, false},
                        Case{shared / "mine.fifo", true, false},  // the folder's owner's
                        Case{dir / "plain.fifo", false, false}}) {
    SCOPED_TRACE(c.fifo.string() + (c.asNobody ? " as nobody" : ""));
    const std::vector<std::string> args = {"julia", "--size", "8x8", "--out", c.fifo.string()};
    if (c.refused) {
      // Nobody reads: a renderer that opened the FIFO would wait there.
      const Result result = c.asNobody ? RunAsNobody(args) : Run(args, 10s);
      EXPECT_EQ(result.exitCode, 2);
      EXPECT_EQ(result.err, "zentrovia-render: cannot write " + Quoted(c.fifo.string()) +
                                ": a FIFO of another user in a sticky folder open to everybody is "
                                "not written to\n");
    } else {
      std::string picture;
      std::thread reader([&] { picture = ReadText(c.fifo); });
      const Result result = c.asNobody ? RunAsNobody(args) : Run(args);
      // A reader still waiting for a writer (the run failed) gets an end.
      if (const int writer = open(c.fifo.c_str(), O_WRONLY | O_NONBLOCK); writer >= 0) close(writer);
      reader.join();
      EXPECT_EQ(result.exitCode, 0) << result.err;
      EXPECT_EQ(picture.substr(0, 8), "\x89PNG\r\n\x1a\n");
    }
  }
}

// A terminal shows no picture: a terminal's device is refused as standard
// output on a terminal is, by its own name and as the controlling terminal.
TEST_F(RenderCli, TerminalsAreRefused) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  fcntl(master, F_SETFD, FD_CLOEXEC);
  const std::string terminal = ptsname(master);
  const Result byName = Run({"julia", "--size", "8x8", "--out", terminal});
  EXPECT_EQ(byName.exitCode, 2);
  EXPECT_EQ(byName.err, "zentrovia-render: cannot write " + Quoted(terminal) + ": it is a terminal\n");
  // In a session of its own with the terminal as its controlling terminal.
  const Result controlling =
      RunWith({"/bin/sh", "-c", "exec <\"$1\"; exec /usr/bin/setsid -w -c \"$0\" julia --size 8x8 "
                                "--out /dev/tty",
               ZENTROVIA_RENDER, terminal});
  EXPECT_EQ(controlling.exitCode, 2);
  EXPECT_EQ(controlling.err, "zentrovia-render: cannot write '/dev/tty': it is a terminal\n");
  char received[256];
  EXPECT_LE(read(master, received, sizeof received), 0) << "the terminal received bytes";
  close(master);
}

// The folder is held open while drawing: renamed, and another put in its
// place, it still receives the picture.
TEST_F(RenderCli, FolderRenamedWhileDrawingStillGetsThePicture) {
  const fs::path dir = root_ / "out";
  fs::create_directory(dir / "pictures");
  const pid_t pid = Start({"mandelbrot", "--size", "1500x1500", "--scalar", "--out",
                           (dir / "pictures" / "m.png").string()});
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(WaitForOpenOutput(pid, dir / "pictures"));
  fs::rename(dir / "pictures", dir / "moved");
  fs::create_directory(dir / "pictures");
  const Result result = Wait(pid);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(testing::ReadPng((dir / "moved" / "m.png").string()).has_value());
  EXPECT_EQ(Listing(dir), (std::set<std::string>{"moved", "moved/m.png", "pictures"}));
}

// A path that names an open descriptor of the renderer is written to as that
// descriptor: through a pipe, appended to a file opened to append, into a
// deleted file; never replaced by a file of that name.
TEST_F(RenderCli, DescriptorsAreWrittenAsTheyAre) {
  const fs::path dir = root_ / "out";
  const std::string picture = "\"$0\" julia --size 31x17 --out ";
  const DirectDraw expected =
      DrawDirectly(FractalKind::Julia, 31, 17, FieldTexts(PageOf(FractalKind::Julia), {}));
  const auto checkPng = [&](const std::string& bytes) {
    std::ofstream(dir / "check.png", std::ios::binary) << bytes;
    const auto png = testing::ReadPng((dir / "check.png").string());
    fs::remove(dir / "check.png");
    ASSERT_TRUE(png.has_value());
    EXPECT_EQ(png->rgba, expected.rgba);
  };

  for (const char* out : {"/dev/stdout", "/proc/self/fd/1", "/dev/fd/1"}) {
    SCOPED_TRACE(out);
    const Result result = RunScript(picture + out + " | cat > piped.png", dir);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    checkPng(ReadText(dir / "piped.png"));
    fs::remove(dir / "piped.png");
  }
  for (const char* out : {"/dev/fd/3", "/proc/self/fd/3"}) {
    SCOPED_TRACE(out);
    std::ofstream(dir / "log.bin") << "log\n";
    const Result result = RunScript(picture + out + " 3>>log.bin", dir);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::string log = ReadText(dir / "log.bin");
    ASSERT_EQ(log.substr(0, 4), "log\n");
    checkPng(log.substr(4));
  }
  {
    SCOPED_TRACE("a deleted file");
    const Result result = RunScript(
        "exec 3>gone.png; rm gone.png; " + picture + "/dev/fd/3 && cat /dev/fd/3", dir);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    checkPng(result.out);
  }
  {
    SCOPED_TRACE("a process substitution");
    const Result result = RunWith({"/bin/bash", "-c",
                                   "cd \"$1\" && \"$0\" julia --size 31x17 --out >(cat > sub.png); "
                                   "wait $!",
                                   ZENTROVIA_RENDER, dir.string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    checkPng(ReadText(dir / "sub.png"));
    fs::remove(dir / "sub.png");
  }
  EXPECT_EQ(Listing(dir), std::set<std::string>{"log.bin"});

  // Standard output cannot take both the picture and --params.
  const Result both = RunScript(picture + "/dev/stdout --params | cat", dir);
  EXPECT_EQ(both.exitCode, 0);  // cat's
  EXPECT_EQ(both.out, "");
  EXPECT_EQ(both.err, "zentrovia-render: --params and --out '/dev/stdout' would both write to "
                      "standard output\n");

  // Nor can it by another descriptor or name of what it writes to.
  for (const std::string redirection : {"3>&1", "3>>same.txt >>same.txt"}) {
    SCOPED_TRACE(redirection);
    const Result other = RunScript(picture + "/dev/fd/3 --params " + redirection, dir);
    EXPECT_EQ(other.exitCode, 2);
    EXPECT_EQ(other.out, "");
    EXPECT_EQ(other.err, "zentrovia-render: --params and --out '/dev/fd/3' would both write to "
                         "standard output\n");
    fs::remove(dir / "same.txt");
  }

  // A descriptor open for reading only, or not open at all, is refused.
  const Result readOnly = RunScript(picture + "/dev/fd/3 3<log.bin", dir);
  EXPECT_EQ(readOnly.exitCode, 2);
  EXPECT_EQ(readOnly.err,
            "zentrovia-render: cannot write '/dev/fd/3': the descriptor is not open for writing\n");
  const Result closed = RunScript(picture + "/dev/fd/7", dir);
  EXPECT_EQ(closed.exitCode, 2);
  EXPECT_EQ(closed.err, "zentrovia-render: cannot write '/dev/fd/7': No such file or directory\n");
}

// A replaced file keeps its owner, group and permissions where the caller
// may give them; a file the caller could not write to is refused before
// drawing. A hard link is broken by the replacement.
TEST_F(RenderCli, ReplacingSomeoneElsesFile) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make files of another user";
  const fs::path dir = root_ / "out";
  ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
  ASSERT_EQ(chmod(dir.c_str(), 01777), 0);  // a sticky folder open to everybody
  const auto make = [&](const std::string& name, uid_t owner, mode_t mode) {
    std::ofstream(dir / name) << "old " << name;
    EXPECT_EQ(chown((dir / name).c_str(), owner, owner), 0);
    EXPECT_EQ(chmod((dir / name).c_str(), mode), 0);
  };

  // Root replacing nobody's file.
  make("nobodys.png", kNobody, 0640);
  fs::create_hard_link(dir / "nobodys.png", dir / "hard-link");
  Result result = Run({"julia", "--size", "8x8", "--out", (dir / "nobodys.png").string()});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(OwnershipOf(dir / "nobodys.png"), (Ownership{kNobody, kNobody, 0640}));
  EXPECT_TRUE(testing::ReadPng((dir / "nobodys.png").string()).has_value());
  EXPECT_EQ(ReadText(dir / "hard-link"), "old nobodys.png");

  // Nobody replacing its own file, and refused two files it could not write.
  make("own.png", kNobody, 0604);
  make("read-only.png", kNobody, 0444);
  make("roots.png", 0, 0666);
  struct Case {
    std::string name;
    std::string refusal;  // empty: replaced
  };
  for (const Case& c : {Case{"own.png", ""},
                        Case{"read-only.png", "it cannot be opened for writing: Permission denied"},
                        Case{"roots.png", "the file belongs to another user in a sticky folder"}}) {
    SCOPED_TRACE(c.name);
    const Ownership before = OwnershipOf(dir / c.name);
    // Large enough that a refusal after the draw would show as a time out.
    result = RunAsNobody({"julia", "--size", c.refusal.empty() ? "8x8" : "65535x65535", "--out",
                          (dir / c.name).string()});
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(OwnershipOf(dir / c.name), before);
    if (c.refusal.empty()) {
      EXPECT_EQ(result.exitCode, 0) << result.err;
      EXPECT_TRUE(testing::ReadPng((dir / c.name).string()).has_value());
    } else {
      EXPECT_EQ(result.exitCode, 2);
      EXPECT_EQ(result.err, "zentrovia-render: cannot write " + Quoted((dir / c.name).string()) +
                                ": " + c.refusal + "\n");
      EXPECT_EQ(ReadText(dir / c.name), "old " + c.name);
    }
  }
  EXPECT_EQ(Listing(dir), (std::set<std::string>{"nobodys.png", "hard-link", "own.png",
                                                  "read-only.png", "roots.png"}));
}

// A pattern whose frames of the range are one file is refused before
// drawing; the same pattern over a range without such frames draws.
TEST_F(RenderCli, FramesThatAreOneFileAreRefused) {
  const fs::path dir = root_ / "out";
  for (const char* folder : {"d0", "d1", "d2"}) fs::create_directory(dir / folder);
  fs::create_symlink("same.png", dir / "l1.png");
  fs::create_symlink("same.png", dir / "l2.png");
  fs::create_directory_symlink("d0", dir / "d3");
  struct Case {
    std::string pattern;
    std::string first, last;
    std::string frames;  // the frames named in the refusal; empty: drawn
  };
  for (const Case& c : {Case{"d%d/../f.png", "0", "2", "0 and 1"},
                        Case{"l%d.png", "0", "2", "1 and 2"},
                        Case{"d%d/f.png", "0", "3", "0 and 3"},  // d3 is a link to d0
                        Case{"l%d.png", "0", "1", ""},
                        Case{"d%d/f.png", "1", "3", ""}}) {
    const std::string pattern = (dir / c.pattern).string();
    SCOPED_TRACE(pattern + " " + c.first + " to " + c.last);
    const std::set<std::string> before = Listing(dir);
    const Result result = Run({"julia", "--frames", "4", "--to", "P=-0.8", "--size", "8x8",
                               "--first", c.first, "--last", c.last, "--out", pattern});
    if (c.frames.empty()) {
      EXPECT_EQ(result.exitCode, 0) << result.err;
    } else {
      EXPECT_EQ(result.exitCode, 2);
      EXPECT_EQ(result.err, "zentrovia-render: frames " + c.frames + " of " + Quoted(pattern) +
                                " are the same file\n");
      EXPECT_EQ(Listing(dir), before);
    }
  }
  EXPECT_TRUE(fs::exists(dir / "same.png"));
  EXPECT_TRUE(fs::exists(dir / "d1" / "f.png"));
}

// A file-size limit reached midway, or memory that runs out, fails the run
// with one line and leaves nothing behind.
TEST_F(RenderCli, RunsThatFailMidwayLeaveNothing) {
  std::vector<std::string> limits = {"ulimit -f 64"};
#ifndef __SANITIZE_ADDRESS__  // AddressSanitizer itself needs terabytes of address space
  limits.push_back("ulimit -v 35000");
#endif
  for (const std::string& limit : limits) {
    SCOPED_TRACE(limit);
    const Result result =
        RunWith({"/bin/sh", "-c", limit + "; exec \"$0\" \"$@\"", ZENTROVIA_RENDER, "julia",
                 "--size", "65535x2000", "--out", OutPath()});
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_EQ(result.err.rfind("zentrovia-render: ", 0), 0u) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(Listing(root_), std::set<std::string>{"out"});
  }
}

// A close that fails once the whole picture is written (a quota, NFS writing
// back) fails the run: the picture never takes the name, a replaced file
// stays as it was, and no temporary file is left.
TEST_F(RenderCli, CloseThatFailsLeavesNoFile) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "AddressSanitizer must be the first library loaded";
#endif
  const fs::path dir = root_ / "out";
  struct Case {
    const char* what;
    std::string preload;
    bool existing;
  };
  const std::string named = FAIL_CLOSE_LIBRARY ":" NO_TMPFILE_LIBRARY;
  for (const Case& c : {Case{"new, unnamed file", FAIL_CLOSE_LIBRARY, false},
                        Case{"replaced, unnamed file", FAIL_CLOSE_LIBRARY, true},
                        Case{"new, named temporary file", named, false},
                        Case{"replaced, named temporary file", named, true}}) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir);
    fs::create_directory(dir);
    if (c.existing) std::ofstream(OutPath()) << "old";
    const Result result = RunWith({"/usr/bin/env", "LD_PRELOAD=" + c.preload, ZENTROVIA_RENDER,
                                   "julia", "--size", "40x30", "--out", OutPath()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err,
              "zentrovia-render: cannot write " + Quoted(OutPath()) + ": Disk quota exceeded\n");
    EXPECT_EQ(Listing(dir), c.existing ? std::set<std::string>{"out.png"} : std::set<std::string>{});
    if (c.existing) {
      EXPECT_EQ(ReadText(OutPath()), "old");
    }
  }
}

// A large file is brought to the disk while it is written; a failure there
// (which the fsync at the end may no longer see) fails the run as a failed
// close does: no file takes the name, a replaced one stays as it was. The
// same for a picture, a part and a join.
TEST_F(RenderCli, FailureToReachTheDiskWhileWritingLeavesNoFile) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "AddressSanitizer must be the first library loaded";
#endif
  // About 7 MB of PNG or part: more than the step at which the disk is
  // asked to catch up. The parts to join are written as usual.
  const std::vector<std::string> julia = {"julia", "--size", "4000x4000"};
  const std::string parts = (root_ / "part-%d.zpt").string();
  std::vector<std::string> makeParts = {ZENTROVIA_RENDER};
  makeParts.insert(makeParts.end(), julia.begin(), julia.end());
  for (const char* part : {"0/2", "1/2"}) {
    std::vector<std::string> args = makeParts;
    args.insert(args.end(), {"--part", part, "--out", parts});
    ASSERT_EQ(RunWith(args).exitCode, 0) << part;
  }
  struct Case {
    const char* what;
    std::vector<std::string> args;  // the output follows
  };
  const std::vector<Case> cases = {
      {"picture", {julia[0], julia[1], julia[2], "--out"}},
      {"part", {julia[0], julia[1], julia[2], "--part", "0/1", "--out"}},
      {"join", {"join", (root_ / "part-0.zpt").string(), (root_ / "part-1.zpt").string(), "--out"}},
  };
  const fs::path dir = root_ / "out";
  for (const Case& c : cases) {
    for (const bool existing : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (existing ? ", replaced file" : ", new file"));
      fs::remove_all(dir);
      fs::create_directory(dir);
      if (existing) std::ofstream(OutPath()) << "old";
      std::vector<std::string> command = {"/usr/bin/env", "LD_PRELOAD=" FAIL_DATASYNC_LIBRARY,
                                          ZENTROVIA_RENDER};
      command.insert(command.end(), c.args.begin(), c.args.end());
      command.push_back(OutPath());
      const Result result = RunWith(command);
      EXPECT_EQ(result.exitCode, 1);
      EXPECT_EQ(result.err,
                "zentrovia-render: cannot write " + Quoted(OutPath()) + ": Input/output error\n");
      EXPECT_EQ(Listing(dir), existing ? std::set<std::string>{"out.png"} : std::set<std::string>{});
      if (existing) {
        EXPECT_EQ(ReadText(OutPath()), "old");
      }
    }
  }
}

// A thread that cannot be started (pthread_create failing: the run's user
// has reached its process limit) ends the run with one line and exit 1,
// whichever thread it is: the threads started before it are stopped and
// joined, nothing is left behind.
TEST_F(RenderCli, ThreadThatCannotStartFailsTheRun) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as a user of its own";
  // A user id no account has, so that the limit counts this run's threads alone.
  const std::string user = std::to_string(0x40000000u + static_cast<unsigned>(getpid()));
  ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
  ASSERT_EQ(chown((root_ / "out").c_str(), std::stoul(user), std::stoul(user)), 0);
  const auto runWithLimit = [&](const std::string& threads) {
    std::vector<std::string> command{
        "/usr/bin/setpriv", "--reuid=" + user,     "--regid=" + user, "--clear-groups",
        "/usr/bin/prlimit", "--nproc=" + threads, ZENTROVIA_RENDER,  "julia",
        "--size",           "300x200",            "--out",           OutPath()};
#ifdef __SANITIZE_ADDRESS__  // the leak check at exit needs a thread of its own
    command.insert(command.begin(), {"/usr/bin/env", "ASAN_OPTIONS=detect_leaks=0"});
#endif
    return RunWith(command);
  };
  // The main thread, the pool's workers (which also compress) and the
  // writing thread: the limits fail the pool's first worker, then (on two
  // cores) the writing thread.
  const unsigned needed = UsableCores() + 1;
  for (unsigned limit = 1; limit < std::min(needed, 4u); ++limit) {
    SCOPED_TRACE("at most " + std::to_string(limit) + " threads");
    const Result result = runWithLimit(std::to_string(limit));
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err,
              "zentrovia-render: out of resources: cannot start a thread: Resource temporarily "
              "unavailable\n");
    EXPECT_EQ(Listing(root_), std::set<std::string>{"out"});
  }
  const Result result = runWithLimit(std::to_string(needed));
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(Listing(root_), (std::set<std::string>{"out", "out/out.png"}));
}

// A reader that goes away: the one writing thread gets the broken pipe.
// With SIGPIPE ignored the run fails with one line and exit 1; otherwise
// SIGPIPE ends it, as it would any filter.
TEST_F(RenderCli, ReaderThatGoesAwayEndsTheRun) {
  for (const bool ignored : {true, false}) {
    SCOPED_TRACE(ignored ? "SIGPIPE ignored" : "SIGPIPE by default");
    const std::string script = std::string(ignored ? "trap '' PIPE; " : "") +
                               "\"$0\" julia --size 3000x3000 --out - | head -c 100 >/dev/null; "
                               "echo \"${PIPESTATUS[0]}\"";
    const Result result = RunWith({"/bin/bash", "-c", script, ZENTROVIA_RENDER});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    if (ignored) {
      EXPECT_EQ(result.out, "1\n");
      EXPECT_EQ(result.err, "zentrovia-render: cannot write '-': Broken pipe\n");
    } else {
      EXPECT_EQ(result.out, std::to_string(128 + SIGPIPE) + "\n");
      EXPECT_EQ(result.err, "");
    }
  }
}

// Whatever signal ends a draw, even one that cannot be caught, no file is
// left: neither the picture nor a temporary file.
TEST_F(RenderCli, InterruptedRunLeavesNoTemporaryFile) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU,
                           SIGPIPE, SIGKILL}) {
    SCOPED_TRACE(strsignal(signal));
    // Big enough to be still drawing when the signal comes; no core files.
    const pid_t pid = StartProgram({"/bin/sh", "-c", "ulimit -c 0; exec \"$0\" \"$@\"",
                                    ZENTROVIA_RENDER, "mandelbrot", "--size", "12000x12000",
                                    "--out", OutPath()});
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(WaitForOpenOutput(pid, root_ / "out")) << "the output was never opened";
    kill(pid, signal);
    const Result result = Wait(pid);
    EXPECT_EQ(result.signal, signal);
    EXPECT_EQ(Listing(root_), std::set<std::string>{"out"});
  }
}

// Where the file system has no unnamed files, a named temporary file beside
// the output takes their place; it too is gone after a signal that can be
// caught, and it fits beside a name of 255 bytes.
TEST_F(RenderCli, NamedTemporaryFileWhereUnnamedOnesAreRefused) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "AddressSanitizer must be the first library loaded";
#endif
  const fs::path dir = root_ / "out";
  const auto command = [&](const fs::path& out, const char* size) {
    return std::vector<std::string>{"/usr/bin/env", "LD_PRELOAD=" NO_TMPFILE_LIBRARY,
                                    ZENTROVIA_RENDER, "mandelbrot", "--size", size, "--out",
                                    out.string()};
  };
  for (const int signal : {SIGINT, SIGUSR1, SIGPIPE}) {
    SCOPED_TRACE(strsignal(signal));
    const pid_t pid = StartProgram(command(OutPath(), "12000x12000"));
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitForOpenOutput(pid, dir));
    const std::set<std::string> drawing = Listing(dir);
    ASSERT_EQ(drawing.size(), 1u);
    EXPECT_EQ(drawing.begin()->rfind("out.png.tmp", 0), 0u) << *drawing.begin();
    kill(pid, signal);
    EXPECT_EQ(Wait(pid).signal, signal);
    EXPECT_EQ(Listing(root_), std::set<std::string>{"out"});
  }
  const fs::path longest = dir / (std::string(251, 'n') + ".png");
  for (const char* size : {"5x4", "6x3"}) {  // new, then replaced
    const Result result = RunWith(command(longest, size));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto png = testing::ReadPng(longest.string());
    ASSERT_TRUE(png.has_value());
    EXPECT_EQ(std::to_string(png->width) + "x" + std::to_string(png->height), size);
  }
  EXPECT_EQ(Listing(dir), std::set<std::string>{longest.filename().string()});
}

// There, a run killed outright leaves its temporary file; the next run that
// writes that picture removes it, but never the temporary file of a run that
// is still writing (it holds a lock on it), nor names of another pattern.
TEST_F(RenderCli, LeftoverTemporaryFilesAreRemovedByTheNextRun) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "AddressSanitizer must be the first library loaded";
#endif
  const fs::path dir = root_ / "out";
  const auto command = [&](const char* size) {
    return std::vector<std::string>{"/usr/bin/env", "LD_PRELOAD=" NO_TMPFILE_LIBRARY,
                                    ZENTROVIA_RENDER, "mandelbrot", "--size", size, "--out",
                                    OutPath()};
  };
  const std::set<std::string> others = {"other.png.tmpAbC123", "out.png.tmpAbC12", "out.png.tmp-bC123"};
  for (const std::string& name : others) std::ofstream(dir / name) << "not a leftover of out.png";

  pid_t pid = StartProgram(command("12000x12000"));
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(WaitForOpenOutput(pid, dir));
  kill(pid, SIGKILL);
  EXPECT_EQ(Wait(pid).signal, SIGKILL);
  ASSERT_EQ(Listing(dir).size(), others.size() + 1) << "no leftover";
  Result result = RunWith(command("5x4"));
  ASSERT_EQ(result.exitCode, 0) << result.err;
  std::set<std::string> expected = others;
  expected.insert("out.png");
  EXPECT_EQ(Listing(dir), expected);

  // A run still writing keeps its temporary file while another replaces the picture.
  pid = StartProgram(command("12000x12000"));
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(WaitForOpenOutput(pid, dir));
  const std::set<std::string> writing = Listing(dir);
  EXPECT_EQ(writing.size(), expected.size() + 1);
  result = RunWith(command("6x3"));
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(Listing(dir), writing);
  const auto png = testing::ReadPng(OutPath());
  EXPECT_TRUE(png.has_value() && png->width == 6u);
  kill(pid, SIGINT);
  EXPECT_EQ(Wait(pid).signal, SIGINT);
  EXPECT_EQ(Listing(dir), expected);
}

// A name of 255 bytes, the most a file name may have, new and replaced.
TEST_F(RenderCli, LongestFileNamesAreWritten) {
  for (const std::size_t length : {246, 255}) {
    const std::string name = std::string(length - 4, 'n') + ".png";
    const fs::path out = root_ / "out" / name;
    for (const char* size : {"5x4", "6x3"}) {
      SCOPED_TRACE(std::to_string(length) + " bytes, " + size);
      const Result result = Run({"dragon", "--size", size, "--out", out.string()});
      ASSERT_EQ(result.exitCode, 0) << result.err;
      const auto png = testing::ReadPng(out.string());
      ASSERT_TRUE(png.has_value());
      EXPECT_EQ(std::to_string(png->width) + "x" + std::to_string(png->height), size);
    }
    EXPECT_EQ(Listing(root_ / "out"), std::set<std::string>{name});
    fs::remove(out);
  }
}

// Forced on, the progress line shows when stderr is no terminal and is
// erased at the end; by default nothing shows there.
TEST_F(RenderCli, ProgressLineWhenForcedOnly) {
  Result result = Run({"dragon", "--size", "300x300", "--progress"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err.rfind("\rzentrovia-render: ", 0), 0u) << result.err;
  EXPECT_NE(result.err.find("%  elapsed "), std::string::npos) << result.err;
  const std::size_t last = result.err.rfind('\r');
  EXPECT_EQ(result.err.find_first_not_of(' ', result.err.rfind('\r', last - 1) + 1), last)
      << "the line is not blanked at the end";
  EXPECT_EQ(result.err.find('\n'), std::string::npos);
  result = Run({"dragon", "--size", "300x300", "--stats"});
  EXPECT_EQ(result.err.find('%'), std::string::npos) << result.err;
}

// On a terminal the line shows by default once a draw has taken longer than
// its delay (here: the draw waits for its output to be read), and --quiet
// keeps it away all the same.
TEST_F(RenderCli, ProgressLineOnATerminalUnlessQuiet) {
  const std::vector<std::string> draw = {"dragon", "--size", "2000x2000"};  // about 1.2 MB
  const Result shown = RunOnTerminal(draw, 800ms);
  ASSERT_EQ(shown.exitCode, 0) << shown.err;
  EXPECT_NE(shown.err.find("\rzentrovia-render: "), std::string::npos) << shown.err;
  EXPECT_NE(shown.err.find("%  elapsed "), std::string::npos) << shown.err;

  std::vector<std::string> quiet = draw;
  quiet.push_back("--quiet");
  const Result hidden = RunOnTerminal(quiet, 800ms);
  ASSERT_EQ(hidden.exitCode, 0) << hidden.err;
  EXPECT_EQ(hidden.err, "");
}

// The one full-size render: the page's own picture size is the default.
TEST_F(RenderCli, DefaultSizeIsThePagePictureSize) {
  const Result result = Run({"dragon", "--out", OutPath(), "--stats"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const auto png = testing::ReadPng(OutPath());
  ASSERT_TRUE(png.has_value());
  const PageSpec& page = PageOf(FractalKind::Dragon);
  EXPECT_EQ(png->width, page.pictureWidth);
  EXPECT_EQ(png->height, page.pictureHeight);
  EXPECT_EQ(StatValue(result.err, "pixels"), int64_t{page.pictureWidth} * page.pictureHeight);
}

TEST_F(RenderCli, HelpListsPagesFieldsAndOptions) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"mandelbrot", "X0=1", "--help"}}) {
    SCOPED_TRACE(Describe(args));
    const Result result = Run(args);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_NE(result.out.find("zentrovia-render PAGE"), std::string::npos);
    for (const char* option :
         {"--size", "--out", "--params", "--stats", "--scalar", "--version", "--help", "--from",
          "--frames", "--to", "--first", "--last", "--overwrite", "--threads", "\\n"})
      EXPECT_NE(result.out.find(option), std::string::npos) << option;
    for (const PageSpec& page : Pages()) {
      EXPECT_NE(result.out.find(page.name), std::string::npos) << page.name;
      for (const FieldSpec& field : page.fields) {
        std::string entry(field.name);
        entry += '=';
        for (char16_t c : field.presetText) entry += static_cast<char>(c);  // ASCII presets
        EXPECT_NE(result.out.find(entry), std::string::npos) << entry;
      }
    }
  }
}

TEST_F(RenderCli, VersionIsTheProjectVersion) {
  const Result result = Run({"--version"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, std::string("zentrovia-render ") + ZENTROVIA_VERSION + "\n");
}

}  // namespace
}  // namespace zentrovia
