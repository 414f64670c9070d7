// Posters in parts: the part grid, part files read back (cut short at every
// chunk boundary), and the built zentrovia-render drawing parts, resuming
// them, and joining them into the very file one run writes, or refusing.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "parts/part_file.h"
#include "parts/part_grid.h"
#include "png/png_bytes.h"

extern char** environ;

namespace zentrovia {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(PartGrid, PartsAreWholeBandsThatCoverThePictureOnce) {
  for (const uint32_t height : {1u, 7u, 16u, 200u, 1081u, 65535u}) {
    const uint32_t bandRows = PngBandRows({1920, height});
    for (const uint32_t parts : {1u, 2u, 3u, 17u, 64u, std::min(height, 4099u)}) {
      if (parts > height) continue;
      uint32_t row = 0;
      for (uint32_t k = 0; k < parts; ++k) {
        const PartRows rows = PartRowsOf(height, bandRows, k, parts);
        SCOPED_TRACE(std::to_string(k) + "/" + std::to_string(parts) + " of " +
                     std::to_string(height));
        ASSERT_EQ(rows.firstRow, row);
        if (rows.rows > 0) {
          ASSERT_EQ(rows.firstRow % bandRows, 0u);
        }
        row += rows.rows;
      }
      EXPECT_EQ(row, height);
    }
  }
  // The grid is the picture's alone: 65535 rows of 65535 pixels in bands of
  // 8 rows (3 MiB of pixels, rounded down to whole vectors of rows), whatever
  // the number of parts.
  EXPECT_EQ(PngBandRows({65535, 65535}), 8u);
}

struct Result {
  int exitCode = -1;
  std::string out;
  std::string err;
};

class Parts : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "zentrovia-parts-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  pid_t Start(const std::vector<std::string>& args) const {
    std::vector<std::string> command{ZENTROVIA_RENDER};
    command.insert(command.end(), args.begin(), args.end());
    return StartProgram(command);
  }
  // Starts command[0] with the arguments that follow, in the scratch folder.
  pid_t StartProgram(const std::vector<std::string>& command) const {
    std::vector<char*> argv;
    for (const std::string& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const std::string out = (dir_ / "stdout").string(), err = (dir_ / "stderr").string();
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addchdir_np(&actions, dir_.c_str());
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }
  Result Wait(pid_t pid) const {
    int status = 0;
    waitpid(pid, &status, 0);
    Result result;
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    result.out = ReadBytes(dir_ / "stdout");
    result.err = ReadBytes(dir_ / "stderr");
    fs::remove(dir_ / "stdout");
    fs::remove(dir_ / "stderr");
    return result;
  }
  Result Run(const std::vector<std::string>& args) const { return Wait(Start(args)); }

  // Draws every part of `picture` into part-K.zpt (K from `first` on), with
  // 1 to 3 threads by turns; returns their names.
  std::vector<std::string> DrawParts(std::vector<std::string> picture, uint32_t parts,
                                     const std::string& prefix = "part") {
    std::vector<std::string> names;
    for (uint32_t k = 0; k < parts; ++k) {
      std::vector<std::string> args = picture;
      args.insert(args.end(), {"--part", std::to_string(k) + "/" + std::to_string(parts),
                               "--threads", std::to_string(k % 3 + 1), "--out",
                               prefix + "-%d.zpt"});
      const Result result = Run(args);
      EXPECT_EQ(result.exitCode, 0) << result.err;
      names.push_back(prefix + "-" + std::to_string(k) + ".zpt");
    }
    return names;
  }

  // The files in the scratch folder.
  std::vector<std::string> Listing() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
};

// For several numbers of parts (one part; two; three; a prime above the 16
// bands of the picture, so that some parts are empty), RGB and RGBA, parts
// drawn with different thread counts and given in any order.
TEST_F(Parts, JoinIsTheFileOneRunWrites) {
  std::mt19937 shuffle(22);
  for (const bool rgba : {false, true}) {
    std::vector<std::string> picture = {"mandelbrot", "X0=-0.8", "X1=-0.7", "Y0=0.1", "Y1=0.2",
                                        "--size", "97x61", "--quiet"};
    if (rgba) picture.push_back("--rgba");
    std::vector<std::string> one = picture;
    one.insert(one.end(), {"--out", "one.png"});
    ASSERT_EQ(Run(one).exitCode, 0);
    const std::string expected = ReadBytes(dir_ / "one.png");
    for (const uint32_t parts : {1u, 2u, 3u, 17u}) {
      SCOPED_TRACE(std::to_string(parts) + (rgba ? " parts, RGBA" : " parts, RGB"));
      const std::string prefix = "p" + std::to_string(parts) + (rgba ? "a" : "");
      std::vector<std::string> names = DrawParts(picture, parts, prefix);
      std::shuffle(names.begin(), names.end(), shuffle);
      std::vector<std::string> join = {"join", "--out", "joined.png"};
      join.insert(join.end(), names.begin(), names.end());
      const Result result = Run(join);
      ASSERT_EQ(result.exitCode, 0) << result.err;
      EXPECT_EQ(result.err, "");
      EXPECT_TRUE(ReadBytes(dir_ / "joined.png") == expected) << "the joined file differs";
      // To standard output as well.
      join[2] = "-";
      EXPECT_TRUE(Run(join).out == expected) << "the joined stream differs";
    }
  }
}

// More parts than the process may hold open at once: the join opens one at a
// time.
TEST_F(Parts, JoinOfMorePartsThanOpenFiles) {
  const std::vector<std::string> picture = {"dragon", "--size", "30x70", "--quiet"};
  std::vector<std::string> one = picture;
  one.insert(one.end(), {"--out", "one.png"});
  ASSERT_EQ(Run(one).exitCode, 0);
  const std::vector<std::string> names = DrawParts(picture, 70);
  std::vector<std::string> join = {"/usr/bin/prlimit", "--nofile=24", ZENTROVIA_RENDER, "join",
                                   "--out", "joined.png"};
  join.insert(join.end(), names.begin(), names.end());
  const pid_t pid = StartProgram(join);
  const Result result = Wait(pid);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(ReadBytes(dir_ / "joined.png") == ReadBytes(dir_ / "one.png"));
}

// Every fault of the parts is refused with its own line, exit status 2 and
// nothing written.
TEST_F(Parts, FaultyPartsAreRefusedBeforeAnythingIsWritten) {
  const std::vector<std::string> picture = {"julia", "--size", "40x48", "--quiet"};
  const std::vector<std::string> parts = DrawParts(picture, 3);
  std::vector<std::string> other = picture;
  other.insert(other.end(), {"P=-0.5"});
  DrawParts(other, 3, "recipe");
  std::vector<std::string> rgba = picture;
  rgba.push_back("--rgba");
  DrawParts(rgba, 3, "rgba");
  DrawParts({"julia", "--size", "40x47", "--quiet"}, 3, "size");
  DrawParts(picture, 2, "two");
  const std::string whole = ReadBytes(dir_ / parts[1]);
  WriteBytes(dir_ / "cut.zpt", whole.substr(0, whole.size() - 5));
  std::string damaged = whole;
  damaged[whole.size() / 2] ^= 0x10;
  WriteBytes(dir_ / "damaged.zpt", damaged);
  WriteBytes(dir_ / "trailing.zpt", whole + "x");
  WriteBytes(dir_ / "empty.zpt", "");
  ASSERT_EQ(Run({"julia", "--size", "40x48", "--out", "picture.png"}).exitCode, 0);

  struct Case {
    std::vector<std::string> parts;
    std::string message;
  };
  const Case cases[] = {
      {{"part-0.zpt", "part-2.zpt"}, "part 1 of 3 is missing"},
      {{"part-2.zpt", "part-1.zpt", "part-0.zpt", "part-1.zpt"},
       "part 'part-1.zpt': part 1 of 3 again, as 'part-1.zpt'"},
      {{"part-0.zpt", "recipe-1.zpt", "part-2.zpt"}, "part 'recipe-1.zpt': another recipe than 'part-0.zpt'"},
      {{"part-0.zpt", "rgba-1.zpt", "part-2.zpt"}, "part 'rgba-1.zpt': RGBA, not RGB as 'part-0.zpt'"},
      {{"part-0.zpt", "size-1.zpt", "part-2.zpt"},
       "part 'size-1.zpt': a poster of 40x47, not 40x48 as 'part-0.zpt'"},
      {{"part-0.zpt", "two-1.zpt", "part-2.zpt"}, "part 'two-1.zpt': part 1 of 2, not of 3 as 'part-0.zpt'"},
      {{"part-0.zpt", "cut.zpt", "part-2.zpt"}, "part 'cut.zpt': truncated"},
      {{"part-0.zpt", "damaged.zpt", "part-2.zpt"}, "part 'damaged.zpt': damaged: the CRC of chunk IDAT"},
      {{"part-0.zpt", "trailing.zpt", "part-2.zpt"}, "part 'trailing.zpt': damaged: data after PEND"},
      {{"part-0.zpt", "empty.zpt", "part-2.zpt"}, "part 'empty.zpt': empty, not a part file"},
      {{"picture.png"}, "part 'picture.png': a PNG file, not a part file"},
      {{"part-0.zpt", "missing.zpt"}, "part 'missing.zpt': No such file or directory"},
      {{}, "join needs the part files of the poster"},
  };
  const std::vector<std::string> before = Listing();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> args = {"join", "--out", "joined.png"};
    args.insert(args.end(), c.parts.begin(), c.parts.end());
    const Result result = Run(args);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.err.rfind("zentrovia-render: " + c.message, 0), 0u) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(Listing(), before);
    // Nothing reaches a stream either.
    args[2] = "-";
    EXPECT_EQ(Run(args).out, "");
  }
}

// The reader takes nothing short of a whole part file: cut at every chunk
// boundary (and inside the signature) it says truncated.
TEST_F(Parts, PartFilesCutShortAreTruncated) {
  const std::vector<std::string> names = DrawParts({"mandelbrot", "--size", "64x64", "--quiet"}, 2);
  const std::string whole = ReadBytes(dir_ / names[1]);
  std::vector<std::size_t> cuts = {1, 4, 7, 8};
  for (std::size_t at = 8; at < whole.size();) {
    cuts.push_back(at);
    cuts.push_back(at + 6);  // inside the chunk's head
    at += 12 + LoadBigEndian32(reinterpret_cast<const uint8_t*>(whole.data()) + at);
  }
  cuts.push_back(whole.size() - 1);
  ASSERT_GT(cuts.size(), 12u);  // signature, PHDR, PREC, pieces, PEND
  for (const std::size_t cut : cuts) {
    SCOPED_TRACE(cut);
    WriteBytes(dir_ / "cut.zpt", whole.substr(0, cut));
    const int fd = open((dir_ / "cut.zpt").c_str(), O_RDONLY | O_CLOEXEC);
    try {
      ReadPartFile(fd);
      ADD_FAILURE() << "accepted";
    } catch (const PartError& e) {
      EXPECT_EQ(e.message, "truncated");
    }
    close(fd);
  }
  const int fd = open((dir_ / names[1]).c_str(), O_RDONLY | O_CLOEXEC);
  const PartFile part = ReadPartFile(fd);
  close(fd);
  EXPECT_EQ(part.header.part, 1u);
  EXPECT_EQ(part.header.parts, 2u);
  EXPECT_EQ(part.header.firstRow, 32u);
  EXPECT_EQ(part.header.rows, 32u);
  EXPECT_EQ(part.pieces, 8u);  // 16 bands of 4 rows, half of them
  EXPECT_EQ(part.recipe.size.width, 64u);
}

// A part file whose chunks are whole but do not hold together: a header
// that claims another part, or a piece too many, their CRCs made to match.
TEST_F(Parts, InconsistentPartFilesAreRefused) {
  const std::vector<std::string> names = DrawParts({"mandelbrot", "--size", "64x64", "--quiet"}, 2);
  const std::string whole = ReadBytes(dir_ / names[1]);
  const auto fixCrc = [](std::string& bytes, std::size_t chunk) {
    uint8_t* at = reinterpret_cast<uint8_t*>(bytes.data()) + chunk;
    const uint32_t length = LoadBigEndian32(at);
    StoreBigEndian32(at + 8 + length, static_cast<uint32_t>(crc32(0, at + 4, 4 + length)));
  };
  const auto check = [&](const std::string& bytes, const std::string& message) {
    WriteBytes(dir_ / "forged.zpt", bytes);
    const int fd = open((dir_ / "forged.zpt").c_str(), O_RDONLY | O_CLOEXEC);
    try {
      ReadPartFile(fd);
      ADD_FAILURE() << "accepted";
    } catch (const PartError& e) {
      EXPECT_EQ(e.message.rfind(message, 0), 0u) << e.message;
    }
    close(fd);
  };
  // PHDR's part number (after the format, size and colour type, band rows).
  std::string otherPart = whole;
  StoreBigEndian32(reinterpret_cast<uint8_t*>(otherPart.data()) + 8 + 8 + 14, 0);
  fixCrc(otherPart, 8);
  check(otherPart, "inconsistent: its rows are not part 0 of 2");
  // A copy of the last piece again before PEND.
  std::size_t at = 8, last = 0;
  while (whole.compare(at + 4, 4, "PEND") != 0) {
    if (whole.compare(at + 4, 4, "IDAT") == 0) last = at;
    at += 12 + LoadBigEndian32(reinterpret_cast<const uint8_t*>(whole.data()) + at);
  }
  const std::string piece = whole.substr(last, at - last);
  check(whole.substr(0, at) + piece + whole.substr(at),
        "inconsistent: its piece table does not list its pieces");
  // And listed in the table as a piece of no rows.
  std::string table = whole.substr(at + 8, whole.size() - at - 12);
  const uint32_t count = LoadBigEndian32(reinterpret_cast<const uint8_t*>(table.data()));
  StoreBigEndian32(reinterpret_cast<uint8_t*>(table.data()), count + 1);
  table.insert(4 + 8 * count, std::string("\0\0\0\0\0\0\0\1", 8));
  std::string pend(8, '\0');
  StoreBigEndian32(reinterpret_cast<uint8_t*>(pend.data()), static_cast<uint32_t>(table.size()));
  pend.replace(4, 4, "PEND");
  pend += table + "CRC.";
  fixCrc(pend, 0);
  check(whole.substr(0, at) + piece + pend, "inconsistent: 9 pieces for its 32 rows");
}

// Raw deflate data of `rows`, ended as `flush` ends it (Z_SYNC_FLUSH: as a
// piece within the picture, Z_FINISH: as the picture's last).
std::string RawDeflate(const std::string& rows, int flush) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&z, rows.size()) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(rows.data()));
  z.avail_in = static_cast<uInt>(rows.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, flush);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

uint32_t Adler(const std::string& bytes) {
  return static_cast<uint32_t>(adler32(1, reinterpret_cast<const Bytef*>(bytes.data()),
                                       static_cast<uInt>(bytes.size())));
}

// Pieces whose CRCs and piece table match but that do not hold their band:
// other data, or rows that are not the band's, listed in the table as they
// are. The join copies the pieces as they are, so each is refused before.
TEST_F(Parts, PiecesThatDoNotHoldTheirBandAreRefused) {
  const std::vector<std::string> names = DrawParts({"mandelbrot", "--size", "64x64", "--quiet"}, 2);
  const std::string whole = ReadBytes(dir_ / names[1]);  // 8 pieces of 4 rows, the last the picture's
  constexpr std::size_t kRowBytes = 1 + 64 * 3;
  // The part with piece `k`'s data replaced, its table entry's Adler-32 that
  // of `tableRows` (if given) and the part's own made to fit.
  const auto forge = [&](std::size_t k, const std::string& data, const std::string* tableRows) {
    std::vector<std::string> chunks;
    for (std::size_t at = 8; at < whole.size();) {
      const std::size_t length = LoadBigEndian32(reinterpret_cast<const uint8_t*>(whole.data()) + at);
      chunks.push_back(whole.substr(at, 12 + length));
      at += 12 + length;
    }
    std::string& piece = chunks[2 + k];
    piece = std::string(4, '\0') + "IDAT" + data + "CRC.";
    StoreBigEndian32(reinterpret_cast<uint8_t*>(piece.data()), static_cast<uint32_t>(data.size()));
    std::string& pend = chunks.back();
    uint8_t* table = reinterpret_cast<uint8_t*>(pend.data()) + 8;
    if (tableRows) StoreBigEndian32(table + 8 + 8 * k, Adler(*tableRows));
    uLong adler = 1;
    for (std::size_t p = 0; p < 8; ++p)
      adler = adler32_combine(adler, LoadBigEndian32(table + 8 + 8 * p), 4 * kRowBytes);
    StoreBigEndian32(table + 4 + 8 * 8, static_cast<uint32_t>(adler));
    std::string bytes = whole.substr(0, 8);
    for (std::string& chunk : chunks) {
      uint8_t* at = reinterpret_cast<uint8_t*>(chunk.data());
      StoreBigEndian32(at + chunk.size() - 4, static_cast<uint32_t>(crc32(0, at + 4, chunk.size() - 8)));
      bytes += chunk;
    }
    return bytes;
  };
  std::string rows;
  for (int r = 0; r < 4; ++r) rows += std::string(1, '\2') + std::string(kRowBytes - 1, static_cast<char>(r));
  std::string badFilter = rows;
  badFilter[kRowBytes] = 5;
  const std::string short3 = rows.substr(0, 3 * kRowBytes);
  std::string unended = RawDeflate(rows, Z_SYNC_FLUSH);
  unended.resize(unended.size() - 4);  // the sync flush's stored block without its length
  struct Case {
    std::string name;
    std::string part;
    std::string message;
  };
  const Case cases[] = {
      {"not deflate data", forge(1, "\xff\xff\xff", nullptr),
       "damaged: piece 1 does not inflate: invalid block type"},
      {"other rows, the table as drawn", forge(1, RawDeflate(rows, Z_SYNC_FLUSH), nullptr),
       "damaged: the Adler-32 of piece 1 does not match"},
      {"a filter type of 5", forge(1, RawDeflate(badFilter, Z_SYNC_FLUSH), &badFilter),
       "damaged: piece 1 has a row of filter type 5"},
      {"a row short", forge(1, RawDeflate(short3, Z_SYNC_FLUSH), &short3),
       "damaged: piece 1 inflates to 579 bytes, not the 772 of its rows"},
      {"the stream's end in a piece before the last", forge(1, RawDeflate(rows, Z_FINISH), &rows),
       "damaged: piece 1 ends the picture's data before its last band"},
      {"the last piece without the stream's end", forge(7, RawDeflate(rows, Z_SYNC_FLUSH), &rows),
       "damaged: piece 7 does not end the picture's data"},
      {"a piece that ends inside a block", forge(1, unended, &rows),
       "damaged: piece 1 does not end where a deflate block ends"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(dir_ / "forged.zpt", c.part);
    const int fd = open((dir_ / "forged.zpt").c_str(), O_RDONLY | O_CLOEXEC);
    try {
      ReadPartFile(fd);
      ADD_FAILURE() << "accepted";
    } catch (const PartError& e) {
      EXPECT_EQ(e.message.rfind(c.message, 0), 0u) << e.message;
    }
    close(fd);
  }
  // The join refuses it with exit code 2, and writes nothing.
  WriteBytes(dir_ / "forged.zpt", cases[1].part);
  const std::vector<std::string> before = Listing();
  const Result result = Run({"join", "--out", "joined.png", names[0], "forged.zpt"});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(result.err, "zentrovia-render: part 'forged.zpt': damaged: the Adler-32 of piece 1 does not match\n");
  EXPECT_EQ(Listing(), before);
  // The parts as drawn still join.
  ASSERT_EQ(Run({"join", "--out", "joined.png", names[0], names[1]}).exitCode, 0);
}

// Bytes of any kind: a part file with random bytes changed, inserted or cut
// away is refused with a reason (and, under the sanitizers, read within its
// bounds), never taken for a part.
TEST_F(Parts, PartReaderRefusesMutatedFiles) {
  const std::vector<std::string> names = DrawParts({"julia", "--size", "48x40", "--quiet"}, 3);
  const std::string whole = ReadBytes(dir_ / names[1]);
  std::mt19937 random(2201);
  const auto at = [&](std::size_t size) {
    return std::uniform_int_distribution<std::size_t>(0, size - 1)(random);
  };
  for (int round = 0; round < 1500; ++round) {
    std::string bytes = whole;
    const int edits = 1 + round % 3;
    for (int k = 0; k < edits; ++k) {
      switch (random() % 3) {
        case 0: bytes[at(bytes.size())] ^= static_cast<char>(1 + random() % 255); break;
        case 1: {
          const std::size_t where = at(bytes.size());
          bytes = bytes.substr(0, where) + static_cast<char>(random()) + bytes.substr(where);
          break;
        }
        case 2: bytes.erase(at(bytes.size()), 1 + random() % 16); break;
      }
      if (bytes.empty()) bytes.push_back('x');
    }
    if (bytes == whole) continue;
    WriteBytes(dir_ / "mutated.zpt", bytes);
    const int fd = open((dir_ / "mutated.zpt").c_str(), O_RDONLY | O_CLOEXEC);
    try {
      ReadPartFile(fd);
      ADD_FAILURE() << "round " << round << ": accepted";
    } catch (const PartError& e) {
      EXPECT_FALSE(e.message.empty());
    }
    close(fd);
  }
}

int64_t StatValue(const std::string& err, const std::string& key) {
  const std::size_t at = err.find(key + " ");
  return at == std::string::npos ? -1 : std::stoll(err.substr(at + key.size() + 1));
}

// A part already drawn is left; a damaged one, one of another recipe or one
// asked for with --overwrite is drawn again; a stopped run leaves nothing.
TEST_F(Parts, PartRunsResume) {
  const std::vector<std::string> part = {"julia",  "--size", "80x60", "--part",
                                         "1/2",    "--out",  "p.zpt", "--stats"};
  Result result = Run(part);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(StatValue(result.err, "part_skipped"), 0);
  const std::string drawn = ReadBytes(dir_ / "p.zpt");

  result = Run(part);
  EXPECT_EQ(StatValue(result.err, "part_skipped"), 1);
  EXPECT_EQ(StatValue(result.err, "pixels"), 0);

  std::string damaged = drawn;
  damaged[drawn.size() - 20] ^= 1;
  WriteBytes(dir_ / "p.zpt", damaged);
  result = Run(part);
  EXPECT_EQ(StatValue(result.err, "part_skipped"), 0);
  EXPECT_TRUE(ReadBytes(dir_ / "p.zpt") == drawn);

  std::vector<std::string> overwrite = part;
  overwrite.push_back("--overwrite");
  EXPECT_EQ(StatValue(Run(overwrite).err, "part_skipped"), 0);
  std::vector<std::string> other = part;
  other.push_back("P=-0.5");
  EXPECT_EQ(StatValue(Run(other).err, "part_skipped"), 0);
  std::vector<std::string> otherPart = part;
  otherPart[4] = "1/3";
  EXPECT_EQ(StatValue(Run(otherPart).err, "part_skipped"), 0);

  // Stopped while drawing: no file, no temporary file; the next run draws it.
  const std::vector<std::string> slow = {"mandelbrot", "--size", "3000x3000", "--scalar",
                                         "--part",     "0/2",    "--out",     "slow.zpt"};
  const pid_t pid = Start(slow);
  std::this_thread::sleep_for(300ms);
  kill(pid, SIGTERM);
  Wait(pid);
  EXPECT_FALSE(fs::exists(dir_ / "slow.zpt"));
  EXPECT_EQ(Listing(), (std::vector<std::string>{"p.zpt"}));
  std::vector<std::string> again = slow;
  again.erase(again.begin() + 3);  // --scalar: the same part, sooner
  again.push_back("--stats");
  result = Run(again);
  EXPECT_EQ(StatValue(result.err, "part_skipped"), 0) << result.err;
  EXPECT_EQ(StatValue(Run(again).err, "part_skipped"), 1);
}

TEST_F(Parts, MisuseOfPart) {
  const std::string dir = dir_.string();
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"julia", "--part", "2/2", "--out", "p.zpt"}, "--part 2/2: the parts of 2 are numbered 0 to 1"},
      {{"julia", "--part", "1", "--out", "p.zpt"}, "--part takes K/N"},
      {{"julia", "--part", "0/0", "--out", "p.zpt"}, "--part takes K/N"},
      {{"julia", "--part", "-1/2", "--out", "p.zpt"}, "--part takes K/N"},
      {{"julia", "--part", "0/2"}, "--part needs --out"},
      {{"julia", "--size", "20x10", "--part", "0/11", "--out", "p.zpt"},
       "--part 0/11: a picture 10 rows high has at most 10 parts"},
      {{"julia", "--part", "0/2", "--frames", "3", "--out", "f%d.png"}, "does not go with --frames"},
      {{"julia", "--part", "0/2", "--out", "p%s.zpt"}, "'%s' is not allowed"},
      {{"join", "p.zpt"}, "join needs --out FILE"},
      {{"join", "--out", "x.png", "--rgba", "p.zpt"}, "join: unknown option '--rgba'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const Result result = Run(c.args);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
  }
  EXPECT_TRUE(Listing().empty());
}

}  // namespace
}  // namespace zentrovia
