#!/usr/bin/env bash
# The printing tool against Ghostscript's pxlmono device on the same pages
# (full A4 at 600 dpi: a photograph, a grey gradient, a 1-bit text scan, and
# a document of 20 distinct pages of each; both are given the same pixels),
# one table of median times over N runs (default 5), their ratios and spread,
# job bytes and peak memory.  Installs Debian's ghostscript when missing.
# Figures, not a test.  The pages (about 3.5 GB) are made once in DIR with
# --keep and used again by later runs.
#
#   bash scripts/bench-peer.sh [--runs N] [--keep DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh ghostscript
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target qm-print peer_bench
./build/tests/peer_bench --tool build/tools/qm-print --gs gs "$@"
