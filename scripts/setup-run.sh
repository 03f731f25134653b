#!/usr/bin/env bash
# Runs the setup program headless on a fresh simulated machine: the package
# (build/package: Wizard64.exe, SetupCFG.xml, the language libraries under
# Lang\x64 and Lang\x32, Qelpix64.dll and Qelpix32.dll, the uninstaller copies,
# the plug-ins and the package's other files) is placed in C:\Pkg, the program is started
# from there with the given arguments, and each window it shows is written as
# a PNG to build/setup-run/.  Prints the mode, the exit code, the pictures and
# the program's trace.  With --script FILE the program plays that UI script
# (actions, waits and message-box answers; the format is described in
# platform/windows/runner.cpp) on its windows.  With --listing the machine's
# listing (winsim-machine dump) follows.
#
#   bash scripts/setup-run.sh [--listing] [--script FILE] [-install [-Languange KEY] | -uninstall]
set -euo pipefail
script=""
listing=0
if [ "${1:-}" = "--listing" ]; then
  listing=1
  shift
fi
if [ "${1:-}" = "--script" ]; then
  [ -f "${2:-}" ] || { echo "setup-run: --script needs an existing file" >&2; exit 2; }
  script="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"
  shift 2
fi
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target setup_package_layout winsim-machine >/dev/null
out="$PWD/build/setup-run"
root="$out/machine"
rm -rf "$out"
mkdir -p "$out"
./build/platform/tools/winsim-machine create "$root" >/dev/null
pkg="$root/drives/c/Pkg"
mkdir -p "$pkg"
cp -r build/package/. "$pkg/"
mode=install
[ "${1:-}" = "-uninstall" ] || [ "${1:-}" = "-Uninstall" ] || [ "${1:-}" = "-UNINSTALL" ] && mode=uninstall
set +e
QM_MACHINE_ROOT="$root" QM_UI_SNAPSHOT_DIR="$out" QM_UI_SCRIPT="$script" "$pkg/Wizard64.exe" "$@"
code=$?
set -e
echo "mode: $mode"
echo "exit code: $code"
shopt -s nullglob
pictures=("$out"/*.png)
if [ ${#pictures[@]} -eq 0 ]; then echo "windows: none"; else printf 'window: %s\n' "${pictures[@]}"; fi
echo "trace:"
[ -f "$root/trace.log" ] && sed 's/^/  /' "$root/trace.log"
if [ "$listing" = 1 ]; then
  echo "listing:"
  ./build/platform/tools/winsim-machine dump "$root"
fi
exit 0
