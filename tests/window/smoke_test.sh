#!/bin/sh
# Starts the built program in a virtual X server, finds its window by its
# caption, checks the client size, closes the window as a window manager
# would and expects the program to end with exit code 0.
#   smoke_test.sh PROGRAM CLOSE_TOOL
set -u
if [ "${SMOKE_IN_XVFB:-}" != 1 ]; then
  SMOKE_IN_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi

program=$1
close_tool=$2
caption='zentrovia 2026'
size=416x613

output="${TMPDIR:-/tmp}/zentrovia-smoke.$$.out"
# The program may take 60 s in all; `timeout` passes its exit code through.
QT_QPA_PLATFORM=xcb timeout 60 "$program" >"$output" 2>&1 &
pid=$!
fail() {
  echo "FAIL: $*"
  kill "$pid" 2>/dev/null
  rm -f "$output"
  exit 1
}

window=$(timeout 30 xdotool search --sync --onlyvisible --name "^$caption\$" | head -n 1)
[ -n "$window" ] || fail "no visible window named '$caption' within 30 s"
echo "window $window: $(xdotool getwindowname "$window")"

geometry=$(xdotool getwindowgeometry "$window" | sed -n 's/^ *Geometry: *//p')
[ "$geometry" = "$size" ] || fail "client size $geometry, expected $size"
echo "client size $geometry"

"$close_tool" "$window" || fail "could not send the close request"
wait "$pid"
status=$?
[ "$status" = 0 ] || fail "exit code $status, expected 0"

if [ -s "$output" ]; then
  echo "FAIL: the program wrote:"; cat "$output"; rm -f "$output"; exit 1
fi
rm -f "$output"
echo "closed, exit code 0"
