#!/usr/bin/env bash
# Links held by one server process: for each engine and each count, the
# server's memory, threads and descriptors with N signed-on links keeping
# alive from many loopback addresses, the p50/p99 of a call from a separate
# client meanwhile, and what is left once they close. Then calls per second
# at 16 and 64 links against the bare server of this folder, interleaved,
# and the sign-on rate of a storm at the default hash cost. Everything runs
# on loopback and a throwaway PostgreSQL cluster, started and stopped here.
#   server/bench/scale.sh BUILD_DIR [COUNTS] [ENGINES]
#   COUNTS default "1000 5000 10000" ("" holds none), ENGINES default "sqlite postgres".
#   SERVER_BIN runs another server program; OLD_CONFIG=1 leaves out the
#   config keys it may not know; STORM=N sign-ons (0: no storm); ROUNDS=N
#   runs of each calls/s pair (default 3).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: scale.sh BUILD_DIR [COUNTS] [ENGINES]}" && pwd)
counts=${2-1000 5000 10000}
engines=${3:-sqlite postgres}
server_bin=${SERVER_BIN:-$build/server/tolvane-server}
load_bin="$build/server/bench/tolvane-load"
bare_bin="$build/server/bench/tolvane-bare-server"
storm=${STORM:-2000}
work=$(mktemp -d)
cluster="$work/cluster"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true; done
  "$here/../tests/postgres_cluster.sh" stop "$cluster" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
# Both ends hold a descriptor per link.
ulimit -n "$(ulimit -Hn)"
echo "$(nproc) cores, open files: soft $(ulimit -n), hard $(ulimit -Hn)"

printf 'LOADTEST1\nLOADPASS1!\n' > "$work/codes"
config() { # FILE MAX_JOBS [HASH_COST]
  {
    printf 'hash_cost = %s\nmax_jobs = %s\nmax_links_per_peer = 10000\nmax_unsigned_per_peer = 256\n' "${3:-test}" "$2"
    printf 'secret_file = %s\nidle_timeout = 600\nlockout_attempts = 1000\n' "$work/secret"
    [ -n "${OLD_CONFIG:-}" ] || printf 'max_links_per_user = 100000\n'
  } > "$1"
}

start_server() { # DB CONFIG LOG; sets port and server_pid
  "$server_bin" serve --db "$1" --config "$2" --port 0 2>"$3" &
  server_pid=$!
  pids+=("$server_pid")
  for _ in $(seq 400); do grep -q 'listening' "$3" && break; sleep 0.05; done
  port=$(sed -n 's/.*listening on .* port \([0-9]*\).*/\1/p' "$3")
  [ -n "$port" ] || { cat "$3"; exit 1; }
}

stop_pid() { kill "$1" 2>/dev/null && wait "$1" 2>/dev/null || true; }

# RSS in kB, threads, descriptors of a process.
usage() {
  local rss threads fds
  rss=$(awk '/^VmRSS/ {print $2}' "/proc/$1/status")
  threads=$(awk '/^Threads/ {print $2}' "/proc/$1/status")
  fds=$(ls "/proc/$1/fd" | wc -l)
  echo "$rss $threads $fds"
}

new_db() { # ENGINE NAME; prints the database name
  if [ "$1" = sqlite ]; then
    echo "$work/$2.db"
  else
    /usr/lib/postgresql/15/bin/psql -X -q -h "$socket" -U tolvane -d postgres -c "CREATE DATABASE $2" >/dev/null
    echo "postgresql:///$2?host=$socket&user=tolvane"
  fi
}

add_user() { # DB CONFIG
  "$server_bin" admin --db "$1" --config "$2" add-user --name LOAD,TEST --option ZEHLPILU3 --codes-fd 3 3<"$work/codes" >/dev/null
}

if [[ " $engines " == *" postgres "* ]]; then
  "$here/../tests/postgres_cluster.sh" start "$cluster" >/dev/null
  [ -f "$cluster" ] || { echo "no PostgreSQL 15 binaries: PostgreSQL not measured"; engines=${engines/postgres/}; }
  [ -f "$cluster" ] && socket=$(cat "$cluster")
fi

printf '%-9s %6s | %9s %7s %6s | %8s %8s %8s %8s | %9s | %9s %6s | %s\n' engine links "base_kB" threads fds \
  "held_kB" "kB/link" threads "fds" "p50/p99us" "after_kB" fds "keep-alives"
n_db=0
for engine in $engines; do
  for n in $counts; do
    n_db=$((n_db + 1))
    db=$(new_db "$engine" "scale$n_db")
    jobs=$((n + 64)); [ -n "${OLD_CONFIG:-}" ] && [ "$jobs" -gt 10000 ] && jobs=10000
    config "$work/s.conf" "$jobs"
    add_user "$db" "$work/s.conf"
    start_server "$db" "$work/s.conf" "$work/server-$engine-$n.log"
    sleep 0.5
    read -r base_rss base_threads base_fds <<<"$(usage "$server_pid")"
    "$load_bin" --hold "$n" --port "$port" --codes-fd 3 --sources 64 --keep-alive 5 --seconds 600 \
      3<"$work/codes" >"$work/hold.out" 2>"$work/hold.err" &
    hold_pid=$!
    pids+=("$hold_pid")
    held=""
    for _ in $(seq 3000); do
      grep -q '^held=' "$work/hold.out" && { held=1; break; }
      kill -0 "$hold_pid" 2>/dev/null || break
      sleep 0.1
    done
    if [ -z "$held" ]; then
      printf '%-9s %6s | failed: %s\n' "$engine" "$n" "$(head -1 "$work/hold.err")"
      read -r rss threads fds <<<"$(usage "$server_pid" 2>/dev/null || echo '- - -')"
      echo "          server then: rss ${rss} kB, threads ${threads}, fds ${fds}; log: $(grep -v listening "$work/server-$engine-$n.log" | sort | uniq -c | sort -rn | head -3 | tr '\n' ' ')"
      stop_pid "$hold_pid"; stop_pid "$server_pid"
      continue
    fi
    sleep 6 # a whole keep-alive period
    read -r rss threads fds <<<"$(usage "$server_pid")"
    call=$("$load_bin" --port "$port" --links 1 --seconds 5 --codes-fd 3 3<"$work/codes")
    p50=$(sed -n 's/.*p50_us=\([0-9.]*\).*/\1/p' <<<"$call")
    p99=$(sed -n 's/.*p99_us=\([0-9.]*\).*/\1/p' <<<"$call")
    kill -TERM "$hold_pid"; wait "$hold_pid" || true
    sleep 3
    read -r after_rss _ after_fds <<<"$(usage "$server_pid")"
    ka=$(sed -n 's/^keep_alives=\([0-9]*\).* lost=\([0-9]*\).* p99_us=\([0-9.]*\).*/\1 sent, \2 lost, p99 \3 us/p' "$work/hold.out")
    printf '%-9s %6s | %9s %7s %6s | %8s %8.1f %8s %8s | %4.0f/%-4.0f | %9s %6s | %s\n' "$engine" "$n" "$base_rss" \
      "$base_threads" "$base_fds" "$rss" "$(echo "($rss - $base_rss) / $n" | bc -l)" "$threads" "$fds" \
      "$p50" "$p99" "$after_rss" "$after_fds" "$ka"
    echo "          $(grep '^held=' "$work/hold.out")"
    stop_pid "$server_pid"
  done
done

if [[ " $engines " == *" sqlite "* ]]; then
  echo
  echo "calls/s of YLQ IM HERE, server (SQLite) against the bare server, interleaved, 3 s a run (load $(cut -d" " -f1-3 /proc/loadavg)):"
  db=$(new_db sqlite through)
  config "$work/t.conf" 256
  add_user "$db" "$work/t.conf"
  start_server "$db" "$work/t.conf" "$work/through.log"
  "$bare_bin" 2>"$work/bare.log" &
  bare_pid=$!
  pids+=("$bare_pid")
  for _ in $(seq 100); do grep -q listening "$work/bare.log" && break; sleep 0.05; done
  bare_port=$(sed -n 's/.*port \([0-9]*\).*/\1/p' "$work/bare.log")
  for links in 16 64; do
    for round in $(seq "${ROUNDS:-3}"); do
      s=$("$load_bin" --port "$port" --links "$links" --seconds 3 --codes-fd 3 3<"$work/codes")
      b=$("$load_bin" --port "$bare_port" --links "$links" --seconds 3 --codes-fd 3 3<"$work/codes")
      sc=$(sed -n 's/.*calls_per_second=\([0-9]*\).*/\1/p' <<<"$s")
      bc_=$(sed -n 's/.*calls_per_second=\([0-9]*\).*/\1/p' <<<"$b")
      printf '  links=%-3s server %7s  bare %7s  ratio %.2f   (server %s; bare %s)\n' "$links" "$sc" "$bc_" \
        "$(echo "$sc / $bc_" | bc -l)" "$(grep -o 'p50.*' <<<"$s")" "$(grep -o 'p50.*' <<<"$b")"
    done
  done
  stop_pid "$bare_pid"
  stop_pid "$server_pid"

  if [ "$storm" -gt 0 ]; then
    echo
    echo "sign-on storm: $storm sign-ons from 16 clients at once, 16 addresses, default hash cost:"
    db=$(new_db sqlite storm)
    config "$work/storm.conf" $((storm + 64)) interactive
    add_user "$db" "$work/storm.conf"
    start_server "$db" "$work/storm.conf" "$work/storm.log"
    "$load_bin" --hold "$storm" --port "$port" --codes-fd 3 --sources 16 --openers 16 --seconds 0.1 3<"$work/codes" | head -1
    stop_pid "$server_pid"
  fi
fi
