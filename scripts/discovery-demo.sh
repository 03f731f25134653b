#!/usr/bin/env bash
# Makes network namespaces with two test printers, each answering SNMP
# (net-snmp's snmpd) and SLP (the project's responder: a standard agent on the
# SLP multicast group, and one that hears only broadcasts), runs the SNMP and
# SLP searches against them and prints what they find.  Needs root; touches
# no real interface.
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
