#!/usr/bin/env bash
# Builds the system and runs the main job on built-in sample inputs: a fresh
# simulated machine with a QM-L740P plugged in over USB, on which the setup
# program (Wizard64 from the package, through scripts/setup-run.sh) installs
# the driver, clicked through as a person would (scripts/install-usb.ui:
# language, model, USB, Install, then the completion page); then the built-in
# sample document printed on the queue the installer made, with the driver's
# default settings and the built-in "Confidential" text watermark (entry 1 of
# the watermark list) on every page.  The job goes to build/sample.pxl.
# With QM_MACHINE_ROOT the machine is that folder instead (one already there
# replaced only with --force); the job, the setup run's trace
# (build/sample-setup.txt) and its pictures (build/setup-run/) still go to
# the build folder, over the last run's.
#
# QM_BUILD_DIR names another build folder (default build); with
# QM_SAMPLE_BUILT=1 the build is taken as done; with QM_SAMPLE_VIRTUAL_CLOCK=1
# the machine's clock is virtual (winsim-machine create --virtual-clock), so
# the wizard's pauses take no real time (the project's test of this script
# sets all three).
set -euo pipefail
cd "$(dirname "$0")/.."
force=
for arg in "$@"; do
  case "$arg" in
    --force) force=--force ;;
    *) echo "usage: bash scripts/sample.sh [--force]" >&2; exit 2 ;;
  esac
done
# Any step that fails says so before the script stops.
trap 'code=$?; echo "sample.sh: stopped: \"$BASH_COMMAND\" failed (exit code $code)" >&2' ERR
build="${QM_BUILD_DIR:-build}"
mkdir -p "$build"
build="$(cd "$build" && pwd)"
# One run at a time per build folder: a second run waits for the first (they
# share the build, the machine and the job file).  The programs that may
# outlive a step (those the setup program starts) do not get the lock.
exec 9>>"$build/.sample.lock"
if ! flock -n 9; then
  echo "sample.sh: another run of scripts/sample.sh is using $build; waiting for it to finish" >&2
  flock 9
fi
if [ -z "${QM_SAMPLE_BUILT:-}" ]; then
  bash scripts/deps.sh
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  # Only what the main job runs (the setup package, the machine tool, the
  # printing tool, the job reader) and the tools the README shows, not the tests.
  cmake --build "$build" --target setup_package_layout winsim-machine winsim-system qm-print pxldump qm-snapshot
fi
# build/machine is this script's own machine, made afresh on every run; a
# machine that $QM_MACHINE_ROOT names is the user's and is replaced only when
# the script is run with --force.  Either way only a machine's own files go: a
# folder that holds anything else is refused.
if [ -n "${QM_MACHINE_ROOT:-}" ]; then
  root="$QM_MACHINE_ROOT"
else
  root="$build/machine"
  force=--force
fi
clock=
[ "${QM_SAMPLE_VIRTUAL_CLOCK:-0}" = 1 ] && clock=--virtual-clock
if ! "$build/tools/winsim-machine" create $force --no-driver $clock "$root" >/dev/null; then
  if [ -z "$force" ] && [ -f "$root/machine.ini" ]; then
    echo "sample.sh: the main job makes a fresh machine at $root (\$QM_MACHINE_ROOT); run it with --force to replace the machine there" >&2
  else
    echo "sample.sh: no machine could be made at $root (the reason is above)" >&2
  fi
  exit 1
fi
log="$build/sample-setup.txt"
code=0
QM_BUILD_DIR="$build" QM_SETUP_RUN_BUILT=1 \
  bash scripts/setup-run.sh --machine "$root" --usb-printer QM-L740P --script scripts/install-usb.ui -install \
  >"$log" 2>&1 9>&- || code=$?
if [ "$code" -ne 0 ]; then
  echo "sample.sh: the setup program's run failed (exit code $code): see its trace in $log" >&2
  tail -n 3 "$log" | sed 's/^/  /' >&2
  exit 1
fi
queues="$("$build/tools/winsim-machine" dump --stable "$root" | sed -n '/^== print queues/,/^== /p' | sed '1d;$d')"
if ! grep -q '^exit code: 0$' "$log" || ! grep -q '^Vorna QM-L740P Series PCL6: ' <<<"$queues"; then
  echo "sample.sh: the setup program did not install the printer (its run: $log)" >&2
  exit 1
fi
echo "setup: Wizard64 installed the driver (pages: $build/setup-run/script-*.png, its run: $log)"
sed 's/^/  /' <<<"$queues"
"$build/tools/qm-print" --root "$root" --watermark 1 --out "$build/sample.pxl" 9>&-
# Paths quoted as the shell reads them back (a folder may hold a space).
printf '  read it with: %q %q\n' "$build/tools/pxldump" "$build/sample.pxl"
printf '  print on this machine again with: %q --root %q [OPTION]...\n' "$build/tools/qm-print" "$root"
