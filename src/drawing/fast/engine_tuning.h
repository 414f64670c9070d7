// The fast engine's tuning constants, in one place. None of them changes a
// pixel; they trade the cost of bookkeeping against idle lanes.
//
// How they interact: a job whose limit reaches kSearchFrom searches for
// repeating orbits, which ends lanes at different steps, so it runs with
// refilled lanes, never in groups; other jobs up to kGroupLimit steps run in
// groups, checked every step below kBlockLimit and every fourth step from
// there (a job that probes at its cap also runs with refilled lanes). The
// search compares at thread steps that are multiples of kCheckEvery, where
// alone lanes are refilled and threads leave their step loops to share
// lanes, and keeps a point's first iterate for kFirstWindow steps; keeps
// fall on multiples of kKeepEvery of the point's own count, a multiple of
// kCheckEvery, so every keep falls on a compare.
// None of them changes which repeats count at a step cap: that is
// kRepeatProbeSteps, a rule (kernels.h).
#pragma once

#include <cstdint>

namespace zentrovia {
namespace fast {

// Bounds below this many steps do not search. A point can gain at most its
// bound's steps, less the first window and a period; with shorter bounds that
// gain is too small to pay for the compares of every other point (the preset
// pictures' bounds, 797, 48 and 272 steps, run exactly as without a search).
inline constexpr uint32_t kSearchFrom = 1024;

// Steps between compares of the search, steps between the steps at which it
// may keep a new iterate, and its first window; later windows are a quarter
// of the point's own steps (orbit_cycle_simd-inl.h). Frequent compares find
// a repeat soon after it begins; a compare costs a vector compare in the
// step loop, the rest only where a real part matches or a keep is due.
inline constexpr int64_t kCheckEvery = 8;
inline constexpr int64_t kKeepEvery = 32;
inline constexpr int64_t kFirstWindow = 32;
static_assert(kKeepEvery % kCheckEvery == 0 && kFirstWindow % kKeepEvery == 0);
static_assert((kKeepEvery & (kKeepEvery - 1)) == 0, "a power of two");

// Limits up to which each vector computes a group of consecutive rows and
// takes the next group once all of them have stopped. Beyond it a vector's
// stopped lanes are refilled one by one, since a few very long orbits would
// otherwise keep the rest of their group's lanes idle.
inline constexpr uint32_t kGroupLimit = 8192;
// Limits from which a group's stop is checked after every fourth step only.
inline constexpr uint32_t kBlockLimit = 256;

// Work items (a vector's rows each) a thread claims at once where lanes are
// refilled: fewer atomic adds, while a thread that finds the work all taken
// still has at most this many items to start before the threads share out.
inline constexpr uint32_t kItemsPerClaim = 8;

// The start step of an empty lane, and "no such step": later than any step
// a job reaches, with room to add a limit without overflow.
inline constexpr int64_t kNever = INT64_MAX / 4;

}  // namespace fast
}  // namespace zentrovia
