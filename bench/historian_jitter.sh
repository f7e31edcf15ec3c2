#!/usr/bin/env bash
# Poll-tick jitter of OstrelService with its historian against the same service without one,
# side by side in one run.
#   bench/historian_jitter.sh [BUILD_DIR] [SECONDS]   (default: ./build, 60 s)
# Three services, each with its own emulator playing the demo plant (8 tanks on 6 units, polled
# once a second), run at the same time. The emulators stamp every poll request they receive
# (--log-times); jitter is how far each gap between two requests lies from the poll interval of
# 1 s. "off": no historian. "up": the historian writes to a PostgreSQL 15 server the script
# starts. "away": the historian's server refuses every connection, so every row goes to the
# spool (a write and a flush to the disk per batch) and the connection is tried again and again.
# Goal: the 99th percentile of both no worse than without a historian, within the poll timer's
# own granularity (Qt's coarse timers may slip by 5 % of the interval, 50 ms).
set -euo pipefail
build=${1:-$(cd "$(dirname "$0")/.." && pwd)/build}
seconds=${2:-60}
here=$(cd "$(dirname "$0")/.." && pwd)
pgbin=/usr/lib/postgresql/15/bin
work=$(mktemp -d)
chmod 755 "$work"
pids=()
as_server=()
[ "$(id -u)" -eq 0 ] && as_server=(runuser -u nobody --)
cleanup() {
  kill "${pids[@]}" 2>/dev/null || true
  wait 2>/dev/null || true
  "${as_server[@]}" "$pgbin/pg_ctl" -D "$work/pg/data" -m fast -w stop >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

mkdir -p "$work/pg"
[ "$(id -u)" -eq 0 ] && chown nobody "$work/pg"
pgport=$(free_port)
"${as_server[@]}" "$pgbin/initdb" -D "$work/pg/data" -U bench -A trust -N >/dev/null
"${as_server[@]}" "$pgbin/pg_ctl" -D "$work/pg/data" -l "$work/pg/log" -w \
  -o "-p $pgport -k $work/pg -c listen_addresses=''" start >/dev/null

# phase NAME [HISTORIAN CONNINFO]: a service with its emulator; the request times go to NAME.log
phase() {
  local name=$1 conninfo=${2:-} home="$work/$1/home" settings="$work/$1/settings"
  mkdir -p "$home" "$settings"
  printf '[Ports]\nCOM1=%s\n[TCPPortInfo]\nPortNumber=%s\n[Web]\nPort=0\n' \
    "$work/$name/line" "$(free_port)" > "$settings/machine.ini"
  [ -n "$conninfo" ] && printf '[Historian]\nConninfo=%s\nSite=%s\n' "$conninfo" "$name" \
    >> "$settings/machine.ini"
  printf '1\r\n2\r\n3\r\n4\r\n5\r\n12\r\n' > "$home/OstrelServicePoll.txt"
  cp "$here/scripts/demo/LiveData.txt" "$home/"
  "$build/bin/ostrel-sim" run --plant "$here/scripts/demo/plant.txt" --link "$work/$name/line" \
    --log-times --log "$work/$name.log" > /dev/null &
  pids+=($!)
  for _ in $(seq 50); do [ -e "$work/$name/line" ] && break; sleep 0.1; done
  OSTREL_HOME="$home" OSTREL_SETTINGS_DIR="$settings" "$build/bin/OstrelService" &
  pids+=($!)
}

phase off
phase up "host=$work/pg port=$pgport dbname=postgres user=bench"
phase away "host=127.0.0.1 port=$(free_port) dbname=postgres user=bench connect_timeout=2"
sleep "$seconds"
kill "${pids[@]}" 2>/dev/null || true
wait 2>/dev/null || true
pids=()
echo "rows the historian stored: $(psql -X -At -h "$work/pg" -p "$pgport" -U bench -d postgres \
  -c 'SELECT count(*) FROM readings') readings; spooled while away: $(du -sh \
  "$work/away/home/HistorianSpool" 2>/dev/null | cut -f1)"

"$(dirname "$0")/poll_jitter.py" historian_jitter "no historian=$work/off.log" \
  "server up=$work/up.log" "server away=$work/away.log"
