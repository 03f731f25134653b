#!/usr/bin/env bash
# Builds everything and runs every test.  QM_SANITIZE=1 builds with clang,
# AddressSanitizer and UndefinedBehaviorSanitizer into build-asan/ (the
# fuzz targets of tests/fuzz included).  ctest runs each test program as
# eight shards, setup_tests as 24 (tests/CMakeLists.txt, QM_TEST_SHARDS).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
if [ "${QM_SANITIZE:-0}" = "1" ]; then
  # clang: the same build also makes the fuzz targets (scripts/fuzz.sh can
  # use it: QM_FUZZ_BUILD=build-asan).
  bash scripts/deps.sh clang libclang-rt-dev
  dir=build-asan
  CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DQM_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
else
  dir=build
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$dir"
# The build is up to date after a build: a second one with nothing changed
# runs no step but ninja's check of the source folders (ninja says why a step
# would run; a dry run cannot tell, as it always expects CMake to run again).
again="$(cmake --build "$dir" -- -d explain 2>&1)"
if grep -E '^\[[0-9]+/[0-9]+\]' <<<"$again" | grep -qv 'Re-checking globbed directories'; then
  echo "a second build with nothing changed ran steps again:" >&2
  echo "$again" >&2
  exit 1
fi
# ctest's time-out guards against a hang, it is no measure: it sits far
# above what any test program's shard takes on a busy machine (the
# sanitizer build's longest shards take minutes there; each test bounds its
# own waits by events, never by real time).
cd "$dir" && ctest --output-on-failure --timeout 3600 -j "$(nproc)"
