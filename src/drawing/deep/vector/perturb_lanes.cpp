// The vector half of the deep engine, compiled once per instruction set by
// Highway's foreach_target.h.
#include "deep/vector/perturb_lanes.h"

#include <cstddef>
#include <cstdint>

#include "deep/perturbation.h"  // the near-radius bounds

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "deep/vector/perturb_lanes.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace zentrovia {
namespace deep {
namespace HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

// Steps between looks at the lanes for ended pixels.
constexpr int kStepsPerRun = 16;

// Vectors a thread keeps in flight, so that one vector's step waits for its
// chain of dependent operations while the others compute.
constexpr size_t kVectors = 4;

// Fills kVectors*lanes slots with pixels taken column by column and runs them all in vectors for
// up to kStepsPerRun steps. It then stores their state back, reports each ended pixel through
// task.done and refills its slot. This repeats until no pixel is left, and the sum of the reported
// steps is returned.
uint64_t RunColumns(const PerturbColumns& task) {
  const hn::ScalableTag<double> d;
  const hn::RebindToSigned<decltype(d)> di;
  using V = hn::Vec<decltype(d)>;
  using VI = hn::Vec<decltype(di)>;
  const size_t lanes = hn::Lanes(d);
  const size_t slots = kVectors * lanes;
  // Sized for the widest vector of any target, so the arrays hold every target's slots.
  constexpr size_t kMaxSlots = kVectors * HWY_MAX_BYTES / sizeof(double);

  // Each lane's pixel and state between runs, vector after vector.
  HWY_ALIGN double dr[kMaxSlots], dim[kMaxSlots], cx[kMaxSlots], cy[kMaxSlots];
  HWY_ALIGN double steps[kMaxSlots], modulus[kMaxSlots];
  HWY_ALIGN int64_t index[kMaxSlots];
  uint32_t column[kMaxSlots], row[kMaxSlots];
  bool busy[kMaxSlots];

  // Step counts are kept as doubles, exact while they stay below 2^53.
  const double bound = static_cast<double>(task.bound);
  // nextRow equal to task.rows marks the current column as used up, so the first take claims a
  // column.
  uint32_t takenColumn = 0, nextRow = task.rows;  // nothing taken yet
  bool columnsLeft = true;
  // The next pixel in column order, or false when the columns are all taken.
  const auto take = [&](uint32_t& c, uint32_t& r) {
    while (nextRow >= task.rows) {
      if (!columnsLeft) return false;
      // The shared counter gives each column number to one caller. Once past width, columnsLeft
      // stops any further claims here.
      takenColumn = task.nextColumn->fetch_add(1, std::memory_order_relaxed);
      if (takenColumn >= task.width) {
        columnsLeft = false;
        return false;
      }
      nextRow = 0;
    }
    c = takenColumn;
    r = task.firstRow + nextRow++;
    return true;
  };
  const auto start = [&](size_t slot) {
    busy[slot] = take(column[slot], row[slot]);
    dr[slot] = dim[slot] = 0.0;
    modulus[slot] = 0.0;
    index[slot] = 0;
    // A lane without a pixel is one that has reached its bound.
    steps[slot] = busy[slot] ? 0.0 : bound;
    cx[slot] = busy[slot] ? task.columnDelta[column[slot]] : 0.0;
    cy[slot] = busy[slot] ? task.rowDelta[row[slot]] : 0.0;
  };
  for (size_t slot = 0; slot < slots; ++slot) start(slot);

  // Points are read as one array of doubles: Z_m's real part at 2m and its imaginary part at 2m+1.
  const double* orbit = &task.orbit[0].re;
  const V vBound = hn::Set(d, bound), four = hn::Set(d, 4.0), zero = hn::Zero(d);
  const V one = hn::Set(d, 1.0), closeBelow = hn::Set(d, kCloseBelow),
          closeAbove = hn::Set(d, kCloseAbove);
  const VI vLast = hn::Set(di, static_cast<int64_t>(task.last)), oneI = hn::Set(di, 1);
  // Z_1, where a rebased lane goes on.
  const size_t second = task.last >= 1 ? 1 : 0;
  const V Z1r = hn::Set(d, task.orbit[second].re), Z1i = hn::Set(d, task.orbit[second].im);
  uint64_t total = 0;
  for (;;) {
    bool any = false;
    for (size_t slot = 0; slot < slots; ++slot) any = any || busy[slot];
    if (!any) break;

    V vdr[kVectors], vdi[kVectors], vcx[kVectors], vcy[kVectors], vn[kVectors], vmod[kVectors];
    VI vm[kVectors];
    // Each lane's Z_m; the next step's is gathered while a step computes.
    V vZr[kVectors], vZi[kVectors];
#pragma GCC unroll 8
    for (size_t j = 0; j < kVectors; ++j) {
      vdr[j] = hn::Load(d, dr + j * lanes);
      vdi[j] = hn::Load(d, dim + j * lanes);
      vcx[j] = hn::Load(d, cx + j * lanes);
      vcy[j] = hn::Load(d, cy + j * lanes);
      vn[j] = hn::Load(d, steps + j * lanes);
      vmod[j] = hn::Load(d, modulus + j * lanes);
      vm[j] = hn::Load(di, index + j * lanes);
      const VI at = hn::ShiftLeft<1>(vm[j]);
      vZr[j] = hn::GatherIndex(d, orbit, at);
      vZi[j] = hn::GatherIndex(d, orbit, hn::Add(at, oneI));
    }
    for (int s = 0; s < kStepsPerRun; ++s) {
      bool anyActive = false;
#pragma GCC unroll 8
      for (size_t j = 0; j < kVectors; ++j) {
        // A lane steps while it is under its bound and while the modulus of the iterate before its
        // last step stays below 4, as in PerturbedSteps.
        const auto active = hn::And(hn::Lt(vn[j], vBound), hn::Lt(vmod[j], four));
        anyActive = anyActive || !hn::AllFalse(d, active);
        // Z_(m+1) for the next step (a lane at the orbit's end rebases and
        // takes Z_1 instead).
        const VI next = hn::ShiftLeft<1>(hn::Min(hn::Add(vm[j], oneI), vLast));
        const V nextZr = hn::GatherIndex(d, orbit, next);
        const V nextZi = hn::GatherIndex(d, orbit, hn::Add(next, oneI));
        const V Zr = vZr[j];
        const V Zi = vZi[j];
        const V zr = hn::Add(Zr, vdr[j]);
        const V zi = hn::Add(Zi, vdi[j]);
        const V sum = hn::Add(hn::Mul(zr, zr), hn::Mul(zi, zi));
        V mod = sum;
        const auto close = hn::And(hn::Gt(sum, closeBelow), hn::Lt(sum, closeAbove));
        // Near the radius, |Z + d|^2 - 4 is rebuilt from Z's and d's parts as in PerturbedSteps.
        // Only the close lanes take this result; the others keep sum.
        if (HWY_UNLIKELY(!hn::AllFalse(d, hn::And(close, active)))) {
          const V far = hn::Sub(hn::Add(hn::Mul(Zr, Zr), hn::Mul(Zi, Zi)), four);
          const V cross = hn::Add(hn::Mul(Zr, vdr[j]), hn::Mul(Zi, vdi[j]));
          const V near =
              hn::Add(hn::Add(cross, cross), hn::Add(hn::Mul(vdr[j], vdr[j]), hn::Mul(vdi[j], vdi[j])));
          const V excess = hn::Add(far, near);
          mod = hn::IfThenElse(close, hn::IfThenElse(hn::Lt(excess, zero), zero, four), mod);
        }
        const V dd = hn::Add(hn::Mul(vdr[j], vdr[j]), hn::Mul(vdi[j], vdi[j]));
        // A lane rebases at the orbit's end or where |z|^2 < |d|^2. d becomes z and Z becomes Z_0
        // = 0, so Rr, Ri and the index are zeroed.
        const auto rebase = hn::Or(hn::RebindMask(d, hn::Eq(vm[j], vLast)), hn::Lt(sum, dd));
        const V br = hn::IfThenElse(rebase, zr, vdr[j]);
        const V bi = hn::IfThenElse(rebase, zi, vdi[j]);
        const V Rr = hn::IfThenZeroElse(rebase, Zr);
        const V Ri = hn::IfThenZeroElse(rebase, Zi);
        const VI bm = hn::IfThenZeroElse(hn::RebindMask(di, rebase), vm[j]);
        // Uses the same order of operations as PerturbedSteps' double version: 2(Zr*dr - Zi*di) +
        // (dr^2 - di^2) + dcx, and 2(Zr*di + Zi*dr + dr*di) + dcy.
        const V re = hn::Sub(hn::Mul(Rr, br), hn::Mul(Ri, bi));
        const V nr =
            hn::Add(hn::Add(hn::Add(re, re), hn::Sub(hn::Mul(br, br), hn::Mul(bi, bi))), vcx[j]);
        const V im = hn::Add(hn::Add(hn::Mul(Rr, bi), hn::Mul(Ri, br)), hn::Mul(br, bi));
        const V ni = hn::Add(hn::Add(im, im), vcy[j]);
        // Inactive lanes keep their state, so the steps left in a run do not change an ended
        // pixel.
        vdr[j] = hn::IfThenElse(active, nr, vdr[j]);
        vdi[j] = hn::IfThenElse(active, ni, vdi[j]);
        vm[j] = hn::IfThenElse(hn::RebindMask(di, active), hn::Add(bm, oneI), vm[j]);
        // The next step's Z is Z_1 after a rebase, otherwise the Z_(m+1) gathered above.
        vZr[j] = hn::IfThenElse(active, hn::IfThenElse(rebase, Z1r, nextZr), Zr);
        vZi[j] = hn::IfThenElse(active, hn::IfThenElse(rebase, Z1i, nextZi), Zi);
        vmod[j] = hn::IfThenElse(active, mod, vmod[j]);
        vn[j] = hn::IfThenElse(active, hn::Add(vn[j], one), vn[j]);
      }
      // Ends the run early once every lane of every vector has stopped.
      if (!anyActive) break;
    }
#pragma GCC unroll 8
    for (size_t j = 0; j < kVectors; ++j) {
      hn::Store(vdr[j], d, dr + j * lanes);
      hn::Store(vdi[j], d, dim + j * lanes);
      hn::Store(vn[j], d, steps + j * lanes);
      hn::Store(vmod[j], d, modulus + j * lanes);
      hn::Store(vm[j], di, index + j * lanes);
    }
    for (size_t slot = 0; slot < slots; ++slot) {
      // A lane has ended when it is at the bound or its modulus is at least 4. Other lanes carry
      // their stored state into the next run.
      if (!busy[slot] || (steps[slot] < bound && modulus[slot] < 4.0)) continue;
      const auto n = static_cast<uint64_t>(steps[slot]);
      total += n;
      task.done(task.arg, column[slot], row[slot], n);
      // Refills the slot with the next pixel, or marks it idle.
      start(slot);
    }
  }
  return total;
}

// Reports the instruction set this copy was compiled for.
int64_t Target() { return HWY_TARGET; }

// NOLINTNEXTLINE(google-readability-namespace-comments)
}  // namespace HWY_NAMESPACE
}  // namespace deep
}  // namespace zentrovia
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace zentrovia {
namespace deep {

HWY_EXPORT(RunColumns);
HWY_EXPORT(Target);

// Calls the copy of RunColumns chosen at run time for the best target the processor supports.
uint64_t PerturbColumnsInLanes(const PerturbColumns& task) {
  return HWY_DYNAMIC_DISPATCH(RunColumns)(task);
}

int64_t PerturbTarget() { return HWY_DYNAMIC_DISPATCH(Target)(); }

}  // namespace deep
}  // namespace zentrovia
#endif  // HWY_ONCE
