#!/usr/bin/env bash
# Pictures of the install wizard's pages, each run on a fresh machine through
# scripts/setup-run.sh, copied into build/page-pictures/:
#   selection-ltr.png    the selection page in English (left to right)
#   licence.png          the licence box (the selection page's licence link)
#   selection-usb.png    the selection page with the USB connection chosen
#   complete.png         the completion page after Install (a QM-L740P plugged in)
#   selection-rtl.png    the selection page in Arabic (right to left)
#   usb-only.png         the USB-only page (a QM-L740U, a USB-only model, plugged in)
#   selection-fr.png     the selection page in French
#   uninstall-start.png, uninstall-progress.png, uninstall-finished.png
#                        the uninstall wizard's pages (scripts/uninstall-pages.ui)
#                        on the machine the first run installed on
set -euo pipefail
cd "$(dirname "$0")/.."
out="$PWD/build/page-pictures"
rm -rf "$out"
mkdir -p "$out"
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
run selection-ltr licence selection-usb complete -- --machine "$out/machine" --usb-printer QM-L740P \
  --script scripts/pages-walk.ui -install
run uninstall-start uninstall-progress uninstall-finished -- --machine "$out/machine" \
  --script scripts/uninstall-pages.ui -uninstall
run selection-rtl -- --script scripts/pages-close.ui -install -Languange Arabic
run selection-fr -- --script scripts/pages-close.ui -install -Languange French
run usb-only -- --usb-printer QM-L740U --script scripts/pages-close.ui -install
rm -rf "$out/run.txt" "$out/machine"
ls "$out"/*.png
