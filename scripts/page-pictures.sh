#!/usr/bin/env bash
# Pictures of the install wizard's pages, each run on a fresh machine through
# scripts/setup-run.sh, copied into build/page-pictures/:
#   selection-ltr.png    the selection page in English (left to right)
#   licence.png          the licence box (the selection page's licence link)
#   selection-usb.png    the selection page with the USB connection chosen
#   install.png          the install page while it installs
#   complete.png         the completion page after Install (a QM-L740P plugged in)
#   uninstall-start.png, uninstall-progress.png, uninstall-finished.png
#                        the uninstall wizard's pages (scripts/uninstall-pages.ui)
#                        on the machine that run installed on
#   usb-only.png         the USB-only page (a QM-L740U, a USB-only model, plugged in)
# and the same walk in French and in Arabic (right to left): selection-fr.png
# and selection-rtl.png, then each other picture above but the USB-only page
# with -fr or -ar before .png (licence-fr.png, uninstall-start-ar.png, ...).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target winsim-machine >/dev/null
out="$PWD/build/page-pictures"
mkdir -p "$out"
# The pictures of the last run go; nothing else of the folder.
rm -f "$out"/*.png "$out/run.txt"
run() {  # run NAME... -- setup-run arguments: the script's pictures in order get the names
  local names=()
  while [ "$1" != "--" ]; do names+=("$1"); shift; done
  shift
  bash scripts/setup-run.sh "$@" >"$out/run.txt" 2>&1 || { cat "$out/run.txt" >&2; exit 1; }
  local n=1
  for name in "${names[@]}"; do
    cp "build/setup-run/script-$n.png" "$out/$name.png"
    n=$((n + 1))
  done
}
walk() {  # walk LANGUAGE SELECTION-NAME SUFFIX: install, then uninstall, on a machine of its own
  local language=()
  [ "$1" = English ] || language=(-Languange "$1")  # English: the wizard's own choice
  # A machine of its own: only a machine's own files go (a folder holding
  # anything else is refused, nothing removed).
  build/tools/winsim-machine create --force --no-driver "$out/machine" >/dev/null
  run "$2" "licence$3" "selection-usb$3" "install$3" "complete$3" -- --machine "$out/machine" \
    --usb-printer QM-L740P --script scripts/pages-walk.ui -install "${language[@]}"
  run "uninstall-start$3" "uninstall-progress$3" "uninstall-finished$3" -- --machine "$out/machine" \
    --script scripts/uninstall-pages.ui -uninstall
}
walk English selection-ltr ""
walk French selection-fr -fr
walk Arabic selection-rtl -ar
run usb-only -- --usb-printer QM-L740U --script scripts/pages-close.ui -install
rm -f "$out/run.txt"
ls "$out"/*.png
