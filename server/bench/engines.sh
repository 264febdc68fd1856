#!/usr/bin/env bash
# Reads on the two engines: "ZEHLAUD1" and a "LMK LISTER" page of 64 exams
# at 64 links, on SQLite, on PostgreSQL with one and with two servers, and
# the statements the server runs for each call over bare libpq. Everything
# runs on loopback and a throwaway cluster, started and stopped here.
#   server/bench/engines.sh BUILD_DIR [SECONDS] [EXAMS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: engines.sh BUILD_DIR [SECONDS] [EXAMS]}" && pwd)
seconds=${2:-10}
exams=${3:-20000}
links=64
server_bin="$build/server/tolvane-server"
load_bin="$build/server/bench/tolvane-load"
work=$(mktemp -d)
cluster="$work/cluster"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true; done
  "$here/../tests/postgres_cluster.sh" stop "$cluster" || true
  rm -rf "$work"
}
trap cleanup EXIT

printf 'hash_cost = test\nmax_jobs = 256\nmax_unsigned_per_peer = 256\nmax_links_per_user = 256\nsecret_file = %s\n' "$work/secret" > "$work/server.conf"
printf 'LOADTEST1\nLOADPASS1!\n' > "$work/codes"

prepare() { # DB
  "$server_bin" admin --db "$1" --config "$work/server.conf" add-user --name LOAD,TEST --option ZEHLPILU3 --codes-fd 3 3<"$work/codes" >/dev/null
  "$server_bin" admin --db "$1" --config "$work/server.conf" seed --patients 2000 --exams "$exams" --seed 17 >/dev/null
}

start_server() { # DB LOG; appends the port to $ports
  "$server_bin" serve --db "$1" --config "$work/server.conf" --port 0 2>"$2" &
  pids+=($!)
  for _ in $(seq 200); do grep -q 'listening' "$2" && break; sleep 0.05; done
  ports+=${ports:+,}$(sed -n 's/.*listening on .* port \([0-9]*\).*/\1/p' "$2")
}

stop_servers() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true; done
  pids=()
  ports=""
}

run() { # LABEL ARGS...
  local label=$1; shift
  for call in exam lister; do
    printf '%-22s ' "$label"
    "$load_bin" --links "$links" --seconds "$seconds" --call "$call" --exam "$exam" "$@" 3<"$work/codes"
  done
}

"$here/../tests/postgres_cluster.sh" start "$cluster" >/dev/null
[ -f "$cluster" ] || { echo "no PostgreSQL 15 binaries: nothing measured"; exit 1; }
socket=$(cat "$cluster")
psql() { /usr/lib/postgresql/15/bin/psql -X -q -t -A -h "$socket" -U tolvane "$@"; }
psql -d postgres -c 'CREATE DATABASE bench'
pg="postgresql:///bench?host=$socket&user=tolvane"

prepare "$work/bench.db"
prepare "$pg"
# Statistics for the rows just seeded, as autovacuum would gather them within
# a minute or so: without them PostgreSQL sorts the whole date index for a page.
psql -d bench -c 'ANALYZE'
# An exam from the middle of the file, and its patient.
exam=$(psql -d bench -c "SELECT v.value || ',' || v.ien FROM data_values v WHERE v.file = '509850.9' \
  AND v.field = '.02' ORDER BY v.ien LIMIT 1 OFFSET $((exams / 2))")
echo "$exams exams, exam $exam (DFN,IEN), $links links, $seconds s per run, $(nproc) cores"

ports=""
start_server "$work/bench.db" "$work/sqlite.log"
run "SQLite, 1 server" --port "$ports" --codes-fd 3
stop_servers

start_server "$pg" "$work/pg1.log"
run "PostgreSQL, 1 server" --port "$ports" --codes-fd 3
start_server "$pg" "$work/pg2.log"
run "PostgreSQL, 2 servers" --port "$ports" --codes-fd 3
stop_servers

run "PostgreSQL, bare libpq" --bare "$pg"
