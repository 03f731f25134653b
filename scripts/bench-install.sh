#!/usr/bin/env bash
# The install's processor time: the package's Wizard64 installs the package
# (scripts/install-usb.ui, a QM-L740P on USB) on a fresh machine with a
# virtual clock, RUNS times, and a peer in the same run copies the same
# package files with cp as often.  Prints each run's user+system CPU seconds
# of the install and of the copy, and the ratio of their medians.  With
# --against DIR the installs of that other build folder's package (built with
# its setup_package_layout, winsim-machine and winsim-system targets) run in
# the same run, alternating with this build's, and the ratio of this build's
# install to that one's is printed too.  A figure, not a test: nothing fails
# on a number.
#
#   bash scripts/bench-install.sh [--runs N] [--build DIR] [--against DIR] [--keep DIR]
set -euo pipefail
runs=5
build=build
against=""
keep=""
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs="${2:?--runs needs a number}"; shift 2 ;;
    --build) build="${2:?--build needs a folder}"; shift 2 ;;
    --against) against="${2:?--against needs a build folder}"; shift 2 ;;
    --keep) keep="${2:?--keep needs a folder}"; shift 2 ;;
    *) echo "bench-install: unknown option $1" >&2; exit 2 ;;
  esac
done
cd "$(dirname "$0")/.."
script="$PWD/scripts/install-usb.ui"
# Configured and built as the other scripts do: a fresh clone gets its
# packages and its build folder first.
bash scripts/deps.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target setup_package_layout winsim-machine winsim-system >/dev/null
build="$(cd "$build" && pwd)"
[ -z "$against" ] || against="$(cd "$against" && pwd)"
if [ -n "$keep" ]; then
  mkdir -p "$keep"
  work="$(cd "$keep" && pwd)"
else
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
fi
usb='USB\VID_3A1F&PID_0740|QM740P0001|1|USBPRINT\VornaQM-L740P7E1A|MFG:Vorna;CMD:PJL,PCLXL;MDL:QM-L740P;CLS:PRINTER;'
TIMEFORMAT='%U %S'

# cpu CMD...: the command's user+system seconds (its children's included).
cpu() {
  local t
  t="$( { time "$@" >/dev/null 2>&1; } 2>&1 )" || { echo "bench-install: failed: $*" >&2; return 1; }
  awk '{ printf "%.3f\n", $1 + $2 }' <<<"$t"
}

# install BUILD NAME: installs BUILD's package on a fresh machine; prints its CPU.
install() {
  local from="$1" root="$work/$2"
  "$from/tools/winsim-machine" create --no-driver --virtual-clock --force "$root" >/dev/null
  printf 'UsbPrinter=%s\n' "$usb" >> "$root/machine.ini"
  mkdir -p "$root/drives/c/Pkg" "$work/pictures"
  cp -r "$from/package/." "$root/drives/c/Pkg/"
  QM_MACHINE_ROOT="$root" QM_UI_SNAPSHOT_DIR="$work/pictures" QM_UI_SCRIPT="$script" \
    cpu "$root/drives/c/Pkg/Wizard64.exe" -install
  [ -f "$root/drives/c/Windows/System32/Vorna/QM-L740/Uninst/InstallRecord.txt" ] ||
    { echo "bench-install: $from's install left no record" >&2; return 1; }
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

ours=() copies=() theirs=()
for ((i = 1; i <= runs; ++i)); do
  # Which build goes first alternates, so that neither always meets a
  # warmer cache.
  if [ -n "$against" ] && (( i % 2 == 0 )); then
    theirs+=("$(install "$against" against)")
    ours+=("$(install "$build" ours)")
  else
    ours+=("$(install "$build" ours)")
    [ -z "$against" ] || theirs+=("$(install "$against" against)")
  fi
  rm -rf "$work/copy" && mkdir -p "$work/copy"
  copies+=("$(cpu cp -r "$build/package/." "$work/copy/")")
  echo "run $i: install ${ours[-1]} s${against:+, against ${theirs[-1]} s}, cp ${copies[-1]} s"
done
mo="$(printf '%s\n' "${ours[@]}" | median)"
mc="$(printf '%s\n' "${copies[@]}" | median)"
echo "median install CPU: $mo s; median cp of the package: $mc s; install / cp: $(awk -v a="$mo" -v b="$mc" 'BEGIN { printf "%.1f", (b > 0 ? a / b : 0) }')"
if [ -n "$against" ]; then
  mt="$(printf '%s\n' "${theirs[@]}" | median)"
  echo "median install CPU of $against: $mt s; this build / that: $(awk -v a="$mo" -v b="$mt" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')"
fi
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
