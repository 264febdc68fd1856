#!/bin/sh
# The throwaway PostgreSQL cluster of the server suites' PostgreSQL variant.
#   postgres_cluster.sh start INFO   initdb in a temporary folder, start it on a Unix socket there,
#                                    write the folder to INFO
#   postgres_cluster.sh stop INFO    stop it and remove the folder
# No system service is used. As root the cluster runs as "nobody", since
# initdb refuses root. Without the PostgreSQL 15 binaries nothing is started
# and INFO is removed, so that the variant reports itself skipped.
set -eu
action=$1
info=$2
bin=/usr/lib/postgresql/15/bin

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    setpriv --reuid=nobody --regid=nogroup --clear-groups -- "$@"
  else
    "$@"
  fi
}

case $action in
start)
  rm -f "$info"
  if [ ! -x "$bin/initdb" ] || [ ! -x "$bin/pg_ctl" ]; then
    echo "no PostgreSQL 15 binaries in $bin: the PostgreSQL variant is skipped"
    exit 0
  fi
  folder=$(mktemp -d /tmp/tolvane-pg-XXXXXX)
  [ "$(id -u)" -eq 0 ] && chown nobody:nogroup "$folder"
  as_owner "$bin/initdb" -D "$folder/data" -U tolvane -A trust -E UTF8 --locale=C --no-sync >"$folder/initdb.log" 2>&1 ||
    { cat "$folder/initdb.log"; exit 1; }
  as_owner "$bin/pg_ctl" -D "$folder/data" -l "$folder/server.log" -w -t 60 \
    -o "-k $folder -c listen_addresses= -c max_connections=500 -c fsync=off -c synchronous_commit=off -c full_page_writes=off" \
    start >/dev/null || { cat "$folder/server.log"; exit 1; }
  echo "$folder" >"$info"
  echo "PostgreSQL test cluster on $folder"
  ;;
restart)
  folder=$(cat "$info")
  as_owner "$bin/pg_ctl" -D "$folder/data" -w -t 120 -m fast restart >/dev/null
  ;;
stop)
  [ -f "$info" ] || exit 0
  folder=$(cat "$info")
  as_owner "$bin/pg_ctl" -D "$folder/data" -w -m fast stop >/dev/null || true
  rm -rf "$folder" "$info"
  ;;
esac
