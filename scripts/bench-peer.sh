#!/usr/bin/env bash
# The printing tool against Ghostscript's pxlmono device on the same pages
# (full A4 at 600 dpi: a photograph, a grey gradient, a 1-bit text scan, and
# a 20-page document of each), one table of times, ratios, job bytes and peak
# memory.  Installs Debian's ghostscript when missing.  Figures, not a test.
#
#   bash scripts/bench-peer.sh [--runs N] [--keep DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh ghostscript
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target qm-print peer_bench
./build/tests/peer_bench --tool build/tools/qm-print --gs gs "$@"
