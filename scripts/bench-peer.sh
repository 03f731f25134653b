#!/usr/bin/env bash
# The printing tool against Ghostscript's pxlmono device on the same pixels
# from the same kind of input (A4 pages at 600 dpi the size of the printable
# area: 20 photographs, 20 grey gradients, 100 pages of scanned text, each
# distinct, as PNG and as PNM; Ghostscript reads the PNG data unchanged
# through a PDF): paired runs, alternating, on the same pinned cores, and one
# table of the pairs' wall and processor time ratios, times, job bytes and
# peak memory.  Installs Debian's ghostscript when missing.  Figures, not a
# test.  The pages (about 6 GB) are made once in DIR with --keep and used
# again by later runs.
#
#   bash scripts/bench-peer.sh [--cores LIST] [--runs N] [--keep DIR]
#
# --cores: the cores both sides run on, as taskset takes them (default 0-3:
# four cores).
set -euo pipefail
cd "$(dirname "$0")/.."
cores=0-3
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --cores) [ $# -ge 2 ] || { echo "bench-peer.sh: --cores needs a value" >&2; exit 2; }; cores="$2"; shift 2 ;;
    *) args+=("$1"); shift ;;
  esac
done
bash scripts/deps.sh ghostscript
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target qm-print peer_bench
exec taskset -c "$cores" ./build/tests/peer_bench --tool build/tools/qm-print --gs gs "${args[@]}"
