#!/usr/bin/env bash
# Builds everything and runs every test suite with ctest. Editor tests need a display: they run
# under a private Xvfb server.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/build.sh

jobs=$(nproc 2>/dev/null || echo 2)
xvfb-run -a -s "-screen 0 1920x1080x24" \
    ctest --test-dir build --output-on-failure --parallel "$jobs"
