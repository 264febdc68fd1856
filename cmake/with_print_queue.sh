#!/usr/bin/env bash
# Runs a command with a print queue of its own: a private CUPS daemon on a
# socket in a temporary folder (CUPS_SERVER points there), with one cups-pdf
# printer as the default, whose pages land in $TOLVANE_PRINT_QUEUE_OUT. The
# machine's own CUPS, if any, is not touched. Exits 77 (skipped) when the
# packages are missing or the queue cannot run here.
#   cmake/with_print_queue.sh cmake/run_on_desktop.sh build/display/display_tests --gtest_filter=PrintQueue*
set -uo pipefail

skip() {
  echo "skipped: $*"
  exit 77
}

PATH="$PATH:/usr/sbin:/sbin"
for tool in cupsd lpadmin lpstat; do
  command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed (scripts/setup installs cups)"
done
backend=/usr/lib/cups/backend/cups-pdf
ppd=/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd
[ -e "$backend" ] && [ -e "$ppd" ] || skip "cups-pdf is not installed (scripts/setup installs printer-driver-cups-pdf)"
# The cups-pdf backend runs only as root, and reads its settings only from
# /etc/cups, where the queue's own file is put for as long as it runs.
[ "$(id -u)" -eq 0 ] || skip "the cups-pdf printer needs root (its backend runs as root only)"
[ -w /etc/cups ] || skip "/etc/cups is not writable, so cups-pdf cannot be told where to write"

workdir=$(mktemp -d)
name="tolvane-$(basename "$workdir" | tr -c 'A-Za-z0-9\n' '-')"
pdfconf="/etc/cups/cups-pdf-$name.conf"
cupsd_pid=
stop_queue() {
  [ -n "$cupsd_pid" ] && kill "$cupsd_pid" 2>/dev/null && wait "$cupsd_pid" 2>/dev/null
  rm -f "$pdfconf"
  rm -rf "$workdir"
}
trap stop_queue EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The filters run as an unprivileged user: the folders they read are open to it.
chmod 755 "$workdir"
mkdir -p "$workdir/etc/ppd" "$workdir/spool/tmp" "$workdir/cache" "$workdir/state" "$workdir/log" \
  "$workdir/out" "$workdir/pdf-spool"
chmod 755 "$workdir/etc" "$workdir/cache" "$workdir/state" "$workdir/log"
chmod 1777 "$workdir/out" "$workdir/spool/tmp"
chmod 711 "$workdir/spool"

socket="$workdir/cups.sock"
cat >"$workdir/etc/cupsd.conf" <<EOF
Listen $socket
LogLevel info
Browsing No
WebInterface No
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
EOF
cat >"$workdir/etc/cups-files.conf" <<EOF
ServerRoot $workdir/etc
RequestRoot $workdir/spool
TempDir $workdir/spool/tmp
CacheDir $workdir/cache
StateDir $workdir/state
ErrorLog $workdir/log/error_log
AccessLog $workdir/log/access_log
PageLog $workdir/log/page_log
Sandboxing Relaxed
FileDevice No
EOF
cat >"$pdfconf" <<EOF
Out $workdir/out
AnonDirName $workdir/out
Spool $workdir/pdf-spool
Log $workdir/log
UserUMask 0022
Grp root
EOF

export CUPS_SERVER="$socket"
cupsd -f -c "$workdir/etc/cupsd.conf" -s "$workdir/etc/cups-files.conf" >"$workdir/log/cupsd.out" 2>&1 &
cupsd_pid=$!
# Up to thirty seconds: a loaded machine may be slow to start it.
for _ in $(seq 300); do
  lpstat -r 2>/dev/null | grep -q 'is running' && break
  sleep 0.1
done
if ! lpstat -r 2>/dev/null | grep -q 'is running'; then
  cat "$workdir/log/cupsd.out" "$workdir/log/error_log" 2>/dev/null
  echo "the print queue's CUPS daemon did not start"
  exit 1
fi
printer=Tolvane_PDF
# Turned into PostScript by pdftocairo, the page keeps its text as text that
# pdftotext can read back; the other renderers lose the letters' names.
# Letter paper, a little narrower than A4, so a page that fits it fits both.
if ! lpadmin -p "$printer" -v "cups-pdf:/$name" -P "$ppd" -o pdftops-renderer-default=pdftocairo \
  -o PageSize=Letter -E 2>/dev/null ||
  ! lpadmin -d "$printer"; then
  cat "$workdir/log/error_log" 2>/dev/null
  echo "the cups-pdf printer could not be added"
  exit 1
fi

export PRINTER="$printer"
export TOLVANE_PRINT_QUEUE="$printer"
export TOLVANE_PRINT_QUEUE_OUT="$workdir/out"
"$@"
status=$?
if [ "$status" -ne 0 ] && [ "$status" -ne 77 ]; then
  echo "--- the print queue's log:"
  tail -n 40 "$workdir/log/error_log" 2>/dev/null
fi
exit "$status"
