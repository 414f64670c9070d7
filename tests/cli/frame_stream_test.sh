#!/usr/bin/env bash
# Frames written to standard output: the stream is the frame files one after
# the other, and ffmpeg reads it through a pipe as image2pipe to the pixels
# it reads from the frame files. Usage: frame_stream_test.sh RENDERER
set -euo pipefail
render=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

film=(julia --frames 5 --to P=-0.8 Q=0.2 --size 40x30 --quiet)

# The range 1..3 as a stream, through a pipe, decoded by ffmpeg.
"$render" "${film[@]}" --first 1 --last 3 --out - |
  ffmpeg -v error -f image2pipe -c:v png -i - -f rawvideo -pix_fmt rgb24 - > "$dir/stream.rgb"
"$render" "${film[@]}" --first 1 --last 3 --out "$dir/f%d.png"
for k in 1 2 3; do
  ffmpeg -v error -i "$dir/f$k.png" -f rawvideo -pix_fmt rgb24 - >> "$dir/files.rgb"
done
[ "$(stat -c %s "$dir/stream.rgb")" = $((3 * 40 * 30 * 3)) ] ||
  fail "ffmpeg decoded $(stat -c %s "$dir/stream.rgb") bytes of the stream, not three frames"
cmp -s "$dir/stream.rgb" "$dir/files.rgb" || fail "the stream's pixels differ from the frames'"

# Byte for byte the frame files, RGBA too; --overwrite changes nothing there.
"$render" "${film[@]}" --rgba --out - --overwrite > "$dir/stream.png"
"$render" "${film[@]}" --rgba --out "$dir/g%d.png"
cat "$dir"/g{0,1,2,3,4}.png | cmp -s - "$dir/stream.png" ||
  fail "the stream is not the frame files one after the other"

# Frame files of the same recipes already there do not stop the stream, and
# the stats count every frame drawn.
(cd "$dir" && "$render" "${film[@]}" --out - --stats > stream2.png 2> stats.txt)
grep -qx 'frames_drawn 5' "$dir/stats.txt" || fail "stats: $(cat "$dir/stats.txt")"
echo "frame stream: ok"
