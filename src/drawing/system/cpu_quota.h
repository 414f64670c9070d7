// The CPU time a process may use by its cgroup's CPU quota (docker --cpus,
// a Kubernetes CPU limit, systemd's CPUQuota=), which the affinity mask does
// not show: inside such a container every core of the host stays in the mask.
#pragma once

#include <optional>
#include <string>

namespace zentrovia {

// The quota of the process's cgroup, and of its ancestors up to the mount of
// the hierarchy, in CPUs rounded up (at least 1): the lowest one found in the
// cgroup v2 hierarchy (cpu.max) or the cgroup v1 cpu controller's
// (cpu.cfs_quota_us / cpu.cfs_period_us). Nothing when no quota is set, and
// also when a file is missing, unreadable or malformed, and for a cgroup
// outside the process's cgroup namespace (a path through ".."). The cgroup comes from
// /proc/self/cgroup, the mounts from /proc/self/mountinfo (of several, the one
// that mounts the deepest folder above the cgroup); `root` is put in
// front of every path read, so that tests can point the code at files of
// their own.
std::optional<unsigned> CgroupCpuLimit(const std::string& root = {});

// `affinityCores` lowered to the quota, if there is one.
unsigned CoresWithinQuota(unsigned affinityCores, const std::string& root = {});

}  // namespace zentrovia
