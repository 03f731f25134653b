#!/usr/bin/env bash
# Builds the system and runs the main job on built-in sample inputs: a fresh
# simulated machine with a QM-L740P plugged in over USB, on which the setup
# program (Wizard64 from the package, through scripts/setup-run.sh) installs
# the driver, clicked through as a person would (scripts/install-usb.ui:
# language, model, USB, Install, then the completion page); then the built-in
# sample document printed on the queue the installer made, with the driver's
# default settings and the built-in "Confidential" text watermark (entry 1 of
# the watermark list) on every page.  The job goes to build/sample.pxl.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# Only what the main job runs (the setup package, the machine tool, the printing
# tool, the job reader), not the tests.
cmake --build build --target setup_package_layout winsim-machine winsim-system qm-print pxldump
# build/machine is this script's own machine, made afresh on every run; a
# machine that $QM_MACHINE_ROOT names is the user's and is wiped only when
# the script is run with --force.
force=
for arg in "$@"; do
  case "$arg" in
    --force) force=--force ;;
    *) echo "usage: bash scripts/sample.sh [--force]" >&2; exit 2 ;;
  esac
done
if [ -n "${QM_MACHINE_ROOT:-}" ]; then
  root="$QM_MACHINE_ROOT"
else
  root="$PWD/build/machine"
  force=--force
fi
if ! ./build/tools/winsim-machine create $force --no-driver "$root" >/dev/null; then
  echo "sample.sh: the main job makes a fresh machine at $root (\$QM_MACHINE_ROOT); run it with --force to wipe the machine there" >&2
  exit 1
fi
log="$PWD/build/sample-setup.txt"
bash scripts/setup-run.sh --machine "$root" --usb-printer QM-L740P --script scripts/install-usb.ui -install >"$log" 2>&1
queues="$(./build/tools/winsim-machine dump --stable "$root" | sed -n '/^== print queues/,/^== /p' | sed '1d;$d')"
if ! grep -q '^exit code: 0$' "$log" || ! grep -q '^Vorna QM-L740P Series PCL6: ' <<<"$queues"; then
  echo "the setup program did not install the printer (its run: $log)" >&2
  exit 1
fi
echo "setup: Wizard64 installed the driver (pages: build/setup-run/script-*.png, its run: build/sample-setup.txt)"
sed 's/^/  /' <<<"$queues"
./build/tools/qm-print --root "$root" --watermark 1 --out build/sample.pxl
echo "  read it with: build/tools/pxldump build/sample.pxl"
