#!/usr/bin/env bash
# Measures tolvane-server against redis-server as a yardstick of a plain
# request/reply server, both on loopback, both started and stopped here.
#   server/bench/yardstick.sh BUILD_DIR [SECONDS]
# Needs the Debian packages redis-server and redis-tools.
set -euo pipefail
build=${1:?usage: yardstick.sh BUILD_DIR [SECONDS]}
seconds=${2:-3}
server_bin="$build/server/tolvane-server"
load_bin="$build/server/bench/tolvane-load"
work=$(mktemp -d)
server_pid=""
redis_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
  [ -n "$redis_pid" ] && kill "$redis_pid" 2>/dev/null && wait "$redis_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# The yardstick user signs on cheaply; the round trips measured do not hash.
printf 'hash_cost = test\nmax_jobs = 256\nmax_unsigned_per_peer = 256\nmax_links_per_user = 256\n' > "$work/server.conf"
printf 'LOADTEST1\nLOADPASS1!\n' > "$work/codes"
"$server_bin" admin --db "$work/t.db" --config "$work/server.conf" add-user --name LOAD,TEST --codes-fd 3 3<"$work/codes" >/dev/null
"$server_bin" serve --db "$work/t.db" --config "$work/server.conf" --port 0 2>"$work/server.log" &
server_pid=$!
for _ in $(seq 100); do
  grep -q 'listening' "$work/server.log" && break
  sleep 0.05
done
port=$(sed -n 's/.*listening on .* port \([0-9]*\).*/\1/p' "$work/server.log")

redis_port=$(free_port)
redis-server --bind 127.0.0.1 --port "$redis_port" --save '' --appendonly no >"$work/redis.log" 2>&1 &
redis_pid=$!
sleep 0.5

echo "tolvane-server: YLQ IM HERE round trips, one call in flight per link, one client thread per link"
for n in 1 16 64; do
  "$load_bin" --port "$port" --links "$n" --seconds "$seconds" --codes-fd 3 3<"$work/codes"
done
echo "redis-server: PING, one request in flight per client (no pipelining)"
for n in 1 16 64; do
  requests=$(( n * 20000 < 400000 ? n * 20000 : 400000 ))
  requests=$(( requests < 40000 ? 40000 : requests ))
  echo "clients=$n requests=$requests (single client thread)"
  redis-benchmark -h 127.0.0.1 -p "$redis_port" -t ping -c "$n" -n "$requests" --csv | tail -n +2
  threads=$(( n < 16 ? n : 16 ))
  echo "clients=$n requests=$requests (--threads $threads)"
  redis-benchmark -h 127.0.0.1 -p "$redis_port" -t ping -c "$n" -n "$requests" --threads "$threads" --csv | tail -n +2
done
