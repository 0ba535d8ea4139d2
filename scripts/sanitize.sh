#!/usr/bin/env bash
# Builds the tests with a sanitizer in a build folder of its own and runs them under Xvfb.
#   bash scripts/sanitize.sh thread [ctest regex]              -> build-tsan
#   bash scripts/sanitize.sh address,undefined [ctest regex]   -> build-asan
# Without a regex every test runs. Reports fail the test that caused them.
set -euo pipefail
cd "$(dirname "$0")/.."

sanitizer="${1:-thread}"
regex="${2:-}"

case "$sanitizer" in
    thread) folder=build-tsan ;;
    address*|undefined*) folder=build-asan ;;
    *) echo "unknown sanitizer: $sanitizer" >&2; exit 2 ;;
esac

bash scripts/setup.sh

jobs=$(nproc 2>/dev/null || echo 2)
jobs=$(( jobs > 4 ? 4 : jobs ))

cmake -S . -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARNA_SANITIZE="$sanitizer" \
      -DQUARNA_BUILD_BENCH=OFF
cmake --build "$folder" --parallel "$jobs"

export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp ${TSAN_OPTIONS:-}"
export ASAN_OPTIONS="detect_leaks=0 ${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1 ${UBSAN_OPTIONS:-}"

# -noreset: every test process is a client of the server for a moment, and when the last one
# of a moment leaves, the server would otherwise reset and drop a process that connects then.
xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" \
    ctest --test-dir "$folder" --output-on-failure --parallel "$jobs" ${regex:+-R "$regex"}
