#!/usr/bin/env bash
# scripts/setup-run.sh as a person runs it, on machines in a temporary folder
# (its pictures there too): a machine it is given stays, even one inside its
# own pictures' folder; a script line that cannot be done fails the run with 4
# and is named; -uninstall runs only an installed uninstaller and places none
# (5: not started, apart from the program's own codes 1 to 3); runs
# started while another is going wait for it.
#
#   bash tests/setup/setup_run_test.sh BUILD_DIR
set -u
here="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "$1" && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
export QM_BUILD_DIR="$build" QM_SETUP_RUN_OUT="$tmp/out" QM_SETUP_RUN_BUILT=1
failed=0
check() {  # check WHAT COMMAND...
  local what="$1"
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failed=1; fi
}
machine_tool="$build/tools/winsim-machine"

# A mistyped action on the selection page, then the wizard left through its
# Close and the confirmation.
mkdir -p "$tmp/out"
"$machine_tool" create --no-driver "$tmp/out/machine" >/dev/null
touch "$tmp/out/machine/mine.txt"
printf '# the selection page\nclikc 1005\nclose\nmsgbox yes\n' > "$tmp/typo.ui"
bash "$here/scripts/setup-run.sh" --machine "$tmp/out/machine" --script "$tmp/typo.ui" -install \
  > "$tmp/typo.out" 2> "$tmp/typo.err"
code=$?
check "a line not done ends the run with 4 (it ended with $code)" test "$code" -eq 4
check "the line is named" grep -q "line 2: clikc 1005: could not be done" "$tmp/typo.err"
check "the given machine stays" test -f "$tmp/out/machine/mine.txt"
check "the program ran on it" grep -q "^ui: close" "$tmp/out/machine/trace.log"

# A line the program never came to: the wizard was gone.
printf 'close\nmsgbox yes\nclick 1005\n' > "$tmp/late.ui"
bash "$here/scripts/setup-run.sh" --machine "$tmp/out/machine" --script "$tmp/late.ui" -install \
  > "$tmp/late.out" 2> "$tmp/late.err"
code=$?
check "a line never played ends the run with 4 (it ended with $code)" test "$code" -eq 4
check "that line is named" grep -q "line 3: click 1005: not played" "$tmp/late.err"

# Uninstalling needs the installed uninstaller: none is placed.
"$machine_tool" create "$tmp/plain" >/dev/null
bash "$here/scripts/setup-run.sh" --machine "$tmp/plain" -uninstall > "$tmp/plain.out" 2> "$tmp/plain.err"
code=$?
check "-uninstall without an installation is not started: 5 (it ended with $code)" test "$code" -eq 5
check "it says why" grep -q "no installed uninstaller .*: install first; the setup program was not started" "$tmp/plain.err"
check "no uninstaller was placed" test ! -e "$tmp/plain/drives/c/Windows/System32/Vorna/QM-L740/Uninst/Uninst.exe"
check "the machine stays" test -f "$tmp/plain/machine.ini"

# Runs started while another is going (the test holds the pictures' folder's
# lock as a run does), two on the script's own machine and two on a given one:
# each says it waits, and then they run one after the other, each as it would
# alone: it ends with 0 and prints its own trace only.
both="$tmp/both"
mkdir -p "$both"
"$machine_tool" create --no-driver --virtual-clock "$tmp/given" >/dev/null
printf 'close\nmsgbox yes\n' > "$tmp/close.ui"
exec 9>>"$both/.setup-run.lock"
flock 9
pids=()
for run in 1 2 3 4; do
  given=()
  [ "$run" -gt 2 ] && given=(--machine "$tmp/given")
  QM_SETUP_RUN_OUT="$both" bash "$here/scripts/setup-run.sh" "${given[@]}" --script "$tmp/close.ui" -install \
    > "$tmp/run$run.out" 2> "$tmp/run$run.err" 9>&- &
  pids+=($!)
done
# Until every run waits, or one has ended.
while [ "$(cat "$tmp"/run?.err | grep -c "waiting for it to finish")" -lt 4 ]; do
  ended=0
  for pid in "${pids[@]}"; do kill -0 "$pid" 2>/dev/null || ended=1; done
  [ "$ended" = 1 ] && break
  sleep 0.1
done
exec 9>&-
for run in 1 2 3 4; do
  wait "${pids[$((run - 1))]}"
  code=$?
  check "run $run waited for the run going" grep -q "another run of scripts/setup-run.sh is using $both; waiting" "$tmp/run$run.err"
  check "run $run ended as alone (exit code $code; $(cat "$tmp/run$run.err"))" test "$code" -eq 0
  check "run $run printed its own trace only" test "$(grep -c '^  ui: close$' "$tmp/run$run.out")" -eq 1
done
exit "$failed"
