#!/usr/bin/env bash
# Installs the Debian packages that building, testing and the demo need.
# Runs apt-get only when something is missing, so a prepared machine pays nothing.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  # ./run test checks the sources' format
  clang-format
  qt6-base-dev qt6-serialport-dev qt6-charts-dev libqt6opengl6-dev libgl-dev libxkbcommon-dev
  libcurl4-openssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  python3-aiosmtpd
  # tests: throw-away certificates for the mail server's STARTTLS and TLS
  openssl
  # tests: a standard Modbus RTU slave on a pty pair judges our polling and reception
  python3-pymodbus python3-serial python3-serial-asyncio socat
  # the monitor's print tests read the PDF's text
  poppler-utils
  clang libclang-rt-14-dev
  # MQTT publishing: the client library and JSON; the broker, its clients and throw-away
  # certificates for the tests and benchmarks
  libmosquitto-dev nlohmann-json3-dev mosquitto mosquitto-clients openssl
  # the web console: HTTP(S) server, password hashes; its browser tests drive Debian's Chromium
  libmicrohttpd-dev libsodium-dev chromium
  # ./run package and its test: dependencies computed from the binaries, the package judged by
  # lintian; throw-away Debian roots to install and boot it in (scripts/package-in-root.sh)
  dpkg-dev lintian debootstrap systemd-container
  # the historian: the PostgreSQL client library; a PostgreSQL 15 server (initdb, pg_ctl, psql)
  # that the tests and benchmarks start in a temporary folder
  libpq-dev postgresql-15 postgresql-client-15
)
# Node.js runs the console's browser tests; a machine may have it from elsewhere already.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  packages+=(nodejs npm)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The console's chart library and the browser tests' driver, exactly as the lock file pins
# them, from the npm registry; again only when the lock file changed since the last install.
web=$(cd "$(dirname "$0")/../web" && pwd)
stamp=$web/node_modules/.package-lock.json
if [ ! -e "$stamp" ] || [ "$web/package-lock.json" -nt "$stamp" ]; then
  (cd "$web" && npm ci --no-audit --no-fund)
fi
