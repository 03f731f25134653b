#!/usr/bin/env bash
# Builds the fuzz targets (tests/fuzz) with clang, libFuzzer, ASan and UBSan
# into build-fuzz/ and runs each for SECONDS (default 60) on its corpus.
#
#   bash scripts/fuzz.sh [SECONDS] [TARGET...]      e.g. bash scripts/fuzz.sh 600 truetype compress
#
# Targets: ui_devmode gdi_devmode settings_file printer_data truetype
# font_subst compress resources png_picture version inf path_map ini
# machine_ini shell_link machine_files cmd_batch net_replies setup_config
# command_line folder_guard registry_file ui_script pclxl_reader (all when none
# are named).
# QM_FUZZ_JOBS=N runs N processes per target (default 1); QM_FUZZ_PARALLEL=N
# runs N targets side by side (default 1); QM_FUZZ_BUILD=build-asan uses the
# clang sanitizer build of scripts/test.sh instead of building build-fuzz/.
# Each target's corpus grows in <build>/fuzz/corpus/<target>, seeded from the
# project's own fixtures (written by the target into <build>/fuzz/seeds); an
# input that breaks a target is kept in <build>/fuzz/findings and the script
# fails.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
[ $# -gt 0 ] && shift
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(ui_devmode gdi_devmode settings_file printer_data truetype font_subst compress
                                      resources png_picture version inf path_map ini machine_ini shell_link
                                      machine_files cmd_batch net_replies setup_config command_line
                                      folder_guard registry_file ui_script pclxl_reader)
jobs=${QM_FUZZ_JOBS:-1}

bash scripts/deps.sh clang libclang-rt-dev
# QM_FUZZ_BUILD=DIR uses a build made by QM_SANITIZE=1 scripts/test.sh (clang:
# its objects carry the fuzzer's coverage too) instead of a build of its own.
dir=${QM_FUZZ_BUILD:-build-fuzz}
if [ -z "${QM_FUZZ_BUILD:-}" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DQM_FUZZ=ON -DCMAKE_BUILD_TYPE=Fuzz >/dev/null
elif ! grep -qs '^QM_SANITIZE:BOOL=ON' "$dir/CMakeCache.txt" || ! grep -qs '^CMAKE_CXX_COMPILER:.*clang' "$dir/CMakeCache.txt"; then
  echo "fuzz.sh: $dir is no clang sanitizer build (QM_SANITIZE=1 bash scripts/test.sh makes one)" >&2
  exit 2
fi
cmake --build "$dir" --target $(printf 'fuzz_%s ' "${targets[@]}")

work="$dir/fuzz"
mkdir -p "$work/findings"

# One target's run: its seeds, then libFuzzer on its corpus; the report goes
# to $work/<target>.report, libFuzzer's own output to $work/<target>.log.
run_target() {
  local t=$1 bin="$dir/tests/fuzz/fuzz_$1"
  local seeds="$work/seeds/$t" corpus="$work/corpus/$t" log="$work/$t.log" report="$work/$t.report"
  rm -rf "$seeds" "$report"
  mkdir -p "$corpus"
  QM_FUZZ_SEEDS="$seeds" "$bin" >/dev/null
  local args=(-max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 -max_len=1048576 -print_final_stats=1
              -artifact_prefix="$work/findings/$t-" "$corpus" "$seeds")
  [ "$jobs" -gt 1 ] && args=(-fork="$jobs" "${args[@]}")
  {
    echo "== $t: ${seconds}s, $jobs process(es)"
    if ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 "$bin" "${args[@]}" >"$log" 2>&1; then
      grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$log" | tr '\n' ' ' || true
      grep -E "^#[0-9]+.*DONE" "$log" | tail -1 || true
      echo
    else
      echo "   FAILED: see $log and $work/findings/$t-*"
      tail -40 "$log"
      return 1
    fi
  } >"$report"
}

# QM_FUZZ_PARALLEL=N runs N targets side by side (default 1); the reports
# come out in the targets' order either way.
parallel=${QM_FUZZ_PARALLEL:-1}
failed=()
declare -A pid=()
for ((i = 0; i < ${#targets[@]}; i += parallel)); do
  batch=("${targets[@]:i:parallel}")
  for t in "${batch[@]}"; do
    run_target "$t" &
    pid[$t]=$!
  done
  for t in "${batch[@]}"; do
    if ! wait "${pid[$t]}"; then
      failed+=("$t")
    fi
    cat "$work/$t.report" 2>/dev/null || echo "== $t: FAILED before fuzzing (writing its seeds)"
  done
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz targets with findings: ${failed[*]}"
  exit 1
fi
echo "no findings"
