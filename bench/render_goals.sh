#!/usr/bin/env bash
# Whole renderer processes, side by side in one run: the plain scalar draw
# without output against the optimised draw with a PNG and without output.
# Uses hyperfine (Debian package hyperfine) and prints the medians as a
# Markdown table. Usage: bench/render_goals.sh [RENDERER]   (RUNS=10 by default)
set -euo pipefail
render=$(realpath "${1:-build/tools/zentrovia-render}")
runs=${RUNS:-10}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# compare NAME GOAL RUNS "SCALAR ARGS" "FAST ARGS"
compare() {
  local name=$1 goal=$2 n=$3 scalar=$4 fast=$5
  hyperfine -N --style none --warmup 1 --runs "$n" --export-csv "$out/times.csv" \
    "$render $scalar" "$render $fast" >/dev/null
  # Columns: command, mean, stddev, median, user, system, min, max (seconds).
  awk -F, -v n="$name" -v g="$goal" 'NR == 2 {s = $4} NR == 3 {f = $4}
    END {printf "| %s | %.1f ms | %.1f ms | %.1f× | %s |\n", n, s * 1000, f * 1000, s / f, g}' \
    "$out/times.csv"
}

# alone NAME GOAL "ARGS": an optimised process whose scalar draw takes a
# minute or more (its steps are in the benchmarks' Cycles figures).
alone() {
  local name=$1 goal=$2 args=$3
  hyperfine -N --style none --warmup 1 --runs "$runs" --export-csv "$out/times.csv" \
    "$render $args" >/dev/null
  awk -F, -v n="$name" -v g="$goal" 'NR == 2 {printf "| %s | | %.1f ms | | %s |\n", n, $4 * 1000, g}' \
    "$out/times.csv"
}

echo "| Picture | Scalar, no output | Optimised | Speed-up | Goal |"
echo "|---|---:|---:|---:|---:|"
compare "Julia preset 4000 × 5260, with --out" "≥ 3×" "$runs" \
  "julia --size 4000x5260 --scalar" "julia --size 4000x5260 --out $out/j.png"
compare "Dragon preset 4000 × 4000, with --out" "≥ 8×" "$runs" \
  "dragon --size 4000x4000 --scalar" "dragon --size 4000x4000 --out $out/d.png"
if [ -z "${SKIP_LONG:-}" ]; then
  compare "Mandelbrot fallback view 4000 × 4864, with --out" "≥ 25×" 3 \
    "mandelbrot X0= X1= Y0= Y1= adderEd= --size 4000x4864 --scalar" \
    "mandelbrot X0= X1= Y0= Y1= adderEd= --size 4000x4864 --out $out/m.png"
fi
compare "Mandelbrot preset 1000 × 1216, no output" "≥ 10×" "$runs" \
  "mandelbrot --size 1000x1216 --scalar" "mandelbrot --size 1000x1216"
compare "Julia preset 1200 × 1578, no output" "≥ 10×" "$runs" \
  "julia --size 1200x1578 --scalar" "julia --size 1200x1578"
compare "Dragon preset 1200 × 1200, no output" "≥ 10×" "$runs" \
  "dragon --size 1200x1200 --scalar" "dragon --size 1200x1200"
# Orbits that repeat: pictures whose points mostly never escape.
compare "Mandelbrot fallback view 1000 × 1216, no output" "≥ 100×" "$runs" \
  "mandelbrot X0= X1= Y0= Y1= adderEd= --size 1000x1216 --scalar" \
  "mandelbrot X0= X1= Y0= Y1= adderEd= --size 1000x1216"
alone "Mandelbrot fallback view, adder 1 (500 × 608)" "well under 1 s" \
  "mandelbrot X0= X1= Y0= Y1= adderEd=1"
alone "Julia −0.123 + 0.745i, N 16777215, adder 1 (600 × 789)" "well under 1 s" \
  "julia P=-0.123 Q=0.745 N=16777215 Jaddered=1"
alone "Dragon preset λ, adder 1 (600 × 600)" "well under 1 s" "dragon Daddered=1"
alone "Julia −0.123 + 0.745i, N 4294967295, adder 1 (600 × 789)" "well under 1 s" \
  "julia P=-0.123 Q=0.745 N=4294967295 Jaddered=1"
