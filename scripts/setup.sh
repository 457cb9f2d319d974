#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need.
# Idempotent and non-interactive: apt-get update runs only when something is missing.
set -euo pipefail

PACKAGES=(
  build-essential g++ cmake ninja-build ccache pkg-config
  clang-14 clang libclang-rt-14-dev lld
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libfmt-dev libsqlite3-dev sqlite3 libsystemd-dev libcrypt-dev
  libcapi20-dev libcapi20-3 libspandsp-dev libtiff-dev libtiff-tools sfftobmp sox libsndfile1-dev espeak-ng
  nlohmann-json3-dev
  qt6-base-dev poppler-utils
  qt6-translations-l10n              # Qt's own dialogs in German, like the programs
  qt6-multimedia-dev libzip-dev      # desktop programs: sound card, project archives
  xvfb xauth imagemagick desktop-file-utils  # screenshots and the installed .desktop files
  libespeak-ng-dev espeak-ng-data libpocketsphinx-dev pocketsphinx-en-us libasound2-dev libsamplerate0-dev
  pocketsphinx-testdata              # human recordings the recogniser is tested and measured on
  flite festival festvox-kallpc8k festvox-kdlpc16k festvox-us-slt-hts  # the speech bench's held-out voices
  libwebrtc-audio-processing-dev     # voice activity beside the recogniser
  libgrpc++-dev libgrpc-dev protobuf-compiler-grpc protobuf-compiler libprotobuf-dev libssl-dev
  python3-grpcio python3-protobuf
  libgmime-3.0-dev python3-aiosmtpd dovecot-core dovecot-pop3d
  libqt6sql6-psql libqt6sql6-mysql libqt6sql6-odbc libqt6sql6-sqlite libqt6sql6-ibase unixodbc odbc-postgresql postgresql mariadb-server
  libmariadb-dev unixodbc-dev odbc-mariadb libpq-dev  # SQL connections that keep local files, copies cut off; MariaDB by ODBC in tests
  libffi-dev python3-dbf libdbd-xbase-perl   # independent readers of the dBase tables and indexes
  gdb                                # stacks of a hung test (tests/support/TestWatchdog.cpp)
  systemd                            # systemd-analyze checks the unit file tavrix-service -INSTALL writes
  libcurl4-openssl-dev python3-pyftpdlib tinyproxy openssl ca-certificates
  cups-daemon cups-client           # fax printing into real print queues (a scheduler of the test's own)
)

# The network elements' ping step opens an ICMP datagram socket, which the kernel gives only
# to the groups in net.ipv4.ping_group_range (none by default): the tests run it as any user.
if [ "$(cat /proc/sys/net/ipv4/ping_group_range 2>/dev/null)" != "$(printf '0\t2147483647')" ]; then
  ping_sudo=""
  if [ "$(id -u)" -ne 0 ]; then ping_sudo="sudo"; fi
  echo "0 2147483647" | $ping_sudo tee /proc/sys/net/ipv4/ping_group_range >/dev/null 2>&1 ||
    echo "setup: cannot allow ICMP datagram sockets (net.ipv4.ping_group_range); the ping tests will say so" >&2
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
