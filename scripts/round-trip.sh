#!/usr/bin/env bash
# Install, print and remove on a fresh machine, then list what the removal
# left: a fresh machine in build/round-trip/machine with the package's
# multifunction USB printer plugged in; the setup program installs from the
# package (scripts/install-usb.ui: English, the agree box, USB, Install); the
# sample document is printed on the installed queue (build/round-trip/sample.pxl);
# the installed uninstaller removes everything (scripts/uninstall-all.ui:
# Delete all, Finish, no restart).  The leftovers listing compares the
# machine's listing before the installation with the one after the removal:
# "+" lines are what the removal left, "-" lines what it took or changed that
# was there before.  The machine is made without the stand-in's own driver
# installation, so the driver and queue are the setup program's; the removal
# uninstalls the plugged printer's devices as Windows 8 and later do.  The
# programs' own output is in build/round-trip/*.log.
#
#   bash scripts/round-trip.sh
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target setup_package_layout winsim-machine winsim-system qm-print >/dev/null
out="$PWD/build/round-trip"
root="$out/machine"
mkdir -p "$out"
# The files of the last run go, and its machine (only a machine's own files:
# a folder holding anything else is refused, nothing removed).
rm -f "$out"/{before.txt,after.txt,install.log,uninstall.log,print.log,sample.pxl}
tool=./build/tools/winsim-machine
$tool create --force --no-driver "$root" >/dev/null
$tool plug-mfp "$root" >/dev/null
$tool dump --stable "$root" > "$out/before.txt"
run() {  # run LOG setup-run arguments: its mode and exit code, all of it when it failed
  local log="$1"
  shift
  if ! bash scripts/setup-run.sh --machine "$root" "$@" > "$log" 2>&1; then
    cat "$log" >&2
    exit 1
  fi
  grep -E "^(mode|exit code):" "$log"
}
run "$out/install.log" --script scripts/install-usb.ui -install
./build/tools/qm-print --root "$root" --out "$out/sample.pxl" > "$out/print.log" 2>&1 && echo "printed: $out/sample.pxl" || echo "printing failed (see $out/print.log)"
run "$out/uninstall.log" --script scripts/uninstall-all.ui -uninstall
# The uninstaller's batch file deletes the program a moment after it ended.
uninstaller="$root/drives/c/Windows/System32/Vorna/QM-L740/Uninst/Uninst.exe"
for _ in $(seq 300); do
  [ -e "$uninstaller" ] || break
  sleep 0.1
done
$tool dump --stable "$root" | grep -v '^C:\\Pkg' > "$out/after.txt"
echo "leftovers:"
awk 'NR == FNR { before[$0]++; was[++m] = $0; next } { after[$0]++; lines[++n] = $0 }
     END {
       for (i = 1; i <= m; i++) if (!(was[i] in after)) print "- " was[i]
       for (i = 1; i <= n; i++) if (!(lines[i] in before)) print "+ " lines[i]
     }' "$out/before.txt" "$out/after.txt"
