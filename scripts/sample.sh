#!/usr/bin/env bash
# Builds the system and runs the main job on built-in sample inputs: a fresh
# simulated machine with the driver installed on a print queue, and the
# built-in sample document printed through it with the driver's default
# settings and the built-in "Confidential" text watermark (entry 1 of the
# watermark list) on every page.  The job goes to build/sample.pxl.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build
root="${QM_MACHINE_ROOT:-$PWD/build/machine}"
./build/platform/tools/winsim-machine create --force "$root" >/dev/null
./build/platform/tools/qm-print --root "$root" --watermark 1 --out build/sample.pxl
echo "  read it with: build/tests/pxldump build/sample.pxl"
