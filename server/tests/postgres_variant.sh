#!/bin/sh
# Runs a test program against the throwaway cluster named in INFO, or says
# it is skipped (exit 77) when there is none.
#   postgres_variant.sh INFO PROGRAM [ARGUMENTS]
info=$1
shift
if [ ! -f "$info" ]; then
  echo "skipped: no PostgreSQL test cluster (the postgresql-15 binaries are missing)"
  exit 77
fi
TOLVANE_TEST_POSTGRES=$(cat "$info")
export TOLVANE_TEST_POSTGRES
exec "$@"
