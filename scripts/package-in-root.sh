#!/usr/bin/env bash
# Installs the Debian package into throw-away Debian 12 roots and runs the collector there:
#  1. in a chroot: what postinst makes, the collector started as its unit would start it (as
#     ostrel, with the unit's environment and umask) against an emulated plant, a report
#     exported by an operator of group ostrel, then upgrade, remove and purge;
#  2. in a container booted with systemd (systemd-nspawn): the package enables and starts the
#     unit itself, the collector runs under the unit's sandbox, systemd rates it, and remove
#     and purge stop, disable and clean up.
#   scripts/package-in-root.sh [DEB]     (default: build/package/levelwatch_*_amd64.deb)
# Needs root and the Debian mirror. The base root is made once by debootstrap and kept in
# $LEVELWATCH_DEBIAN_ROOT (default /var/tmp/levelwatch-bookworm); each step works in a fresh
# copy of it, removed at the end.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
deb=$(realpath "${1:-$(echo "$here"/build/package/levelwatch_*_amd64.deb)}")
base=${LEVELWATCH_DEBIAN_ROOT:-/var/tmp/levelwatch-bookworm}
mirror=${LEVELWATCH_DEBIAN_MIRROR:-http://deb.debian.org/debian}
root=$base.run

step() { printf '\n== %s\n' "$*"; }
fail() { echo "FAILED: $*" >&2; exit 1; }
in_root() { chroot "$root" "$@"; }

if [ ! -x "$base/usr/bin/apt-get" ]; then
  step "debootstrap bookworm into $base"
  debootstrap --variant=minbase bookworm "$base" "$mirror"
fi

mounts=()
unmount_all() {
  local i
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do umount -l "${mounts[$i]}" || true; done
  mounts=()
}
cleanup() {
  unmount_all
  [ -n "${sim_pid:-}" ] && kill "$sim_pid" 2>/dev/null || true
  if [ -n "${box_pid:-}" ]; then
    # The second SIGTERM ends the container at once.
    kill -TERM "$box_pid" 2>/dev/null || true
    sleep 1
    kill -TERM "$box_pid" 2>/dev/null || true
    wait "$box_pid" 2>/dev/null || true
  fi
  rm -rf "$root"
}
trap cleanup EXIT
package=/tmp/$(basename "$deb")
# A fresh copy of the base with the package (and `$@`) installed by apt.
fresh_root_with_package() {
  rm -rf "$root"
  cp -a "$base" "$root"
  for m in proc dev dev/pts; do
    mount --bind "/$m" "$root/$m"
    mounts+=("$root/$m")
  done
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  cp "$deb" "$root/tmp/"
  in_root apt-get update -q >/dev/null
  DEBIAN_FRONTEND=noninteractive in_root apt-get install -y -q --no-install-recommends \
    "$package" "$@"
}
enabled_link=$root/etc/systemd/system/multi-user.target.wants/OstrelService1.service

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
# The collector's line to the plant at $1, its relay on loopback port $2, no console; and the
# poll list of the plant's units 3 and 12. Written over the packaged settings file, which keeps
# its owner and mode. ServiceChange=1: the collector resets it, through its group.
write_plant_settings() {
  cat > "$root/etc/ostrel/levelwatch.ini" <<INI
[General]
ServiceChange=1
[Ports]
COM1=$1
[TCPPortInfo]
PortNumber=$2
BindAddress=127.0.0.1
[Debug]
Debug=1
[Web]
Port=0
INI
  printf '3\r\n12\r\n' > "$root/var/lib/ostrel/OstrelServicePoll.txt"
  in_root chown ostrel:ostrel /var/lib/ostrel/OstrelServicePoll.txt
}
# What the collector keeps of the plant, and what it relays on port $1.
check_collector() {
  local tank
  for _ in $(seq 30); do
    grep -q '^12	' "$root/var/lib/ostrel/LastData.txt" 2>/dev/null && break
    sleep 1
  done
  in_root ls -l /var/lib/ostrel
  for tank in 3 12; do
    grep -q "^$tank	" "$root/var/lib/ostrel/LastData.txt" || fail "tank $tank not in LastData.txt"
  done
  [ -z "$(in_root find /var/lib/ostrel -not -user ostrel)" ] || fail "files not ostrel's"
  grep -q '^ServiceChange=0' "$root/etc/ostrel/levelwatch.ini" || fail "ServiceChange not reset"
  [ "$(in_root stat -c '%a %G' /etc/ostrel/levelwatch.ini)" = "660 ostrel" ] ||
    fail "the collector's save changed the settings file's group or mode"
  python3 - "$1" <<'PY'
import socket, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=5)
data = b""
while len(data) < 2 * 255:
    data += s.recv(4096)
print(f"relay: {len(data)} bytes, the first from unit {data[0]}")
PY
}

step "chroot: apt-get install $(basename "$deb")"
fresh_root_with_package

step "what postinst made"
in_root id ostrel
in_root stat -c '%A %U:%G %n' /var/lib/ostrel /etc/ostrel /etc/ostrel/levelwatch.ini
[ "$(in_root id -nG ostrel)" = "ostrel dialout" ] || fail "ostrel's groups"
[ "$(in_root stat -c '%a %U:%G' /var/lib/ostrel)" = "2770 ostrel:ostrel" ] || fail "/var/lib/ostrel"
[ "$(in_root stat -c '%a %U:%G' /etc/ostrel)" = "2770 root:ostrel" ] || fail "/etc/ostrel"
[ "$(in_root stat -c '%a %U:%G' /etc/ostrel/levelwatch.ini)" = "660 root:ostrel" ] ||
  fail "/etc/ostrel/levelwatch.ini"
in_root dpkg-query -W -f='${Conffiles}\n' levelwatch
[ -L "$enabled_link" ] || fail "the unit is not enabled"

step "a plant of two units on a pty of group dialout"
chroot "$root" /usr/bin/ostrel-sim run --unit 3:R200S:3 --unit 12:R300S:12 --seed 1 \
  > "$root/tmp/sim.out" 2> "$root/tmp/sim.log" &
sim_pid=$!
for _ in $(seq 100); do [ -s "$root/tmp/sim.out" ] && break; sleep 0.1; done
pty=$(head -1 "$root/tmp/sim.out")
in_root chgrp dialout "$pty"
in_root chmod 660 "$pty"
relay=$(free_port)
write_plant_settings "$pty" "$relay"

step "the collector as ostrel, with its unit's environment and umask"
unit=$root/lib/systemd/system/OstrelService1.service
mapfile -t environment < <(sed -n 's/^Environment=//p' "$unit")
umask_value=$(sed -n 's/^UMask=//p' "$unit")
exec_start=$(sed -n 's/^ExecStart="\(.*\)"$/\1/p' "$unit")
(umask "$umask_value" &&
  exec chroot "$root" setpriv --reuid=ostrel --regid=ostrel --init-groups --no-new-privs \
    --bounding-set=-all --inh-caps=-all env -i "${environment[@]}" "$exec_start") \
  > "$root/tmp/service.out" 2>&1 &
service_pid=$!
check_collector "$relay"
head -16 "$root/var/lib/ostrel/OstrelServiceLog.txt"

step "an operator of group ostrel: Levelwatch from /usr/bin reads /var/lib/ostrel"
in_root adduser --quiet --disabled-password --gecos '' ann
in_root adduser --quiet ann ostrel
day=$(date +%F)
in_root su ann -c "QT_QPA_PLATFORM=offscreen Levelwatch --export history --tank 3 --date $day" |
  head -3 | tee "$root/tmp/export.csv"
[ "$(wc -l < "$root/tmp/export.csv")" -ge 2 ] || fail "no history rows for the operator"
in_root su ann -c 'test -w /etc/ostrel/levelwatch.ini && touch /etc/ostrel/.ann && rm /etc/ostrel/.ann' ||
  fail "an operator of group ostrel cannot save the machine-wide settings"
in_root adduser --quiet --disabled-password --gecos '' guest
if in_root su guest -c 'cat /etc/ostrel/levelwatch.ini' 2>/dev/null; then
  fail "others read the machine-wide settings"
fi

step "the collector stops on SIGTERM"
kill -TERM "$service_pid"
wait "$service_pid" || fail "exit status $?"
tail -3 "$root/var/lib/ostrel/OstrelServiceLog.txt"

step "upgrade (the same package again) keeps settings and data"
sum=$(md5sum < "$root/etc/ostrel/levelwatch.ini")
DEBIAN_FRONTEND=noninteractive in_root dpkg -i "$package"
[ "$(md5sum < "$root/etc/ostrel/levelwatch.ini")" = "$sum" ] || fail "settings changed"
[ -s "$root/var/lib/ostrel/LastData.txt" ] || fail "data lost"

step "remove keeps settings and data"
DEBIAN_FRONTEND=noninteractive in_root apt-get remove -y -q levelwatch
[ -e "$root/etc/ostrel/levelwatch.ini" ] || fail "settings gone"
[ -s "$root/var/lib/ostrel/LastData.txt" ] || fail "data gone"
[ ! -e "$enabled_link" ] || fail "the unit is still enabled"
in_root dpkg-query -W -f='${Status}\n' levelwatch

step "purge removes them, after saying so"
DEBIAN_FRONTEND=noninteractive in_root apt-get purge -y -q levelwatch
[ ! -e "$root/var/lib/ostrel" ] || fail "/var/lib/ostrel still there"
[ ! -e "$root/etc/ostrel" ] || fail "/etc/ostrel still there"
in_root id ostrel

kill "$sim_pid" 2>/dev/null || true
wait "$sim_pid" 2>/dev/null || true
sim_pid=

step "container: apt-get install systemd $(basename "$deb")"
unmount_all
fresh_root_with_package systemd systemd-sysv dbus
unmount_all
[ -L "$enabled_link" ] || fail "the unit is not enabled"
# The plant as a unit of its own, on a pty of group dialout.
cat > "$root/etc/systemd/system/plant.service" <<'UNIT'
[Unit]
Description=Emulated plant of two display units
Before=OstrelService1.service
[Service]
ExecStart=/usr/bin/ostrel-sim run --unit 3:R200S:3 --unit 12:R300S:12 --seed 1 --link /run/plant-line
ExecStartPost=/bin/sh -c 'while [ ! -e /run/plant-line ]; do sleep 0.1; done; p=$(readlink -f /run/plant-line); chgrp dialout "$p"; chmod 660 "$p"'
[Install]
WantedBy=multi-user.target
UNIT
ln -s /etc/systemd/system/plant.service "$root/etc/systemd/system/multi-user.target.wants/"
relay=$(free_port)
write_plant_settings /run/plant-line "$relay"
mkdir -p "$root/var/log/journal"

step "container: boot; the package's unit starts the collector"
systemd-nspawn -q -D "$root" --register=no --keep-unit --console=pipe -b > /tmp/levelwatch-box.log 2>&1 &
box_pid=$!
leader=
for _ in $(seq 100); do
  leader=$(ps --ppid "$box_pid" -o pid=,comm= | awk '$2 == "systemd" { print $1 }' || true)
  [ -n "$leader" ] && break
  sleep 0.1
done
[ -n "$leader" ] || fail "the container did not start"
in_box() { nsenter -t "$leader" -a env PATH=/usr/sbin:/usr/bin:/sbin:/bin "$@"; }
state=
for _ in $(seq 90); do
  state=$(in_box systemctl is-system-running 2>/dev/null || true)
  case $state in running | degraded) break ;; esac
  sleep 1
done
echo "system: $state"
in_box systemctl --no-pager --failed
in_box systemctl --no-pager status OstrelService1.service | head -12
[ "$(in_box systemctl is-active OstrelService1.service)" = active ] || fail "not active"
[ "$(in_box systemctl is-enabled OstrelService1.service)" = enabled ] || fail "not enabled"
check_collector "$relay"
main=$(in_box systemctl show -p MainPID --value OstrelService1.service)
in_box grep -E '^(Uid|Gid|Groups|CapEff|CapBnd|NoNewPrivs|Seccomp):' "/proc/$main/status"
[ "$(in_box stat -c %U "/proc/$main")" = ostrel ] || fail "the collector does not run as ostrel"
in_box grep -q '^CapEff:.0000000000000000$' "/proc/$main/status" || fail "capabilities"
in_box grep -q '^Seccomp:.2$' "/proc/$main/status" || fail "no system call filter"
in_box systemd-analyze security --no-pager OstrelService1.service | tail -1

step "container: remove stops and disables the collector"
DEBIAN_FRONTEND=noninteractive in_box apt-get remove -y -q levelwatch | grep -v 'Reading database'
[ "$(in_box systemctl is-active OstrelService1.service)" != active ] || fail "still running"
[ ! -e "$enabled_link" ] || fail "the unit is still enabled"
tail -2 "$root/var/lib/ostrel/OstrelServiceLog.txt"
grep -q 'Service Stop' "$root/var/lib/ostrel/OstrelServiceLog.txt" || fail "no clean stop"

step "container: purge"
DEBIAN_FRONTEND=noninteractive in_box apt-get purge -y -q levelwatch | grep -v 'Reading database'
[ ! -e "$root/var/lib/ostrel" ] || fail "/var/lib/ostrel still there"
in_box systemctl poweroff
wait "$box_pid" || true
box_pid=

step "all steps passed"
