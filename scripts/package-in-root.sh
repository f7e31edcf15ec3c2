#!/usr/bin/env bash
# Installs the Debian package into a throw-away Debian 12 root and runs the collector there as
# the package runs it: as ostrel, with the environment of its unit, against an emulated plant.
# Then it upgrades, removes and purges the package, and checks what each step leaves.
#   scripts/package-in-root.sh [DEB]     (default: build/package/levelwatch_*_amd64.deb)
# Needs root and the Debian mirror. The root is made once by debootstrap and kept in
# $LEVELWATCH_DEBIAN_ROOT (default /var/tmp/levelwatch-bookworm); each run installs into a
# fresh copy of it. There is no systemd as PID 1 in a chroot: the maintainer scripts skip
# starting the unit there, as they do on any such system, and this script starts the collector.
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
cleanup() {
  local m
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do umount -l "${mounts[$i]}" || true; done
  [ -n "${sim_pid:-}" ] && kill "$sim_pid" 2>/dev/null || true
  rm -rf "$root"
}
trap cleanup EXIT
rm -rf "$root"
cp -a "$base" "$root"
for m in proc dev dev/pts; do
  mount --bind "/$m" "$root/$m"
  mounts+=("$root/$m")
done
cp /etc/resolv.conf "$root/etc/resolv.conf"
cp "$deb" "$root/tmp/"
package=/tmp/$(basename "$deb")

step "apt-get install $(basename "$deb")"
in_root apt-get update -q >/dev/null
DEBIAN_FRONTEND=noninteractive in_root apt-get install -y -q --no-install-recommends "$package"

step "what postinst made"
in_root id ostrel
in_root stat -c '%A %U:%G %n' /var/lib/ostrel /etc/ostrel /etc/ostrel/levelwatch.ini
[ "$(in_root id -nG ostrel)" = "ostrel dialout" ] || fail "ostrel's groups"
[ "$(in_root stat -c '%a %U:%G' /var/lib/ostrel)" = "2770 ostrel:ostrel" ] || fail "/var/lib/ostrel"
[ "$(in_root stat -c '%a %U:%G' /etc/ostrel)" = "2770 root:ostrel" ] || fail "/etc/ostrel"
[ "$(in_root stat -c '%a %U:%G' /etc/ostrel/levelwatch.ini)" = "660 root:ostrel" ] ||
  fail "/etc/ostrel/levelwatch.ini"
in_root dpkg-query -W -f='${Conffiles}\n' levelwatch

step "a plant of two units on a pty of group dialout"
in_root /usr/bin/ostrel-sim run --unit 3:R200S:3 --unit 12:R300S:12 --seed 1 > "$root/tmp/sim.out" &
sim_pid=$!
for _ in $(seq 100); do [ -s "$root/tmp/sim.out" ] && break; sleep 0.1; done
pty=$(head -1 "$root/tmp/sim.out")
in_root chgrp dialout "$pty"
in_root chmod 660 "$pty"
relay=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
# Written over the packaged file, which keeps its owner and mode.
# ServiceChange=1: the collector resets it at its first tick, through its group.
cat > "$root/etc/ostrel/levelwatch.ini" <<INI
[General]
ServiceChange=1
[Ports]
COM1=$pty
[TCPPortInfo]
PortNumber=$relay
BindAddress=127.0.0.1
[Debug]
Debug=1
[Web]
Port=0
INI
printf '3\r\n12\r\n' > "$root/var/lib/ostrel/OstrelServicePoll.txt"
in_root chown ostrel:ostrel /var/lib/ostrel/OstrelServicePoll.txt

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
sleep 15
in_root ls -l /var/lib/ostrel
[ -s "$root/var/lib/ostrel/LastData.txt" ] || fail "no LastData.txt"
grep -q '^3	' "$root/var/lib/ostrel/LastData.txt" || fail "tank 3 not in LastData.txt"
grep -q '^12	' "$root/var/lib/ostrel/LastData.txt" || fail "tank 12 not in LastData.txt"
[ -z "$(in_root find /var/lib/ostrel -not -user ostrel)" ] || fail "files not ostrel's"
grep -q '^ServiceChange=0' "$root/etc/ostrel/levelwatch.ini" || fail "ServiceChange not reset"
in_root stat -c '%a %U:%G %n' /etc/ostrel/levelwatch.ini
[ "$(in_root stat -c '%a %G' /etc/ostrel/levelwatch.ini)" = "660 ostrel" ] ||
  fail "the collector's save changed the settings file's group or mode"
in_root cat /var/lib/ostrel/OstrelServiceLog.txt
python3 - "$relay" <<'PY'
import socket, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=5)
data = b""
while len(data) < 2 * 255:
    data += s.recv(4096)
print(f"relay: {len(data)} bytes, first frame from unit {data[0]}")
PY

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
in_root dpkg-query -W -f='${Status}\n' levelwatch

step "purge removes them, after saying so"
DEBIAN_FRONTEND=noninteractive in_root apt-get purge -y -q levelwatch
[ ! -e "$root/var/lib/ostrel" ] || fail "/var/lib/ostrel still there"
[ ! -e "$root/etc/ostrel" ] || fail "/etc/ostrel still there"
in_root id ostrel

step "all steps passed"
