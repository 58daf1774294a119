#!/usr/bin/env bash
# Builds the game into build/game/ with its demo data and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUDEX_TESTS=OFF
cmake --build build -j "$(nproc)"
cd build/game
if [ -x ./Ludex ]; then
    exec ./Ludex "$@"
fi
# Until the host program exists, show what the base folder holds and that its modules load.
exec ../toolbin/loadcheck "$@"
