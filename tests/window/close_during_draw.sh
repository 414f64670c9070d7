#!/bin/sh
# Starts the built program in a virtual X server, types a view whose draw
# takes minutes (a small adder, and points inside the set whose orbits do not
# repeat within their bound: the edge of the Siegel disk of the main
# cardioid; a batch of 40 columns takes about 10 s, the whole draw about two
# minutes on a 2-core machine),
# starts the draw, closes the window and expects the program to end with
# exit code 0 after the batch in progress, long before the draw would end.
# What "long before" means is measured first, on this machine under its
# present load: the renderer draws the same view 40 columns wide, the cost
# of an average batch; the window's 500 columns are about 12 such batches,
# and the program must end within 4 of them (at least 60 s).
#   close_during_draw.sh PROGRAM CLOSE_TOOL RENDERER
set -u
if [ "${SMOKE_IN_XVFB:-}" != 1 ]; then
  SMOKE_IN_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi

program=$1
close_tool=$2
renderer=$3
caption='zentrovia 2026'

view="X0=-0.3905409702 X1=-0.3905407702 Y0=-0.5867880073 Y1=-0.5867878073 adderEd=3"
batch_start=$(date +%s%N)
# shellcheck disable=SC2086
"$renderer" mandelbrot $view --size 40x608 --quiet || { echo "FAIL: the renderer could not draw the view"; exit 1; }
batch=$(( ($(date +%s%N) - batch_start) / 1000000000 + 1 ))
bound=$(( batch * 4 ))
[ "$bound" -ge 60 ] || bound=60
echo "an average batch of 40 columns takes about ${batch} s here; the close must end the program within ${bound} s"

QT_QPA_PLATFORM=xcb timeout $(( bound * 4 + 100 )) "$program" >/dev/null 2>&1 &
pid=$!
fail() {
  echo "FAIL: $*"
  kill "$pid" 2>/dev/null
  exit 1
}

window=$(timeout 30 xdotool search --sync --onlyvisible --name "^$caption\$" | head -n 1)
[ -n "$window" ] || fail "no visible window named '$caption' within 30 s"

# Field centres in client coordinates (desktop layout: the page starts at y 97).
set_field() {
  xdotool mousemove --window "$window" "$1" "$2" click 1
  xdotool key --window "$window" ctrl+a BackSpace
  xdotool type --window "$window" -- "$3"
}
set_field 73 157 -0.3905409702    # X0
set_field 73 213 -0.3905407702    # X1
set_field 202 157 -0.5867880073   # Y0
set_field 202 213 -0.5867878073   # Y1
set_field 202 277 3               # adderEd: 5592404 steps a point inside
xdotool mousemove --window "$window" 61 364 click 1   # Button1: "rita "
sleep 1
kill -0 "$pid" 2>/dev/null || fail "the program ended before the window was closed"

start=$(date +%s)
"$close_tool" "$window" || fail "could not send the close request"
wait "$pid"
status=$?
elapsed=$(( $(date +%s) - start ))
[ "$status" = 0 ] || fail "exit code $status, expected 0"
[ "$elapsed" -lt "$bound" ] || fail "the program ended ${elapsed} s after the close: the draw went on"
echo "closed during the draw; the program ended ${elapsed} s later with exit code 0"
