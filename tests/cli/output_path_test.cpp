// Where an output path leads, and the check of a file to be replaced, called
// directly so that the file can be swapped between the two.
#include "output/output_path.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/cli_types.h"

namespace zentrovia {
namespace {

namespace fs = std::filesystem;

class OutputPath : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "zentrovia-path-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
};

// The check never opens what is at the name: a node put in the file's place
// after it was resolved is refused without being opened (an open of a
// device can have effects of its own). inotify sees every open.
TEST_F(OutputPath, NodeSwappedInBeforeTheCheckIsNotOpened) {
  const fs::path out = dir_ / "out.png", node = dir_ / "node";
  struct Case {
    const char* what;
    bool swap;
    bool device;
  };
  for (const Case& c : {Case{"the file resolved", false, false},
                        Case{"another regular file", true, false},
                        Case{"a character device", true, true}}) {
    SCOPED_TRACE(c.what);
    std::ofstream(out) << "old";
    const OutputTarget target = ResolveOutput(out.string());
    ASSERT_EQ(target.kind, OutputTarget::Kind::kRegularFile);
    if (c.device) {
      if (mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        GTEST_SKIP() << "cannot make device nodes here (needs root)";
    } else if (c.swap) {
      std::ofstream(node) << "swapped";
    }
    const fs::path watched = c.swap ? node : out;
    const int events = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(events, 0);
    ASSERT_GE(inotify_add_watch(events, watched.c_str(), IN_OPEN), 0);
    if (c.swap) fs::rename(node, out);

    if (c.swap) {
      try {
        CheckReplaceable(target, out.string());
        ADD_FAILURE() << "not refused";
      } catch (const UsageError& e) {
        EXPECT_EQ(e.message, "cannot write " + Quoted(out.string()) +
                                 ": it changed while being checked");
      }
    } else {
      EXPECT_NO_THROW(CheckReplaceable(target, out.string()));
    }
    char event[sizeof(inotify_event) + 256];
    EXPECT_EQ(read(events, event, sizeof event), -1) << "it was opened";
    close(events);
    fs::remove(out);
  }
}

}  // namespace
}  // namespace zentrovia
