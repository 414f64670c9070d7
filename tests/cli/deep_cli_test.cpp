// The renderer's deep views, run as a child process: refusals, the same
// bytes at every thread count, in parts and from the recipe, and the note
// on a double grid that collapses.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "png_reading.h"

// Passed to posix_spawn so the renderer runs with this test process's environment unchanged.
extern char** environ;

namespace zentrovia {
namespace {

namespace fs = std::filesystem;

// exitCode stays -1 when the spawn fails or the child ends without a normal exit, such as on a
// signal, so no such run passes a check for 0 or 2.
struct RunResult {
  int exitCode = -1;
  std::string err;
};

// Reads the whole file as raw bytes. The PNG checks compare these strings byte for byte and search
// them for the recipe's texts.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Each test gets a fresh temporary directory with an empty "out" folder, so OutEmpty can show that
// a refused run wrote nothing.
class DeepCli : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place, so it needs the string's own writable buffer; a failed
    // ASSERT here stops the test before it runs.
    std::string pattern = (fs::temp_directory_path() / "zentrovia-deep-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    fs::create_directory(dir_ / "out");
  }
  void TearDown() override {
    // The error_code overload keeps a failed cleanup from throwing out of TearDown.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // Runs the renderer binary named by ZENTROVIA_RENDER with args as argv[1] onward. Its stdout
  // goes to /dev/null and its stderr to a file that each run truncates, so err holds this run's
  // messages only. args is taken by value because argv needs non-const char pointers into its
  // strings.
  RunResult Render(std::vector<std::string> args) const {
    args.insert(args.begin(), ZENTROVIA_RENDER);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const std::string err = (dir_ / "stderr").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    RunResult run;
    // posix_spawn runs argv[0] as a path, with no PATH search; waitpid blocks until the child
    // ends, so every output file is complete when Render returns.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
      int status = 0;
      waitpid(pid, &status, 0);
      if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    run.err = ReadFile(err);
    return run;
  }

  // Paths under the out folder, where every picture, part and frame of a test is written.
  std::string Out(const std::string& name) const { return (dir_ / "out" / name).string(); }
  bool OutEmpty() const { return fs::is_empty(dir_ / "out"); }

  fs::path dir_;
};

// A view 10^-40 wide at the Misiurewicz point i, with texts of 45 digits.
const std::vector<std::string> kDeepView = {
    "mandelbrot", "--deep",
    "X0=-0.000000000000000000000000000000000000000050",
    "X1=0.000000000000000000000000000000000000000050",
    "Y0=0.999999999999999999999999999999999999999962",
    "Y1=1.000000000000000000000000000000000000000038",
    "adderEd=4384"};

// Appends more to a copy of args, so shared views such as kDeepView stay unchanged across calls.
std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// Every misuse must exit with code 2, print its message to stderr and write no file.
TEST_F(DeepCli, MisuseIsRefusedWithItsMessage) {
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"julia", "--deep"}, "--deep draws the mandelbrot page only: the julia page's view is fixed"},
      {{"dragon", "--deep"}, "--deep draws the mandelbrot page only: the dragon page's view is fixed"},
      {{"mandelbrot", "--deep", "X1=0." + std::string(4095, '1')},
       "X1: a deep view's text holds at most 4096 characters, this one 4097"},
      {{"mandelbrot", "--deep", "Y0=1e100000"}, "Y0: the exponent is too large for a deep view"},
      {{"mandelbrot", "--deep", "X0=-1e-100001"}, "X0: the exponent is too large for a deep view"},
      {{"mandelbrot", "--deep", "--params"}, "--params prints a double draw's values"},
  };
  for (const auto& c : cases) {
    // Each case gets an --out so that only the misuse itself can cause the refusal.
    const RunResult run = Render(With(c.args, {"--out", Out("x.png")}));
    EXPECT_EQ(run.exitCode, 2) << c.message;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_TRUE(OutEmpty()) << c.message;
  }
  // A text of exactly the limit is drawn.
  const RunResult atLimit =
      Render({"mandelbrot", "--deep", "X1=0." + std::string(4094, '1'), "--size", "3x3", "--out",
              Out("limit.png")});
  EXPECT_EQ(atLimit.exitCode, 0) << atLimit.err;
}

// 10^-300 wide at i: differences below a double's range, a pixel at a time.
std::vector<std::string> WideDifferencesView() {
  // Each view here is drawn at 23x17 instead of 61x47, a smaller picture.
  return {"mandelbrot", "--deep", "adderEd=4384", "X0=-0.5e-300", "X1=0.5e-300",
          "Y0=0." + std::string(300, '9') + "6", "Y1=1." + std::string(299, '0') + "4"};
}

// Parameter 0 picks kDeepView at 61x47, parameter 1 the 10^-300 view at 23x17.
class DeepCliViews : public DeepCli, public ::testing::WithParamInterface<int> {};

TEST_P(DeepCliViews, SameBytesAtEveryThreadCountInPartsAndFromTheRecipe) {
  const std::vector<std::string> view =
      GetParam() == 0 ? With(kDeepView, {"--size", "61x47"}) : With(WideDifferencesView(), {"--size", "23x17"});
  // The single-thread picture is the reference. The later check finds "deep=1\n" among its raw
  // bytes, so the recipe is stored in the file as plain text.
  ASSERT_EQ(Render(With(view, {"--threads", "1", "--out", Out("t1.png")})).exitCode, 0);
  const std::string reference = ReadFile(Out("t1.png"));
  ASSERT_FALSE(reference.empty());
  EXPECT_NE(reference.find("deep=1\n"), std::string::npos);
  // Every other thread count must give the same file, byte for byte, not only the same pixels.
  for (const char* threads : {"2", "3", "7"}) {
    const std::string out = Out(std::string("t") + threads + ".png");
    ASSERT_EQ(Render(With(view, {"--threads", threads, "--out", out})).exitCode, 0);
    EXPECT_EQ(ReadFile(out), reference) << threads << " threads";
  }
  std::vector<std::string> join = {"join", "--out", Out("joined.png")};
  // Three parts, k/3 for k = 0..2, are passed to join in that order; the joined file must equal
  // the reference.
  for (int k = 0; k < 3; ++k) {
    const std::string part = Out("part" + std::to_string(k));
    ASSERT_EQ(Render(With(view, {"--part", std::to_string(k) + "/3", "--out", part})).exitCode, 0);
    join.push_back(part);
  }
  ASSERT_EQ(Render(join).exitCode, 0);
  EXPECT_EQ(ReadFile(Out("joined.png")), reference);
  // --from draws again from the recipe stored in t1.png, with no view arguments.
  ASSERT_EQ(Render({"--from", Out("t1.png"), "--out", Out("again.png")}).exitCode, 0);
  EXPECT_EQ(ReadFile(Out("again.png")), reference);
}

INSTANTIATE_TEST_SUITE_P(DoublesAndWide, DeepCliViews, ::testing::Values(0, 1));

// Only the decoded RGBA pixels are compared, not file bytes, so the two files may differ
// elsewhere.
TEST_F(DeepCli, PlainIterationDrawsTheSamePixels) {
  const std::vector<std::string> view = With(kDeepView, {"--size", "31x23"});
  ASSERT_EQ(Render(With(view, {"--out", Out("engine.png")})).exitCode, 0);
  ASSERT_EQ(Render(With(view, {"--scalar", "--out", Out("plain.png")})).exitCode, 0);
  const auto engine = testing::ReadPng(Out("engine.png"));
  const auto plain = testing::ReadPng(Out("plain.png"));
  ASSERT_TRUE(engine && plain);
  EXPECT_EQ(engine->rgba, plain->rgba);
}

// A deep zoom from the whole set to 10^-30 at i: each frame alone from its
// recipe, a range alone, and the film backwards give the same files.
TEST_F(DeepCli, FilmFramesAreTheSameAloneInRangesAndBackwards) {
  const std::vector<std::string> whole = {"X0=-2.1", "X1=1.1", "Y0=-0.9", "Y1=0.9"};
  const std::vector<std::string> deep = {"X0=-1e-30", "X1=1e-30", "Y0=0.9999999999999999999999999999994375",
                                         "Y1=1.0000000000000000000000000000005625"};
  // Builds a five-frame film from one view to another at 32x18; the %d in pattern becomes each
  // frame's index, 0 to 4.
  const auto film = [&](const std::vector<std::string>& from, const std::vector<std::string>& to,
                        const std::string& pattern, std::vector<std::string> more) {
    std::vector<std::string> args = {"mandelbrot", "--deep", "adderEd=100"};
    args.insert(args.end(), from.begin(), from.end());
    args.push_back("--to");
    args.insert(args.end(), to.begin(), to.end());
    args.insert(args.end(), {"--frames", "5", "--size", "32x18", "--out", Out(pattern)});
    args.insert(args.end(), more.begin(), more.end());
    return Render(args);
  };
  ASSERT_EQ(film(whole, deep, "in-%d.png", {}).exitCode, 0);
  // The backwards film must give frame 4 - k where the forward film gives frame k.
  ASSERT_EQ(film(deep, whole, "out-%d.png", {}).exitCode, 0);
  // With --first 2 --last 3 only frames 2 and 3 are written, under the same indices they have in
  // the whole film.
  ASSERT_EQ(film(whole, deep, "range-%d.png", {"--first", "2", "--last", "3"}).exitCode, 0);
  for (int k = 0; k < 5; ++k) {
    const std::string frame = ReadFile(Out("in-" + std::to_string(k) + ".png"));
    ASSERT_FALSE(frame.empty());
    EXPECT_EQ(ReadFile(Out("out-" + std::to_string(4 - k) + ".png")), frame) << k;
    if (k == 2 || k == 3) {
      EXPECT_EQ(ReadFile(Out("range-" + std::to_string(k) + ".png")), frame) << k;
    }
    const std::string alone = Out("alone-" + std::to_string(k) + ".png");
    // Each frame, drawn again from the recipe in its own file, must give that file's bytes.
    ASSERT_EQ(Render({"--from", Out("in-" + std::to_string(k) + ".png"), "--out", alone}).exitCode, 0);
    EXPECT_EQ(ReadFile(alone), frame) << k;
  }
  // A middle frame's texts carry the digits of its depth.
  const std::string middle = ReadFile(Out("in-3.png"));
  const std::size_t x0 = middle.find("X0=");
  ASSERT_NE(x0, std::string::npos);
  // The X0 line must be longer than 25 characters, so frame 3's texts carry digits to match its
  // depth.
  EXPECT_GT(middle.find('\n', x0) - x0, 25u) << middle.substr(x0, 80);
}

// The README's film to a minibrot 10^-100 across, in four small frames:
// coordinates that differ only past the 100th digit zoom like any others.
TEST_F(DeepCli, FilmReachesAViewTenToTheMinus100Wide) {
  const std::string x0 = "X0=-0.22815549365396181921457201409912600673739835117451032255893325604528532300607362057365195865306963361738",
                    x1 = "X1=-0.22815549365396181921457201409912600673739835117451032255893325604528532300607362057365195865306963331738",
                    y0 = "Y0=1.11514250803993735974576463631501406818877809046796543699065039652112190349016481314642559123578725618923",
                    y1 = "Y1=1.11514250803993735974576463631501406818877809046796543699065039652112190349016481314642559123578725635798";
  // Four frames from the whole set to the target, so frame 3 is the target view itself.
  const RunResult run = Render({"mandelbrot", "--deep", "adderEd=4384", "X0=-2.1", "X1=1.1", "Y0=-0.9",
                                "Y1=0.9", "--to", x0, x1, y0, y1, "--frames", "4", "--size", "32x18",
                                "--out", Out("m-%d.png")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string last = ReadFile(Out("m-3.png"));
  // Its stored texts must be the target texts exactly, each ending its own line.
  for (const std::string& text : {x0, x1, y0, y1}) EXPECT_NE(last.find(text + "\n"), std::string::npos);
  // Frame 2 is 10^-66 wide: its texts carry some 90 digits.
  const std::string frame = ReadFile(Out("m-2.png"));
  const std::size_t at = frame.find("X0=");
  ASSERT_NE(at, std::string::npos);
  EXPECT_GT(frame.find('\n', at) - at, 85u) << frame.substr(at, 120);
  const auto picture = testing::ReadPng(Out("m-3.png"));
  ASSERT_TRUE(picture);
  // The minibrot: the bound's colour in the middle of the last frame.
  const std::size_t middle = (9 * 32 + 16) * 4;
  // R, G and B read as one 24-bit number must equal the bound of 3826 steps times adderEd 4384,
  // that is 16,773,184, which is below 2^24.
  EXPECT_EQ(picture->rgba[middle] * 65536 + picture->rgba[middle + 1] * 256 + picture->rgba[middle + 2],
            3826 * 4384);
}

// Frames just above a target 10^-4077 wide at y = 1 need more digits than a
// deep text holds: refused before anything is drawn.
TEST_F(DeepCli, FilmWhoseFramesNeedTooLongTextsIsRefused) {
  // Only frame 99998 of 100000 is asked for; the refusal must still come before any file is
  // written.
  const RunResult run = Render({"mandelbrot", "--deep", "--to", "X0=-1e-4077", "X1=1e-4077",
                                "Y0=0." + std::string(4077, '9'), "Y1=1." + std::string(4076, '0') + "1",
                                "--frames", "100000", "--first", "99998", "--last", "99998",
                                "--size", "8x6", "--out", Out("f-%d.png")});
  EXPECT_EQ(run.exitCode, 2);
  // Only the leading 4 of the character count is matched, so the test does not depend on the exact
  // figure.
  EXPECT_NE(run.err.find("--frames: frame 99998 needs 4"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("characters for its view's texts, more than the 4096"), std::string::npos);
  EXPECT_TRUE(OutEmpty());
}

TEST_F(DeepCli, DoubleGridThatCollapsesNamesTheDeepOption) {
  // The two X texts differ by 10^-17, less than the spacing of doubles near 0.75, so neighbouring
  // columns fall on the same point.
  const std::vector<std::string> narrow = {"mandelbrot", "X0=-0.75", "X1=-0.74999999999999999",
                                           "--size", "40x30", "--out", Out("narrow.png")};
  const RunResult collapsed = Render(narrow);
  // The collapse gives a note on stderr, but the draw still succeeds with exit code 0.
  EXPECT_EQ(collapsed.exitCode, 0);
  EXPECT_NE(collapsed.err.find("neighbouring columns or rows get the same point; --deep draws it"),
            std::string::npos)
      << collapsed.err;
  // The preset view and the same narrow view with --deep must both leave stderr empty, so the note
  // appears only for a collapsed double grid.
  EXPECT_EQ(Render({"mandelbrot", "--size", "40x30", "--out", Out("preset.png")}).err, "");
  EXPECT_EQ(Render(With(narrow, {"--deep"})).err, "");
}

}  // namespace
}  // namespace zentrovia
