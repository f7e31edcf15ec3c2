#!/usr/bin/env bash
# The operator's program against a simulated plant:
#   scripts/demo.sh BUILD_DIR
# starts ostrel-sim with the demo plant on a pty, OstrelService polling it with a fresh data
# folder under BUILD_DIR/demo and serving its web console on loopback (with a demo login), and
# Levelwatch linked to that service. With a display the window and the browser open; without
# one Levelwatch runs offscreen and the live table is printed here as it changes.
# Ctrl-C (or closing the window) stops all three.
set -euo pipefail
build=$(cd "${1:?usage: scripts/demo.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
bin=$build/bin
demo=$build/demo
home=$demo/home
settings=$demo/settings

rm -rf "$demo"
mkdir -p "$home" "$settings"
cp "$here/demo/LiveData.txt" "$home/LiveData.txt"

# Free ports for the relay and the console: bind port 0 and take what the system gave.
free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
port=$(free_port)
web_port=$(free_port)
web_url=http://127.0.0.1:$web_port/
cat > "$settings/machine.ini" <<INI
[Ports]
COM1=$demo/line
[TCPPortInfo]
PortNumber=$port
BindAddress=127.0.0.1
[Debug]
Debug=1
[Web]
Port=$web_port
INI
cat > "$settings/user.ini" <<INI
[TCPIPInfo]
Address=127.0.0.1
Port=$port
INI
export OSTREL_HOME=$home OSTREL_SETTINGS_DIR=$settings
# A console login of the demo's own, in the demo's settings folder.
web_password=$(python3 -c 'import secrets; print(secrets.token_urlsafe(9))')
echo "$web_password" | "$bin/OstrelService" USER ADD demo operator
web_login="Web console: $web_url  (user demo, password $web_password)"

pids=()
names=()
stop() {
  trap - INT TERM EXIT
  local p
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  echo "Demo stopped. Its files are in $demo"
}
trap stop INT TERM EXIT

# The demo lasts as long as all three run: when one of them ends, the others are stopped too.
all_running() {
  local i
  for i in "${!pids[@]}"; do
    if ! kill -0 "${pids[$i]}" 2>/dev/null; then
      echo "${names[$i]} ended; stopping the demo."
      return 1
    fi
  done
}

"$bin/ostrel-sim" run --plant "$here/demo/plant.txt" --link "$demo/line" \
  --log "$demo/sim.log" > "$demo/sim.out" &
pids+=($!) names+=(ostrel-sim)
for _ in $(seq 100); do [ -e "$demo/line" ] && break; sleep 0.05; done
"$bin/OstrelService" > "$demo/service.out" 2>&1 &
pids+=($!) names+=(OstrelService)

echo "Plant: 8 tanks on 6 display units (ostrel-sim, $demo/line)"
echo "Service: OstrelService relaying on 127.0.0.1:$port, log $home/OstrelServiceLog.txt"
echo "$web_login"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  # The browser is a convenience: a desktop without one, or without xdg-open, still runs the demo.
  (sleep 2; xdg-open "$web_url" >/dev/null 2>&1 || true) &
  echo "Levelwatch: the window opens; close it or press Ctrl-C here to stop the demo."
  "$bin/Levelwatch" > "$demo/levelwatch.out" 2>&1 &
  pids+=($!) names+=(Levelwatch)
  wait -n "${pids[@]}" || true
  all_running || true
  exit 0
fi

echo "Levelwatch: no display, running offscreen; its live table follows. Ctrl-C stops."
QT_QPA_PLATFORM=offscreen "$bin/Levelwatch" > "$demo/levelwatch.out" 2>&1 &
pids+=($!) names+=(Levelwatch)

# The monitor's own table, each time it saves it.
show_table() {
  awk -F'\t' '
    # A field the file has no column for (the first table names only ID, name and type) is empty.
    function v(name) { return (name in col) ? $col[name] : "" }
    BEGIN { split("Good,No Light,Unkown,Bad Light", st, ",") }
    { sub(/\r$/, "") }
    NR == 1 { for (i = 1; i <= NF; i++) col[$i] = i
              printf "%-6s %-20s %-9s %10s %11s %6s  %-7s %s\n", "ID", "Tank Name", "Status",
                     "Level", "Volume", "Temp", "Alarms", "Last Update"; next }
    { s = v("Status"); status = (s == "" ? "" : ((s + 1) in st ? st[s + 1] : s))
      alarms = ""
      for (a = 1; a <= 4; a++) alarms = alarms (v("Alarm" a) == "True" ? a : "-")
      printf "%-6s %-20s %-9s %10s %11s %6s  %-7s %s\n", v("ID"), v("TankName"), status,
             v("Level"), v("Volume"), v("Temperature"), alarms, v("DateTime") }
  ' "$home/LiveData.txt"
}
last=""
while all_running; do
  now=$(stat -c %y "$home/LiveData.txt" 2>/dev/null || true)
  if [ -n "$now" ] && [ "$now" != "$last" ]; then
    last=$now
    if [ -t 1 ]; then printf '\033[H\033[2J'; fi
    echo "Levelwatch live table ($(date +%T)), Ctrl-C stops:"
    echo "$web_login"
    show_table
    echo
  fi
  sleep 1
done
