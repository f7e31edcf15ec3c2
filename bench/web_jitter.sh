#!/usr/bin/env bash
# Poll-tick jitter of OstrelService with 100 browsers on its web console's live channel, against
# the same service with no browser, side by side in one run.
#   bench/web_jitter.sh [BUILD_DIR] [SECONDS]   (default: ./build, 120 s)
# Two services, each with its own emulator playing the demo plant (8 tanks on 6 units, polled
# once a second), run at the same time. The emulators stamp every poll request they receive
# (--log-times); jitter is how far each gap between two requests lies from the poll interval of
# 1 s. "none": the console listens, nobody is connected. "browsers": 100 clients hold the live
# channel open and read every event, and each of them also fetches /api/tanks every 5 s.
# Goal: the 99th percentile with 100 browsers no worse than with none, within the poll timer's
# own granularity (Qt's coarse timers may slip by 5 % of the interval, 50 ms).
set -euo pipefail
build=${1:-$(cd "$(dirname "$0")/.." && pwd)/build}
seconds=${2:-120}
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# phase NAME: starts a service with its console (anonymous viewers, so the clients need no
# login) and its emulator; the request times go to NAME.log; the console's port to NAME.port
phase() {
  local name=$1 home="$work/$1/home" settings="$work/$1/settings" web
  web=$(free_port)
  mkdir -p "$home" "$settings"
  printf '[Ports]\nCOM1=%s\n[TCPPortInfo]\nPortNumber=%s\n[Web]\nPort=%s\nAnonymous=viewer\nMaxPerAddress=200\n' \
    "$work/$name/line" "$(free_port)" "$web" > "$settings/machine.ini"
  printf '1\r\n2\r\n3\r\n4\r\n5\r\n12\r\n' > "$home/OstrelServicePoll.txt"
  cp "$here/scripts/demo/LiveData.txt" "$home/"
  "$build/bin/ostrel-sim" run --plant "$here/scripts/demo/plant.txt" --link "$work/$name/line" \
    --log-times --log "$work/$name.log" > /dev/null &
  pids+=($!)
  for _ in $(seq 50); do [ -e "$work/$name/line" ] && break; sleep 0.1; done
  OSTREL_HOME="$home" OSTREL_SETTINGS_DIR="$settings" "$build/bin/OstrelService" &
  pids+=($!)
  echo "$web" > "$work/$name.port"
}

phase none
phase browsers
sleep 2
python3 - "$(cat "$work/browsers.port")" "$seconds" > "$work/clients.out" <<'PY' &
import asyncio, sys, time
port, seconds = int(sys.argv[1]), float(sys.argv[2])
events = 0

async def browser(n):
    global events
    reader, writer = await asyncio.open_connection("127.0.0.1", port)
    writer.write(b"GET /api/events HTTP/1.1\r\nHost: bench\r\n\r\n")
    await writer.drain()
    end = time.monotonic() + seconds
    next_fetch = time.monotonic() + n * 0.05
    while time.monotonic() < end:
        try:
            chunk = await asyncio.wait_for(reader.read(65536), 0.5)
        except asyncio.TimeoutError:
            chunk = b""
        events += chunk.count(b"event: ")
        if time.monotonic() >= next_fetch:
            next_fetch += 5
            r, w = await asyncio.open_connection("127.0.0.1", port)
            w.write(b"GET /api/tanks HTTP/1.1\r\nHost: bench\r\nConnection: close\r\n\r\n")
            await w.drain()
            await r.read()
            w.close()
    writer.close()

async def main():
    await asyncio.gather(*(browser(n) for n in range(100)))
    print(f"events received by the browsers: {events}")

asyncio.run(main())
PY
pids+=($!)
sleep "$seconds"
wait "${pids[-1]}" 2>/dev/null || true
kill "${pids[@]}" 2>/dev/null || true
wait 2>/dev/null || true
pids=()
cat "$work/clients.out"

"$(dirname "$0")/poll_jitter.py" web_jitter "no browser=$work/none.log" \
  "100 browsers=$work/browsers.log"
