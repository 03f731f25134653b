#!/usr/bin/env bash
# scripts/sample.sh as a person runs it, on a build folder of its own in a
# temporary folder (its programs those of BUILD_DIR; its machines' clocks are
# virtual: the wizard's run on the real clock is WizardRun's): a failing setup
# run is named with its trace; two runs at once both finish; its closing hint
# runs as printed on a machine whose folder holds a space; --force never
# deletes a person's files beside a machine; the examples of the README and
# of its docs pages run as written after it, and every program they run from
# build/tools is one the script builds.
#
#   bash tests/tools/sample_script_test.sh BUILD_DIR
set -u
here="$(cd "$(dirname "$0")/../.." && pwd)"
real="$(cd "$1" && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
failed=0
check() {  # check WHAT COMMAND...
  local what="$1"
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failed=1; return 1; fi
}
# A build folder whose programs and package are the real build's.
farm() {  # farm DIR [PACKAGE]
  mkdir -p "$1"
  for d in tools platform driver; do ln -s "$real/$d" "$1/$d"; done
  ln -s "${2:-$real/package}" "$1/package"
}
sample() {  # sample BUILD NAME [ARG]...: runs the script, its output in $tmp/NAME.out and NAME.err
  local b="$1" name="$2"
  shift 2
  (cd "$here" && QM_BUILD_DIR="$b" QM_SAMPLE_BUILT=1 QM_SAMPLE_VIRTUAL_CLOCK=1 bash scripts/sample.sh "$@" \
    >"$tmp/$name.out" 2>"$tmp/$name.err")
}
unset QM_MACHINE_ROOT

# The setup program cannot run (a package without it): the run says so and
# points to the setup run's trace.
mkdir -p "$tmp/empty-package"
farm "$tmp/broken" "$tmp/empty-package"
sample "$tmp/broken" broken
code=$?
check "a failed setup run fails the script (it ended with $code)" test "$code" -ne 0
check "the failure is named with the trace's place" grep -q "the setup program's run failed.*$tmp/broken/sample-setup.txt" "$tmp/broken.err"

# Two runs at once on one build folder, the second on a machine of its own
# in a folder whose name holds a space: one waits for the other, and both
# print.
farm "$tmp/b"
sample "$tmp/b" first &
first=$!
QM_MACHINE_ROOT="$tmp/my machine" sample "$tmp/b" second &
second=$!
wait "$first"
code1=$?
wait "$second"
code2=$?
check "two runs at once both succeed (exit codes $code1 and $code2; $(cat "$tmp/first.err" "$tmp/second.err"))" \
  test "$code1" -eq 0 -a "$code2" -eq 0
check "a run waited for the other" grep -q "waiting for it to finish" "$tmp/first.err" "$tmp/second.err"
check "the job was written" test -s "$tmp/b/sample.pxl"
# The closing hint runs as printed, the root's space and all.
again="$(sed -n 's/^  print on this machine again with: //p' "$tmp/second.out")"
(cd "$here" && bash -c "${again% \[OPTION\]...} --out '$tmp/again.pxl'") >"$tmp/again.out" 2>&1
code=$?
check "the hint prints on the run's machine (it ended with $code: $again)" test "$code" -eq 0 -a -s "$tmp/again.pxl" ||
  sed 's/^/  /' "$tmp/again.out"

# The examples of the README and of the docs it links, in the order a reader
# meets them (the README, then each linked page in turn), run as written from
# the project's folder (build/ standing for this test's build folder): the
# printing, job-listing and machine commands on the machine the script made.
pages="README.md $(grep -o '](docs/[a-z-]*\.md' "$here/README.md" | sed 's/^](//' | awk '!seen[$0]++')"
examples="$(for page in $pages; do
  awk '/^    build\/tools\// { sub(/^    /, ""); print; next }
       { while (match($0, /`build\/tools\/[^`]*`/)) { print substr($0, RSTART + 1, RLENGTH - 2); $0 = substr($0, RSTART + RLENGTH) } }' \
    "$here/$page"
done | grep '^build/tools/[a-z]' | grep -v '\[\|\.\.\.\|[A-Z][A-Z]')"
check "the README has printing examples" grep -q '^build/tools/qm-print ' <<<"$examples"
while IFS= read -r line; do
  [ -n "$line" ] || continue
  command="${line//build\//$tmp/b/}"
  (cd "$here" && $command) >"$tmp/example.out" 2>&1
  code=$?
  check "example runs: $line" test "$code" -eq 0 || sed 's/^/  /' "$tmp/example.out"
done <<<"$examples"

# Every program the README and its pages run from build/tools is built by the
# script.
targets="$(grep -- '--target' "$here/scripts/sample.sh")"
for program in $(cd "$here" && grep -oh 'build/tools/[a-z][a-z0-9-]*' $pages | sort -u | sed 's|build/tools/||'); do
  check "scripts/sample.sh builds $program" grep -qw -- "$program" <<<"$targets"
done

# --force on a folder that holds a machine and a person's own files: refused,
# nothing deleted.
"$real/tools/winsim-machine" create --no-driver "$tmp/mine" >/dev/null
echo "a person's notes" > "$tmp/mine/notes.txt"
echo "a letter on the machine's drive" > "$tmp/mine/drives/c/letter.txt"
QM_MACHINE_ROOT="$tmp/mine" sample "$tmp/b" mine --force
code=$?
check "--force beside a person's files fails (it ended with $code)" test "$code" -ne 0
check "the person's files are named" grep -q "notes.txt" "$tmp/mine.err"
check "the person's file stays" test -f "$tmp/mine/notes.txt"
check "the machine stays" test -f "$tmp/mine/drives/c/letter.txt"
exit "$failed"
