#!/bin/sh
# Runs a test program against the throwaway cluster named in INFO, or says
# it is skipped (exit 77) when there is none.
#   postgres_variant.sh INFO PROGRAM [ARGUMENTS]
if [ $# -lt 2 ]; then
  echo "usage: postgres_variant.sh INFO PROGRAM [ARGUMENTS]" >&2
  exit 2
fi
info=$1
shift
if [ ! -f "$info" ]; then
  echo "skipped: no PostgreSQL test cluster (the postgresql-15 binaries are missing)"
  exit 77
fi
TOLVANE_TEST_POSTGRES=$(cat "$info")
export TOLVANE_TEST_POSTGRES
exec "$@"
