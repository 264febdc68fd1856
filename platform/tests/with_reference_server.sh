#!/bin/sh
# Starts the reference server on a free loopback port with the demo data,
# runs the command with the server's port and a user's codes in the
# environment (and its database's path), and stops the server. The command may stop the server early
# (a lost link) by creating the file named in TOLVANE_TEST_STOP_FILE.
# usage: with_reference_server.sh SERVER COMMAND...
set -eu
server=$1
shift
work=$(mktemp -d)
pid=""
watcher=""
cleanup() {
  if [ -n "$watcher" ]; then kill "$watcher" 2>/dev/null || true; fi
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
"$server" admin --db "$work/test.db" seed --demo >/dev/null
# A single sign-on secret beside the database, private to its owner, for
# tests of the proxy.
(umask 077 && od -An -tx1 -N32 /dev/urandom | tr -d ' \n' >"$work/test.db.proxy-secret")
"$server" serve --db "$work/test.db" --bind 127.0.0.1 --port 0 >"$work/server.log" 2>&1 &
pid=$!
port=""
for _ in $(seq 1 200); do
  port=$(sed -n 's/.*listening on 127\.0\.0\.1 port \([0-9]*\).*/\1/p' "$work/server.log")
  [ -n "$port" ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.05
done
if [ -z "$port" ]; then
  echo "the reference server did not start:" >&2
  cat "$work/server.log" >&2
  exit 1
fi
(while [ ! -e "$work/stop" ]; do sleep 0.05; done; kill "$pid") &
watcher=$!
codes="$work/test.db-demo-codes.ini"
# The first user of the demo data that may use the display program.
TOLVANE_TEST_ACCESS=$(sed -n '/^access=/{s/^access=//p;q}' "$codes")
TOLVANE_TEST_VERIFY=$(sed -n '/^verify=/{s/^verify=//p;q}' "$codes")
TOLVANE_TEST_SERVER_PORT=$port
TOLVANE_TEST_STOP_FILE=$work/stop
# Files beside the database (the single sign-on secret and names) are read on first use.
TOLVANE_TEST_DB=$work/test.db
export TOLVANE_TEST_SERVER_PORT TOLVANE_TEST_ACCESS TOLVANE_TEST_VERIFY TOLVANE_TEST_STOP_FILE TOLVANE_TEST_DB
status=0
"$@" || status=$?
exit "$status"
