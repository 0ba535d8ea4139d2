#!/usr/bin/env bash
# Builds the libFuzzer targets in build-fuzz/ (clang, address and undefined-behaviour
# sanitizers), writes their seeds (what the product itself writes) and runs each target.
#
#     bash scripts/fuzz.sh [seconds per target] [workers] [target ...]
#
# Defaults: 300 seconds, 4 workers, every target. Corpora grow in build-fuzz/corpus/<target>;
# inputs that fail are saved in build-fuzz/findings/<target>/ and replay with
#     build-fuzz/fuzz/quarna_fuzz_<target> <file>
# Not part of the test run: a finding becomes a fixture test in tests/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-300}
workers=${2:-4}
shift $(( $# > 2 ? 2 : $# ))

# The fuzz targets build with clang and link its libFuzzer runtime.
bash scripts/setup.sh clang libclang-rt-dev

cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DQUARNA_BUILD_FUZZ=ON -DQUARNA_BUILD_TESTS=OFF -DQUARNA_BUILD_BENCH=OFF -DQUARNA_BUILD_TOOLS=OFF
cmake --build build-fuzz --target quarna_fuzz --parallel "$workers"

targets=("$@")
if ((${#targets[@]} == 0)); then
    for source in fuzz/*_fuzzer.cpp; do
        name=$(basename "$source" _fuzzer.cpp)
        targets+=("$name")
    done
fi

rm -rf build-fuzz/seeds
(cd build-fuzz && fuzz/quarna_fuzz_seeds seeds)

for target in "${targets[@]}"; do
    corpus=build-fuzz/corpus/$target
    findings=build-fuzz/findings/$target
    mkdir -p "$corpus" "$findings"
    echo "=== $target: $seconds s on $workers workers"
    build-fuzz/fuzz/quarna_fuzz_"$target" "$corpus" build-fuzz/seeds/"$target" \
        -dict=fuzz/quarna.dict -max_len=131072 -timeout=10 -rss_limit_mb=2048 \
        -fork="$workers" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
        -max_total_time="$seconds" -artifact_prefix="$findings/" -print_final_stats=1 \
        2>&1 | tee build-fuzz/"$target".log | grep -E "^#|INFO: fuzzed|crash|timeout|leak|oom|ERROR|Quarna fuzz" | tail -20 || true
    echo "=== $target: $(find "$findings" -type f | wc -l) findings"
done
