#!/usr/bin/env bash
# Runs the setup program headless on a fresh simulated machine: the package
# (Wizard64.exe, SetupCFG.xml, the language libraries under Lang\x64 and
# Lang\x32, Qelpix64.dll and Qelpix32.dll) is placed in C:\Pkg, the program is started
# from there with the given arguments, and each window it shows is written as
# a PNG to build/setup-run/.  Prints the mode, the exit code, the pictures and
# the program's trace.
#
#   bash scripts/setup-run.sh [-install [-Languange KEY] | -uninstall]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target Wizard64 setup_package winsim-machine >/dev/null
out="$PWD/build/setup-run"
root="$out/machine"
rm -rf "$out"
mkdir -p "$out"
./build/platform/tools/winsim-machine create "$root" >/dev/null
pkg="$root/drives/c/Pkg"
mkdir -p "$pkg"
cp build/Install/Wizard64 "$pkg/Wizard64.exe"
cp Install/SetupCFG.xml "$pkg/SetupCFG.xml"
cp -r build/Install/package/. "$pkg/"
mode=install
[ "${1:-}" = "-uninstall" ] || [ "${1:-}" = "-Uninstall" ] || [ "${1:-}" = "-UNINSTALL" ] && mode=uninstall
set +e
QM_MACHINE_ROOT="$root" QM_UI_SNAPSHOT_DIR="$out" "$pkg/Wizard64.exe" "$@"
code=$?
set -e
echo "mode: $mode"
echo "exit code: $code"
shopt -s nullglob
pictures=("$out"/*.png)
if [ ${#pictures[@]} -eq 0 ]; then echo "windows: none"; else printf 'window: %s\n' "${pictures[@]}"; fi
echo "trace:"
[ -f "$root/trace.log" ] && sed 's/^/  /' "$root/trace.log"
exit 0
