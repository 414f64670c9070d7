// The CPU quota of the process's cgroup, read from a tree of files of the
// test's own that stands for /proc and /sys.
#include "system/cpu_quota.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace zentrovia {
namespace {

namespace fs = std::filesystem;

// cgroup v2 alone, the process in /user.slice/job.scope.
constexpr char kV2Cgroup[] = "0::/user.slice/job.scope\n";
// This is /proc/self/mountinfo format. The fourth field is the root of the hierarchy that is
// mounted, the fifth is the mount point, and the filesystem type follows " - ".
constexpr char kV2Mounts[] =
    "22 1 0:21 / / rw,relatime shared:1 - ext4 /dev/vda1 rw\n"
    "31 22 0:27 / /sys/fs/cgroup rw,nosuid,nodev,noexec,relatime shared:9 - cgroup2 cgroup2 "
    "rw,nsdelegate,memory_recursiveprot\n";
constexpr char kV2Dir[] = "sys/fs/cgroup/user.slice/job.scope/";

// cgroup v1 for cpu (with cpuacct) beside a cgroup2 mount without the cpu
// controller, as on this kind of machine.
constexpr char kV1Cgroup[] =
    "9:name=systemd:/\n4:memory:/job\n2:cpu,cpuacct:/job\n0::/\n";
// Only the second line's super options name "cpu", so it is the mount that matches the
// "2:cpu,cpuacct:/job" line. The cgroup2 mount at /unified must be ignored.
constexpr char kV1Mounts[] =
    "31 22 0:28 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
    "32 31 0:29 / /sys/fs/cgroup/cpu,cpuacct rw,relatime - cgroup cgroup rw,cpu,cpuacct\n"
    "35 31 0:32 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n"
    "41 31 0:38 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";
constexpr char kV1Dir[] = "sys/fs/cgroup/cpu,cpuacct/job/";

// affinity is the core count passed to CoresWithinQuota, and expected is the count it must return.
// With noProcFiles set, cgroup and mounts are not written at all.
struct Case {
  const char* what;
  std::string cgroup, mounts;  // /proc/self/cgroup and mountinfo, unless noProcFiles
  std::map<std::string, std::string> files;  // relative to the root
  unsigned affinity;
  unsigned expected;
  bool noProcFiles = false;
};

class CpuQuota : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pid and the test name keep parallel runs, and the tests of one run, from sharing a
    // folder.
    root_ = fs::temp_directory_path() /
            ("zentrovia-quota-" + std::to_string(getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // Parent folders are created first. Binary mode writes the text byte for byte, including a
  // missing final newline.
  void Write(const std::string& path, const std::string& text) {
    fs::create_directories((root_ / path).parent_path());
    std::ofstream(root_ / path, std::ios::binary) << text;
  }

  // The tree is rebuilt from nothing for every case. Cases in a loop share the fixture, so an
  // earlier case's files would otherwise still be read.
  unsigned CoresFor(const Case& c) {
    fs::remove_all(root_);
    fs::create_directories(root_);
    if (!c.noProcFiles) {
      Write("proc/self/cgroup", c.cgroup);
      Write("proc/self/mountinfo", c.mounts);
    }
    for (const auto& [path, text] : c.files) Write(path, text);
    // All paths are read below root_, so the fixture's tree stands for /proc and /sys.
    return CoresWithinQuota(c.affinity, root_.string());
  }

  fs::path root_;
};

std::string V2(const char* file) { return std::string(kV2Dir) + file; }
std::string V1(const char* file) { return std::string(kV1Dir) + file; }

// Cores are the quota over the period, rounded up and capped at the affinity count. "50000 100000"
// is 0.5, giving 1. "100001 50000" is 2.00002, giving 3. "max", or no file, means no quota, so the
// affinity count is returned. The lowest quota on the way up applies: 3 rather than 5.
TEST_F(CpuQuota, CgroupV2CpuMax) {
  const Case cases[] = {
      {"half a CPU", kV2Cgroup, kV2Mounts, {{V2("cpu.max"), "50000 100000\n"}}, 8, 1},
      {"1.5 CPUs round up", kV2Cgroup, kV2Mounts, {{V2("cpu.max"), "150000 100000\n"}}, 8, 2},
      {"exactly 3", kV2Cgroup, kV2Mounts, {{V2("cpu.max"), "300000 100000\n"}}, 8, 3},
      {"equal to the mask", kV2Cgroup, kV2Mounts, {{V2("cpu.max"), "200000 100000\n"}}, 2, 2},
      {"above the mask", kV2Cgroup, kV2Mounts, {{V2("cpu.max"), "1600000 100000\n"}}, 2, 2},
      {"other period", kV2Cgroup, kV2Mounts, {{V2("cpu.max"), "100001 50000"}}, 8, 3},
      {"no quota", kV2Cgroup, kV2Mounts, {{V2("cpu.max"), "max 100000\n"}}, 8, 8},
      {"no file", kV2Cgroup, kV2Mounts, {}, 8, 8},
      // A parent's quota limits its children.
      {"parent's", kV2Cgroup, kV2Mounts,
       {{V2("cpu.max"), "max 100000\n"}, {"sys/fs/cgroup/user.slice/cpu.max", "100000 100000\n"}},
       8, 1},
      {"lowest on the way", kV2Cgroup, kV2Mounts,
       {{V2("cpu.max"), "300000 100000\n"},
        {"sys/fs/cgroup/user.slice/cpu.max", "500000 100000\n"}},
       8, 3},
      // In a container's cgroup namespace the cgroup is the mount's root.
      {"container", "0::/\n",
       "1541 1520 0:27 / /sys/fs/cgroup ro,nosuid - cgroup2 cgroup rw,nsdelegate\n",
       {{"sys/fs/cgroup/cpu.max", "100000 100000\n"}}, 16, 1},
      // Without one: the mount's root is the container's cgroup.
      {"mounted subtree", "0::/docker/abc\n",
       "1541 1520 0:27 /docker/abc /sys/fs/cgroup ro - cgroup2 cgroup rw\n",
       {{"sys/fs/cgroup/cpu.max", "200000 100000\n"}}, 16, 2},
      {"cgroup outside the mounted subtree", "0::/docker/abd\n",
       "1541 1520 0:27 /docker/abc /sys/fs/cgroup ro - cgroup2 cgroup rw\n",
       {{"sys/fs/cgroup/cpu.max", "200000 100000\n"}}, 16, 16},
      {"escaped mount point", "0::/j\n",
       "31 22 0:27 / /my\\040cgroups rw - cgroup2 cgroup2 rw\n",
       {{"my cgroups/j/cpu.max", "100000 100000\n"}}, 4, 1},
  };
  // Each case names itself in the failure message, since the loop has no SCOPED_TRACE.
  for (const Case& c : cases) EXPECT_EQ(CoresFor(c), c.expected) << c.what;
}

// 250000 / 100000 = 2.5, which rounds up to 3. A quota of -1, or a missing period, is no quota. In
// the last case only the hierarchy listed as "cpu" is read: its 150000 gives 2, where the cpuset
// folder's 50000 would give 1.
TEST_F(CpuQuota, CgroupV1CpuController) {
  const Case cases[] = {
      {"2.5 CPUs round up", kV1Cgroup, kV1Mounts,
       {{V1("cpu.cfs_quota_us"), "250000\n"}, {V1("cpu.cfs_period_us"), "100000\n"}}, 8, 3},
      {"one CPU", kV1Cgroup, kV1Mounts,
       {{V1("cpu.cfs_quota_us"), "100000\n"}, {V1("cpu.cfs_period_us"), "100000\n"}}, 2, 1},
      {"above the mask", kV1Cgroup, kV1Mounts,
       {{V1("cpu.cfs_quota_us"), "900000\n"}, {V1("cpu.cfs_period_us"), "100000\n"}}, 2, 2},
      {"no quota", kV1Cgroup, kV1Mounts,
       {{V1("cpu.cfs_quota_us"), "-1\n"}, {V1("cpu.cfs_period_us"), "100000\n"}}, 8, 8},
      {"no period", kV1Cgroup, kV1Mounts, {{V1("cpu.cfs_quota_us"), "100000\n"}}, 8, 8},
      {"no files", kV1Cgroup, kV1Mounts, {}, 8, 8},
      // The cpu controller's hierarchy decides, not the unified one beside it.
      {"v2 mount without cpu", kV1Cgroup, kV1Mounts,
       {{V1("cpu.cfs_quota_us"), "100000\n"}, {V1("cpu.cfs_period_us"), "100000\n"},
        {"sys/fs/cgroup/unified/cpu.max", "garbage"}},
       4, 1},
      {"cpu alone, not cpuset", "3:cpuset:/job\n1:cpu:/job\n",
       "34 31 0:31 / /sys/fs/cgroup/cpuset rw - cgroup cgroup rw,cpuset\n"
       "32 31 0:29 / /sys/fs/cgroup/cpu rw - cgroup cgroup rw,cpu\n",
       {{"sys/fs/cgroup/cpu/job/cpu.cfs_quota_us", "150000\n"},
        {"sys/fs/cgroup/cpu/job/cpu.cfs_period_us", "100000\n"},
        {"sys/fs/cgroup/cpuset/job/cpu.cfs_quota_us", "50000\n"},
        {"sys/fs/cgroup/cpuset/job/cpu.cfs_period_us", "100000\n"}},
       4, 2},
  };
  for (const Case& c : cases) EXPECT_EQ(CoresFor(c), c.expected) << c.what;
}

// Of several mounts of a hierarchy (bind mounts, a container's own beside the
// host's), the one that mounts the deepest folder above the cgroup is read,
// wherever it is listed; a cgroup path through ".." (outside the cgroup
// namespace) climbs out of every mount and is no quota.
TEST_F(CpuQuota, MountLayouts) {
  const std::string sub = "sys/fs/cgroup/cpu.max";
  // Of the mounts whose root holds the cgroup, the deepest one is used, in either order:
  // "/docker/abc" wins over "/", giving 200000 / 100000 = 2. "/docker/abcd" is not under
  // "/docker/abc", since the match goes by whole path parts, so the host's mount and its 300000
  // apply, giving 3. Each ".." path gives the affinity count, 8.
  const Case cases[] = {
      {"another subtree bound first", "0::/docker/abc\n",
       "40 22 0:27 /other /mnt/other rw - cgroup2 cgroup2 rw\n"
       "41 22 0:27 /docker/abc /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n",
       {{sub, "200000 100000\n"}}, 16, 2},
      {"two cgroup2 mounts, the host's first", "0::/docker/abc\n",
       "40 22 0:27 / /host rw - cgroup2 cgroup2 rw\n"
       "41 22 0:27 /docker/abc /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n",
       {{sub, "200000 100000\n"}}, 16, 2},
      {"two cgroup2 mounts, the host's last", "0::/docker/abc\n",
       "41 22 0:27 /docker/abc /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"
       "40 22 0:27 / /host rw - cgroup2 cgroup2 rw\n",
       {{sub, "200000 100000\n"}}, 16, 2},
      {"a root that is a prefix of a name only", "0::/docker/abcd\n",
       "41 22 0:27 /docker/abc /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"
       "40 22 0:27 / /host rw - cgroup2 cgroup2 rw\n",
       {{sub, "200000 100000\n"}, {"host/docker/abcd/cpu.max", "300000 100000\n"}}, 16, 3},
      {"v1 bind mounts", "2:cpu,cpuacct:/job\n",
       "32 31 0:29 /other /mnt/other rw - cgroup cgroup rw,cpu,cpuacct\n"
       "33 31 0:29 /job /sys/fs/cgroup/cpu rw - cgroup cgroup rw,cpu,cpuacct\n",
       {{"sys/fs/cgroup/cpu/cpu.cfs_quota_us", "100000\n"},
        {"sys/fs/cgroup/cpu/cpu.cfs_period_us", "100000\n"}},
       4, 1},
      // Outside the namespace: the files below stand for what ".." would
      // reach from the mount point.
      {"/.. above the namespace", "0::/../x\n", kV2Mounts,
       {{"sys/fs/x/cpu.max", "100000 100000\n"}, {"sys/fs/cgroup/cpu.max", "max 100000\n"}}, 8, 8},
      {"a .. inside", "0::/user.slice/../x\n", kV2Mounts,
       {{"sys/fs/cgroup/x/cpu.max", "100000 100000\n"}}, 8, 8},
      {"v1 /..", "2:cpu:/../x\n",
       "32 31 0:29 / /sys/fs/cgroup/cpu rw - cgroup cgroup rw,cpu\n",
       {{"sys/fs/cgroup/x/cpu.cfs_quota_us", "100000\n"},
        {"sys/fs/cgroup/x/cpu.cfs_period_us", "100000\n"}},
       8, 8},
  };
  for (const Case& c : cases) EXPECT_EQ(CoresFor(c), c.expected) << c.what;
}

// Anything that cannot be read or makes no sense is no quota, never a failure.
TEST_F(CpuQuota, UnreadableOrMalformedMeansNoQuota) {
  // Each case still has a cpu.max that would give 1, so returning 6 shows the quota was not used.
  const Case cases[] = {
      {"no /proc files", "", "", {{V2("cpu.max"), "100000 100000\n"}}, 6, 6, true},
      {"no cgroup line", "", kV2Mounts, {{V2("cpu.max"), "100000 100000\n"}}, 6, 6},
      {"no mount", kV2Cgroup, "22 1 0:21 / / rw - ext4 /dev/vda1 rw\n",
       {{V2("cpu.max"), "100000 100000\n"}}, 6, 6},
      {"cut mountinfo line", kV2Cgroup, "31 22 0:27 / /sys/fs/cgroup rw - cgroup2\n",
       {{V2("cpu.max"), "100000 100000\n"}}, 6, 6},
      {"relative cgroup path", "0::user.slice/job.scope\n", kV2Mounts,
       {{V2("cpu.max"), "100000 100000\n"}}, 6, 6},
      {"garbage cgroup file", "garbage\n\n:::\n", kV2Mounts, {{V2("cpu.max"), "100000 100000\n"}},
       6, 6},
  };
  for (const Case& c : cases) EXPECT_EQ(CoresFor(c), c.expected) << c.what;

  // Each text must be refused as no quota. It may be too short or too long, negative, zero,
  // fractional, have extra spaces or trailing characters, overflow, or have "max" as the period.
  for (const char* text : {"", "\n", "garbage", "100000", "100000 100000 1", "-100000 100000",
                           "100000 0", "0 100000", "1.5 1", " 100000 100000", "100000  100000",
                           "100000 100000x", "max", "99999999999999999999 100000",
                           "100000 max"}) {
    const Case c{"cpu.max", kV2Cgroup, kV2Mounts, {{V2("cpu.max"), text}}, 6, 6};
    EXPECT_EQ(CoresFor(c), 6u) << "cpu.max " << ::testing::PrintToString(std::string(text));
  }
  // A quota must be a plain positive integer: -2, 0, a plus sign, a decimal point and an exponent
  // are all refused.
  for (const char* text : {"", "garbage", "-2", "0", "+100000", "100000.0", "1e6"}) {
    const Case c{"cpu.cfs_quota_us", kV1Cgroup, kV1Mounts,
                 {{V1("cpu.cfs_quota_us"), text}, {V1("cpu.cfs_period_us"), "100000\n"}}, 6, 6};
    EXPECT_EQ(CoresFor(c), 6u) << "cpu.cfs_quota_us "
                               << ::testing::PrintToString(std::string(text));
  }
}

// A quota far above any mask does not overflow, and an empty mask counts as one core.
TEST_F(CpuQuota, ExtremeValues) {
  // A quota of 999999999999999999 CPUs is capped at the affinity count of 1024. A quota of one
  // millionth of a CPU rounds up to 1. An affinity count of 0, with no quota, still gives 1.
  EXPECT_EQ(CoresFor({"huge", kV2Cgroup, kV2Mounts, {{V2("cpu.max"), "999999999999999999 1\n"}},
                      1024, 1024}),
            1024u);
  EXPECT_EQ(CoresFor({"tiny", kV2Cgroup, kV2Mounts, {{V2("cpu.max"), "1 1000000\n"}}, 64, 1}), 1u);
  EXPECT_EQ(CoresFor({"no mask", kV2Cgroup, kV2Mounts, {}, 0, 1}), 1u);
}

}  // namespace
}  // namespace zentrovia
