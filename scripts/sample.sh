#!/usr/bin/env bash
# Builds the system and runs the main job on built-in sample inputs: a fresh
# simulated machine with the driver installed on a print queue, and the
# driver's default settings as the spooler sees them.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build
root="${QM_MACHINE_ROOT:-$PWD/build/machine}"
./build/platform/tools/winsim-machine create "$root"
./build/platform/tools/winsim-machine defaults "$root"
