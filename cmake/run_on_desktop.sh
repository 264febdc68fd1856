#!/usr/bin/env bash
# Runs a command on a desktop of its own: a new Xvfb server with the openbox
# window manager, the command on the xcb platform. Exits 77 (skipped) when
# Xvfb or openbox is missing, so CTest reports the tests as skipped.
set -uo pipefail

for tool in Xvfb openbox xprop; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "skipped: $tool is not installed (scripts/setup installs it)"
    exit 77
  fi
done

workdir=$(mktemp -d)
xvfb_pid=
wm_pid=
stop_desktop() {
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  wm_pid=
  xvfb_pid=
}
trap 'stop_desktop; rm -rf "$workdir"' EXIT

# Polls a command up to ten seconds.
within_ten_seconds() {
  for _ in $(seq 100); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}

wm_running() {
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'
}

# One desktop: Xvfb on a free display (-displayfd picks it and writes it once
# the server is up), reachable, then openbox managing it. No key repeat (-r):
# on a loaded machine a typed key may be held long enough to repeat.
start_desktop() {
  : >"$workdir/display"
  exec 3>"$workdir/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -r >"$workdir/xvfb.log" 2>&1 &
  xvfb_pid=$!
  exec 3>&-
  within_ten_seconds test -s "$workdir/display" || return 1
  export DISPLAY=":$(head -n1 "$workdir/display")"
  within_ten_seconds xprop -root || return 1
  HOME="$workdir" openbox >"$workdir/openbox.log" 2>&1 &
  wm_pid=$!
  within_ten_seconds wm_running
}

# A loaded machine now and then loses the race for a display: try again.
started=no
for attempt in 1 2 3; do
  if start_desktop; then
    started=yes
    break
  fi
  echo "desktop attempt $attempt failed:"
  cat "$workdir/xvfb.log" "$workdir/openbox.log" 2>/dev/null
  stop_desktop
done
[ "$started" = yes ] || exit 1

export QT_QPA_PLATFORM=xcb
"$@"
