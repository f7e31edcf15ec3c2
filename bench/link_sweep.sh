#!/usr/bin/env bash
# Line-speed polling: how close one sweep of the poll list comes to what the line allows.
#   bench/link_sweep.sh [BUILD_DIR] [SWEEPS]   (default: ./build, 10 sweeps)
# ostrel-sim plays 32 units of every display type (four of each) on a pty paced at 9600 baud,
# each unit starting its reply 20 ms after the request; OstrelService polls them at line speed
# ([ComPortInfo] PollInterval=0). After two sweeps (the R300 units learn their type and then
# answer in full) the time between the requests to unit 1, read off the emulator's log, is one
# sweep. The line's physical minimum of a sweep is the sum over the units of
# (8 + reply bytes) x 10 bits / 9600 baud + 20 ms. Goal: measured / minimum <= 1.15.
set -euo pipefail
build=${1:-$(cd "$(dirname "$0")/.." && pwd)/build}
sweeps=${2:-10}
baud=9600
turnaround=20
work=$(mktemp -d)
trap 'kill $svc $sim 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT

mkdir -p "$work/home" "$work/settings"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
printf '[Ports]\nCOM1=%s\n[TCPPortInfo]\nPortNumber=%s\n[ComPortInfo]\nBaud=%s\nPollInterval=0\n' \
  "$work/line" "$port" "$baud" > "$work/settings/machine.ini"

types=(R200S R200D R200I R300S R300D R300T R300Q R300I)
units=()
: > "$work/home/OstrelServicePoll.txt"
for addr in $(seq 1 32); do
  units+=(--unit "$addr:${types[$(( (addr - 1) % 8 ))]}")
  printf '%s\r\n' "$addr" >> "$work/home/OstrelServicePoll.txt"
done

"$build/bin/ostrel-sim" run "${units[@]}" --baud "$baud" --turnaround "$turnaround" \
  --link "$work/line" --log "$work/sim.log" --log-times > /dev/null &
sim=$!
for _ in $(seq 50); do [ -e "$work/line" ] && break; sleep 0.1; done
OSTREL_HOME="$work/home" OSTREL_SETTINGS_DIR="$work/settings" "$build/bin/OstrelService" &
svc=$!

# Two sweeps to learn the types, then the measured ones.
want=$((sweeps + 3))
for _ in $(seq 600); do
  n=$(grep -c ' request 01 ' "$work/sim.log" 2>/dev/null || true)
  [ "${n:-0}" -ge "$want" ] && break
  sleep 0.1
done

python3 - "$work/sim.log" "$baud" "$turnaround" "$sweeps" <<'PY'
import statistics, sys
log, baud, turnaround, sweeps = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4])
starts, replies, collisions = [], {}, 0
for line in open(log):
    parts = line.split()
    if len(parts) < 3:
        continue
    t, kind = float(parts[0]), parts[1]
    if kind == "request" and parts[2] == "01":
        starts.append(t)
    elif kind == "reply":
        replies[int(parts[2])] = 5 + 2 * int(parts[4])  # the unit's last reply, in bytes
    elif kind == "collision":
        collisions += 1
if len(starts) < sweeps + 3 or len(replies) < 32:
    sys.exit(f"link_sweep: only {len(starts)} sweeps and {len(replies)} answering units in the log")
measured = [b - a for a, b in zip(starts[2:], starts[3:])][:sweeps]
minimum = sum((8 + n) * 10 / baud + turnaround / 1000 for n in replies.values())
median = statistics.median(measured)
ratio = median / minimum
print(f"link_sweep: 32 units at {baud} baud, turnaround {turnaround:.0f} ms, {len(measured)} sweeps")
print(f"  physical minimum {minimum * 1000:.0f} ms; measured median {median * 1000:.0f} ms, "
      f"best {min(measured) * 1000:.0f} ms, worst {max(measured) * 1000:.0f} ms")
print(f"  ratio {ratio:.3f} (goal <= 1.15: {'met' if ratio <= 1.15 else 'MISSED'}); "
      f"collisions {collisions}")
PY
