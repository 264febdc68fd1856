#!/usr/bin/env bash
# Runs a command with the accessibility bus a screen reader listens on: a
# private D-Bus session, the AT-SPI bus launcher and registry, Qt's bridge
# switched on. Meant to run inside cmake/run_on_desktop.sh. Exits 77
# (skipped) when a piece is missing, so CTest reports the test as skipped.
set -uo pipefail

python=/usr/bin/python3
launcher=
for candidate in /usr/libexec/at-spi-bus-launcher /usr/lib/at-spi2-core/at-spi-bus-launcher; do
  [ -x "$candidate" ] && launcher=$candidate && break
done
if ! command -v dbus-daemon >/dev/null 2>&1 || [ -z "$launcher" ]; then
  echo "skipped: dbus-daemon or at-spi2-core is not installed (scripts/setup installs them)"
  exit 77
fi
if ! "$python" -c 'import pyatspi' >/dev/null 2>&1; then
  echo "skipped: python3-pyatspi is not installed (scripts/setup installs it)"
  exit 77
fi

workdir=$(mktemp -d)
# The accessibility bus's socket goes in the runtime folder: one of our own.
export XDG_RUNTIME_DIR="$workdir"
bus_pid=
launcher_pid=
stop_bus() {
  [ -n "$launcher_pid" ] && kill "$launcher_pid" 2>/dev/null
  [ -n "$bus_pid" ] && kill "$bus_pid" 2>/dev/null
  wait 2>/dev/null
}
trap 'stop_bus; rm -rf "$workdir"' EXIT

# A session bus of our own: CI runs as root with none, and a developer's own
# session must not hear the test's programs.
dbus-daemon --session --nofork --nopidfile --print-address=3 3>"$workdir/address" \
  >"$workdir/dbus.log" 2>&1 &
bus_pid=$!
for _ in $(seq 100); do
  [ -s "$workdir/address" ] && break
  sleep 0.1
done
if [ ! -s "$workdir/address" ]; then
  echo "the session bus did not start:"
  cat "$workdir/dbus.log"
  exit 1
fi
DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$workdir/address")
export DBUS_SESSION_BUS_ADDRESS
# The launcher owns org.a11y.Bus on the session bus, starts the accessibility
# bus and its registry, which every program and the walker then find.
"$launcher" --launch-immediately >"$workdir/launcher.log" 2>&1 &
launcher_pid=$!
registry_up() {
  "$python" - <<'PY'
import sys, pyatspi
sys.exit(0 if pyatspi.Registry.getDesktop(0) is not None else 1)
PY
}
up=no
for _ in $(seq 100); do
  registry_up >/dev/null 2>&1 && up=yes && break
  sleep 0.1
done
if [ "$up" != yes ]; then
  echo "the accessibility registry did not start:"
  cat "$workdir/launcher.log"
  exit 1
fi

export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
# A walker script runs on the interpreter that has pyatspi. Not exec'd: the
# buses are stopped when it ends.
case "$1" in
  *.py) "$python" "$@" ;;
  *) "$@" ;;
esac
