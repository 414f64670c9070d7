#!/usr/bin/env bash
# Whole renderer processes, side by side in one run: the plain scalar draw
# without output against the optimised draw with a PNG and without output.
# Then the same pictures without output against with a PNG, and the README's
# zoom (frames 0-59); with OLD_RENDER, an older renderer's figures for both
# in the same runs.
# Uses hyperfine (Debian package hyperfine) and prints the medians as
# Markdown tables. Usage: [OLD_RENDER=...] bench/render_goals.sh [RENDERER]
# (RUNS=10 by default; SKIP_LONG=1 leaves out the slowest rows, OUTPUT_ONLY=1
# the first table; REPLACE=1 has each PNG run replace the file of the run
# before, which then costs the file system the old file's removal, instead of
# writing a new file)
set -euo pipefail
render=$(realpath "${1:-build/tools/zentrovia-render}")
old=$([ -n "${OLD_RENDER:-}" ] && realpath "$OLD_RENDER" || true)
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

if [ -z "${OUTPUT_ONLY:-}" ]; then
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
echo
fi

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# pair NAME GOAL "ARGS": the same process without output and with a PNG; the
# goal is on the ratio of their wall times. The commands take turns, one run
# each per round (this machine's speed drifts by tens of per cent within a
# minute, which would fall on one command of a pair if each ran all its runs
# at once): medians of the wall and CPU times (user and system), and the
# median of the rounds' ratios, whose CPU column depends less on what else
# runs; then the file's size. With OLD_RENDER, the older renderer's pair
# takes its turn in the same rounds (its row first).
pair() {
  local name=$1 goal=$2 args=$3
  # One preparation for each command: the PNG runs remove their file.
  local remove=true
  [ -z "${REPLACE:-}" ] && remove="rm -f"
  local prepare=(--prepare true --prepare "$remove $out/p.png")
  local commands=("$render $args" "$render $args --out $out/p.png")
  if [ -n "${OLD_RENDER:-}" ]; then
    prepare=(--prepare true --prepare "$remove $out/old.png" "${prepare[@]}")
    commands=("$old $args" "$old $args --out $out/old.png" "${commands[@]}")
  fi
  # Round 0 warms the caches up and is not counted. Columns of rounds.csv:
  # round, command (1, 2, ...), wall, CPU (seconds).
  : >"$out/rounds.csv"
  for round in $(seq 0 "$runs"); do
    hyperfine -N --style none --runs 1 --export-csv "$out/times.csv" \
      "${prepare[@]}" "${commands[@]}" >/dev/null
    [ "$round" -eq 0 ] && continue
    awk -F, -v r="$round" 'NR > 1 {print r "," NR - 1 "," $2 "," $5 + $6}' "$out/times.csv" \
      >>"$out/rounds.csv"
  done
  local bytes old_bytes=0
  bytes=$(stat -c %s "$out/p.png")
  [ -n "${OLD_RENDER:-}" ] && old_bytes=$(stat -c %s "$out/old.png")
  # row LABEL K BYTES: command K without output, K + 1 with a PNG.
  row() {
    local k=$2 column values=()
    for column in 3 4; do
      values+=("$(awk -F, -v k="$k" -v c="$column" '$2 == k {print $c}' "$out/rounds.csv" | median)")
      values+=("$(awk -F, -v k="$((k + 1))" -v c="$column" '$2 == k {print $c}' "$out/rounds.csv" | median)")
      values+=("$(awk -F, -v k="$k" -v c="$column" '$2 == k {t[$1] = $c} $2 == k + 1 {print $c / t[$1]}' \
        "$out/rounds.csv" | median)")
    done
    awk -v n="$name$1" -v g="$goal" -v b="$3" -v w0="${values[0]}" -v w1="${values[1]}" \
      -v rw="${values[2]}" -v c0="${values[3]}" -v c1="${values[4]}" -v rc="${values[5]}" 'BEGIN {
      printf "| %s | %.1f ms (%.0f) | %.1f ms (%.0f) | %.2f× (%.2f×) | %s | %d |\n", n,
             w0 * 1000, c0 * 1000, w1 * 1000, c1 * 1000, rw, rc, g, b }'
  }
  if [ -n "${OLD_RENDER:-}" ]; then
    row ", older" 1 "$old_bytes"
    row ", this" 3 "$bytes"
  else
    row "" 1 "$bytes"
  fi
}

# The README's zoom at 1920 × 1080; its frames' recipes come from files of
# the frames drawn once.
zoom=(mandelbrot X0=-2.1 X1=1.1 Y0=-0.9 Y1=0.9 --to X0=-0.7454265 X1=-0.7454255
      Y0=0.11299821875 Y1=0.11299878125 --frames 600 --size 1920x1080)
for frame in 100 300 500; do
  "$render" "${zoom[@]}" --first $frame --last $frame --quiet --out "$out/zoom-%04d.png"
done

echo "| Picture | No output: wall (CPU) | PNG: wall (CPU) | Ratio: wall (CPU) | Goal | PNG bytes |"
echo "|---|---:|---:|---:|---:|---:|"
for frame in 100 300 500; do
  pair "README zoom, frame $frame (1920 × 1080)" "≤ 1.15×" "--from $out/zoom-0$frame.png"
done
pair "Julia preset, 8000 × 8000" "≤ 1.25×" "julia --size 8000x8000"
pair "Dragon preset, 6000 × 6000" "≤ 1.25×" "dragon --size 6000x6000"

# Frames 0-59 of the zoom, every frame drawn and written, the older renderer
# against this one, taken in turns (so that a change in the machine's load
# falls on both): medians of the wall times, and the CPU times (user and
# system) as well, which depend less on what else runs.
if [ -n "${OLD_RENDER:-}" ]; then
  mkdir -p "$out/old" "$out/new"
  : >"$out/sequence.csv"
  for _ in $(seq "${SEQUENCE_RUNS:-3}"); do
    hyperfine -N --style none --runs 1 --export-csv "$out/times.csv" \
      "$old ${zoom[*]} --first 0 --last 59 --overwrite --quiet --out $out/old/zoom-%04d.png" \
      "$render ${zoom[*]} --first 0 --last 59 --overwrite --quiet --out $out/new/zoom-%04d.png" \
      >/dev/null
    awk -F, 'NR == 2 {o = $4; oc = $5 + $6} NR == 3 {print o, oc, $4, $5 + $6}' \
      "$out/times.csv" >>"$out/sequence.csv"
  done
  echo
  echo "| README zoom, frames 0–59 | Older renderer | This one | Speed-up | Goal |"
  echo "|---|---:|---:|---:|---:|"
  o=$(cut -d' ' -f1 "$out/sequence.csv" | median)
  oc=$(cut -d' ' -f2 "$out/sequence.csv" | median)
  n=$(cut -d' ' -f3 "$out/sequence.csv" | median)
  nc=$(cut -d' ' -f4 "$out/sequence.csv" | median)
  awk -v o="$o" -v n="$n" -v oc="$oc" -v nc="$nc" 'BEGIN {
    printf "| 60 frames, 1920 × 1080, PNG: wall | %.2f s | %.2f s | %.2f× | ≥ 1.6× |\n", o, n, o / n
    printf "| the same: CPU (user + system) | %.2f s | %.2f s | %.2f× | |\n", oc, nc, oc / nc }'
fi
