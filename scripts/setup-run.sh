#!/usr/bin/env bash
# Runs the setup program headless on a simulated machine: the package
# (build/package: Wizard64.exe, SetupCFG.xml, the language libraries under
# Lang\x64 and Lang\x32, Qelpix64.dll and Qelpix32.dll, the uninstaller copies,
# the plug-ins and the package's other files) is placed in C:\Pkg, the program is started
# from there with the given arguments, and each window and each message box
# it shows is written as a PNG to build/setup-run/ (modal-<n>-<template>.png,
# box-<n>.png).  Prints the mode, the exit code, the pictures and the
# program's trace.  With --script FILE the program plays that UI script
# (actions, waits and message-box answers; the format is described in
# platform/windows/runner.cpp) on its windows.  With --machine ROOT it runs on
# that machine (made with winsim-machine create when there is none; a machine
# it is given is never removed) instead of a fresh one in
# build/setup-run/machine.  -uninstall starts the installed uninstaller
# (C:\Windows\System32\Vorna\QM-L740\Uninst\Uninst.exe) as the installation
# left it, so it needs a machine the setup program installed on.  With
# --listing the machine's listing (winsim-machine dump --stable) follows.  A
# fresh machine for -install has no printer driver yet.  The exit code is the
# program's when it failed (1, 2 or 3), 4 when the program ended with 0 but a
# line of the UI script could not be done (the line is named), 5 when the
# program was not started (a bad option, no machine, a failed build, no
# installed uninstaller for -uninstall), else 0.  --usb-printer MODEL keeps a USB printer of that
# model (QM-L740P or QM-L740U) plugged into the machine (a line of its
# machine.ini), so the setup program finds it as Plug and Play reports it.
# The script's own machine, for -Languange French or Arabic, displays
# Windows in that language (its UserUiLangId).
# With --net (root) the program runs in a network namespace of its own beside
# two test printers (qm-netns-printers: 192.0.2.40 and 198.51.100.20, each
# answering SNMP and SLP), so its search finds them and never reaches a real network.
#
#   bash scripts/setup-run.sh [--listing] [--net] [--script FILE] [--machine ROOT] [--usb-printer MODEL]
#                             [-install [-Languange KEY] | -uninstall]
set -euo pipefail
# The script's own codes, apart from the program's 0 to 3.
readonly SCRIPT_LINE_NOT_DONE=4 NOT_STARTED=5
not_started() {  # not_started WHAT: the program was not started
  echo "setup-run: $1; the setup program was not started" >&2
  exit $NOT_STARTED
}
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
      [ -f "${2:-}" ] || not_started "--script needs an existing file"
      script="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"
      shift 2 ;;
    --usb-printer)
      case "${2:-}" in
        QM-L740P) usb='USB\VID_3A1F&PID_0740|QM740P0001|1|USBPRINT\VornaQM-L740P7E1A|MFG:Vorna;CMD:PJL,PCLXL;MDL:QM-L740P;CLS:PRINTER;' ;;
        QM-L740U) usb='USB\VID_3A1F&PID_0741|QM740U0001|1|USBPRINT\VornaQM-L740U5C2B|MFG:Vorna;CMD:PJL,PCLXL;MDL:QM-L740U;CLS:PRINTER;' ;;
        *) not_started "--usb-printer takes QM-L740P or QM-L740U" ;;
      esac
      shift 2 ;;
    --machine)
      [ -n "${2:-}" ] || not_started "--machine needs a folder"
      mkdir -p "$(dirname "$2")" || not_started "cannot make the folder of $2"
      root="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"
      shift 2 ;;
    *) break ;;
  esac
done
cd "$(dirname "$0")/.."
# The build folder and the pictures' folder (the project's test of this
# script sets them, QM_SETUP_RUN_BUILT=1 telling that the build is done).
build="${QM_BUILD_DIR:-build}"
mkdir -p "$build" || not_started "cannot make $build"
build="$(cd "$build" && pwd)"
out="${QM_SETUP_RUN_OUT:-$build/setup-run}"
mkdir -p "$out" || not_started "cannot make $out"
out="$(cd "$out" && pwd)"
# One run at a time per pictures' folder: a second run waits for the first.
# They share the pictures, the build, the default machine and, as a person
# runs them, any machine given with --machine.  The program the run starts,
# and what it leaves running, do not get the lock.
exec 8>>"$out/.setup-run.lock"
if ! flock -n 8; then
  echo "setup-run: another run of scripts/setup-run.sh is using $out; waiting for it to finish" >&2
  flock 8
fi
if [ -z "${QM_SETUP_RUN_BUILT:-}" ]; then
  bash scripts/deps.sh || not_started "the packages could not be installed"
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || not_started "the build failed"
  cmake --build "$build" --target setup_package_layout winsim-machine winsim-system >/dev/null ||
    not_started "the build failed"
fi
wrap=()
if [ "$net" = 1 ]; then
  [ -n "${QM_SETUP_RUN_BUILT:-}" ] || cmake --build "$build" --target qm-netns-printers >/dev/null ||
    not_started "the build failed"
  wrap=("$build/tests/qm-netns-printers")
fi
# The pictures of the last run go; nothing else of the folder is touched.
rm -f "$out"/*.png
mode=install
[ "${1:-}" = "-uninstall" ] || [ "${1:-}" = "-Uninstall" ] || [ "${1:-}" = "-UNINSTALL" ] && mode=uninstall
# A fresh machine to install on has no printer driver yet.
create=(create)
[ "$mode" = install ] && create+=(--no-driver)
if [ -z "$root" ]; then
  # The script's own machine, made anew for every run: only a machine's own
  # files go (a folder holding anything else is refused, nothing removed).
  root="$out/machine"
  "$build/tools/winsim-machine" "${create[@]}" --force "$root" >/dev/null || not_started "no machine could be made at $root"
  # A person who runs the wizard in French or Arabic sees Windows in that
  # language: the system's own texts (a message box's buttons) are in it.
  display=""
  for ((i = 1; i < $#; ++i)); do
    if [ "${!i}" = "-Languange" ]; then
      next=$((i + 1))
      case "${!next}" in
        French) display=0x040C ;;
        Arabic) display=0x0401 ;;
      esac
    fi
  done
  if [ -n "$display" ]; then
    sed -i "s/^UserUiLangId=.*/UserUiLangId=$display/" "$root/machine.ini" || not_started "cannot set the display language of $root"
  fi
elif [ ! -f "$root/machine.ini" ]; then
  "$build/tools/winsim-machine" "${create[@]}" "$root" >/dev/null || not_started "no machine could be made at $root"
fi
if [ -n "$usb" ] && ! grep -qxF "UsbPrinter=$usb" "$root/machine.ini"; then
  printf 'UsbPrinter=%s\n' "$usb" >> "$root/machine.ini"
fi
seen=0
[ -f "$root/trace.log" ] && seen=$(wc -l < "$root/trace.log")
if [ "$mode" = uninstall ]; then
  # The uninstaller the installation left, as it is.
  program="$root/drives/c/Windows/System32/Vorna/QM-L740/Uninst/Uninst.exe"
  if [ ! -f "$program" ]; then
    not_started "no installed uninstaller (C:\Windows\System32\Vorna\QM-L740\Uninst\Uninst.exe) on $root: install first"
  fi
  # The system programs the removal starts, on a machine made before they
  # were part of every machine.
  for p in rundll32.exe cmd.exe; do
    [ -f "$root/drives/c/Windows/System32/$p" ] || cp "$build/platform/winsim-system" "$root/drives/c/Windows/System32/$p" ||
      not_started "cannot place $p on $root"
  done
else
  pkg="$root/drives/c/Pkg"
  mkdir -p "$pkg" && cp -r "$build/package/." "$pkg/" || not_started "cannot place the package in $pkg"
  program="$pkg/Wizard64.exe"
fi
set +e
QM_MACHINE_ROOT="$root" QM_UI_SNAPSHOT_DIR="$out" QM_UI_SCRIPT="$script" "${wrap[@]}" "$program" "$@" 8>&-
code=$?
set -e
# The run ends when every program it started on the machine has ended: the
# removal's batch deletes the uninstaller after the program has ended.
"$build/tools/winsim-machine" wait --started-by $$ "$root" ||
  echo "setup-run: cannot tell whether the programs the setup program started have ended" >&2
echo "mode: $mode"
echo "exit code: $code"
shopt -s nullglob
pictures=("$out"/*.png)
if [ ${#pictures[@]} -eq 0 ]; then echo "windows: none"; else printf 'window: %s\n' "${pictures[@]}"; fi
echo "trace:"
[ -f "$root/trace.log" ] && tail -n +$((seen + 1)) "$root/trace.log" | sed 's/^/  /'
if [ "$listing" = 1 ]; then
  echo "listing:"
  "$build/tools/winsim-machine" dump --stable "$root"
fi
if [ "$code" -ne 0 ]; then
  echo "setup-run: the program failed (exit code $code)" >&2
  exit "$code"
fi
# Every line of the UI script must have been done: the runner traces each
# action it played ("ui: LINE", "(not done)" added when it could not), the
# kernel each message box it answered.  Lines are read as the runner reads
# them ('#' starts a comment).
if [ -n "$script" ]; then
  failed=$( (tail -n +$((seen + 1)) "$root/trace.log" 2>/dev/null || true) | awk -v script="$script" '
    BEGIN {
      while ((getline line < script) > 0) {
        ++number
        sub(/#.*/, "", line); sub(/[ \t\r]+$/, "", line); sub(/^[ \t]+/, "", line)
        if (line == "") continue
        if (line ~ /^msgbox/) { boxes[++nb] = number ": " line; continue }
        actions[++na] = line; at[na] = number
      }
    }
    /^ui: message box / { ++answered; next }
    /^ui: snapshot \// { next }
    /^ui: / {
      played = substr($0, 5); ++np
      if (np <= na && played == actions[np] " (not done)") { print "line " at[np] ": " actions[np] ": could not be done"; bad = 1; exit }
    }
    END {
      if (bad) exit
      if (np < na) { print "line " at[np + 1] ": " actions[np + 1] ": not played (the program had ended)"; exit }
      if (answered < nb) print "line " boxes[answered + 1] ": no message box came to answer"
    }')
  if [ -n "$failed" ]; then
    echo "setup-run: script $script, $failed" >&2
    exit $SCRIPT_LINE_NOT_DONE
  fi
fi
exit 0
