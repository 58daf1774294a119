#!/usr/bin/env bash
# Builds the benchmarks in Release and runs each once (or only those named as arguments).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh bench
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUDEX_BENCH=ON -DLUDEX_TESTS=OFF
cmake --build build-bench -j "$(nproc)"
for bench in build-bench/benchbin/*; do
    name=$(basename "$bench")
    if [ $# -gt 0 ] && [[ ! " $* " =~ " $name " ]]; then
        continue
    fi
    echo "== $name"
    "$bench"
done
