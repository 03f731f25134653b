#!/usr/bin/env bash
# Makes network namespaces with one SNMP printer (net-snmp's snmpd) and one
# SLP printer (the project's responder), runs the network search against
# them and prints what it finds.  Needs root; touches no real interface.
#
#   bash scripts/discovery-demo.sh
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" -ne 0 ]; then
  echo "needs root: it makes network namespaces and veth links" >&2
  exit 1
fi
bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target qm-discovery-demo >/dev/null
./build/tests/qm-discovery-demo
