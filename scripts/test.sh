#!/usr/bin/env bash
# Builds everything and runs every test suite with ctest. Editor tests need a display: they run
# under a private Xvfb server.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/under-sudo.sh

bash scripts/build.sh

# JOBS=N uses N cores instead of all of them.
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
# -noreset: every test process is a client of the server for a moment, and when the last one
# of a moment leaves, the server would otherwise reset and drop a process that connects then.
xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" \
    ctest --test-dir build --output-on-failure --parallel "$jobs"
