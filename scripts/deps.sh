#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the sample job need
# (only those that are missing), and any more packages named as arguments.
set -euo pipefail
packages=(g++ cmake ninja-build pkg-config libgtest-dev libgmock-dev libpugixml-dev libfreetype-dev libpng-dev libfribidi-dev libharfbuzz-dev
          fonts-liberation2 fonts-dejavu-core iproute2 snmpd "$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update
  # The discovery tests start their own snmpd: keep the install from starting
  # the system's (policy-rc.d answering 101 forbids service starts).
  added_policy=0
  if [ ! -e /usr/sbin/policy-rc.d ]; then
    printf '#!/bin/sh\nexit 101\n' | $SUDO tee /usr/sbin/policy-rc.d >/dev/null
    $SUDO chmod 755 /usr/sbin/policy-rc.d
    added_policy=1
  fi
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y "${missing[@]}"
  [ "$added_policy" = 0 ] || $SUDO rm -f /usr/sbin/policy-rc.d
fi
