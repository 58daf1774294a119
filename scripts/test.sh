#!/usr/bin/env bash
# Checks that the sources are formatted (scripts/format.sh --check), builds every test with
# AddressSanitizer and UndefinedBehaviorSanitizer and runs them with CTest, runs the tests of the
# threaded parts with ThreadSanitizer (scripts/tsan.sh), then builds the fuzz programs with clang
# and replays each one's corpus with a short run (LUDEX_FUZZ_SECONDS each, 15 by default; 0 leaves
# the fuzz runs out).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/format.sh --check
jobs=$(nproc)
build=${LUDEX_TEST_BUILD:-build-test}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
    -DLUDEX_SANITIZE=ON -DLUDEX_TESTS=ON
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs"
# The tests of the threaded parts once more, with ThreadSanitizer, in build-tsan.
bash scripts/tsan.sh
fuzz_seconds=${LUDEX_FUZZ_SECONDS:-15}
if [ "$fuzz_seconds" != 0 ]; then
    FUZZ_JOBS=$jobs bash scripts/fuzz.sh all "$fuzz_seconds"
fi
