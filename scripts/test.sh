#!/usr/bin/env bash
# Builds everything and runs every test.  QM_SANITIZE=1 builds with
# AddressSanitizer and UndefinedBehaviorSanitizer into build-asan/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
if [ "${QM_SANITIZE:-0}" = "1" ]; then
  dir=build-asan
  cmake -S . -B "$dir" -G Ninja -DQM_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
else
  dir=build
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$dir"
cd "$dir" && ctest --output-on-failure --timeout 600 -j "$(nproc)"
