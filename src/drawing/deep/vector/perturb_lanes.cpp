// The vector half of the deep engine, compiled once per instruction set by
// Highway's foreach_target.h.
#include "deep/vector/perturb_lanes.h"

#include <cstddef>
#include <cstdint>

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
// |z|^2 this close to 4 is decided from the parts apart, as in perturbation.h.
constexpr double kCloseBelow = 4.0 - 0x1p-30;
constexpr double kCloseAbove = 4.0 + 0x1p-30;

uint64_t RunColumns(const PerturbColumns& task) {
  const hn::ScalableTag<double> d;
  const hn::RebindToSigned<decltype(d)> di;
  using V = hn::Vec<decltype(d)>;
  using VI = hn::Vec<decltype(di)>;
  const size_t lanes = hn::Lanes(d);
  constexpr size_t kMaxLanes = HWY_MAX_BYTES / sizeof(double);

  // Each lane's pixel and state between runs.
  HWY_ALIGN double dr[kMaxLanes], dim[kMaxLanes], cx[kMaxLanes], cy[kMaxLanes];
  HWY_ALIGN double steps[kMaxLanes], modulus[kMaxLanes];
  HWY_ALIGN int64_t index[kMaxLanes];
  uint32_t column[kMaxLanes], row[kMaxLanes];
  bool busy[kMaxLanes];

  const double bound = static_cast<double>(task.bound);
  uint32_t takenColumn = 0, nextRow = task.rows;  // nothing taken yet
  bool columnsLeft = true;
  // The next pixel in column order, or false when the columns are all taken.
  const auto take = [&](uint32_t& c, uint32_t& r) {
    while (nextRow >= task.rows) {
      if (!columnsLeft) return false;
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
  const auto start = [&](size_t lane) {
    busy[lane] = take(column[lane], row[lane]);
    dr[lane] = dim[lane] = 0.0;
    modulus[lane] = 0.0;
    index[lane] = 0;
    // A lane without a pixel is one that has reached its bound.
    steps[lane] = busy[lane] ? 0.0 : bound;
    cx[lane] = busy[lane] ? task.columnDelta[column[lane]] : 0.0;
    cy[lane] = busy[lane] ? task.rowDelta[row[lane]] : 0.0;
  };
  for (size_t lane = 0; lane < lanes; ++lane) start(lane);

  const double* orbit = &task.orbit[0].re;
  const V vBound = hn::Set(d, bound), four = hn::Set(d, 4.0), zero = hn::Zero(d);
  const V one = hn::Set(d, 1.0), closeBelow = hn::Set(d, kCloseBelow),
          closeAbove = hn::Set(d, kCloseAbove);
  const VI vLast = hn::Set(di, static_cast<int64_t>(task.last)), oneI = hn::Set(di, 1);
  uint64_t total = 0;
  for (;;) {
    bool any = false;
    for (size_t lane = 0; lane < lanes; ++lane) any = any || busy[lane];
    if (!any) break;

    V vdr = hn::Load(d, dr), vdi = hn::Load(d, dim), vcx = hn::Load(d, cx), vcy = hn::Load(d, cy);
    V vn = hn::Load(d, steps), vmod = hn::Load(d, modulus);
    VI vm = hn::Load(di, index);
    for (int s = 0; s < kStepsPerRun; ++s) {
      const auto active = hn::And(hn::Lt(vn, vBound), hn::Lt(vmod, four));
      if (hn::AllFalse(d, active)) break;
      const VI at = hn::ShiftLeft<1>(vm);
      const V Zr = hn::GatherIndex(d, orbit, at);
      const V Zi = hn::GatherIndex(d, orbit, hn::Add(at, oneI));
      const V zr = hn::Add(Zr, vdr);
      const V zi = hn::Add(Zi, vdi);
      const V sx = hn::Mul(zr, zr);
      const V sy = hn::Mul(zi, zi);
      const V sum = hn::Add(sx, sy);
      V mod = sum;
      const auto close = hn::And(hn::Gt(sum, closeBelow), hn::Lt(sum, closeAbove));
      if (HWY_UNLIKELY(!hn::AllFalse(d, hn::And(close, active)))) {
        const V far = hn::Sub(hn::Add(hn::Mul(Zr, Zr), hn::Mul(Zi, Zi)), four);
        const V cross = hn::Add(hn::Mul(Zr, vdr), hn::Mul(Zi, vdi));
        const V near = hn::Add(hn::Add(cross, cross), hn::Add(hn::Mul(vdr, vdr), hn::Mul(vdi, vdi)));
        const V excess = hn::Add(far, near);
        mod = hn::IfThenElse(close, hn::IfThenElse(hn::Lt(excess, zero), zero, four), mod);
      }
      const V dd = hn::Add(hn::Mul(vdr, vdr), hn::Mul(vdi, vdi));
      const auto rebase =
          hn::Or(hn::RebindMask(d, hn::Eq(vm, vLast)), hn::Lt(sum, dd));
      const V br = hn::IfThenElse(rebase, zr, vdr);
      const V bi = hn::IfThenElse(rebase, zi, vdi);
      const V Rr = hn::IfThenZeroElse(rebase, Zr);
      const V Ri = hn::IfThenZeroElse(rebase, Zi);
      const VI bm = hn::IfThenZeroElse(hn::RebindMask(di, rebase), vm);
      const V re = hn::Sub(hn::Mul(Rr, br), hn::Mul(Ri, bi));
      const V nr = hn::Add(hn::Add(hn::Add(re, re), hn::Sub(hn::Mul(br, br), hn::Mul(bi, bi))), vcx);
      const V im = hn::Add(hn::Add(hn::Mul(Rr, bi), hn::Mul(Ri, br)), hn::Mul(br, bi));
      const V ni = hn::Add(hn::Add(im, im), vcy);
      vdr = hn::IfThenElse(active, nr, vdr);
      vdi = hn::IfThenElse(active, ni, vdi);
      vm = hn::IfThenElse(hn::RebindMask(di, active), hn::Add(bm, oneI), vm);
      vmod = hn::IfThenElse(active, mod, vmod);
      vn = hn::IfThenElse(active, hn::Add(vn, one), vn);
    }
    hn::Store(vdr, d, dr);
    hn::Store(vdi, d, dim);
    hn::Store(vn, d, steps);
    hn::Store(vmod, d, modulus);
    hn::Store(vm, di, index);
    for (size_t lane = 0; lane < lanes; ++lane) {
      if (!busy[lane] || (steps[lane] < bound && modulus[lane] < 4.0)) continue;
      const auto n = static_cast<uint64_t>(steps[lane]);
      total += n;
      task.done(task.arg, column[lane], row[lane], n);
      start(lane);
    }
  }
  return total;
}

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

uint64_t PerturbColumnsInLanes(const PerturbColumns& task) {
  return HWY_DYNAMIC_DISPATCH(RunColumns)(task);
}

int64_t PerturbTarget() { return HWY_DYNAMIC_DISPATCH(Target)(); }

}  // namespace deep
}  // namespace zentrovia
#endif  // HWY_ONCE
