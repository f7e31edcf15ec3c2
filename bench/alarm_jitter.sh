#!/usr/bin/env bash
# Poll-tick jitter of OstrelService while its alarm engine journals transitions on almost every
# frame, against the same service whose tanks have no limits, side by side in one run.
#   bench/alarm_jitter.sh [BUILD_DIR] [SECONDS]   (default: ./build, 120 s)
# Two services, each with its own emulator playing the demo plant (8 tanks on 6 units) polled
# every 200 ms, run at the same time; both emulators are driven alike through their control
# FIFOs: every 0.5 s each unit's levels jump between 100 and 900 (a unit is polled every 1.2 s, so
# about every other frame of it sees a jump). "none": no limits, so the
# jumps raise nothing. "journal": a Hi limit of 500 on every tank's level, so each jump raises or
# clears an alarm: a journal row, the alarm list for the console and MQTT, and "AlarmState.txt"
# saved (flushed to the disk) after it. The emulators stamp every request (--log-times); jitter
# is how far each gap between two requests lies from 200 ms.
# Goal: the 99th percentile with the journal no worse than without, within the poll timer's own
# granularity (Qt's coarse timers may slip by 5 % of the interval: 10 ms).
set -euo pipefail
build=${1:-$(cd "$(dirname "$0")/.." && pwd)/build}
seconds=${2:-120}
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

phase() {
  local name=$1 home="$work/$1/home" settings="$work/$1/settings"
  mkdir -p "$home" "$settings"
  printf '[Ports]\nCOM1=%s\n[TCPPortInfo]\nPortNumber=%s\n[ComPortInfo]\nPollInterval=200\n' \
    "$work/$name/line" "$(free_port)" > "$settings/machine.ini"
  printf '1\r\n2\r\n3\r\n4\r\n5\r\n12\r\n' > "$home/OstrelServicePoll.txt"
  cp "$here/scripts/demo/LiveData.txt" "$home/"
  if [ "$name" = journal ]; then
    printf 'ID\tQuantity\tHi\r\n' > "$home/AlarmLimits.txt"
    for id in 1 2 1002 3 4 5 1005 9012; do printf '%s\tLevel\t500\r\n' "$id" >> "$home/AlarmLimits.txt"; done
  fi
  mkfifo "$work/$name.control"
  "$build/bin/ostrel-sim" run --plant "$here/scripts/demo/plant.txt" --link "$work/$name/line" \
    --control "$work/$name.control" --log-times --log "$work/$name.log" > /dev/null &
  pids+=($!)
  for _ in $(seq 50); do [ -e "$work/$name/line" ] && break; sleep 0.1; done
  OSTREL_HOME="$home" OSTREL_SETTINGS_DIR="$settings" "$build/bin/OstrelService" &
  pids+=($!)
}

phase none
phase journal
sleep 2
# The same jumps for both plants: R200 levels in tenths, R300 levels in hundredths.
(
  exec 3>"$work/none.control" 4>"$work/journal.control"
  end=$((SECONDS + seconds))
  high=0
  while [ $SECONDS -lt $end ]; do
    high=$((1 - high))
    for unit in 1 2 3; do
      level=$([ $high = 1 ] && echo 9000 || echo 1000)
      echo "set $unit level=$level" >&3; echo "set $unit level=$level" >&4
    done
    for unit in 4 5 12; do
      level=$([ $high = 1 ] && echo 90000 || echo 10000)
      echo "set $unit level=$level" >&3; echo "set $unit level=$level" >&4
    done
    sleep 0.5
  done
) &
pids+=($!)
wait "${pids[-1]}" 2>/dev/null || true
kill "${pids[@]}" 2>/dev/null || true
wait 2>/dev/null || true
pids=()

rows=$(cat "$work"/journal/home/AlarmJournal-*.txt 2>/dev/null | grep -c $'\t''Raised\|'$'\t''Cleared' || true)
echo "alarm_jitter: journal rows written in the journal phase: $rows"
python3 - "$work/none.log" "$work/journal.log" <<'PY'
import sys

def jitter(path):
    times = [float(l.split()[0]) for l in open(path) if " request " in l]
    gaps = [abs((b - a) * 1000 - 200) for a, b in zip(times, times[1:])][1:]  # first gap: start-up
    gaps.sort()
    pick = lambda q: gaps[min(len(gaps) - 1, int(q * len(gaps)))]
    return len(times), pick(0.5), pick(0.9), pick(0.99), gaps[-1]

none, journal = jitter(sys.argv[1]), jitter(sys.argv[2])
for name, (n, p50, p90, p99, worst) in (("no limits", none), ("journal", journal)):
    print(f"alarm_jitter: {name:10s} {n:4d} polls, jitter p50 {p50:5.1f} ms, p90 {p90:5.1f} ms, "
          f"p99 {p99:5.1f} ms, worst {worst:6.1f} ms")
ok = journal[3] <= none[3] + 10.0
print("goal: p99 with journal writes no worse than without:", "met" if ok else "MISSED")
PY
