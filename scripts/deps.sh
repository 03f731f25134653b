#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the sample job need
# (only those that are missing), and any more packages named as arguments.
set -euo pipefail
packages=(g++ cmake ninja-build pkg-config libgtest-dev libgmock-dev libpugixml-dev libfreetype-dev libpng-dev libfribidi-dev libharfbuzz-dev libssl-dev
          fonts-liberation2 fonts-dejavu-core iproute2 snmpd "$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# apt-get run so that it waits while another process (an upgrade, another
# engineer's deps.sh) holds the package lock, instead of failing with code 100:
# apt waits for dpkg's lock itself; the package lists' lock of "update" it does
# not, so a run refused for a lock is tried again every 5 s, for up to 30 min.
apt_wait() {
  local err deadline=$((SECONDS + 1800)) rc
  err="$(mktemp)"
  while true; do
    rc=0
    $SUDO env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=1800 "$@" 2> >(tee "$err" >&2) || rc=$?
    wait  # for tee
    if [ "$rc" -ne 0 ] && [ "$SECONDS" -lt "$deadline" ] &&
       grep -qE "Could not get lock|Unable to lock|Unable to acquire" "$err"; then
      echo "deps.sh: another process holds the package lock; waiting" >&2
      sleep 5
      continue
    fi
    rm -f "$err"
    return "$rc"
  done
}
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  apt_wait update
  # The discovery tests start their own snmpd: keep the install from starting
  # the system's (policy-rc.d answering 101 forbids service starts).
  added_policy=0
  if [ ! -e /usr/sbin/policy-rc.d ]; then
    printf '#!/bin/sh\nexit 101\n' | $SUDO tee /usr/sbin/policy-rc.d >/dev/null
    $SUDO chmod 755 /usr/sbin/policy-rc.d
    added_policy=1
  fi
  apt_wait install -y "${missing[@]}"
  [ "$added_policy" = 0 ] || $SUDO rm -f /usr/sbin/policy-rc.d
fi
