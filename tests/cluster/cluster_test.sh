#!/usr/bin/env bash
# The README's Slurm examples under a real (throw-away, single-node) Slurm
# cluster, taken from the README itself at a small size:
# - the film job array: every frame equal to a one-process run; cancelled
#   part-way and submitted again, the finished frames are skipped and nothing
#   half-written is left;
# - the poster array and the join that depends on it: the joined PNG is the
#   one-machine file, byte for byte.
# Usage: cluster_test.sh RENDERER README
set -euo pipefail
render=$1
readme=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/slurm_cluster.sh"

base=$(mktemp -d)
chmod 0755 "$base"  # munged wants its socket folder and those above it searchable by all
trap 'cluster_down; rm -rf "$base"' EXIT
trap 'exit 1' INT TERM HUP
fail() { echo "FAIL: $*" >&2; exit 1; }

# The jobs find the renderer on PATH, as the README's text assumes.
mkdir -p "$base/bin"
ln -s "$render" "$base/bin/zentrovia-render"
export PATH="$base/bin:$PATH"

# The shell block after the README's marker "<!-- slurm: NAME -->".
block() {
  awk -v marker="<!-- slurm: $1 -->" '
    $0 == marker { found = 1; next }
    found && /^```/ { if (inside) exit; inside = 1; next }
    found && inside { print }' "$readme"
}
# At a small size, on this node's CPUs, in this test's folder.
small() {
  sed -e "s|/shared/|$base/|g" -e 's|--size 1920x1080|--size 192x108|' \
      -e 's|--size 65535x65535|--size 320x200|' -e 's|--cpus-per-task=4|--cpus-per-task=1|'
}

start=$(date +%s.%N)
cluster_up "$base/cluster"
echo "cluster up in $(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }') s"
# The daemons use this test's socket and nothing else runs the default one.
[ -S "$base/cluster/munge.socket" ] || fail "munged has no socket of its own"

# The film.
block "film array" | small > "$base/film.sh"
grep -q -- '--size 192x108' "$base/film.sh" || fail "no film array in the README"
grep -q 'mkdir -p' "$base/film.sh" || fail "the film array does not make its folder"
# The same film in one process: the script without its range.
sed -e 's|--first "$first" --last $((first + 24))||' -e "s|$base/film/|$base/film-one/|" \
    "$base/film.sh" > "$base/film-one.sh"
grep -q -- '--first' "$base/film-one.sh" && fail "cannot take the range out of the film array"
mkdir -p "$base/film-one"
t0=$(date +%s.%N)
sh "$base/film-one.sh"
echo "film in one process: $(awk -v a="$t0" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }') s"
[ "$(ls "$base/film-one" | wc -l)" = 600 ] || fail "the one-process film has $(ls "$base/film-one" | wc -l) frames"

cd "$base"
t0=$(date +%s.%N)
job=$(sbatch --parsable film.sh)
# Cancelled once some tasks are done and others are drawing.
for k in $(seq 600); do
  [ "$(ls "$base/film" 2>/dev/null | wc -l)" -ge 60 ] && break
  sleep 0.05
done
scancel "$job"
cluster_wait "$job"
done_before=$(ls "$base/film" | wc -l)
echo "cancelled with $done_before of 600 frames"
[ "$done_before" -lt 600 ] || fail "the array ended before it was cancelled"
for f in "$base"/film/*; do
  name=$(basename "$f")
  [[ $name =~ ^zoom-[0-9]{4}\.png$ ]] || fail "left in the film folder: $name"
  cmp -s "$f" "$base/film-one/$name" || fail "$name differs from the one-process run"
done
stat -c '%i %n' "$base"/film/* > "$base/before.txt"

job=$(sbatch --parsable film.sh)
cluster_wait "$job"
echo "film array (cancelled, then again): $(awk -v a="$t0" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }') s"
[ "$(ls "$base/film" | wc -l)" = 600 ] || fail "the array left $(ls "$base/film" | wc -l) frames"
for f in "$base"/film-one/*; do
  cmp -s "$f" "$base/film/$(basename "$f")" || fail "$(basename "$f") differs from the one-process run"
done
# Frames finished before the cancel were skipped: the same files.
stat -c '%i %n' "$base"/film/* | grep -Fxf "$base/before.txt" | wc -l > "$base/kept.txt"
[ "$(cat "$base/kept.txt")" = "$done_before" ] ||
  fail "only $(cat "$base/kept.txt") of the $done_before finished frames were left as they were"
grep -l -i -E 'error|cannot' slurm-"$job"_*.out 2>/dev/null && fail "a task of the second run reported an error"

# The poster: its array and the join that depends on it, as the README
# submits them.
block "poster array" | small > "$base/poster.sh"
block "poster submit" | small > "$base/poster-submit.sh"
grep -q -- '--size 320x200' "$base/poster.sh" || fail "no poster array in the README"
grep -q -- '--dependency=afterok' "$base/poster-submit.sh" || fail "the join does not wait for the parts"
sed -e 's|--part "$SLURM_ARRAY_TASK_ID/16" --out [^ ]*|--out '"$base"'/one.png|' "$base/poster.sh" > "$base/poster-one.sh"
grep -q -- '--part' "$base/poster-one.sh" && fail "cannot take the part out of the poster array"
sh "$base/poster-one.sh"
t0=$(date +%s.%N)
sh "$base/poster-submit.sh"
for k in $(seq 1200); do
  [ -z "$(squeue -h)" ] && break
  sleep 0.1
done
echo "poster array and join: $(awk -v a="$t0" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }') s"
[ -f "$base/poster.png" ] || { cat slurm-*.out >&2 || true; fail "the join wrote no poster"; }
cmp "$base/poster.png" "$base/one.png" || fail "the joined poster differs from the one-machine file"
[ "$(ls "$base/poster" | wc -l)" = 16 ] || fail "$(ls "$base/poster" | wc -l) part files, not 16"
echo "cluster test: ok"
