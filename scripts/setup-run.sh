#!/usr/bin/env bash
# Runs the setup program headless on a simulated machine: the package
# (build/package: Wizard64.exe, SetupCFG.xml, the language libraries under
# Lang\x64 and Lang\x32, Qelpix64.dll and Qelpix32.dll, the uninstaller copies,
# the plug-ins and the package's other files) is placed in C:\Pkg, the program is started
# from there with the given arguments, and each window it shows is written as
# a PNG to build/setup-run/.  Prints the mode, the exit code, the pictures and
# the program's trace.  With --script FILE the program plays that UI script
# (actions, waits and message-box answers; the format is described in
# platform/windows/runner.cpp) on its windows.  With --machine ROOT it runs on
# that machine (made with winsim-machine create when there is none) instead
# of a fresh one in build/setup-run/machine; with -uninstall the program, its
# configuration and its English and bitmap libraries are placed as the
# installed uninstaller (C:\Windows\System32\Vorna\QM-L740\Uninst\Uninst.exe)
# and started from there.  With --listing the machine's listing
# (winsim-machine dump --stable) follows.  A fresh machine for -install has
# no printer driver yet.  --usb-printer MODEL keeps a USB printer of that
# model (QM-L740P or QM-L740U) plugged into the machine (a line of its
# machine.ini), so the setup program finds it as Plug and Play reports it.
# With --net (root) the program runs in a network namespace of its own beside
# two test printers (qm-netns-printers: 192.0.2.40 and 198.51.100.20, each
# answering SNMP and SLP), so its search finds them and never reaches a real network.
#
#   bash scripts/setup-run.sh [--listing] [--net] [--script FILE] [--machine ROOT] [--usb-printer MODEL]
#                             [-install [-Languange KEY] | -uninstall]
set -euo pipefail
script=""
root=""
listing=0
usb=""
net=0
while [ $# -gt 0 ]; do
  case "$1" in
    --listing)
      listing=1
      shift ;;
    --net)
      net=1
      shift ;;
    --script)
      [ -f "${2:-}" ] || { echo "setup-run: --script needs an existing file" >&2; exit 2; }
      script="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"
      shift 2 ;;
    --usb-printer)
      case "${2:-}" in
        QM-L740P) usb='USB\VID_3A1F&PID_0740|QM740P0001|1|USBPRINT\VornaQM-L740P7E1A|MFG:Vorna;CMD:PJL,PCLXL;MDL:QM-L740P;CLS:PRINTER;' ;;
        QM-L740U) usb='USB\VID_3A1F&PID_0741|QM740U0001|1|USBPRINT\VornaQM-L740U5C2B|MFG:Vorna;CMD:PJL,PCLXL;MDL:QM-L740U;CLS:PRINTER;' ;;
        *) echo "setup-run: --usb-printer takes QM-L740P or QM-L740U" >&2; exit 2 ;;
      esac
      shift 2 ;;
    --machine)
      [ -n "${2:-}" ] || { echo "setup-run: --machine needs a folder" >&2; exit 2; }
      mkdir -p "$(dirname "$2")"
      root="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"
      shift 2 ;;
    *) break ;;
  esac
done
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target setup_package_layout winsim-machine winsim-system >/dev/null
wrap=()
if [ "$net" = 1 ]; then
  cmake --build build --target qm-netns-printers >/dev/null
  wrap=("$PWD/build/tests/qm-netns-printers")
fi
out="$PWD/build/setup-run"
rm -rf "$out"
mkdir -p "$out"
mode=install
[ "${1:-}" = "-uninstall" ] || [ "${1:-}" = "-Uninstall" ] || [ "${1:-}" = "-UNINSTALL" ] && mode=uninstall
# A fresh machine to install on has no printer driver yet.
create=(create)
[ "$mode" = install ] && create+=(--no-driver)
if [ -z "$root" ]; then
  root="$out/machine"
  ./build/platform/tools/winsim-machine "${create[@]}" "$root" >/dev/null
elif [ ! -f "$root/machine.ini" ]; then
  ./build/platform/tools/winsim-machine "${create[@]}" "$root" >/dev/null
fi
if [ -n "$usb" ] && ! grep -qxF "UsbPrinter=$usb" "$root/machine.ini"; then
  printf 'UsbPrinter=%s\n' "$usb" >> "$root/machine.ini"
fi
seen=0
[ -f "$root/trace.log" ] && seen=$(wc -l < "$root/trace.log")
if [ "$mode" = uninstall ]; then
  pkg="$root/drives/c/Windows/System32/Vorna/QM-L740/Uninst"
  mkdir -p "$pkg"
  cp build/package/Wizard64.exe "$pkg/Uninst.exe"
  cp build/package/SetupCFG.xml "$pkg/SetupCFG.xml"
  cp build/package/Lang/x64/SetupENU.dll build/package/Qelpix64.dll "$pkg/"
  for p in rundll32.exe cmd.exe; do
    cp build/platform/tools/winsim-system "$root/drives/c/Windows/System32/$p.new"
    mv -f "$root/drives/c/Windows/System32/$p.new" "$root/drives/c/Windows/System32/$p"
  done
  program="$pkg/Uninst.exe"
else
  pkg="$root/drives/c/Pkg"
  mkdir -p "$pkg"
  cp -r build/package/. "$pkg/"
  program="$pkg/Wizard64.exe"
fi
set +e
QM_MACHINE_ROOT="$root" QM_UI_SNAPSHOT_DIR="$out" QM_UI_SCRIPT="$script" "${wrap[@]}" "$program" "$@"
code=$?
set -e
echo "mode: $mode"
echo "exit code: $code"
shopt -s nullglob
pictures=("$out"/*.png)
if [ ${#pictures[@]} -eq 0 ]; then echo "windows: none"; else printf 'window: %s\n' "${pictures[@]}"; fi
echo "trace:"
[ -f "$root/trace.log" ] && tail -n +$((seen + 1)) "$root/trace.log" | sed 's/^/  /'
if [ "$listing" = 1 ]; then
  echo "listing:"
  ./build/platform/tools/winsim-machine dump --stable "$root"
fi
exit 0
