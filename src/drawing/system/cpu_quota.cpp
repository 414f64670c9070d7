#include "system/cpu_quota.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string_view>
#include <vector>

namespace zentrovia {
namespace {

std::optional<std::string> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return text;
}

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t end = text.find(separator);
    parts.push_back(text.substr(0, end));
    if (end == std::string_view::npos) return parts;
    text.remove_prefix(end + 1);
  }
}

bool Contains(std::string_view commaList, std::string_view word) {
  const std::vector<std::string_view> words = Split(commaList, ',');
  return std::find(words.begin(), words.end(), word) != words.end();
}

// A positive decimal number of at most 18 digits (no sign, no spaces).
std::optional<uint64_t> ParsePositive(std::string_view text) {
  if (text.empty() || text.size() > 18) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  if (value == 0) return std::nullopt;
  return value;
}

std::string_view TrimNewline(std::string_view text) {
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  return text;
}

// Quota over period in CPUs, rounded up.
unsigned Cpus(uint64_t quota, uint64_t period) {
  const uint64_t cpus = quota / period + (quota % period != 0 ? 1 : 0);
  return static_cast<unsigned>(std::min<uint64_t>(cpus, 1u << 30));
}

// cgroup v2: cpu.max is "QUOTA PERIOD", or "max PERIOD" for no quota.
std::optional<unsigned> QuotaV2(const std::string& dir) {
  const std::optional<std::string> text = ReadFile(dir + "/cpu.max");
  if (!text) return std::nullopt;
  const std::vector<std::string_view> fields = Split(TrimNewline(*text), ' ');
  if (fields.size() != 2) return std::nullopt;
  const std::optional<uint64_t> quota = ParsePositive(fields[0]);
  const std::optional<uint64_t> period = ParsePositive(fields[1]);
  if (!quota || !period) return std::nullopt;  // "max" too
  return Cpus(*quota, *period);
}

// cgroup v1: cpu.cfs_quota_us (-1 for no quota) over cpu.cfs_period_us.
std::optional<unsigned> QuotaV1(const std::string& dir) {
  const std::optional<std::string> quotaText = ReadFile(dir + "/cpu.cfs_quota_us");
  const std::optional<std::string> periodText = ReadFile(dir + "/cpu.cfs_period_us");
  if (!quotaText || !periodText) return std::nullopt;
  const std::optional<uint64_t> quota = ParsePositive(TrimNewline(*quotaText));
  const std::optional<uint64_t> period = ParsePositive(TrimNewline(*periodText));
  if (!quota || !period) return std::nullopt;  // -1 too
  return Cpus(*quota, *period);
}

// mountinfo writes space, tab, newline and backslash in paths as \ and three
// octal digits.
std::string Unescape(std::string_view text) {
  std::string out;
  for (std::size_t k = 0; k < text.size(); ++k) {
    if (text[k] == '\\' && k + 3 < text.size() && text[k + 1] >= '0' && text[k + 1] <= '3' &&
        text[k + 2] >= '0' && text[k + 2] <= '7' && text[k + 3] >= '0' && text[k + 3] <= '7') {
      out += static_cast<char>((text[k + 1] - '0') * 64 + (text[k + 2] - '0') * 8 +
                               (text[k + 3] - '0'));
      k += 3;
    } else {
      out += text[k];
    }
  }
  return out;
}

struct Mount {
  std::string root;   // the part of the hierarchy mounted
  std::string point;  // where
};

// Whether the folder `root` of a hierarchy is `path` or above it.
bool IsAtOrAbove(std::string_view root, std::string_view path) {
  if (root == "/") return true;
  return path.starts_with(root) && (path.size() == root.size() || path[root.size()] == '/');
}

// Whether `path` names a parent folder anywhere: a cgroup outside the
// process's cgroup namespace ("/../x"), which no mount inside it shows.
bool ClimbsUp(std::string_view path) {
  const std::vector<std::string_view> names = Split(path, '/');
  return std::find(names.begin(), names.end(), std::string_view("..")) != names.end();
}

// The mount of the cgroup v2 hierarchy (v2) or of the v1 hierarchy that holds
// the cpu controller that shows the cgroup `path`: of several (bind mounts,
// a container's own beside the host's) the one that mounts the deepest
// folder of the hierarchy above it, the first of equals.
std::optional<Mount> FindMount(const std::string& mountinfo, bool v2, std::string_view path) {
  std::optional<Mount> best;
  std::istringstream lines(mountinfo);
  for (std::string line; std::getline(lines, line);) {
    const std::vector<std::string_view> fields = Split(line, ' ');
    // ID PARENT MAJOR:MINOR ROOT POINT OPTIONS [OPTIONAL...] - TYPE SOURCE SUPER_OPTIONS
    const auto dash = std::find(fields.begin(), fields.end(), std::string_view("-"));
    if (fields.size() < 6 || dash - fields.begin() < 6 || fields.end() - dash < 4) continue;
    const std::string_view type = dash[1];
    const bool match = v2 ? type == "cgroup2" : type == "cgroup" && Contains(dash[3], "cpu");
    if (!match) continue;
    Mount mount{Unescape(fields[3]), Unescape(fields[4])};
    if (IsAtOrAbove(mount.root, path) && (!best || mount.root.size() > best->root.size()))
      best = std::move(mount);
  }
  return best;
}

// The lowest quota from the cgroup `path` of the hierarchy up to the mount,
// whose root is at or above it.
std::optional<unsigned> LowestQuota(const std::string& root, const Mount& mount,
                                    std::string_view path, bool v2) {
  // The cgroup's path below the mounted part of the hierarchy.
  if (mount.root != "/") path.remove_prefix(mount.root.size());
  std::optional<unsigned> lowest;
  std::string dir = root + mount.point + std::string(path);
  const std::size_t top = root.size() + mount.point.size();
  for (;;) {
    while (dir.size() > top && dir.back() == '/') dir.pop_back();
    const std::optional<unsigned> quota = v2 ? QuotaV2(dir) : QuotaV1(dir);
    if (quota && (!lowest || *quota < *lowest)) lowest = quota;
    if (dir.size() <= top) return lowest;
    const std::size_t slash = dir.rfind('/');
    if (slash == std::string::npos || slash < top) return lowest;
    dir.resize(slash);
  }
}

}  // namespace

std::optional<unsigned> CgroupCpuLimit(const std::string& root) {
  const std::optional<std::string> cgroups = ReadFile(root + "/proc/self/cgroup");
  const std::optional<std::string> mountinfo = ReadFile(root + "/proc/self/mountinfo");
  if (!cgroups || !mountinfo) return std::nullopt;

  std::optional<unsigned> lowest;
  std::istringstream lines(*cgroups);
  for (std::string line; std::getline(lines, line);) {
    // ID:CONTROLLERS:PATH; "0::PATH" is the cgroup v2 hierarchy.
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string_view text = line;
    const std::string_view id = text.substr(0, first);
    const std::string_view controllers = text.substr(first + 1, second - first - 1);
    const std::string_view path = text.substr(second + 1);
    if (path.empty() || path.front() != '/' || ClimbsUp(path)) continue;
    const bool v2 = id == "0" && controllers.empty();
    if (!v2 && !Contains(controllers, "cpu")) continue;
    const std::optional<Mount> mount = FindMount(*mountinfo, v2, path);
    if (!mount) continue;
    const std::optional<unsigned> quota = LowestQuota(root, *mount, path, v2);
    if (quota && (!lowest || *quota < *lowest)) lowest = quota;
  }
  return lowest;
}

unsigned CoresWithinQuota(unsigned affinityCores, const std::string& root) {
  const unsigned cores = std::max(affinityCores, 1u);
  const std::optional<unsigned> limit = CgroupCpuLimit(root);
  return limit ? std::min(cores, *limit) : cores;
}

}  // namespace zentrovia
