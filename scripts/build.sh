#!/usr/bin/env bash
# Configures and builds everything (plug-in, tools, tests, benchmarks) in build/.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

# JOBS=N uses N cores instead of all of them.
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build --parallel "$jobs"
